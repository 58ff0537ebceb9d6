// Where a menu, picker or panel is drawn next to an anchor or at a pointer so that it stays inside
// the window.

export interface PointPlacement {
  left: number;
  top: number;
  maxWidth: number;
  maxHeight: number;
  flip: boolean;
}

export interface Viewport {
  width: number;
  height: number;
}

function viewport(): Viewport {
  return { width: window.innerWidth, height: window.innerHeight };
}

export function placeAtPoint(
  point: { x: number; y: number },
  width: number,
  height: number,
  view: Viewport = viewport(),
): PointPlacement {
  const maxWidth = Math.max(0, view.width - 24);
  const maxHeight = Math.max(0, Math.min(360, view.height - 24));
  const w = Math.min(width, maxWidth);
  const h = Math.min(height, maxHeight);
  const left = Math.max(12, Math.min(point.x, view.width - 12 - w));
  const top = Math.max(12, Math.min(point.y, view.height - 12 - h));
  return { left: Math.round(left), top: Math.round(top), maxWidth, maxHeight, flip: false };
}

export interface NextToOptions {
  gap?: number;
  align?: "start" | "end";
  minHeight?: number;
  maxHeight?: number;
  padding?: number;
  floatingWidth?: number;
}

export interface AnchorRect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface NextToPlacement {
  top?: number;
  bottom?: number;
  left?: number;
  right?: number;
  maxHeight: number;
  maxWidth: number;
  flip: boolean;
}

export function placeNextTo(
  anchor: AnchorRect | null | undefined,
  options: NextToOptions = {},
  view: Viewport = viewport(),
): NextToPlacement | null {
  if (!anchor) return null;
  const gap = options.gap ?? 6;
  const align = options.align ?? "end";
  const minHeight = options.minHeight ?? 140;
  const limit = options.maxHeight ?? 320;
  const padding = options.padding ?? 12;
  const maxWidth = Math.max(0, view.width - 2 * padding);
  const floatingWidth = Math.min(options.floatingWidth ?? 0, maxWidth);

  const wanted = align === "start" ? anchor.left : anchor.right - floatingWidth;
  const edge = Math.max(padding, Math.min(wanted, view.width - padding - floatingWidth));
  const horizontal =
    align === "start" ? { left: Math.round(edge) } : { right: Math.round(view.width - edge - floatingWidth) };

  const below = view.height - anchor.bottom - gap - padding;
  const above = anchor.top - gap - padding;
  const flip = below < Math.min(limit, minHeight) && above > below;
  const room = flip ? above : below;
  const maxHeight = Math.round(Math.max(0, Math.min(room, limit)));
  const vertical = flip ? { bottom: view.height - anchor.top + gap } : { top: anchor.bottom + gap };
  return { ...vertical, ...horizontal, maxHeight, maxWidth, flip };
}
