// The mascot's fixed geometry: the body outlines and the 31 pairs of eye outlines, in one figure
// space centred on CORE. Every eye outline has the same number of points, starts at its top and
// runs the same way round, so that any two can be morphed point by point.

export type Point = readonly [number, number];
export type Outline = readonly Point[];
export type EyePair = readonly [Outline, Outline];

export const CORE = 114.27;
export const LID_HALF = 21;
export const GOLD = "#f4c34e";
export const EYE_POINTS = 52;

const SAMPLES = 600;
const LEFT_START = -1.6299;
const RIGHT_START = -1.5686;
const TAU = Math.PI * 2;

export type OutlineKind = "capsule" | "oval" | "lens" | "super" | "star5" | "star4" | "wave";

const round2 = (v: number) => Math.round(v * 100) / 100;

// Points of an outline kind around the origin.
export function sampleKind(kind: OutlineKind, p: readonly number[], n: number): Point[] {
  const out: Point[] = [];
  switch (kind) {
    case "capsule": {
      const [L, R] = p;
      const seg = Math.max(Math.floor(n / 4), 8);
      for (let i = 0; i < seg; i++) {
        const a = -Math.PI / 2 + (Math.PI * i) / seg;
        out.push([L + R * Math.cos(a), R * Math.sin(a)]);
      }
      for (let i = 0; i < seg; i++) out.push([L - (2 * L * i) / seg, R]);
      for (let i = 0; i < seg; i++) {
        const a = Math.PI / 2 + (Math.PI * i) / seg;
        out.push([-L + R * Math.cos(a), R * Math.sin(a)]);
      }
      for (let i = 0; i < seg; i++) out.push([-L + (2 * L * i) / seg, -R]);
      return out;
    }
    case "oval": {
      const [a, b] = p;
      for (let i = 0; i < n; i++) {
        const t = (TAU * i) / n;
        out.push([a * Math.cos(t), b * Math.sin(t)]);
      }
      return out;
    }
    case "lens": {
      const [d, f, g] = p;
      const steps = Math.max(Math.floor(n / 2), 24);
      // An arc from (-d, 0) to (d, 0) through (0, h): its centre is (0, c), and it runs over the
      // side of the centre that holds the bulge, also when it is more than a half-circle.
      const arc = (h: number): Point[] => {
        const c = (h * h - d * d) / (2 * h);
        const r = h - c;
        let a0 = Math.atan2(-c, -d);
        if (a0 < Math.PI / 2) a0 += TAU;
        const a1 = Math.atan2(-c, d);
        const pts: Point[] = [];
        for (let i = 0; i < steps; i++) {
          const a = a0 + ((a1 - a0) * i) / steps;
          pts.push([r * Math.cos(a), c + r * Math.sin(a)]);
        }
        return pts;
      };
      // The upper arc bulges up (to -f in figure space), the lower one down to g, walked back.
      for (const [x, y] of arc(f)) out.push([x, -y]);
      for (const [x, y] of arc(g)) out.push([-x, y]);
      return out;
    }
    case "super": {
      const [a, b, k] = p;
      const e = 2 / k;
      for (let i = 0; i < n; i++) {
        const t = (TAU * i) / n;
        const c = Math.cos(t);
        const s = Math.sin(t);
        out.push([a * Math.sign(c) * Math.abs(c) ** e, b * Math.sign(s) * Math.abs(s) ** e]);
      }
      return out;
    }
    case "star5":
    case "star4": {
      const [outer, inner] = p;
      const count = kind === "star5" ? 10 : 8;
      for (let i = 0; i < count; i++) {
        const t = -Math.PI / 2 + (TAU * i) / count;
        const r = i % 2 === 0 ? outer : inner;
        out.push([r * Math.cos(t), r * Math.sin(t)]);
      }
      return out;
    }
    case "wave": {
      const H = Math.floor((p.length - 2) / 4);
      const [x0, y0] = p;
      for (let i = 0; i < n; i++) {
        const t = (TAU * i) / n;
        let x = x0;
        let y = y0;
        for (let k = 1; k <= H; k++) {
          const c = Math.cos(k * t);
          const s = Math.sin(k * t);
          x += p[2 + (k - 1) * 2] * c + p[3 + (k - 1) * 2] * s;
          y += p[2 + 2 * H + (k - 1) * 2] * c + p[3 + 2 * H + (k - 1) * 2] * s;
        }
        out.push([x, y]);
      }
      return out;
    }
  }
}

