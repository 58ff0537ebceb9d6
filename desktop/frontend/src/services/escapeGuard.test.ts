// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { EscapeGuard, hideMainWindowWith } from "./escapeGuard";

function press(init: KeyboardEventInit & { keyCode?: number }) {
  const event = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true, ...init });
  if (init.keyCode !== undefined) Object.defineProperty(event, "keyCode", { value: init.keyCode });
  document.body.dispatchEvent(event);
  return event;
}

describe("EscapeGuard", () => {
  let remove: () => void = () => undefined;
  afterEach(() => remove());

  it.each<[string, KeyboardEventInit & { keyCode?: number }, number, boolean, boolean]>([
    ["a plain Escape hides", {}, 1, true, true],
    ["Escape while composing", { isComposing: true }, 0, false, false],
    ["Escape with the IME key code", { keyCode: 229 }, 0, false, false],
    ["a key repeat", { repeat: true }, 0, true, false],
    ["Shift+Escape", { shiftKey: true }, 0, false, true],
    ["Ctrl+Escape", { ctrlKey: true }, 0, false, true],
    ["Alt+Escape", { altKey: true }, 0, false, true],
    ["Meta+Escape", { metaKey: true }, 0, false, true],
  ])("%s", (_name, init, actions, prevented, reachesOthers) => {
    const action = vi.fn();
    const other = vi.fn();
    remove = EscapeGuard(window, () => false, action);
    document.body.addEventListener("keydown", other);
    const event = press(init);
    document.body.removeEventListener("keydown", other);
    expect(action).toHaveBeenCalledTimes(actions);
    expect(event.defaultPrevented).toBe(prevented);
    expect(other).toHaveBeenCalledTimes(reachesOthers ? 1 : 0);
  });

  it("hides at most once while Escape is held down", () => {
    const action = vi.fn();
    remove = EscapeGuard(window, () => false, action);
    press({});
    press({ repeat: true });
    press({ repeat: true });
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("does nothing while blocked, or when another handler took the key", () => {
    const action = vi.fn();
    let blocked = true;
    remove = EscapeGuard(window, () => blocked, action);
    expect(press({}).defaultPrevented).toBe(false);
    blocked = false;
    const taker = (event: Event) => event.preventDefault();
    document.body.addEventListener("keydown", taker);
    press({});
    document.body.removeEventListener("keydown", taker);
    expect(action).not.toHaveBeenCalled();
    press({ key: "Enter" } as KeyboardEventInit);
    expect(action).not.toHaveBeenCalled();
  });

  it("removes both listeners", () => {
    const action = vi.fn();
    EscapeGuard(window, () => false, action)();
    press({});
    expect(action).not.toHaveBeenCalled();
  });
});

describe("hiding the main window", () => {
  it("hides, then tells every window", async () => {
    const steps: string[] = [];
    await hideMainWindowWith({
      hide: async () => void steps.push("hide"),
      emitToAll: async (event, payload) => void steps.push(`${event}:${String(payload)}`),
    });
    expect(steps).toEqual(["hide", "larkwell-main-visibility:false"]);
  });

  it("does not announce a hide that failed", async () => {
    const emitToAll = vi.fn(async () => undefined);
    await expect(
      hideMainWindowWith({ hide: () => Promise.reject("待办窗口不可用"), emitToAll }),
    ).rejects.toBe("待办窗口不可用");
    expect(emitToAll).not.toHaveBeenCalled();
  });
});
