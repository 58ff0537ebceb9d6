import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { Invoke } from "../services/commandClient";
import { createFloatingService } from "../services/floatingService";
import { readJson, safeStorage, writeJson } from "../shared/storage";
import {
  defaultPosition,
  dockedPlacement,
  dragClamp,
  edgeUnderPointer,
  freeClamp,
  HALF,
  inEdgeZone,
  movedPastThreshold,
  NO_INNER_EDGES,
  releasePlace,
  startupPlace,
  usableFor,
  visibleWidth,
  type DockEdge,
  type InnerEdges,
  type Point,
  type Viewport,
} from "./placement";

// The ball's place in its window: start-up, docking and peeking, the drag, and what is stored.

export const BALL_POS_KEY = "larkwell-ball-pos";
const HANDOFF_GAP_MS = 150;

export interface BallPlaceState {
  position: Point | null;
  dock: DockEdge | null;
  peek: boolean;
  pressed: boolean;
  moved: boolean;
}

export interface PlacementEvents {
  // A primary press on the ball (before any move).
  press(x: number, y: number, at: number): void;
  dragStart(): void;
  edgeReached(): void;
  // The drag ended; `docked` when it docked.
  released(docked: boolean, suspendedEdge: boolean): void;
  cancelled(): void;
}

export interface PlacementOptions {
  invoke: Invoke;
  skin: string;
  // Edge-hide as loaded; until the first load it counts as on.
  edgeHide: boolean;
  // A pomodoro runs or its picker is open.
  suspended: boolean;
  blocked: () => boolean;
  // With double click off a press on a hidden ball peeks it out at once.
  doubleClick: boolean;
  events: PlacementEvents;
}

function viewport(): Viewport {
  return { width: window.innerWidth, height: window.innerHeight };
}

function storedPosition(): Point | null {
  const v = readJson(safeStorage(), BALL_POS_KEY) as { x?: unknown; y?: unknown } | undefined;
  return v &&
    typeof v.x === "number" &&
    Number.isFinite(v.x) &&
    typeof v.y === "number" &&
    Number.isFinite(v.y)
    ? { x: v.x, y: v.y }
    : null;
}