// Points at equal arc length around a closed outline, starting at its first point.
export function resample(points: readonly Point[], count: number): Point[] {
  const n = points.length;
  const cumulative = [0];
  for (let i = 0; i < n; i++) {
    const [ax, ay] = points[i];
    const [bx, by] = points[(i + 1) % n];
    cumulative.push(cumulative[i] + Math.hypot(bx - ax, by - ay));
  }
  const total = cumulative[n];
  const out: Point[] = [];
  let edge = 0;
  for (let j = 0; j < count; j++) {
    const s = (total * j) / count;
    while (edge < n - 1 && cumulative[edge + 1] <= s) edge++;
    const length = cumulative[edge + 1] - cumulative[edge];
    const f = length > 0 ? (s - cumulative[edge]) / length : 0;
    const [ax, ay] = points[edge];
    const [bx, by] = points[(edge + 1) % n];
    out.push([ax + (bx - ax) * f, ay + (by - ay) * f]);
  }
  return out;
}

const roundOutline = (points: readonly Point[]): Point[] =>
  points.map(([x, y]) => [round2(x), round2(y)] as Point);

function angleGap(a: number, b: number): number {
  const d = Math.abs(a - b) % TAU;
  return d > Math.PI ? TAU - d : d;
}

export interface EyeSpec {
  kind: OutlineKind;
  p: readonly number[];
  c: Point;
  r: number;
}

// One eye outline: sampled, rotated and moved into place, started at the sample nearest the
// start angle seen from its centre, walked in the given direction and resampled.
export function buildEye(spec: EyeSpec, startAngle: number, direction = 1): Point[] {
  const cos = Math.cos(spec.r);
  const sin = Math.sin(spec.r);
  const [cx, cy] = spec.c;
  const placed = sampleKind(spec.kind, spec.p, SAMPLES).map(
    ([x, y]) => [cx + x * cos - y * sin, cy + x * sin + y * cos] as Point,
  );
  let start = 0;
  let best = Infinity;
  placed.forEach(([x, y], i) => {
    const gap = angleGap(Math.atan2(y - cy, x - cx), startAngle);
    if (gap < best) {
      best = gap;
      start = i;
    }
  });
  const walked: Point[] = [];
  for (let i = 0; i < placed.length; i++) {
    walked.push(placed[(((start + direction * i) % placed.length) + placed.length) % placed.length]);
  }
  return roundOutline(resample(walked, EYE_POINTS));
}

export function centroid(points: readonly Point[]): Point {
  let x = 0;
  let y = 0;
  for (const [px, py] of points) {
    x += px;
    y += py;
  }
  return [x / points.length, y / points.length];
}

function scaleAboutCentroid(points: readonly Point[], sx: number, sy: number): Point[] {
  const [mx, my] = centroid(points);
  return roundOutline(points.map(([x, y]) => [mx + (x - mx) * sx, my + (y - my) * sy] as Point));
}

