// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, onTestFinished } from "vitest";
import { installTabRound } from "../controls/tabRound";
import { recordingInvoke } from "../services/testInvoke";
import { ContextMenuWindow, type ContextMenuHost } from "./ContextMenuWindow";
import type { MenuSnapshot } from "./menuRules";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tray = (over: Partial<MenuSnapshot> = {}): MenuSnapshot => ({
  id: 1,
  floating: false,
  mainVisible: false,
  floatingEnabled: true,
  theme: "dark",
  panelPalette: "sage",
  pinnedToDesktop: false,
  ...over,
});

let root: Root;
let container: HTMLDivElement;
// Pending animation frames by handle; a frame runs once.
let frames: Map<number, () => void>;
let nextFrame: number;

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  frames = new Map();
  nextFrame = 1;
  localStorage.clear();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

// A menu page with a hand-driven event source and frame clock.
function mount(
  answer: (command: string, args: Record<string, unknown>) => unknown,
  opts: { listenFails?: boolean } = {},
) {
  const recorded = recordingInvoke(answer);
  let deliver: ((payload: unknown) => void) | null = null;
  const host: ContextMenuHost = {
    invoke: recorded.invoke,
    listen: async (_event, handler) => {
      if (opts.listenFails) throw new Error("no events");
      deliver = handler;
      return () => (deliver = null);
    },
    storage: localStorage,
    now: () => 50_000,
    requestFrame: (callback) => {
      frames.set(nextFrame, callback);
      return nextFrame++;
    },
    cancelFrame: (handle) => frames.delete(handle),
  };
  return {
    calls: recorded.calls,
    mountNow: async () => {
      await act(async () => root.render(<ContextMenuWindow host={host} />));
    },
    open: async (snapshot: MenuSnapshot) => {
      await act(async () => deliver?.(snapshot));
    },
  };
}

// Runs the frames pending now (not those they ask for).
async function runFrame() {
  await act(async () => {
    const due = [...frames];
    frames.clear();
    for (const [, callback] of due) callback();
  });
}

const items = () =>
  Array.from(container.querySelectorAll<HTMLButtonElement>("[role=menuitem]")).map((b) => b.textContent);
const alertText = () => container.querySelector("[role=alert]")?.textContent ?? null;
const key = (k: string, shiftKey = false) =>
  act(() => {
    // From the focused element, as a key press goes: through the document before the window.
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true, cancelable: true }),
    );
  });

