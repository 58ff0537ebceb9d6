import type { Invoke } from "../services/commandClient";
import { createFloatingService } from "../services/floatingService";

// Tells the back end where the ball's hit point and the open overlay are, so that it lets the
// pointer through everywhere else. One call at a time; a failed one is retried twice.

export interface OverlayRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface FloatingGeometry {
  x: number;
  y: number;
  viewportWidth: number;
  viewportHeight: number;
  overlay: OverlayRect | null;
  // The box the ball is drawn in: a docked ball's hit point lies inside the screen, the ball half
  // beyond it. Where nothing shows through the window it covers only what is drawn.
  ball?: OverlayRect;
}

export const SYNC_ERROR = "浮球位置同步失败，请退出后重新打开应用。";
const RETRY_MS = [80, 160];
const GATHER_MS = 16;

const sameRect = (a: OverlayRect | null | undefined, b: OverlayRect | null | undefined) =>
  a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height);

const same = (a: FloatingGeometry | null, b: FloatingGeometry) =>
  !!a &&
  a.x === b.x &&
  a.y === b.y &&
  a.viewportWidth === b.viewportWidth &&
  a.viewportHeight === b.viewportHeight &&
  sameRect(a.overlay, b.overlay) &&
  sameRect(a.ball, b.ball);

// The overlay's rectangle grown to hold the menus open inside it; none without area.
export function overlayRect(element: Element | null): OverlayRect | null {
  if (!element) return null;
  let r = element.getBoundingClientRect();
  let left = r.left;
  let top = r.top;
  let right = r.right;
  let bottom = r.bottom;
  for (const menu of Array.from(element.querySelectorAll(".ostrel-float-moremenu"))) {
    r = menu.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) continue;
    left = Math.min(left, r.left);
    top = Math.min(top, r.top);
    right = Math.max(right, r.right);
    bottom = Math.max(bottom, r.bottom);
  }
  const width = right - left;
  const height = bottom - top;
  return width > 0 && height > 0 ? { x: left, y: top, width, height } : null;
}

export interface ReporterDeps {
  invoke: Invoke;
  read: () => FloatingGeometry | null;
  onError: (text: string) => void;
  onGaveUp: () => void;
  timers?: { set(fn: () => void, ms: number): unknown; clear(h: unknown): void };
  frame?: (fn: () => void) => void;
}

export function createGeometryReporter(deps: ReporterDeps) {
  const timers = deps.timers ?? {
    set: (fn, ms) => setTimeout(fn, ms),
    clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  // A frame's time on a timer rather than an animation frame: the page renders on every reload of
  // its lists, and an animation frame asked for then makes the engine draw and the window repaint
  // a frame in which nothing changed, while the ball otherwise holds a still one. As with an
  // animation frame, a hidden page reports once it is shown: a hidden ball's window takes no
  // geometry, and its refusals would otherwise be retried and shown over and over.
  const frame =
    deps.frame ??
    ((fn) => {
      const hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";
      if (!hidden()) return void timers.set(fn, GATHER_MS);
      const shown = () => {
        if (hidden()) return;
        document.removeEventListener("visibilitychange", shown);
        timers.set(fn, GATHER_MS);
      };
      document.addEventListener("visibilitychange", shown);
    });
  let last: FloatingGeometry | null = null;
  let inFlight = false;
  let waiting: { force: boolean } | null = null;
  let framed = false;
  let failures = 0;
  let retry: unknown = null;
  let live = true;

  function send(force: boolean) {
    if (!live) return;
    if (inFlight) {
      waiting = { force: force || (waiting?.force ?? false) };
      return;
    }
    const g = deps.read();
    if (!g) return;
    if (!force && same(last, g)) return;
    inFlight = true;
    createFloatingService(deps.invoke)
      .geometry(g)
      .then(
        () => {
          last = g;
          failures = 0;
        },
        () => {
          last = null;
          failures += 1;
          if (failures >= 3) {
            failures = 0;
            deps.onError(SYNC_ERROR);
            deps.onGaveUp();
          } else if (live) {
            if (retry !== null) timers.clear(retry);
            retry = timers.set(
              () => {
                retry = null;
                send(true);
              },
              RETRY_MS[failures - 1],
            );
          }
        },
      )
      .finally(() => {
        inFlight = false;
        const next = waiting;
        waiting = null;
        if (next) send(next.force);
      });
  }

  return {
    // Gathered into one report per frame's time.
    request() {
      if (framed) return;
      framed = true;
      frame(() => {
        framed = false;
        send(false);
      });
    },
    force: () => send(true),
    dispose() {
      live = false;
      if (retry !== null) timers.clear(retry);
    },
  };
}
