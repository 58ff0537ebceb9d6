import type { WindowControls } from "./windowControls";

// The texts of the window's buttons and of the shell title bar's date.

export function pinLabel(controls: Pick<WindowControls, "pinned" | "desktopPinned">): string {
  if (controls.desktopPinned) return "贴在桌面时保持置顶";
  return controls.pinned ? "取消置顶" : "置顶窗口";
}

export function closeLabelOf(closeAction: unknown): string {
  return closeAction === "exit" ? "退出 Larkwell" : "收起到托盘";
}

const WEEKDAYS = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"];

// "{month}月{day}日 {weekday}" for the local date of `now`.
export function titleDate(now: Date): string {
  return `${now.getMonth() + 1}月${now.getDate()}日 ${WEEKDAYS[now.getDay()]}`;
}
