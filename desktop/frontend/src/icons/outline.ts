// A small kit that turns stroke-like drawings on the 256-unit grid into filled outlines, so that
// every icon is filled with the current colour and has no strokes of its own.

export interface Shape {
  d: string;
  transform?: string;
}

export const REGULAR = 16;
export const BOLD = 24;

const f = (n: number) => (Math.round(n * 100) / 100).toString();
const rad = (deg: number) => (deg * Math.PI) / 180;

// A straight stroke with round ends.
export function seg(x1: number, y1: number, x2: number, y2: number, width = REGULAR): Shape {
  const h = width / 2;
  const len = Math.hypot(x2 - x1, y2 - y1) || 1;
  const nx = (-(y2 - y1) / len) * h;
  const ny = ((x2 - x1) / len) * h;
  return {
    d:
      `M${f(x1 + nx)} ${f(y1 + ny)}L${f(x2 + nx)} ${f(y2 + ny)}` +
      `A${f(h)} ${f(h)} 0 0 0 ${f(x2 - nx)} ${f(y2 - ny)}` +
      `L${f(x1 - nx)} ${f(y1 - ny)}A${f(h)} ${f(h)} 0 0 0 ${f(x1 + nx)} ${f(y1 + ny)}Z`,
  };
}

// A polyline with round joints (each piece brings its own round ends).
export function poly(points: [number, number][], width = REGULAR, closed = false): Shape[] {
  const shapes: Shape[] = [];
  const pts = closed ? [...points, points[0]] : points;
  for (let i = 0; i + 1 < pts.length; i += 1) {
    shapes.push(seg(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], width));
  }
  return shapes;
}

// An elliptical (or circular) arc stroke from angle a0 to a1, degrees, clockwise on screen.
export function arc(
  cx: number,
  cy: number,
  rx: number,
  ry: number,
  a0: number,
  a1: number,
  width = REGULAR,
): Shape {
  const h = width / 2;
  const large = Math.abs(a1 - a0) > 180 ? 1 : 0;
  const at = (r1: number, r2: number, a: number): [number, number] => [
    cx + r1 * Math.cos(rad(a)),
    cy + r2 * Math.sin(rad(a)),
  ];
  const [ox0, oy0] = at(rx + h, ry + h, a0);
  const [ox1, oy1] = at(rx + h, ry + h, a1);
  const [ix0, iy0] = at(rx - h, ry - h, a0);
  const [ix1, iy1] = at(rx - h, ry - h, a1);
  return {
    d:
      `M${f(ox0)} ${f(oy0)}A${f(rx + h)} ${f(ry + h)} 0 ${large} 1 ${f(ox1)} ${f(oy1)}` +
      `A${f(h)} ${f(h)} 0 0 1 ${f(ix1)} ${f(iy1)}` +
      `A${f(rx - h)} ${f(ry - h)} 0 ${large} 0 ${f(ix0)} ${f(iy0)}` +
      `A${f(h)} ${f(h)} 0 0 1 ${f(ox0)} ${f(oy0)}Z`,
  };
}

function ellipseContour(cx: number, cy: number, rx: number, ry: number): string {
  return (
    `M${f(cx - rx)} ${f(cy)}A${f(rx)} ${f(ry)} 0 1 1 ${f(cx + rx)} ${f(cy)}` +
    `A${f(rx)} ${f(ry)} 0 1 1 ${f(cx - rx)} ${f(cy)}Z`
  );
}

export function ring(cx: number, cy: number, r: number, width = REGULAR, ry = r): Shape {
  const h = width / 2;
  return { d: ellipseContour(cx, cy, r + h, ry + h) + ellipseContour(cx, cy, r - h, ry - h) };
}

export function disc(cx: number, cy: number, r: number): Shape {
  return { d: ellipseContour(cx, cy, r, r) };
}

function roundRectContour(x: number, y: number, w: number, h: number, r: number): string {
  const c = Math.max(0, Math.min(r, w / 2, h / 2));
  return (
    `M${f(x + c)} ${f(y)}H${f(x + w - c)}A${f(c)} ${f(c)} 0 0 1 ${f(x + w)} ${f(y + c)}` +
    `V${f(y + h - c)}A${f(c)} ${f(c)} 0 0 1 ${f(x + w - c)} ${f(y + h)}` +
    `H${f(x + c)}A${f(c)} ${f(c)} 0 0 1 ${f(x)} ${f(y + h - c)}` +
    `V${f(y + c)}A${f(c)} ${f(c)} 0 0 1 ${f(x + c)} ${f(y)}Z`
  );
}

// The outline of a rounded rectangle whose stroke runs along the given edges.
export function frame(x: number, y: number, w: number, h: number, r: number, width = REGULAR): Shape {
  const s = width / 2;
  return {
    d:
      roundRectContour(x - s, y - s, w + 2 * s, h + 2 * s, r + s) +
      roundRectContour(x + s, y + s, w - 2 * s, h - 2 * s, r - s),
  };
}

export function box(x: number, y: number, w: number, h: number, r: number): Shape {
  return { d: roundRectContour(x, y, w, h, r) };
}

export function solid(points: [number, number][]): Shape {
  return { d: `M${points.map(([x, y]) => `${f(x)} ${f(y)}`).join("L")}Z` };
}

// A chevron at the tip, pointing along `angle` (degrees, 0 = +x, clockwise on screen).
export function chevron(tipX: number, tipY: number, angle: number, length = 44, width = REGULAR): Shape[] {
  const back = (delta: number): [number, number] => [
    tipX - length * Math.cos(rad(angle + delta)),
    tipY - length * Math.sin(rad(angle + delta)),
  ];
  return poly([back(-45), [tipX, tipY], back(45)], width);
}

// A circular arc ending in an arrow head that points onward.
export function arcArrow(
  cx: number,
  cy: number,
  r: number,
  a0: number,
  a1: number,
  width = REGULAR,
): Shape[] {
  const tipX = cx + r * Math.cos(rad(a1));
  const tipY = cy + r * Math.sin(rad(a1));
  const onward = a1 > a0 ? a1 + 90 : a1 - 90;
  return [
    arc(cx, cy, r, r, Math.min(a0, a1), Math.max(a0, a1), width),
    ...chevron(tipX, tipY, onward, 40, width),
  ];
}

export function radial(
  cx: number,
  cy: number,
  r0: number,
  r1: number,
  count: number,
  width = REGULAR,
  offset = 0,
): Shape[] {
  const shapes: Shape[] = [];
  for (let k = 0; k < count; k += 1) {
    const a = rad(offset + (360 / count) * k);
    shapes.push(
      seg(cx + r0 * Math.cos(a), cy + r0 * Math.sin(a), cx + r1 * Math.cos(a), cy + r1 * Math.sin(a), width),
    );
  }
  return shapes;
}

export function rotated(shapes: Shape[], degrees: number, cx = 128, cy = 128): Shape[] {
  return shapes.map((shape) => ({ ...shape, transform: `rotate(${degrees} ${cx} ${cy})` }));
}
