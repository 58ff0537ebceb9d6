// What the context-menu window shows for a menu snapshot, and how focus walks its items.
import { isDue, isPaused, type PomodoroState } from "../shared/pomodoro";

export interface MenuSnapshot {
  id: number;
  floating: boolean;
  mainVisible: boolean;
  floatingEnabled: boolean;
  theme: string;
  panelPalette: string;
  pinnedToDesktop: boolean;
}

export type MenuAction =
  "pomodoro" | "pomodoro-stop" | "pin" | "floating" | "main" | "settings" | "quit" | "dismiss";

export type MenuEntry = { kind: "item"; text: string; action: MenuAction } | { kind: "separator" };

// Openings can overlap: an older opening that arrives late never replaces a newer one on screen.
export function applyMenuSnapshot(
  shown: MenuSnapshot | null,
  incoming: MenuSnapshot | null,
): MenuSnapshot | null {
  if (shown && incoming && incoming.id < shown.id) return shown;
  return incoming;
}

export interface MenuPomodoro {
  label: string;
  active: boolean;
}

// The floating window runs the pomodoro and keeps it in storage; the menu only reads it (nothing
// stored counts as idle). A paused break reads "继续休息" here, unlike the ball's own cards.
export function menuPomodoro(state: PomodoroState | null, now: number): MenuPomodoro {
  if (!state || state.phase === "idle") return { label: "开始专注", active: false };
  const focus = state.phase === "focus";
  let label: string;
  if (isDue(state, now)) label = focus ? "开始休息" : "继续专注";
  else if (isPaused(state)) label = focus ? "继续专注" : "继续休息";
  else label = focus ? "暂停" : "跳过休息";
  return { label, active: true };
}

const pinText = (s: MenuSnapshot) => (s.pinnedToDesktop ? "退出贴在桌面" : "贴在桌面");
const mainText = (s: MenuSnapshot) => (s.mainVisible ? "隐藏面板" : "打开面板");

export function menuEntries(snapshot: MenuSnapshot, pomodoro: MenuPomodoro): MenuEntry[] {
  const item = (text: string, action: MenuAction): MenuEntry => ({ kind: "item", text, action });
  const line: MenuEntry = { kind: "separator" };
  if (snapshot.floating) {
    return [
      item(pomodoro.label, "pomodoro"),
      ...(pomodoro.active ? [item("退出专注", "pomodoro-stop")] : []),
      item(pinText(snapshot), "pin"),
      line,
      // The ball's own menu only opens while the ball is shown.
      item(snapshot.floating || snapshot.floatingEnabled ? "隐藏浮球" : "显示浮球", "floating"),
      item(mainText(snapshot), "main"),
    ];
  }
  return [
    item(mainText(snapshot), "main"),
    item(snapshot.floatingEnabled ? "隐藏浮球" : "显示浮球", "floating"),
    item(pinText(snapshot), "pin"),
    line,
    item("设置...", "settings"),
    line,
    item("退出应用", "quit"),
  ];
}

const WALK_KEYS = new Set(["ArrowDown", "ArrowUp", "Home", "End", "Tab"]);

export function isMenuWalkKey(key: string): boolean {
  return WALK_KEYS.has(key);
}

// The index of the item that takes the focus; `current` is -1 when no item has it. Both
// directions wrap around.
export function nextMenuFocus(key: string, shift: boolean, current: number, count: number): number {
  if (count <= 0) return -1;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  const back = key === "ArrowUp" || (key === "Tab" && shift);
  if (current < 0) return key === "ArrowUp" ? count - 1 : 0;
  return back ? (current - 1 + count) % count : (current + 1) % count;
}
