// How often the figure must be drawn for what moves in it. A frame costs the page about the same
// whatever changes in it, so the figure is drawn only as often as its motion can be seen: its slow
// rest moves a few times a second, blinks, springs and cross-fades at 30 frames a second, and hops,
// twirls, acts and confetti at the full rate. All of it works on the state's own clock and the
// figure's units (the body's radius is CORE); nothing here draws.

import { CORE } from "./geometry";
import type { Move, StateDef } from "./registry";
import { type Box, letterChange } from "./letters";
import { moveValue } from "./moves";

// The longest wait between two rest frames, and the one while blinks, springs and cross-fades run.
export const REST_MS = 200;
export const LIVELY_MS = 1000 / 30;
// The largest step on screen that a rest frame may make, in CSS pixels.
export const REST_STEP_PX = 0.3;

// How far a point of the figure moves, in figure units, for one unit of a pose field: a degree of
// the body turns its rim, a unit of its scale grows it by its radius; an eye is about 25 units
// across and 21 high.
const EYE_SIZE = 25;
export const EYE_HALF_HEIGHT = 21;
function fieldReach(target: Move["target"], prop: string): number {
  if (target === "body") {
    if (prop === "rotate") return (Math.PI / 180) * CORE;
    if (prop === "scale") return CORE;
    return prop === "x" || prop === "y" ? 1 : 0;
  }
  if (prop === "rotate") return (Math.PI / 180) * EYE_SIZE;
  if (prop === "scale" || prop === "scaleX" || prop === "scaleY") return EYE_SIZE;
  if (prop === "open") return EYE_HALF_HEIGHT;
  return prop === "x" || prop === "y" || prop === "lookX" || prop === "lookY" ? 1 : 0;
}

const wrap = (v: number, m: number) => ((v % m) + m) % m;

// The fastest a move's value changes between `t` and `t + ahead` ms into its state, in its field's
// units a second: a shiver by its bound (it wiggles faster than any sampling would see), a flap
// while one is under way (the next one is planned for), any other move from its values across the
// span, so that a glance is fast only where it crosses.
export function moveSpeed(move: Move, t: number, seed: number, ahead = REST_MS): number {
  const amp = Math.abs(move.amp ?? 1);
  if (move.type === "shiver") {
    if (move.decay !== undefined && t >= move.decay) return 0;
    const wobble = (amp * (move.speed ?? 8) * (2.7 + 5.3 + 8.9)) / 3;
    return move.decay !== undefined ? wobble + (amp * 1000) / move.decay : wobble;
  }
  if (move.type === "flap") {
    const span = move.span ?? 190;
    const u = wrap(t + (move.lag ?? 0) + 97 * seed, move.every ?? 3600);
    return u < span ? (Math.abs(move.depth ?? 1) * Math.PI * 1000) / span : 0;
  }
  const steps = 8;
  const h = ahead / steps;
  let fastest = 0;
  let before = moveValue(move, t, seed);
  for (let k = 1; k <= steps; k++) {
    const value = moveValue(move, t + k * h, seed);
    fastest = Math.max(fastest, (Math.abs(value - before) * 1000) / h);
    before = value;
  }
  return fastest;
}

// When a flap that is not under way starts next, in ms into the state; none for other moves.
export function nextFlapAt(move: Move, t: number, seed: number): number | null {
  if (move.type !== "flap") return null;
  const every = move.every ?? 3600;
  const u = wrap(t + (move.lag ?? 0) + 97 * seed, every);
  return u < (move.span ?? 190) ? null : t + (every - u);
}

// The speed of the state's fastest rest move from `t` on, in figure units a second (breathing and
// the eyes' drift are slower than any of them need).
export function restSpeed(def: StateDef, t: number, seed: number): number {
  let fastest = 0;
  for (const move of def.moves)
    fastest = Math.max(fastest, moveSpeed(move, t, seed) * fieldReach(move.target, move.prop));
  return fastest;
}

// How late a frame may come after it is due: the display draws at its tick nearest to that time.
export const LATE_MS = 1000 / 120;

// The longest wait from `now` (the page's clock) after which the sleep letters' step, as
// letterChange counts it, is still under REST_STEP_PX, with `unitPx` CSS pixels to a figure unit,
// and the frame half a display frame late; no longer than REST_MS.
export function lettersWait(now: number, z: number, unitPx: number, shown?: Box): number {
  if (!(z > 0) || !(unitPx > 0)) return REST_MS;
  const limit = REST_STEP_PX / unitPx;
  const fits = (w: number) => letterChange(now, now + w + LATE_MS, z, shown) <= limit;
  // The first of a dozen waits that is too long, then halves of the span before it.
  const tries = 12;
  let short = 0;
  let long = REST_MS;
  for (let k = 1; k <= tries; k++) {
    const w = (k * REST_MS) / tries;
    if (!fits(w)) {
      long = w;
      break;
    }
    short = w;
  }
  if (short === REST_MS) return REST_MS;
  for (let k = 0; k < 4; k++) {
    const w = (short + long) / 2;
    if (fits(w)) short = w;
    else long = w;
  }
  return Math.max(short, LATE_MS);
}

// The wait between rest frames for that speed with `unitPx` CSS pixels to a figure unit: each step
// under REST_STEP_PX also when the frame comes half a display frame late, and no longer than
// REST_MS.
export function restInterval(speed: number, unitPx: number): number {
  if (!(speed > 0) || !(unitPx > 0)) return REST_MS;
  return Math.min(REST_MS, Math.max(LATE_MS, (1000 * REST_STEP_PX) / (speed * unitPx) - LATE_MS));
}

// How fast the gaze eases toward its target: the part of the way it goes in a frame, a second.
export const GAZE_RATE = 7.4;

// The wait before the gaze's next frame while it is `left` figure units from its target: a frame
// that eases it by more than a rest step comes 1/30 s after the last, as springs do; nearer, the
// frame comes once the step it takes reaches REST_STEP_PX (half a display frame late included),
// so that its last stretch, which moves it less and less, costs fewer frames.
export function gazeWait(left: number, unitPx: number): number {
  if (!(left > 0) || !(unitPx > 0)) return REST_MS;
  const step = REST_STEP_PX / unitPx;
  if (left <= step) return REST_MS;
  // A frame `w` ms after the last moves the gaze by min(1, rate·w)·left.
  const w = (1000 * step) / (GAZE_RATE * left) - LATE_MS;
  return Math.min(REST_MS, Math.max(LIVELY_MS, w));
}