// A wave outline from its first harmonic; the higher ones add a slight, fixed unevenness that
// keeps the outline's size and place (each a few per cent of the first, falling with the order).
function wave(harmonics: number, x: readonly [number, number], y: readonly [number, number]): number[] {
  const xs: number[] = [];
  const ys: number[] = [];
  const size = Math.hypot(x[0], x[1], y[0], y[1]);
  for (let k = 1; k <= harmonics; k++) {
    if (k === 1) {
      xs.push(x[0], x[1]);
      ys.push(y[0], y[1]);
      continue;
    }
    const a = (size * 0.035) / (k * k);
    xs.push(round2(a * Math.cos(1.7 * k)), round2(a * Math.sin(2.3 * k)));
    ys.push(round2(a * Math.sin(1.1 * k)), round2(a * Math.cos(2.9 * k)));
  }
  return [0, 0, ...xs, ...ys];
}

const cap = (L: number, R: number, cx: number, cy: number, r: number): EyeSpec => ({
  kind: "capsule",
  p: [L, R],
  c: [cx, cy],
  r,
});
const sup = (a: number, b: number, k: number, cx: number, cy: number, r: number): EyeSpec => ({
  kind: "super",
  p: [a, b, k],
  c: [cx, cy],
  r,
});
const wav = (
  h: number,
  x: readonly [number, number],
  y: readonly [number, number],
  cx: number,
  cy: number,
  r: number,
): EyeSpec => ({
  kind: "wave",
  p: wave(h, x, y),
  c: [cx, cy],
  r,
});

// The 25 hand-made pairs.
const HAND_MADE: ReadonlyArray<readonly [EyeSpec, EyeSpec]> = [
  [cap(12.33, 10.06, 136.62, 66.73, 1.1044), wav(7, [-20.22, 2.64], [-1.08, -7.96], 185.69, 57.21, 1.0955)],
  [cap(17.3, 12.09, 90.94, 153.8, 1.3549), cap(17.34, 12.09, 150.71, 142.18, 1.4036)],
  [cap(25.03, 19.28, 97.51, 147.68, -1.32), wav(7, [40.78, 4], [-1.97, 19.14], 165.2, 159.09, -1.2694)],
  [sup(28.22, 21.78, 2, 45.86, 131.22, 1.3271), sup(28.23, 28.15, 2, 114.78, 111.87, 0.351)],
  [cap(21.31, 6.86, 112.72, 110.16, -0.1977), cap(16.87, 6.86, 174.46, 123.12, 0.2224)],
  [cap(17.65, 12.77, 85.71, 160.25, 1.3152), cap(20.51, 5.82, 148.51, 148.89, -0.3135)],
  [cap(7.81, 11.41, 118.92, 124.42, -1.3742), cap(9.24, 9.69, 171.63, 133.17, -1.3588)],
  [cap(19.56, 11.32, 118.99, 98.79, 0.8747), wav(6, [26.33, 3.56], [-1.6, 12.22], 173, 92.42, -1.3093)],
  [cap(17.64, 9, 52.57, 106.89, -0.9586), cap(18, 10.25, 107.81, 120.65, 1.2984)],
  [sup(23.8, 21.84, 2, 108.79, 157.8, 0.1306), sup(12.47, 10.21, 2, 174.65, 140.96, -1.1539)],
  [cap(18.57, 12.43, 99.89, 108.62, -1.3446), cap(19.23, 11.49, 158.61, 122.31, -1.348)],
  [wav(6, [-42.22, 7.55], [-3.32, -18.47], 53.2, 137.29, 1.2762), cap(27.73, 19.33, 118.16, 119.21, 1.2821)],
  [sup(28.24, 25.95, 2, 102.55, 155.69, 0.2803), sup(28.17, 19.84, 2, 173.75, 166, -0.8578)],
  [cap(18.49, 6.76, 68, 140.62, -0.1231), cap(21.18, 6.78, 131.55, 128.7, -0.2354)],
  [cap(19.51, 12.81, 77.61, 97.72, -1.3636), cap(20.19, 6.27, 140.16, 109.72, 0.2222)],
  [cap(9.14, 9.85, 170.56, 104.8, 1.3921), wav(7, [-17.12, 0.69], [-0.28, -6.98], 209.75, 97.22, 1.3907)],
  [wav(5, [-27.7, 2.85], [-1.09, -10.57], 44.51, 134.84, 1.3155), cap(17.72, 11.36, 96.98, 150.37, -0.8372)],
  [cap(17.95, 10.26, 109.48, 115.06, -1.2964), cap(18.14, 9.27, 166.46, 102.41, 0.9387)],
  [sup(23.79, 23.05, 2, 90.97, 99.88, -1.0166), sup(12.56, 11.56, 2, 158.04, 114.64, 1.568)],
  [cap(19.31, 10.87, 63.19, 142.21, 1.3323), cap(17.99, 12.54, 121.33, 131.67, 1.3514)],
  [cap(23.02, 19.3, 106.18, 161.45, -1.272), wav(7, [38.58, 6.28], [-2.93, 17.22], 172.41, 168.93, -1.2165)],
  [sup(28.2, 22.97, 2, 55.03, 139.39, 1.1737), sup(28.19, 27.95, 2, 126.64, 123.38, -0.9194)],
  [cap(20.6, 6.73, 91.48, 88.83, 0.1414), cap(19.86, 6.73, 155.68, 102.03, 0.2694)],
  [cap(17.66, 13.62, 109.35, 147.29, 1.3975), cap(18.41, 5.96, 170.56, 134.4, -0.3315)],
  [cap(7.37, 11.37, 98.51, 140.18, -1.4504), cap(8.21, 10.43, 153.71, 145.91, -1.3716)],
];

