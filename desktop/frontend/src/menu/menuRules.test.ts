import { describe, expect, it } from "vitest";
import { parsePomodoro } from "../shared/pomodoro";
import { applyMenuSnapshot, menuEntries, menuPomodoro, nextMenuFocus, type MenuSnapshot } from "./menuRules";

const snapshot = (over: Partial<MenuSnapshot> = {}): MenuSnapshot => ({
  id: 1,
  floating: false,
  mainVisible: false,
  floatingEnabled: false,
  theme: "system",
  panelPalette: "default",
  pinnedToDesktop: false,
  ...over,
});

// The state as the floating window stores it, read back as the menu reads it.
const stored = (value: unknown, now: number) =>
  value === undefined ? null : parsePomodoro(JSON.stringify(value), now);

const texts = (s: MenuSnapshot, value: unknown = undefined, now = 1000) =>
  menuEntries(s, menuPomodoro(stored(value, now), now)).map((e) =>
    e.kind === "separator" ? "—" : `${e.text}:${e.action}`,
  );

describe("applyMenuSnapshot", () => {
  it.each<[string, MenuSnapshot | null, MenuSnapshot | null, number | null]>([
    ["the first snapshot is taken", null, snapshot({ id: 5 }), 5],
    ["a newer one replaces the shown one", snapshot({ id: 5 }), snapshot({ id: 6 }), 6],
    ["an older one arriving late is dropped", snapshot({ id: 6 }), snapshot({ id: 5 }), 6],
    ["the same number is taken again", snapshot({ id: 6 }), snapshot({ id: 6, mainVisible: true }), 6],
    ["null clears the window", snapshot({ id: 6 }), null, null],
  ])("%s", (_name, shown, incoming, expected) => {
    expect(applyMenuSnapshot(shown, incoming)?.id ?? null).toBe(expected);
  });
});

describe("menuPomodoro", () => {
  const now = 10_000;
  it.each<[string, unknown, string, boolean]>([
    ["nothing stored", undefined, "开始专注", false],
    ["not an object", "focus", "开始专注", false],
    ["an unknown phase", { phase: "nap", endAt: now + 1 }, "开始专注", false],
    ["idle", { phase: "idle" }, "开始专注", false],
    ["focus running", { phase: "focus", endAt: now + 1, pausedLeftMs: null }, "暂停", true],
    ["focus run out", { phase: "focus", endAt: now, pausedLeftMs: null }, "开始休息", true],
    ["focus paused", { phase: "focus", endAt: null, pausedLeftMs: 60_000 }, "继续专注", true],
    ["break running", { phase: "break", breakKind: "short", endAt: now + 1 }, "跳过休息", true],
    ["break run out", { phase: "break", breakKind: "short", endAt: now - 1 }, "继续专注", true],
    ["break paused", { phase: "break", breakKind: "short", endAt: null, pausedLeftMs: 0 }, "继续休息", true],
  ])("%s", (_name, value, label, active) => {
    expect(menuPomodoro(stored(value, now), now)).toEqual({ label, active });
  });
});

describe("menuEntries", () => {
  it("lists the tray menu in its order with its separators", () => {
    expect(texts(snapshot())).toEqual([
      "打开面板:main",
      "显示浮球:floating",
      "贴在桌面:pin",
      "—",
      "设置...:settings",
      "—",
      "退出应用:quit",
    ]);
    expect(
      texts(snapshot({ mainVisible: true, floatingEnabled: true, pinnedToDesktop: true })).slice(0, 3),
    ).toEqual(["隐藏面板:main", "隐藏浮球:floating", "退出贴在桌面:pin"]);
  });

  it("gives the ball's menu the stop item only while a pomodoro is active, and never quit", () => {
    expect(texts(snapshot({ floating: true }))).toEqual([
      "开始专注:pomodoro",
      "贴在桌面:pin",
      "—",
      "隐藏浮球:floating",
      "打开面板:main",
    ]);
    const paused = { phase: "focus", endAt: null, pausedLeftMs: 5 };
    expect(texts(snapshot({ floating: true, mainVisible: true, pinnedToDesktop: true }), paused)).toEqual([
      "继续专注:pomodoro",
      "退出专注:pomodoro-stop",
      "退出贴在桌面:pin",
      "—",
      "隐藏浮球:floating",
      "隐藏面板:main",
    ]);
  });
});

describe("nextMenuFocus", () => {
  it.each<[string, string, boolean, number, number]>([
    ["ArrowUp with nothing focused takes the last", "ArrowUp", false, -1, 4],
    ["ArrowDown with nothing focused takes the first", "ArrowDown", false, -1, 0],
    ["Shift+Tab with nothing focused takes the first", "Tab", true, -1, 0],
    ["End with nothing focused takes the last", "End", false, -1, 4],
    ["ArrowDown steps on", "ArrowDown", false, 1, 2],
    ["Tab on the last wraps to the first", "Tab", false, 4, 0],
    ["Shift+Tab on the first wraps to the last", "Tab", true, 0, 4],
    ["ArrowUp on the first wraps to the last", "ArrowUp", false, 0, 4],
    ["Home takes the first", "Home", false, 3, 0],
    ["End takes the last", "End", false, 1, 4],
  ])("%s", (_name, key, shift, current, expected) => {
    expect(nextMenuFocus(key, shift, current, 5)).toBe(expected);
  });
});