export function useBallPlacement(opts: PlacementOptions) {
  const [state, setState] = useState<BallPlaceState>({
    position: null,
    dock: null,
    peek: false,
    pressed: false,
    moved: false,
  });
  const live = useRef(state);
  const o = useRef(opts);
  o.current = opts;
  const edges = useRef<InnerEdges>(NO_INNER_EDGES);
  const drag = useRef<{
    id: number;
    start: Point;
    grab: Point;
    edgeAnnounced: boolean;
    lastHandoff: number;
    handoff: boolean;
  } | null>(null);
  const [vp, setVp] = useState<Viewport>(viewport);

  const commit = useCallback((next: Partial<BallPlaceState>) => {
    live.current = { ...live.current, ...next };
    setState(live.current);
  }, []);

  const v = () => visibleWidth(o.current.skin);
  const usable = () => usableFor(edges.current, o.current.edgeHide);
  const store = (p: Point) => writeJson(safeStorage(), BALL_POS_KEY, p);

  // Start-up.
  useEffect(() => {
    let alive = true;
    void (async () => {
      try {
        edges.current =
          ((await createFloatingService(o.current.invoke).innerEdges()) as InnerEdges) ?? NO_INNER_EDGES;
      } catch {
        // Without an answer no edge touches another monitor.
      }
      let stored = storedPosition();
      if (!stored) {
        const view = viewport();
        try {
          const c = (await createFloatingService(o.current.invoke).storedPosition(
            view.width,
            view.height,
          )) as Point | null;
          if (c && Number.isFinite(c.x) && Number.isFinite(c.y)) stored = { x: c.x - HALF, y: c.y - HALF };
        } catch {
          stored = null;
        }
      }
      if (!alive) return;
      const place = startupPlace(stored ?? defaultPosition(viewport()), viewport(), v(), usable());
      commit({ position: place.position, dock: place.dock, peek: false });
    })();
    return () => {
      alive = false;
    };
    // Start-up runs once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const place = useCallback((dock: DockEdge | null, peek: boolean, p: Point) => {
    const view = viewport();
    return dock ? dockedPlacement(p, dock, peek, view, visibleWidth(o.current.skin)) : freeClamp(p, view);
  }, []);

  // Viewport changes re-read the edges, and pull a free ball back inside.
  useEffect(() => {
    const onResize = () => {
      setVp(viewport());
      createFloatingService(o.current.invoke)
        .innerEdges()
        .then(
          (e) => {
            if (e) edges.current = e as InnerEdges;
          },
          () => undefined,
        );
      const s = live.current;
      if (!s.position || drag.current) return;
      if (s.dock) {
        // A dock edge that can still be used keeps the ball docked there.
        const stillUsable = usable()(s.dock, s.dock === "top" ? s.position.x + HALF : s.position.y + HALF);
        if (stillUsable) {
          commit({ position: place(s.dock, s.peek, s.position) });
          return;
        }
      }
      const clamped = freeClamp(s.position, viewport());
      if (clamped.x !== s.position.x || clamped.y !== s.position.y || s.dock) {
        commit({ position: clamped, dock: null, peek: false });
        store(clamped);
      }
    };
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- listened to once: the ball, the drag and the edges are read through refs, and the helpers read only those
  }, []);

  // A skin change re-places a docked ball with its new visible width.
  useEffect(() => {
    const s = live.current;
    if (s.position && s.dock) commit({ position: place(s.dock, s.peek, s.position) });
  }, [opts.skin, commit, place]);

  // Edge-hide switched off undocks the ball for good.
  useEffect(() => {
    const s = live.current;
    if (opts.edgeHide || !s.position || !s.dock || drag.current) return;
    const p = freeClamp(s.position, viewport());
    commit({ position: p, dock: null, peek: false });
    store(p);
  }, [opts.edgeHide, commit]);

  const peekOut = useCallback(() => {
    const s = live.current;
    if (!s.position || !s.dock || s.peek) return;
    commit({ peek: true, position: place(s.dock, true, s.position) });
  }, [commit, place]);

  const peekIn = useCallback(() => {
    const s = live.current;
    if (!s.position || !s.dock || !s.peek) return;
    commit({ peek: false, position: place(s.dock, false, s.position) });
  }, [commit, place]);

  const reset = useCallback(() => {
    const p = defaultPosition(viewport());
    commit({ position: p, dock: null, peek: false });
    store(p);
  }, [commit]);

  const endPress = () => {
    createFloatingService(o.current.invoke)
      .pointer(false)
      .catch(() => undefined);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0 || !e.isPrimary || o.current.blocked()) return;
    const s = live.current;
    if (!s.position) return;
    if (drag.current) {
      try {
        e.currentTarget.releasePointerCapture(drag.current.id);
      } catch {
        // The earlier capture was already gone.
      }
    }
    o.current.events.press(e.clientX, e.clientY, e.timeStamp);
    createFloatingService(o.current.invoke)
      .pointer(true)
      .catch(() => undefined);
    let p = s.position;
    if (s.dock && !s.peek && !o.current.doubleClick) {
      p = place(s.dock, true, s.position);
      commit({ peek: true, position: p });
    }
    drag.current = {
      id: e.pointerId,
      start: { x: e.clientX, y: e.clientY },
      grab: { x: e.clientX - p.x, y: e.clientY - p.y },
      edgeAnnounced: false,
      lastHandoff: 0,
      handoff: false,
    };
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // A capture that fails leaves the drag to the window's own pointer events.
    }
    commit({ pressed: true, moved: false });
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || e.pointerId !== d.id) return;
    const s = live.current;
    const pointer = { x: e.clientX, y: e.clientY };
    if (!s.moved) {
      if (!movedPastThreshold(d.start, pointer)) return;
      commit({ moved: true });
      o.current.events.dragStart();
    }
    const view = viewport();
    const outside = pointer.x < 0 || pointer.y < 0 || pointer.x > view.width || pointer.y > view.height;
    if (outside && !d.handoff && e.timeStamp - d.lastHandoff >= HANDOFF_GAP_MS) {
      d.handoff = true;
      d.lastHandoff = e.timeStamp;
      createFloatingService(o.current.invoke)
        .handoff()
        .then(
          (next) => {
            if (next) edges.current = next as InnerEdges;
            d.handoff = false;
          },
          () => {
            d.handoff = false;
          },
        );
    }
    if (!d.edgeAnnounced && edgeUnderPointer(pointer.x, pointer.y, view, usable())) {
      d.edgeAnnounced = true;
      o.current.events.edgeReached();
    }
    commit({
      position: dragClamp({ x: pointer.x - d.grab.x, y: pointer.y - d.grab.y }, view, v(), usable()),
      dock: null,
      peek: false,
    });
  };

  const onPointerUp = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || e.pointerId !== d.id) return;
    drag.current = null;
    endPress();
    const s = live.current;
    if (!s.moved) {
      commit({ pressed: false });
      return;
    }
    const view = viewport();
    const pointer = { x: e.clientX, y: e.clientY };
    const next = releasePlace(pointer, d.grab, view, v(), usable());
    commit({ pressed: false, moved: false, position: next.position, dock: next.dock, peek: false });
    store(next.position);
    const zone = inEdgeZone(pointer.x, pointer.y, view);
    const unshared =
      zone !== null && usableFor(edges.current, true)(zone, zone === "top" ? pointer.x : pointer.y);
    o.current.events.released(next.dock !== null, !next.dock && unshared && o.current.suspended);
  };

  const onPointerCancel = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || e.pointerId !== d.id) return;
    drag.current = null;
    endPress();
    commit({ pressed: false, moved: false });
    o.current.events.cancelled();
  };

  return {
    state,
    viewport: vp,
    visible: visibleWidth(opts.skin),
    peekOut,
    peekIn,
    reset,
    handlers: {
      onPointerDown,
      onPointerMove,
      onPointerUp,
      onPointerCancel,
      onLostPointerCapture: onPointerCancel,
    },
  };
}
