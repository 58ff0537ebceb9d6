import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { SelectionService, SelectionSnapshot } from "../services/selectionService";
import { frameClock, observeSizes, type SelectionHost } from "./selectionHost";
import {
  cardSize,
  firstPopoverPosition,
  movedEnough,
  placedPopoverPosition,
  sizeKey,
} from "./selectionRules";

// Where the selection card's popover stands, and the size the card's window is given.

export type Popover = { kind: "date" | "category"; key: string } | { kind: "language" };

const popoverId = (p: Popover) => (p.kind === "language" ? "language" : `${p.kind}:${p.key}`);

// One popover at a time, anchored to the button that opened it; that button again closes it.
export function usePopover(limit: number) {
  const [popover, setPopover] = useState<Popover | null>(null);
  const [popoverPos, setPopoverPos] = useState({ left: 12, top: 80 });
  const anchor = useRef<HTMLElement | null>(null);
  const open = (next: Popover, button: HTMLElement) => {
    if (popover && popoverId(popover) === popoverId(next)) return setPopover(null);
    anchor.current = button;
    const box = button.getBoundingClientRect();
    setPopoverPos(firstPopoverPosition(box, window.innerWidth, limit, next.kind === "date"));
    setPopover(next);
  };
  const close = useCallback(() => setPopover(null), []);
  return { popover, popoverPos, setPopoverPos, anchor, open, close };
}

// Once drawn, the popover moves below or above its anchor as it fits; a press or the focus
// outside it and its anchor closes it.
export function usePopoverPlacement(
  popover: Popover | null,
  popoverRef: RefObject<HTMLDivElement | null>,
  anchor: RefObject<HTMLElement | null>,
  limit: number,
  setPos: (update: (pos: { left: number; top: number }) => { left: number; top: number }) => void,
  close: () => void,
) {
  const closeRef = useRef(close);
  closeRef.current = close;
  const place = () => {
    const element = popoverRef.current;
    const from = anchor.current;
    if (!element || !from) return;
    const box = element.getBoundingClientRect();
    const next = placedPopoverPosition(
      from.getBoundingClientRect(),
      { width: box.width, height: box.height },
      window.innerWidth,
      limit,
    );
    setPos((pos) => (movedEnough(pos, next) ? next : pos));
  };
  useLayoutEffect(() => {
    if (popover) place();
  });
  const placeRef = useRef(place);
  placeRef.current = place;
  const open = popover ? popoverId(popover) : null;
  const isDate = popover?.kind === "date";
  useEffect(() => {
    if (!open) return;
    const stop = observeSizes([popoverRef.current], () => placeRef.current());
    const outside = (target: EventTarget | null) =>
      target instanceof Node && !popoverRef.current?.contains(target) && !anchor.current?.contains(target);
    const onPress = (event: Event) => {
      if (outside(event.target)) closeRef.current();
    };
    const onFocus = (event: FocusEvent) => {
      if (outside(event.target)) closeRef.current();
    };
    const pressEvent = isDate ? "click" : "pointerdown";
    document.addEventListener(pressEvent, onPress, true);
    document.addEventListener("focusin", onFocus, true);
    return () => {
      stop();
      document.removeEventListener(pressEvent, onPress, true);
      document.removeEventListener("focusin", onFocus, true);
    };
  }, [open, isDate, popoverRef, anchor]);
}

export function useCardSizing({
  host,
  service,
  latest,
  limit,
  hostRef,
  panelRef,
  popoverRef,
  onError,
}: {
  host: SelectionHost;
  service: SelectionService;
  latest: RefObject<SelectionSnapshot>;
  limit: number;
  hostRef: RefObject<HTMLDivElement | null>;
  panelRef: RefObject<HTMLElement | null>;
  popoverRef: RefObject<HTMLDivElement | null>;
  onError: (e: unknown) => void;
}) {
  const clock = useRef(frameClock(host)).current;
  const sent = useRef<string | null>(null);
  const frame = useRef(0);
  const live = useRef(true);
  const errorRef = useRef(onError);
  errorRef.current = onError;
  const limitRef = useRef(limit);
  limitRef.current = limit;

  const schedule = () => {
    if (!live.current) return;
    clock.cancel(frame.current);
    frame.current = clock.request(() => {
      const panel = panelRef.current;
      if (!panel || !live.current) return;
      const pop = popoverRef.current?.getBoundingClientRect();
      const size = cardSize(panel.getBoundingClientRect().height, pop ? pop.bottom : null, limitRef.current);
      const key = sizeKey(size.width, size.height);
      if (key === sent.current) return;
      sent.current = key;
      service
        .resize(latest.current, size.width, size.height)
        .catch((e) => live.current && errorRef.current(e));
    });
  };
  useLayoutEffect(() => {
    schedule();
  });
  // The observers set up once call the newest schedule, which reads this render's service.
  const scheduleRef = useRef(schedule);
  scheduleRef.current = schedule;
  useEffect(() => {
    live.current = true;
    const stop = observeSizes([hostRef.current, panelRef.current], () => scheduleRef.current());
    return () => {
      live.current = false;
      clock.cancel(frame.current);
      stop();
    };
  }, [clock, hostRef, panelRef]);
  useEffect(() => observeSizes([popoverRef.current], schedule));
}
