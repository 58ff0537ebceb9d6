// Keyboard helpers shared by the editor's dialogs.

export function isComposingKey(event: KeyboardEvent | React.KeyboardEvent): boolean {
  const native = "nativeEvent" in event ? event.nativeEvent : event;
  return native.isComposing || native.keyCode === 229;
}

const TABBABLE =
  "button:not([disabled]), input:not([disabled]):not([type=hidden]), textarea:not([disabled]), select:not([disabled])";

// A roving group (the day grid) is one stop: its members that gave the stop away are skipped,
// unless one of them holds the focus.
export function tabbables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(TABBABLE)).filter(
    (element) =>
      !element.closest("[hidden]") &&
      element.getClientRects().length > 0 &&
      (element.tabIndex >= 0 || element === document.activeElement),
  );
}

// Tab and Shift+Tab stay inside the dialog.
export function cycleTab(event: KeyboardEvent | React.KeyboardEvent, root: HTMLElement | null): void {
  if (event.key !== "Tab" || !root) return;
  let items = tabbables(root);
  if (items.length === 0) items = Array.from(root.querySelectorAll<HTMLElement>(TABBABLE));
  if (items.length === 0) return;
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey
    ? at <= 0
      ? items.length - 1
      : at - 1
    : at < 0 || at === items.length - 1
      ? 0
      : at + 1;
  event.preventDefault();
  items[next].focus();
}
