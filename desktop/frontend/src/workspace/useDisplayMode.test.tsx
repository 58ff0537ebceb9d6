// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createInterfaceScaleStore } from "../shared/interfaceScale";
import { useDisplayMode, type ReturnContext } from "./useDisplayMode";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  localStorage.clear();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  localStorage.clear();
});

type Control = ReturnType<typeof useDisplayMode>;

function mount(): { now: Control } {
  const seen = { now: null as unknown as Control };
  const store = createInterfaceScaleStore({ window: null, storage: null });
  function Probe() {
    seen.now = useDisplayMode({ store, insideFramework: false, showError: () => undefined });
    return null;
  }
  act(() => root.render(<Probe />));
  return seen;
}

const PLACE: ReturnContext = { page: "in-progress", search: "合同", scrollTop: 320 };

describe("the full editor opened from the quick panel", () => {
  // [case, what happens while the editor is open, mode after closing, place handed back]
  it.each<[string, (c: Control) => void, string, ReturnContext | null]>([
    ["returns to the quick panel and its place", () => undefined, "quick", PLACE],
    [
      "stays in the workbench the user switched to by hand",
      (c) => c.switchMode("workbench", "manual"),
      "workbench",
      null,
    ],
    ["stays where a width switch took it", (c) => c.switchMode("quick", "auto-resize"), "quick", null],
    [
      "is not cancelled by a switch of its own making",
      (c) => c.switchMode("workbench", "programmatic-resize"),
      "quick",
      PLACE,
    ],
  ])("%s", (_, meanwhile, after, handedBack) => {
    const control = mount();
    expect(control.now.mode).toBe("quick");
    act(() => control.now.enterTemporaryEditor(PLACE));
    expect(control.now.mode).toBe("workbench");
    act(() => meanwhile(control.now));
    let back: ReturnContext | null = null;
    act(() => {
      back = control.now.endTemporaryEditor();
    });
    expect(back).toEqual(handedBack);
    expect(control.now.mode).toBe(after);
    // The return is used once.
    act(() => {
      back = control.now.endTemporaryEditor();
    });
    expect(back).toBeNull();
  });

  it("is no temporary entry when the editor opens in the workbench", () => {
    const control = mount();
    act(() => control.now.switchMode("workbench", "manual"));
    act(() => control.now.enterTemporaryEditor(PLACE));
    let back: ReturnContext | null = PLACE;
    act(() => {
      back = control.now.endTemporaryEditor();
    });
    expect(back).toBeNull();
    expect(control.now.mode).toBe("workbench");
  });
});
