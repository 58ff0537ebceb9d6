// The sleep letters: three "z" that float up and away from the figure's top right, each a third
// of a cycle behind the one before, fading in quickly and out slowly. Where a letter is is a
// function of the page's clock alone, so the drawing and the pacing see the same letters. All in
// the figure's units.

export const LETTER_COUNT = 3;
// Cycles a millisecond.
const RATE = 0.00031;
// A bold italic "z" at a font size of one unit, around its centre, drawn as a line: a letter of a
// font would cost the page a font match for every size it floats through.
export const LETTER_Z = "M-0.14,-0.2H0.26L-0.26,0.2H0.14";
const CORNERS: ReadonlyArray<readonly [number, number]> = [
  [-0.14, -0.2],
  [0.26, -0.2],
  [-0.26, 0.2],
  [0.14, 0.2],
];
export const LETTER_STROKE = 0.15;

export interface LetterPlace {
  x: number;
  y: number;
  // Degrees.
  rotate: number;
  scale: number;
  opacity: number;
}

// A rectangle of the figure's units.
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const newPlace = (): LetterPlace => ({ x: 0, y: 0, rotate: 0, scale: 1, opacity: 0 });

// Letter `g` at `now` ms of the page's clock with the pose's letter strength `z`, written into `out`.
export function letterAt(now: number, g: number, z: number, out: LetterPlace): LetterPlace {
  return placeAt((((now * RATE + g / LETTER_COUNT) % 1) + 1) % 1, z, out);
}

// How the letters are drawn: floating as their cycle goes; or, where the screen cannot show them
// move (the web engine's bitmap renderer keeps what a page painted over its clear pixels, so a
// moving letter leaves its path), still at one moment of the cycle; or, where moreover the screen
// shows only what a page paints at least half opaque (no compositor), still and solid.
export type LetterMode = "float" | "still" | "solid";

// The moment of the cycle the still letters show: the youngest 0.06 of the way through its cycle,
// where it is as bright as the oldest, so the faintest of the three is as bright as it can be.
export const STILL_PHASE = 0.06;

// Letter `g` as it stands still.
export function stillLetterAt(g: number, z: number, out: LetterPlace): LetterPlace {
  return placeAt((STILL_PHASE + g / LETTER_COUNT) % 1, z, out);
}

// A letter `b` of the way through its cycle.
function placeAt(b: number, z: number, out: LetterPlace): LetterPlace {
  const fade = b < 0.18 ? b / 0.18 : 1 - (b - 0.18) / 0.82;
  out.opacity = z > 0 ? 0.8 * z * fade : 0;
  out.x = 180 + 34 * b + 4 * Math.sin(9 * b);
  out.y = 48 - 42 * b;
  out.rotate = -10 + 14 * b;
  out.scale = 12 + 11 * b;
  return out;
}

const from = newPlace();
const to = newPlace();

// How much the letters change on screen from `then` to `now`, as the travel of a solid edge that
// changes the screen as much: a letter's edge at opacity a that moves by d changes the pixels it
// crosses as a solid edge moving a·d does, and a change of its opacity by da changes its stroke as
// much as its two edges moving da times half the stroke's width. The largest over the letters; a
// letter whose drawn points are all outside `shown` (when given) changes nothing that can be seen.
export function letterChange(then: number, now: number, z: number, shown?: Box): number {
  let most = 0;
  for (let g = 0; g < LETTER_COUNT; g++) {
    letterAt(then, g, z, from);
    letterAt(now, g, z, to);
    // A cycle that ends between the two starts a new letter, at nothing, from its first place.
    if (to.y > from.y) placeAt(0, z, from);
    // The farthest corner's travel, and the box both places of the letter are drawn in.
    let travel = 0;
    let left = Infinity;
    let top = Infinity;
    let right = -Infinity;
    let bottom = -Infinity;
    const a0 = (from.rotate * Math.PI) / 180;
    const a1 = (to.rotate * Math.PI) / 180;
    const c0 = Math.cos(a0) * from.scale;
    const s0 = Math.sin(a0) * from.scale;
    const c1 = Math.cos(a1) * to.scale;
    const s1 = Math.sin(a1) * to.scale;
    for (const [cx, cy] of CORNERS) {
      const x0 = from.x + cx * c0 - cy * s0;
      const y0 = from.y + cx * s0 + cy * c0;
      const x1 = to.x + cx * c1 - cy * s1;
      const y1 = to.y + cx * s1 + cy * c1;
      travel = Math.max(travel, Math.hypot(x1 - x0, y1 - y0));
      left = Math.min(left, x0, x1);
      right = Math.max(right, x0, x1);
      top = Math.min(top, y0, y1);
      bottom = Math.max(bottom, y0, y1);
    }
    const pen = LETTER_STROKE * Math.max(from.scale, to.scale);
    if (
      shown &&
      (right + pen < shown.left ||
        left - pen > shown.right ||
        bottom + pen < shown.top ||
        top - pen > shown.bottom)
    )
      continue;
    const change =
      Math.max(from.opacity, to.opacity) * travel +
      (Math.abs(to.opacity - from.opacity) * LETTER_STROKE * Math.max(from.scale, to.scale)) / 2;
    most = Math.max(most, change);
  }
  return most;
}
