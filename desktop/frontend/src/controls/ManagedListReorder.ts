import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from "react";
import {
  fixedTarget,
  keyboardTarget,
  nearestTarget,
  rowShift,
  slotHeight,
  type DragState,
} from "./reorderMath";

export interface ManagedListReorderOptions {
  count: number;
  onReorder: (from: number, to: number) => void;
  rowSelector?: string;
  variableHeight?: boolean;
}

export interface ManagedListReorder {
  listRef: RefObject<HTMLElement | null>;
  drag: DragState | null;
  settling: boolean;
  beginDrag: (event: ReactPointerEvent<HTMLElement>, index: number) => void;
  shiftOf: (index: number) => number;
  offsetOf: (index: number) => number | undefined;
  cancelDrag: () => void;
  moveByKey: (event: ReactKeyboardEvent<HTMLElement>, index: number) => void;
}

// Drag reordering of a managed list by each row's handle; the rows are only drawn moved, and the
// owner commits the new order through onReorder.
export function useManagedListReorder({
  count,
  onReorder,
  rowSelector = ".managed-category",
  variableHeight = false,
}: ManagedListReorderOptions): ManagedListReorder {
  const listRef = useRef<HTMLElement | null>(null);
  const [drag, setDrag] = useState<DragState | null>(null);
  const [settling, setSettling] = useState(false);
  const release = useRef<(() => void) | null>(null);
  const latest = useRef({ count, onReorder });
  latest.current = { count, onReorder };

  const cancelDrag = useCallback(() => {
    release.current?.();
  }, []);

  const beginDrag = useCallback(
    (event: ReactPointerEvent<HTMLElement>, index: number) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const list = listRef.current;
      if (!list) return;
      const rows = Array.from(list.querySelectorAll<HTMLElement>(rowSelector));
      if (rows.length < 2 || index < 0 || index >= rows.length) return;

      const rects = rows.map((row) => row.getBoundingClientRect());
      const dragged = rows[index];
      const zoom = dragged.offsetHeight > 0 ? rects[index].height / dragged.offsetHeight : 1;
      const zoomFactor = Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
      const step = variableHeight
        ? slotHeight(
            rects.map((r) => ({ top: r.top, height: r.height })),
            index,
          ) / zoomFactor
        : rects[1].top - rects[0].top;
      if (!Number.isFinite(step) || step <= 0) return;

      release.current?.();

      const handle = event.currentTarget;
      const pointerId = event.pointerId;
      const startY = event.clientY;
      const startScroll = list.scrollTop;
      const centres = rects.map((r) => r.top + r.height / 2);
      const sizes = rects.map((r) => ({ width: r.width, height: r.height }));
      let state: DragState = { from: index, to: index, step, offset: 0 };
      let lastY = startY;
      setDrag(state);
      try {
        handle.setPointerCapture(pointerId);
      } catch {
        // A pointer that is already gone simply ends the drag on its next event.
      }

      const update = () => {
        const delta = lastY - startY + (variableHeight ? (list.scrollTop - startScroll) * zoomFactor : 0);
        const offset = delta / zoomFactor;
        const { count: total } = latest.current;
        const to = variableHeight
          ? nearestTarget(centres, index, delta, Math.min(total, centres.length))
          : fixedTarget(index, offset, step, total);
        state = { ...state, offset, to };
        setDrag(state);
      };
      const onMove = (e: PointerEvent) => {
        if (e.pointerId !== pointerId) return;
        lastY = e.clientY;
        update();
      };
      const onScroll = () => update();
      const onKey = (e: KeyboardEvent) => {
        if (e.key !== "Escape" || e.isComposing || e.keyCode === 229) return;
        e.preventDefault();
        e.stopImmediatePropagation();
        finish(false);
      };
      const onUp = (e: PointerEvent) => {
        if (e.pointerId === pointerId) finish(true);
      };
      const onCancel = (e: PointerEvent) => {
        if (e.pointerId === pointerId) finish(false);
      };
      const onResize = () => finish(false);
      let observer: ResizeObserver | null = null;
      if (variableHeight && typeof ResizeObserver !== "undefined") {
        observer = new ResizeObserver(() => {
          rows.forEach((row, i) => {
            const now = row.getBoundingClientRect();
            if (Math.abs(now.width - sizes[i].width) > 0.5 || Math.abs(now.height - sizes[i].height) > 0.5)
              finish(false);
          });
        });
        rows.forEach((row) => observer!.observe(row));
      }

      let done = false;
      function finish(commit: boolean) {
        if (done) return;
        done = true;
        handle.removeEventListener("pointermove", onMove);
        handle.removeEventListener("pointerup", onUp);
        handle.removeEventListener("pointercancel", onCancel);
        handle.removeEventListener("lostpointercapture", onCancel);
        window.removeEventListener("keydown", onKey, true);
        if (variableHeight) {
          list!.removeEventListener("scroll", onScroll);
          window.removeEventListener("resize", onResize);
        }
        observer?.disconnect();
        try {
          if (handle.hasPointerCapture(pointerId)) handle.releasePointerCapture(pointerId);
        } catch {
          // Capture already gone.
        }
        release.current = null;
        setDrag(null);
        if (commit && state.to !== state.from) {
          setSettling(true);
          requestAnimationFrame(() => setSettling(false));
          latest.current.onReorder(state.from, state.to);
        }
      }

      handle.addEventListener("pointermove", onMove);
      handle.addEventListener("pointerup", onUp);
      handle.addEventListener("pointercancel", onCancel);
      handle.addEventListener("lostpointercapture", onCancel);
      window.addEventListener("keydown", onKey, true);
      if (variableHeight) {
        list.addEventListener("scroll", onScroll);
        window.addEventListener("resize", onResize);
      }
      release.current = () => finish(false);
    },
    [rowSelector, variableHeight],
  );

  // Leaving the page cancels a running drag.
  useEffect(() => () => release.current?.(), []);

  const moveByKey = useCallback((event: ReactKeyboardEvent<HTMLElement>, index: number) => {
    const to = keyboardTarget(event.key, index, latest.current.count);
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    if (to !== null) latest.current.onReorder(index, to);
  }, []);

  return {
    listRef,
    drag,
    settling,
    beginDrag,
    shiftOf: (index: number) => rowShift(index, drag),
    offsetOf: (index: number) => (drag && drag.from === index ? drag.offset : undefined),
    cancelDrag,
    moveByKey,
  };
}
