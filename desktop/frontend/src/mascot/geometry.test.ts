import { describe, expect, it } from "vitest";
import {
  BODIES,
  bodyRows,
  centroid,
  CORE,
  EYE_POINTS,
  EYE_SETS,
  extentAt,
  mix,
  resample,
  sampleKind,
  type Outline,
  type Point,
} from "./geometry";

const chords = (o: Outline) =>
  o.map(([x, y], i) => Math.hypot(o[(i + 1) % o.length][0] - x, o[(i + 1) % o.length][1] - y));
const signedArea = (o: Outline) =>
  o.reduce((s, [x, y], i) => s + x * o[(i + 1) % o.length][1] - o[(i + 1) % o.length][0] * y, 0) / 2;
const height = (o: Outline) => Math.max(...o.map((p) => p[1])) - Math.min(...o.map((p) => p[1]));
const width = (o: Outline) => Math.max(...o.map((p) => p[0])) - Math.min(...o.map((p) => p[0]));
const STARS = new Set([27, 28]);

describe("eye outlines", () => {
  it("has 31 pairs of 52 points rounded to 0.01", () => {
    expect(EYE_SETS).toHaveLength(31);
    for (const pair of EYE_SETS) {
      for (const outline of pair) {
        expect(outline).toHaveLength(EYE_POINTS);
        for (const [x, y] of outline) {
          expect(Math.round(x * 100) / 100).toBe(x);
          expect(Math.round(y * 100) / 100).toBe(y);
        }
      }
    }
  });

  it("runs every outline the same way round, so any two morph point by point", () => {
    for (const pair of EYE_SETS) for (const outline of pair) expect(signedArea(outline)).toBeGreaterThan(0);
  });

  it("starts each outline at its top, seen from its centre", () => {
    EYE_SETS.forEach((pair, index) => {
      pair.forEach((outline, side) => {
        const [mx, my] = centroid(outline);
        const start = side === 0 ? -1.6299 : -1.5686;
        const angle = Math.atan2(outline[0][1] - my, outline[0][0] - mx);
        // The angle is taken from the shape's own centre; the centroid of an uneven outline
        // lies a little off it.
        expect(Math.abs(angle - start), `set ${index} side ${side}`).toBeLessThan(
          STARS.has(index) ? 0.12 : 0.35,
        );
      });
    });
  });

  it("spaces the points at equal arc length along smooth outlines", () => {
    EYE_SETS.forEach((pair, index) => {
      // Stars have corners to cut; sets 25 and 26 are set 0 stretched unevenly after resampling.
      if (STARS.has(index) || index === 25 || index === 26) return;
      for (const outline of pair) {
        const c = chords(outline);
        const mean = c.reduce((a, b) => a + b, 0) / c.length;
        for (const chord of c) expect(Math.abs(chord - mean) / mean, `set ${index}`).toBeLessThan(0.06);
      }
    });
  });

  it("keeps each hand-made outline at its centre", () => {
    const cases: Array<[number, number, Point]> = [
      [0, 0, [136.62, 66.73]],
      [0, 1, [185.69, 57.21]],
      [4, 1, [174.46, 123.12]],
      [12, 0, [102.55, 155.69]],
      [20, 1, [172.41, 168.93]],
      [29, 0, [CORE - 46, CORE]],
      [29, 1, [CORE + 46, CORE]],
    ];
    for (const [set, side, [cx, cy]] of cases) {
      const [mx, my] = centroid(EYE_SETS[set][side]);
      expect(Math.hypot(mx - cx, my - cy), `set ${set}`).toBeLessThan(1.5);
    }
  });

  it("derives the scaled, star and lengthened sets from their sources", () => {
    const [l0] = EYE_SETS[0];
    expect(height(EYE_SETS[25][0]) / height(l0)).toBeCloseTo(0.74, 1);
    expect(width(EYE_SETS[26][0]) / width(l0)).toBeCloseTo(1.18, 1);
    expect(Math.hypot(...centroid(EYE_SETS[25][0]).map((v, i) => v - centroid(l0)[i]))).toBeLessThan(0.05);
    // Stars: the first point is the top tip at the outer radius.
    expect(EYE_SETS[27][0][0]).toEqual([136.6, 66.7 - 26]);
    expect(EYE_SETS[28][1][0]).toEqual([185.2, 57.5 - 22]);
    expect(width(EYE_SETS[30][0])).toBeGreaterThan(width(EYE_SETS[22][0]) + 5);
    expect(
      Math.hypot(...centroid(EYE_SETS[30][1]).map((v, i) => v - centroid(EYE_SETS[22][1])[i])),
    ).toBeLessThan(0.5);
  });
});