function pair(left: EyeSpec, right: EyeSpec): EyePair {
  return [buildEye(left, LEFT_START), buildEye(right, RIGHT_START)];
}

function buildEyeSets(): EyePair[] {
  const sets = HAND_MADE.map(([l, r]) => pair(l, r));
  const [l0, r0] = sets[0];
  sets.push([scaleAboutCentroid(l0, 1.03, 0.74), scaleAboutCentroid(r0, 1.03, 0.74)]);
  sets.push([scaleAboutCentroid(l0, 1.18, 1.16), scaleAboutCentroid(r0, 1.18, 1.16)]);
  sets.push(
    pair(
      { kind: "star5", p: [26, 11.5], c: [136.6, 66.7], r: 0 },
      { kind: "star5", p: [23, 10], c: [185.2, 57.5], r: 0 },
    ),
  );
  sets.push(
    pair(
      { kind: "star4", p: [25, 8.5], c: [136.6, 66.7], r: 0 },
      { kind: "star4", p: [22, 7.5], c: [185.2, 57.5], r: 0 },
    ),
  );
  sets.push(pair(cap(21, 17, CORE - 46, CORE, 1.5708), cap(21, 17, CORE + 46, CORE, 1.5708)));
  const [l22, r22] = HAND_MADE[22];
  sets.push(pair({ ...l22, p: [26.3, 6.73] }, { ...r22, p: [25.27, 6.73] }));
  return sets;
}

export type BodyShape = "round" | "drop" | "pill";

export interface FaceParams {
  x: number;
  y: number;
  sx: number;
  sy: number;
  eye: number;
}

export interface BodyGeometry {
  outline: Outline;
  face: FaceParams;
}

function circle(count: number): Point[] {
  const out: Point[] = [];
  for (let k = 0; k < count; k++) {
    const t = (TAU * k) / count;
    out.push([CORE + CORE * Math.cos(t), CORE + CORE * Math.sin(t)]);
  }
  return out;
}

