// Where the ball sits in its screen-sized window, and where the panel, the tip card, the speech
// bubble and the menus go beside it. Coordinates are CSS pixels of the floating viewport; a ball
// position is its top-left corner, and a docked ball stands partly outside the viewport.

export const BALL = 64;
export const HALF = BALL / 2;
export const PEEK_INSET = 4;
export const EDGE_ZONE = 28;
export const DRAG_THRESHOLD = 3;
export const OVERLAY_GAP = 8;

export type DockEdge = "left" | "right" | "top";
export type Range = readonly [number, number];

export interface InnerEdges {
  left: readonly Range[];
  right: readonly Range[];
  top: readonly Range[];
}

export interface Point {
  x: number;
  y: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export const NO_INNER_EDGES: InnerEdges = { left: [], right: [], top: [] };

export function visibleWidth(skin: unknown): number {
  return skin === "classic" ? 20 : 26;
}

export function defaultPosition(vp: Viewport): Point {
  return { x: Math.max(8, vp.width - 120), y: 96 };
}

const clamp = (value: number, lo: number, hi: number) => Math.min(Math.max(value, lo), Math.max(lo, hi));

// An edge is usable at a coordinate along it when no other monitor touches it there and the user
// lets the ball hide at edges.
export function edgeUsable(edges: InnerEdges, edge: DockEdge, at: number, edgeHide: boolean): boolean {
  if (!edgeHide) return false;
  const ranges = Array.isArray(edges[edge]) ? edges[edge] : [];
  return !ranges.some((r) => Array.isArray(r) && at >= Math.min(r[0], r[1]) && at <= Math.max(r[0], r[1]));
}

export type Usable = (edge: DockEdge, at: number) => boolean;

export function usableFor(edges: InnerEdges, edgeHide: boolean): Usable {
  return (edge, at) => edgeUsable(edges, edge, at, edgeHide);
}

export function freeClamp(p: Point, vp: Viewport): Point {
  return { x: clamp(p.x, 8, vp.width - 72), y: clamp(p.y, 4, vp.height - 68) };
}

export function dockedPlacement(p: Point, edge: DockEdge, peek: boolean, vp: Viewport, v: number): Point {
  if (edge === "top") return { x: clamp(p.x, 8, vp.width - 72), y: peek ? PEEK_INSET : v - BALL };
  const y = clamp(p.y, 4, vp.height - 68);
  if (edge === "left") return { x: peek ? PEEK_INSET : v - BALL, y };
  return { x: peek ? vp.width - BALL - PEEK_INSET : vp.width - v, y };
}

// While dragging the ball may reach into an edge that it can dock at, and no further.
export function dragClamp(p: Point, vp: Viewport, v: number, usable: Usable): Point {
  const cx = p.x + HALF;
  const cy = p.y + HALF;
  const left = usable("left", cy) ? v - BALL : 8;
  const right = usable("right", cy) ? vp.width - v : vp.width - 72;
  const top = usable("top", cx) ? v - BALL : 4;
  const bottom = vp.height - 68;
  return { x: clamp(p.x, left, right), y: clamp(p.y, top, bottom) };
}

export function edgeUnderPointer(px: number, py: number, vp: Viewport, usable: Usable): DockEdge | null {
  if (px < EDGE_ZONE && usable("left", py)) return "left";
  if (px > vp.width - EDGE_ZONE && usable("right", py)) return "right";
  if (py < EDGE_ZONE && usable("top", px)) return "top";
  return null;
}

// Whether a pointer is in an edge zone at all, usable or not.
export function inEdgeZone(px: number, py: number, vp: Viewport): DockEdge | null {
  return edgeUnderPointer(px, py, vp, () => true);
}

// The dock edge that a position read at start-up stands for.
export function dockOfPosition(p: Point, vp: Viewport, usable: Usable): DockEdge | null {
  const cx = p.x + HALF;
  const cy = p.y + HALF;
  if (p.x < -HALF && usable("left", cy)) return "left";
  if (p.x > vp.width - HALF && usable("right", cy)) return "right";
  if (p.y < -HALF && usable("top", cx)) return "top";
  return null;
}

export interface BallPlace {
  position: Point;
  dock: DockEdge | null;
}

export function startupPlace(stored: Point | null, vp: Viewport, v: number, usable: Usable): BallPlace {
  const p = stored ?? defaultPosition(vp);
  const dock = dockOfPosition(p, vp, usable);
  return { position: dock ? dockedPlacement(p, dock, false, vp, v) : freeClamp(p, vp), dock };
}

// Where a drag ends: docked at the edge under the pointer, else where the ball was dragged to.
export function releasePlace(
  pointer: Point,
  grab: Point,
  vp: Viewport,
  v: number,
  usable: Usable,
): BallPlace {
  const edge = edgeUnderPointer(pointer.x, pointer.y, vp, usable);
  if (edge)
    return {
      position: dockedPlacement({ x: pointer.x - HALF, y: pointer.y - HALF }, edge, false, vp, v),
      dock: edge,
    };
  return { position: dragClamp({ x: pointer.x - grab.x, y: pointer.y - grab.y }, vp, v, usable), dock: null };
}

export function movedPastThreshold(from: Point, to: Point): boolean {
  return Math.abs(to.x - from.x) >= DRAG_THRESHOLD || Math.abs(to.y - from.y) >= DRAG_THRESHOLD;
}

// The point that the back end keeps live: the ball's centre, moved into the visible strip of a
// hidden docked ball.
export function hitPoint(p: Point, dock: DockEdge | null, peek: boolean, vp: Viewport, v: number): Point {
  const c = { x: p.x + HALF, y: p.y + HALF };
  if (!dock || peek) return c;
  if (dock === "top") return { x: c.x, y: Math.max(v, c.y) };
  if (dock === "left") return { x: Math.max(v, c.x), y: c.y };
  return { x: Math.min(vp.width - v, c.x), y: c.y };
}

// ---- overlays beside the ball ----

export interface OverlayPlace {
  left: number;
  width: number;
  top?: number;
  bottom?: number;
  maxHeight?: number;
  hidden: boolean;
}

function overlayLeft(ball: Point, w: number, vp: Viewport): number {
  const left = ball.x + HALF < vp.width / 2 ? ball.x : ball.x + BALL - w;
  return clamp(left, 8, vp.width - w - 8);
}

export const PANEL_UNMEASURED = 380;
export const CARD_UNMEASURED = 120;

export function panelPlace(ball: Point, vp: Viewport, measuredHeight: number | null): OverlayPlace {
  const w = Math.min(260, vp.width - 16);
  const h = measuredHeight ?? PANEL_UNMEASURED;
  const below = Math.max(0, vp.height - ball.y - 80);
  const above = Math.max(0, ball.y - 16);
  const goesBelow = h <= below || (h > above && below >= above);
  const left = overlayLeft(ball, w, vp);
  const hidden = measuredHeight === null;
  if (goesBelow) return { left, width: w, top: ball.y + BALL + OVERLAY_GAP, maxHeight: below, hidden };
  return { left, width: w, bottom: Math.max(vp.height - ball.y + OVERLAY_GAP, 8), maxHeight: above, hidden };
}

export function cardPlace(
  ball: Point,
  vp: Viewport,
  measured: { width: number; height: number } | null,
): OverlayPlace {
  const w = measured && measured.width > 0 ? measured.width : Math.min(280, vp.width - 16);
  const h = measured ? measured.height : CARD_UNMEASURED;
  const left = overlayLeft(ball, w, vp);
  const hidden = measured === null;
  if (ball.y + BALL + OVERLAY_GAP + h <= vp.height)
    return { left, width: w, top: ball.y + BALL + OVERLAY_GAP, hidden };
  return { left, width: w, bottom: Math.max(vp.height - ball.y + OVERLAY_GAP, 8), hidden };
}

export interface BubblePlace {
  left?: number;
  right?: number;
  top: number;
  maxWidth: number;
}

export const BUBBLE_OFFSET = 44;

export function bubblePlace(ball: Point, vp: Viewport): BubblePlace {
  const onLeft = ball.x + HALF < vp.width / 2;
  const anchor = onLeft ? ball.x : Math.max(0, vp.width - ball.x - BALL);
  const maxWidth = Math.min(260, Math.max(0, vp.width - anchor - 8));
  const top = ball.y >= BUBBLE_OFFSET ? ball.y - BUBBLE_OFFSET : ball.y + BALL + OVERLAY_GAP;
  return onLeft ? { left: anchor, top, maxWidth } : { right: anchor, top, maxWidth };
}

// ---- menus of the panel ----

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface MenuPlace {
  left: number;
  top: number;
  maxWidth: number;
  maxHeight: number;
}

// Against a button: right edges aligned, 6 px below unless there is too little room below and
// more above. `limit` caps the height (360 for task menus, the window's height for a notice's).
export function anchoredMenuPlace(
  anchor: Rect,
  vp: Viewport,
  measured: { width: number; height: number } | null,
  limit = 360,
): MenuPlace {
  const width = measured?.width ?? 132;
  const height = Math.min(measured?.height ?? 220, limit);
  const left = clamp(anchor.right - width, 12, vp.width - 12 - width);
  const below = vp.height - anchor.bottom - 18;
  const above = anchor.top - 18;
  const up = below < height && above > below;
  const room = Math.max(0, Math.min(up ? above : below, limit));
  const top = up ? anchor.top - 6 - Math.min(height, room) : anchor.bottom + 6;
  return { left, top, maxWidth: Math.max(0, vp.width - 24), maxHeight: room };
}

// At a point (a row's context menu).
export function pointMenuPlace(
  point: Point,
  vp: Viewport,
  measured: { width: number; height: number } | null,
): MenuPlace {
  const maxWidth = Math.max(0, vp.width - 24);
  const maxHeight = Math.max(0, Math.min(360, vp.height - 24));
  const width = Math.min(measured?.width ?? 140, maxWidth);
  const height = Math.min(measured?.height ?? 220, maxHeight);
  return {
    left: clamp(point.x, 12, vp.width - 12 - width),
    top: clamp(point.y, 12, vp.height - 12 - height),
    maxWidth,
    maxHeight,
  };
}
