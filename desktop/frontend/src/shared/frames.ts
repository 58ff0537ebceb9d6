// Animation frames for windows that wait for their layout before they ask to be shown. A hidden
// web view draws no frames, and those windows start hidden: while the page is hidden a short
// tick stands in for the frame. Timer handles are kept apart from frame handles by their sign.

const HIDDEN_TICK_MS = 16;

export function requestLayoutFrame(callback: () => void): number {
  if (typeof document !== "undefined" && document.visibilityState === "hidden") {
    return -window.setTimeout(callback, HIDDEN_TICK_MS);
  }
  return window.requestAnimationFrame(() => callback());
}

export function cancelLayoutFrame(handle: number): void {
  if (handle < 0) window.clearTimeout(-handle);
  else if (handle > 0) window.cancelAnimationFrame(handle);
}