describe("ContextMenuWindow", () => {
  it("asks for the snapshot once it listens, keeps the newest opening and presents it after two frames", async () => {
    const page = mount((command) => (command === "larkwell_menu_snapshot" ? null : null));
    await page.mountNow();
    expect(page.calls.map((c) => c.command)).toEqual(["larkwell_menu_snapshot"]);
    expect(container.innerHTML).toBe("");

    await page.open(tray({ id: 6 }));
    await page.open(tray({ id: 5, mainVisible: true }));
    expect(items()[0]).toBe("打开面板");
    expect(container.querySelector("[role=menu]")?.getAttribute("aria-label")).toBe("托盘菜单");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(document.documentElement.dataset.panelPalette).toBe("sage");

    await runFrame();
    expect(page.calls.some((c) => c.command === "larkwell_menu_present")).toBe(false);
    // A new opening between the frames: only the new one is presented.
    await page.open(tray({ id: 7 }));
    await runFrame();
    await runFrame();
    expect(page.calls.filter((c) => c.command === "larkwell_menu_present")).toEqual([
      { command: "larkwell_menu_present", args: { id: 7 } },
    ]);
    expect(document.activeElement).toBe(container.querySelector("[role=menu]"));
  });

  it("keeps an opening that arrives while the first read is still on its way back empty", async () => {
    let answerRead: (value: null) => void = () => {};
    const page = mount((command) =>
      command === "larkwell_menu_snapshot" ? new Promise<null>((resolve) => (answerRead = resolve)) : null,
    );
    await page.mountNow();
    await page.open(tray({ id: 3 }));
    await act(async () => answerRead(null));
    expect(items()[0]).toBe("打开面板");
    await runFrame();
    await runFrame();
    expect(page.calls.filter((c) => c.command === "larkwell_menu_present")).toEqual([
      { command: "larkwell_menu_present", args: { id: 3 } },
    ]);
  });

  it("keeps an item that a key focused while the present was on its way back", async () => {
    let presented: (value: null) => void = () => {};
    const page = mount((command) =>
      command === "larkwell_menu_present" ? new Promise<null>((resolve) => (presented = resolve)) : null,
    );
    await page.mountNow();
    await page.open(tray());
    await runFrame();
    await runFrame();
    key("ArrowUp");
    await act(async () => presented(null));
    expect((document.activeElement as HTMLElement | null)?.textContent).toBe("退出应用");
  });

  it("takes the focus from the item chosen at the last opening before presenting the next", async () => {
    const page = mount(() => null);
    await page.mountNow();
    await page.open(tray({ id: 1 }));
    await runFrame();
    await runFrame();
    const chosen = container.querySelector<HTMLButtonElement>("[role=menuitem]")!;
    act(() => chosen.focus());
    await page.open(tray({ id: 2, mainVisible: true }));
    expect(container.querySelector("[role=menuitem]")).toBe(chosen);
    expect(document.activeElement).not.toBe(chosen);
    await runFrame();
    await runFrame();
    expect(document.activeElement).toBe(container.querySelector("[role=menu]"));
  });

  it("walks the items with the keys and wraps around, before the page's own Tab round", async () => {
    const uninstall = installTabRound(document);
    onTestFinished(uninstall);
    const page = mount(() => null);
    await page.mountNow();
    await page.open(tray());
    const focused = () => (document.activeElement as HTMLElement | null)?.textContent;
    key("ArrowUp");
    expect(focused()).toBe("退出应用");
    key("Tab");
    expect(focused()).toBe("打开面板");
    key("Tab", true);
    expect(focused()).toBe("退出应用");
    key("Home");
    expect(focused()).toBe("打开面板");
    key("ArrowDown");
    expect(focused()).toBe("隐藏浮球");
  });

  it("sends the chosen action with the shown number, dismisses on Escape and on the empty area", async () => {
    const page = mount(() => null);
    await page.mountNow();
    await page.open(tray({ id: 3 }));
    await act(async () => container.querySelectorAll<HTMLButtonElement>("[role=menuitem]")[3].click());
    key("Escape");
    await act(async () => {
      container
        .querySelector(".ostrel-context-host")!
        .dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      container
        .querySelector("[role=menuitem]")!
        .dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(page.calls.filter((c) => c.command === "larkwell_menu_action").map((c) => c.args)).toEqual([
      { id: 3, action: "settings" },
      { id: 3, action: "dismiss" },
      { id: 3, action: "dismiss" },
    ]);
  });

  it("labels the ball's pomodoro item from the stored state", async () => {
    localStorage.setItem(
      "larkwell-pomodoro-v1",
      JSON.stringify({ phase: "focus", endAt: null, pausedLeftMs: 90_000 }),
    );
    const page = mount(() => null);
    await page.mountNow();
    await page.open(tray({ floating: true, id: 2 }));
    expect(container.querySelector("[role=menu]")?.getAttribute("aria-label")).toBe("浮球菜单");
    expect(items()).toEqual(["继续专注", "退出专注", "贴在桌面", "隐藏浮球", "打开面板"]);
  });

  it.each<[string, (command: string) => unknown, boolean, string]>([
    ["listening fails", () => null, true, "菜单暂不可用"],
    [
      "the first snapshot fails",
      (c) => {
        if (c === "larkwell_menu_snapshot") throw "x";
        return null;
      },
      false,
      "菜单暂不可用",
    ],
  ])("says so when %s", async (_name, answer, listenFails, text) => {
    const page = mount(answer, { listenFails });
    await page.mountNow();
    expect(alertText()).toBe(text);
  });

  it("reports a failed present and a failed action, and clears both with the next snapshot", async () => {
    const page = mount((command) => {
      if (command === "larkwell_menu_present" || command === "larkwell_menu_action")
        throw "菜单未能显示 (back end)";
      return null;
    });
    await page.mountNow();
    await page.open(tray({ id: 1 }));
    await runFrame();
    await runFrame();
    expect(alertText()).toBe("菜单未能显示");
    await act(async () => container.querySelector<HTMLButtonElement>("[role=menuitem]")!.click());
    expect(alertText()).toBe("操作未完成，请重试");
    await page.open(tray({ id: 2 }));
    expect(alertText()).toBeNull();
  });
});