function buildBodies(): Record<BodyShape, BodyGeometry> {
  const drop = circle(96).map(([x, y]) => {
    const u = Math.max(0, (CORE - y) / 114.27);
    const w = Math.max(0, (y - CORE) / 114.27);
    return [CORE + (x - CORE) * (1 - 0.32 * u ** 1.7) * (1 + 0.05 * w ** 1.5), y - 10 * u * u] as Point;
  });
  const pill = sampleKind("super", [117, 84, 3.2], 96).map(([x, y]) => [CORE + x, CORE + y] as Point);
  return {
    round: { outline: roundOutline(circle(92)), face: { x: 0, y: 0, sx: 1, sy: 1, eye: 1 } },
    drop: { outline: roundOutline(resample(drop, 96)), face: { x: 0, y: 10, sx: 0.95, sy: 0.95, eye: 0.95 } },
    pill: { outline: roundOutline(resample(pill, 96)), face: { x: 0, y: 6, sx: 0.98, sy: 0.98, eye: 0.9 } },
  };
}

// The eye sets and bodies are drawn up on first use, not as the page loads: every window loads
// this module, most of them never show the mascot, and drawing them up takes a noticeable moment.
function onFirstUse<T extends object>(target: T, build: () => T): T {
  let built = false;
  const fill = () => {
    if (built) return;
    built = true;
    Object.assign(target, build());
  };
  return new Proxy(target, {
    get: (t, key, receiver) => (fill(), Reflect.get(t, key, receiver)),
    has: (t, key) => (fill(), Reflect.has(t, key)),
    ownKeys: (t) => (fill(), Reflect.ownKeys(t)),
    getOwnPropertyDescriptor: (t, key) => (fill(), Reflect.getOwnPropertyDescriptor(t, key)),
  });
}

export const EYE_SETS: readonly EyePair[] = onFirstUse<EyePair[]>([], buildEyeSets);
export const BODIES: Readonly<Record<BodyShape, BodyGeometry>> = onFirstUse(
  {} as Record<BodyShape, BodyGeometry>,
  buildBodies,
);

export const VINDRA_GEOMETRY = { CORE, LID_HALF, GOLD, EYE_SETS, BODIES };

// Colour mixing for the shading stops: each channel moves toward white by t, or toward black by -t.
export function parseColor(color: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color.trim());
  if (!m) return null;
  const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join("") : m[1];
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

export function colorText([r, g, b]: readonly number[]): string {
  return `#${[r, g, b]
    .map((c) =>
      Math.max(0, Math.min(255, Math.round(c)))
        .toString(16)
        .padStart(2, "0"),
    )
    .join("")}`;
}

export function mix(color: string, t: number): string {
  const rgb = parseColor(color);
  if (!rgb) return color;
  return colorText(rgb.map((c) => (t > 0 ? c + (255 - c) * t : c * (1 + t))));
}

// The body's horizontal extent, by rows every 2 units from its top to its bottom.
export interface BodyRows {
  top: number;
  bottom: number;
  rows: ReadonlyArray<readonly [number, number]>;
}

export function bodyRows(outline: Outline): BodyRows {
  let top = Infinity;
  let bottom = -Infinity;
  for (const [, y] of outline) {
    top = Math.min(top, y);
    bottom = Math.max(bottom, y);
  }
  const rows: Array<readonly [number, number]> = [];
  for (let y = top; y <= bottom + 1e-9; y += 2) {
    let x0 = Infinity;
    let x1 = -Infinity;
    for (let i = 0; i < outline.length; i++) {
      const [ax, ay] = outline[i];
      const [bx, by] = outline[(i + 1) % outline.length];
      if ((ay <= y && by >= y) || (by <= y && ay >= y)) {
        const x = ay === by ? Math.min(ax, bx) : ax + ((y - ay) / (by - ay)) * (bx - ax);
        const xe = ay === by ? Math.max(ax, bx) : x;
        x0 = Math.min(x0, x);
        x1 = Math.max(x1, xe);
      }
    }
    rows.push(x0 <= x1 ? [x0, x1] : [CORE - 4, CORE + 4]);
  }
  return { top, bottom, rows };
}

export function extentAt(body: BodyRows, y: number): readonly [number, number] {
  const index = Math.max(0, Math.min(body.rows.length - 1, Math.round((y - body.top) / 2)));
  return body.rows[index];
}
