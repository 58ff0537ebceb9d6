// Keyboard focus rules that every window shares: what can take the focus, Tab kept inside a modal
// surface, arrow-key moves in menus, radio groups and grids, and the last control a user focused
// (so that a surface opened while the focus had already fallen to the body still knows its opener).

const TABBABLE = [
  "button:not([disabled])",
  "a[href]",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
  "details > summary:first-of-type",
].join(", ");

// Drawn, enabled and outside inert content.
export function canTakeFocus(element: Element | null | undefined): element is HTMLElement {
  if (!(element instanceof HTMLElement) || !element.isConnected || element.closest("[inert]")) return false;
  if ((element as HTMLButtonElement).disabled) return false;
  // Without layout (a test document) only hidden ancestors count.
  if (typeof element.checkVisibility !== "function") return !element.closest("[hidden]");
  return element.checkVisibility({ visibilityProperty: true });
}

export function focusLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || active === document.documentElement;
}

// The Tab stops inside `root`, in document order; members of a roving group that handed the stop
// to another member (tabindex -1) are not among them.
export function tabStops(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(TABBABLE)).filter(
    (element) => element.tabIndex >= 0 && canTakeFocus(element),
  );
}

// Tab, or Shift+Tab: the desktop web view names the key Shift+Tab gives (ISO_Left_Tab)
// "Unidentified", with the Tab key's code.
export function isTabKey(event: Pick<KeyboardEvent, "key" | "code">): boolean {
  return event.key === "Tab" || (event.key === "Unidentified" && event.code === "Tab");
}

// Tab and Shift+Tab go round inside the surface; focus found outside it comes back to its first
// (or, going backwards, its last) stop. Returns whether the key was taken.
export function keepTabInside(surface: HTMLElement, event: KeyboardEvent): boolean {
  if (!isTabKey(event) || event.altKey || event.ctrlKey || event.metaKey) return false;
  const stops = tabStops(surface);
  const active = document.activeElement as HTMLElement | null;
  const inside = !!active && surface.contains(active);
  if (stops.length === 0) {
    event.preventDefault();
    surface.focus({ preventScroll: true });
    return true;
  }
  const first = stops[0];
  const last = stops[stops.length - 1];
  let next: HTMLElement | null = null;
  if (!inside || active === surface) next = event.shiftKey ? last : first;
  else if (event.shiftKey && active === first) next = last;
  else if (!event.shiftKey && active === last) next = first;
  if (!next) return false;
  event.preventDefault();
  next.focus();
  return true;
}

export type LineKey = "ArrowDown" | "ArrowUp" | "ArrowLeft" | "ArrowRight" | "Home" | "End";

// The item a menu key moves to, from `at` (-1: none has the focus) among `count` items, wrapping;
// -1 when the key does not move.
export function menuMove(key: string, at: number, count: number): number {
  if (count <= 0) return -1;
  if (key === "ArrowDown") return at < 0 ? 0 : (at + 1) % count;
  if (key === "ArrowUp") return at < 0 ? count - 1 : (at - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return -1;
}

// The keys of an open list of choices: the arrows, Home and End move among its items; Escape
// (outside a composition) closes it and goes no further; Tab closes it and goes on from its
// trigger, which `close` focuses. Whether the key was the list's.
export function listKeys(
  event: {
    key: string;
    preventDefault(): void;
    stopPropagation(): void;
    nativeEvent: { isComposing: boolean };
  },
  items: HTMLElement[],
  close: (by: "escape" | "tab") => void,
): boolean {
  const next = menuMove(event.key, items.indexOf(document.activeElement as HTMLElement), items.length);
  if (next >= 0) {
    event.preventDefault();
    items[next].focus();
  } else if (event.key === "Escape" && !event.nativeEvent.isComposing) {
    event.preventDefault();
    event.stopPropagation();
    close("escape");
  } else if (event.key === "Tab") close("tab");
  else return false;
  return true;
}

// A radio group's arrow keys: Down and Right forward, Up and Left back, wrapping.
export function radioMove(key: string, at: number, count: number): number {
  if (count <= 0) return -1;
  const from = at < 0 ? 0 : at;
  if (key === "ArrowDown" || key === "ArrowRight") return (from + 1) % count;
  if (key === "ArrowUp" || key === "ArrowLeft") return (from - 1 + count) % count;
  return -1;
}

// How long a closed surface waits for its opener to be enabled again (a command it started runs).
const RETURN_DEADLINE_MS = 3000;

// The control a user focused last, anywhere in this document (kept from the first use on).
let remembered: HTMLElement | null = null;
let listening = false;

export function rememberFocus() {
  if (listening || typeof document === "undefined") return;
  listening = true;
  document.addEventListener(
    "focusin",
    (event) => {
      if (event.target instanceof HTMLElement) remembered = event.target;
    },
    true,
  );
  if (document.activeElement instanceof HTMLElement && !focusLost()) remembered = document.activeElement;
}

export function lastFocused(): HTMLElement | null {
  return remembered;
}

// Where a page starts for a keyboard user when nothing better is left: the control marked as the
// page's start, else the first Tab stop of an application root that is not inert.
export function pageStart(): HTMLElement | null {
  const marked = Array.from(document.querySelectorAll<HTMLElement>("[data-focus-start]")).find(canTakeFocus);
  if (marked) return marked;
  for (const app of Array.from(document.querySelectorAll<HTMLElement>(".larkwell-app"))) {
    const first = tabStops(app)[0];
    if (first) return first;
  }
  return null;
}

// The next sensible control once a control can no longer take the focus, from its ancestors
// (nearest first): the first Tab stop of the nearest one still drawn, else the page's start.
export function nearestStop(ancestors: readonly HTMLElement[]): HTMLElement | null {
  for (const ancestor of ancestors) {
    if (!ancestor.isConnected || ancestor.closest("[inert]")) continue;
    const inside = tabStops(ancestor)[0];
    if (inside) return inside;
  }
  return pageStart();
}

// Gives the focus back once a surface or page has gone: to the opener when it can take it (waiting for
// it while a command keeps it disabled), else to the nearest control still drawn around where the
// opener was, unless another part of the page has placed the focus in the meantime.
export function returnFocus(opener: HTMLElement | null, ancestors: HTMLElement[]) {
  const back = (): boolean => {
    if (!opener || !canTakeFocus(opener)) return false;
    opener.focus({ preventScroll: true });
    return true;
  };
  // The opener may still be drawn while the view that closes the surface takes it away too: the
  // frames below look again.
  back();
  const until = Date.now() + RETURN_DEADLINE_MS;
  let frames = 0;
  const step = () => {
    frames += 1;
    if (!focusLost()) return;
    if (back()) return;
    const waiting = opener !== null && opener.isConnected && Date.now() < until;
    // Two frames let the view that owns the opener hand the focus on first (a list puts it on the
    // next card when the opener's card is gone).
    if (waiting || frames < 2) {
      requestAnimationFrame(step);
      return;
    }
    nearestStop(ancestors)?.focus({ preventScroll: true });
  };
  requestAnimationFrame(step);
}

export function ancestorsOf(element: HTMLElement | null): HTMLElement[] {
  const chain: HTMLElement[] = [];
  for (let at = element?.parentElement ?? null; at && at !== document.body; at = at.parentElement)
    chain.push(at);
  return chain;
}