describe("outline kinds", () => {
  it.each([
    ["capsule", [10, 5], 600, 600],
    ["capsule", [10, 5], 8, 32],
    ["oval", [3, 2], 40, 40],
    ["super", [3, 2, 2], 40, 40],
    ["star5", [2, 1], 600, 10],
    ["star4", [2, 1], 600, 8],
    ["lens", [10, 4, 6], 100, 100],
    ["lens", [10, 4, 6], 10, 48],
  ] as const)("%s %j sampled with %i points gives %i", (kind, p, n, count) => {
    expect(sampleKind(kind, p, n)).toHaveLength(count);
  });

  it("draws a lens through both ends and its two heights, also beyond a half-circle", () => {
    const lens = sampleKind("lens", [10, 4, 16], 200);
    expect(lens[0][0]).toBeCloseTo(-10);
    expect(Math.min(...lens.map((p) => p[1]))).toBeCloseTo(-4, 1);
    expect(Math.max(...lens.map((p) => p[1]))).toBeCloseTo(16, 1);
    expect(signedArea(lens)).toBeGreaterThan(0);
  });

  it("resamples a square to equal steps starting at its first corner", () => {
    const square: Point[] = [
      [0, 0],
      [4, 0],
      [4, 4],
      [0, 4],
    ];
    expect(resample(square, 8)).toEqual([
      [0, 0],
      [2, 0],
      [4, 0],
      [4, 2],
      [4, 4],
      [2, 4],
      [0, 4],
      [0, 2],
    ]);
  });
});

describe("bodies", () => {
  it("has a round body on the circle and two shaped ones of 96 points", () => {
    expect(BODIES.round.outline).toHaveLength(92);
    for (const [x, y] of BODIES.round.outline) expect(Math.hypot(x - CORE, y - CORE)).toBeCloseTo(CORE, 1);
    for (const shape of ["drop", "pill"] as const) {
      const c = chords(BODIES[shape].outline);
      expect(c).toHaveLength(96);
      const mean = c.reduce((a, b) => a + b, 0) / c.length;
      for (const chord of c) expect(Math.abs(chord - mean) / mean).toBeLessThan(0.05);
    }
    expect(BODIES.drop.face).toEqual({ x: 0, y: 10, sx: 0.95, sy: 0.95, eye: 0.95 });
    // The drop is narrow at the top: its top row is narrower than the circle's.
    const drop = bodyRows(BODIES.drop.outline);
    const round = bodyRows(BODIES.round.outline);
    const w = (r: readonly [number, number]) => r[1] - r[0];
    expect(w(extentAt(drop, CORE - 80))).toBeLessThan(w(extentAt(round, CORE - 80)));
  });

  it("reads the body's extent from the nearest row", () => {
    const rows = bodyRows(BODIES.round.outline);
    const [x0, x1] = extentAt(rows, CORE);
    expect(x0).toBeCloseTo(0, 0);
    expect(x1).toBeCloseTo(2 * CORE, 0);
    expect(extentAt(rows, -500)).toEqual(rows.rows[0]);
    expect(extentAt(rows, 900)).toEqual(rows.rows[rows.rows.length - 1]);
  });
});

describe("mix", () => {
  it.each([
    ["#5578E4", 0.05, "#5e7fe5"],
    ["#5578E4", -0.08, "#4e6ed2"],
    ["#000000", 0.5, "#808080"],
    ["#ffffff", -1, "#000000"],
    ["#5578E4", 0, "#5578e4"],
  ])("mix(%s, %d) is %s", (color, t, expected) => {
    expect(mix(color, t)).toBe(expected);
  });
});
