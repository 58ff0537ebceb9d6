import { isTabKey, tabStops } from "./focus";

// A window of this program has no browser chrome for Tab to go into: from its last stop Tab goes
// round to its first (Shift+Tab from the first to the last) instead of resting on nothing. And a
// Tab while the focus is on nowhere (a field left by Enter, a control pressed on a blank part of
// the page) goes on from where it was, as Chromium does by itself; the desktop web view would
// start again at the window's top.

// Where the next Tab starts while nothing has the focus: the element it left (or that a press on
// the page met), and the place that element had among the stops, for a view that draws its row
// again with new elements meanwhile.
interface Start {
  element: Element;
  index: number;
  count: number;
}

function after(stops: readonly HTMLElement[], start: Start, back: boolean): HTMLElement | null {
  if (start.element.isConnected) {
    const own = stops.indexOf(start.element as HTMLElement);
    if (own >= 0) return stops[(own + (back ? stops.length - 1 : 1)) % stops.length];
    // No stop itself now (it is disabled while its save runs): the nearest stop beyond it.
    const beyond = (stop: HTMLElement) =>
      back
        ? !!(start.element.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_PRECEDING) &&
          !stop.contains(start.element)
        : !!(start.element.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING);
    const found = back ? [...stops].reverse().find(beyond) : stops.find(beyond);
    return found ?? (back ? stops[stops.length - 1] : stops[0]);
  }
  // Drawn again in its place: the stops around it are where they were.
  if (start.index >= 0 && start.count === stops.length)
    return stops[(start.index + (back ? stops.length - 1 : 1)) % stops.length];
  return null;
}

export function installTabRound(doc: Document): () => void {
  let start: Start | null = null;
  // A press on the page moves the place to where it met the page, also when the focused control
  // then leaves for nowhere as the press's own doing.
  let pressing = false;
  const onFocusIn = () => {
    start = null;
  };
  // Leaving for another element says nothing; leaving for nowhere keeps the place.
  const onFocusOut = (event: FocusEvent) => {
    if (event.relatedTarget || pressing || !(event.target instanceof Element)) return;
    const stops = tabStops(doc);
    start = { element: event.target, index: stops.indexOf(event.target as HTMLElement), count: stops.length };
  };
  const onPointerDown = (event: PointerEvent) => {
    if (!(event.target instanceof Element)) return;
    start = { element: event.target, index: -1, count: -1 };
    pressing = true;
    setTimeout(() => {
      pressing = false;
    }, 0);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (
      !isTabKey(event) ||
      event.defaultPrevented ||
      event.isComposing ||
      event.altKey ||
      event.ctrlKey ||
      event.metaKey
    )
      return;
    const stops = tabStops(doc);
    if (stops.length === 0) return;
    const back = event.shiftKey;
    const active = doc.activeElement;
    let next: HTMLElement | null = null;
    if (!active || active === doc.body || active === doc.documentElement)
      next = start ? after(stops, start, back) : null;
    else if (!back && active === stops[stops.length - 1]) next = stops[0];
    else if (back && active === stops[0]) next = stops[stops.length - 1];
    if (!next) return;
    event.preventDefault();
    next.focus();
  };
  doc.addEventListener("focusin", onFocusIn, true);
  doc.addEventListener("focusout", onFocusOut, true);
  doc.addEventListener("pointerdown", onPointerDown, true);
  // Bubbling, last: a surface that keeps Tab inside itself, or a list that hands it on, comes first.
  doc.addEventListener("keydown", onKeyDown);
  return () => {
    doc.removeEventListener("focusin", onFocusIn, true);
    doc.removeEventListener("focusout", onFocusOut, true);
    doc.removeEventListener("pointerdown", onPointerDown, true);
    doc.removeEventListener("keydown", onKeyDown);
  };
}
