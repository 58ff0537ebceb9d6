import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { sendClientMetrics } from "../services/clientMetrics";
import type { Invoke } from "../services/commandClient";
import { createFloatingService } from "../services/floatingService";
import { askFullCollection } from "../services/platform";
import { clickConfig, type BallClickDetector } from "./clickDetector";
import { createGeometryReporter, overlayRect } from "./geometryReporter";
import { BALL, hitPoint } from "./placement";
import type { useBallPlacement } from "./useBallPlacement";

// What the floating window keeps in step with the native side: the system's double-click
// settings, the ball's hit point and the overlay's rectangle, a metrics snapshot per visible
// state, the feedback monitor's start, and the overlays' measured sizes.

type Placement = ReturnType<typeof useBallPlacement>;

// Click settings at start and on every resize.
export function useClickSettings(
  invoke: Invoke,
  clicks: BallClickDetector,
  doubleClick: boolean,
  viewport: Placement["viewport"],
  showError: (text: string) => void,
) {
  const [clickSettings, setClickSettings] = useState<{
    intervalMs: number;
    width: number;
    height: number;
  } | null>(null);
  useEffect(
    () => clicks.configure(clickConfig(doubleClick, clickSettings)),
    [clicks, doubleClick, clickSettings],
  );
  const clickSeq = useRef(0);
  useEffect(() => {
    const seq = ++clickSeq.current;
    createFloatingService(invoke)
      .clickSettings(viewport.width, viewport.height)
      .then(
        (answer) => {
          const a = answer as { intervalMs?: unknown; width?: unknown; height?: unknown } | null;
          if (
            seq === clickSeq.current &&
            a &&
            typeof a.intervalMs === "number" &&
            typeof a.width === "number" &&
            typeof a.height === "number"
          ) {
            setClickSettings({ intervalMs: a.intervalMs, width: a.width, height: a.height });
          }
        },
        () => {
          if (seq === clickSeq.current) showError("未能读取系统双击设置，请重新打开应用。");
        },
      );
  }, [invoke, viewport.width, viewport.height, showError]);
}

// The ball's hit point and the shown overlay's rectangle go to the native window on every change.
export function useGeometrySync(
  invoke: Invoke,
  placement: Placement,
  overlayShown: RefObject<HTMLElement | null> | null,
  expanded: boolean,
  showError: (text: string) => void,
) {
  const ball = placement.state;
  const geometry = useRef({ ball, overlayShown, vp: placement.viewport, v: placement.visible });
  geometry.current = { ball, overlayShown, vp: placement.viewport, v: placement.visible };
  const [reporter] = useState(() =>
    createGeometryReporter({
      invoke,
      read: () => {
        const g = geometry.current;
        if (!g.ball.position) return null;
        const point = hitPoint(g.ball.position, g.ball.dock, g.ball.peek, g.vp, g.v);
        return {
          x: point.x,
          y: point.y,
          viewportWidth: g.vp.width,
          viewportHeight: g.vp.height,
          overlay: overlayRect(g.overlayShown?.current ?? null),
          ball: { x: g.ball.position.x, y: g.ball.position.y, width: BALL, height: BALL },
        };
      },
      onError: (text) => showError(text),
      onGaveUp: () =>
        void sendClientMetrics(invoke, "floating-sync-error", "floating").catch(() => undefined),
    }),
  );
  useEffect(() => () => reporter.dispose(), [reporter]);
  useEffect(() => {
    if (ball.position) reporter.request();
  });
  useEffect(() => {
    const force = () => reporter.force();
    window.addEventListener("resize", force);
    window.addEventListener("focus", force);
    return () => {
      window.removeEventListener("resize", force);
      window.removeEventListener("focus", force);
    };
  }, [reporter]);
  useEffect(() => {
    const element = overlayShown?.current;
    if (!element) return;
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(() => reporter.request()) : null;
    ro?.observe(element);
    const mo = new MutationObserver(() => reporter.request());
    mo.observe(element, { subtree: true, childList: true, attributes: true });
    return () => {
      ro?.disconnect();
      mo.disconnect();
    };
  }, [overlayShown, reporter, expanded]);
}

// How often a drawing ball asks for a full collection of the page's heap.
export const DRAWING_ASK_MS = 60_000;

// The ball's frames make garbage all the while it draws, which the engine would collect in full
// only once its heap had doubled: a drawing ball asks for a full collection once a minute, and
// once more when nobody can see it any longer (the figure then holds still). The web process runs
// it when no page had input for a moment.
export function useCollectionAsks(drawing: boolean, unseen: boolean) {
  useEffect(() => {
    if (unseen) {
      askFullCollection("away");
      return;
    }
    if (!drawing) return;
    const timer = setInterval(() => {
      if (document.visibilityState !== "hidden") askFullCollection("drawing");
    }, DRAWING_ASK_MS);
    return () => clearInterval(timer);
  }, [drawing, unseen]);
}

// A state snapshot of the client metrics whenever the ball's visible state changes.
export function useStateMetrics(invoke: Invoke, ball: Placement["state"], expanded: boolean) {
  useEffect(() => {
    if (!ball.position) return;
    sendClientMetrics(invoke, "state-change", "floating").catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a snapshot per visible state: shown, docked, peeking, pressed, expanded
  }, [ball.position === null, ball.dock, ball.peek, ball.pressed, expanded]);
}

// Ready for the feedback monitor once everything runs; a refused report is sent again as the
// ball next moves.
export function useFeedbackReady(
  invoke: Invoke,
  lease: RefObject<string>,
  unreadListening: boolean,
  loadedOnce: boolean,
  position: Placement["state"]["position"],
) {
  const readySent = useRef(false);
  useEffect(() => {
    if (readySent.current || !unreadListening || !loadedOnce || !position) return;
    readySent.current = true;
    createFloatingService(invoke)
      .feedbackReady(true, lease.current)
      .catch(() => {
        readySent.current = false;
      });
  }, [invoke, lease, unreadListening, loadedOnce, position]);
}

// The panel's and the tip card's measured sizes, which place them beside the ball.
export function useOverlaySizes(
  expanded: boolean,
  tipShown: boolean,
  panelRef: RefObject<HTMLDivElement | null>,
  cardRef: RefObject<HTMLDivElement | null>,
) {
  const [panelHeight, setPanelHeight] = useState<number | null>(null);
  const [cardSize, setCardSize] = useState<{ width: number; height: number } | null>(null);
  const forgetPanelSize = useCallback(() => setPanelHeight(null), []);
  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (!expanded || !panel) return;
    const measure = () => setPanelHeight(Math.max(panel.offsetHeight, panel.scrollHeight));
    measure();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(panel);
    return () => ro?.disconnect();
  }, [expanded, panelRef]);
  useLayoutEffect(() => {
    const card = cardRef.current;
    if (!card) {
      setCardSize(null);
      return;
    }
    const measure = () => setCardSize({ width: card.offsetWidth, height: card.offsetHeight });
    measure();
  }, [tipShown, cardRef]);
  return { panelHeight, cardSize, forgetPanelSize };
}
