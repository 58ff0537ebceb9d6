// The per-frame composition of one mascot: from its state definition, its clocks, springs and
// random draws to the pose the figure draws. It knows nothing of the page: time comes in as
// numbers and randomness from the source it is given, so a pose at a fixed time is reproducible.

import { EYE_SETS, parseColor, colorText, type Outline, type Point } from "./geometry";
import type { DrawnEye, DrawnPose } from "./figure";
import { moveValue } from "./moves";
import type { Box } from "./letters";
import {
  EYE_HALF_HEIGHT,
  GAZE_RATE,
  gazeWait,
  LATE_MS,
  LIVELY_MS,
  lettersWait,
  nextFlapAt,
  REST_MS,
  REST_STEP_PX,
  restInterval,
  restSpeed,
} from "./pacing";
import { DEFAULT_EYE_COLOR, type EyePose, type Pose, type StateDef } from "./registry";

export { moveValue } from "./moves";

export interface Spring {
  pos: number;
  vel: number;
  goal: number;
  k: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const easeInOutCubic = (u: number) => (u < 0.5 ? 4 * u * u * u : 1 - (2 - 2 * u) ** 3 / 2);

// Critically damped springs, integrated in equal sub-steps of at most 1/120 s.
export function stepSprings(springs: Spring[], dt: number): void {
  if (dt <= 0) return;
  const steps = Math.max(1, Math.ceil(dt * 120 - 1e-9));
  const h = dt / steps;
  for (let i = 0; i < steps; i++) {
    for (const s of springs) {
      const a = -s.k * s.k * (s.pos - s.goal) - 2 * s.k * s.vel;
      s.vel += a * h;
      s.pos += s.vel * h;
      if (!Number.isFinite(s.pos) || !Number.isFinite(s.vel)) {
        s.pos = s.goal;
        s.vel = 0;
      }
    }
  }
}

// How far a spring goes in the next `seconds` if its goal stays, integrated as the frames will.
const probe: Spring = { pos: 0, vel: 0, goal: 0, k: 0 };
const probes = [probe];
export function springTravel(spring: Spring, seconds: number): number {
  Object.assign(probe, spring);
  stepSprings(probes, seconds);
  return Math.abs(probe.pos - spring.pos);
}

// How far a blink started `elapsed` ms ago closes the lids.
export function blinkCurve(elapsed: number): number {
  const n = elapsed / 340;
  if (n >= 0 && n <= 1) return 1 - 0.95 * Math.sin(Math.PI * n);
  if (n > 1 && n <= 1.3) return 1 + 0.05 * Math.sin((Math.PI * (n - 1)) / 0.3);
  return 1;
}

const HOP_ARCS: ReadonlyArray<readonly [number, number]> = [
  [52, 0.44],
  [31, 0.32],
  [15, 0.23],
  [6, 0.15],
];

export function hopLift(elapsedSeconds: number): number | null {
  let start = 0;
  for (const [height, duration] of HOP_ARCS) {
    if (elapsedSeconds < start + duration) {
      const o = (elapsedSeconds - start) / duration;
      return 2 * height * o * (1 - o);
    }
    start += duration;
  }
  return null;
}

function mixValue<T>(a: T, b: T, f: number): T {
  if (typeof a === "number" && typeof b === "number") return (a + (b - a) * f) as T;
  if (typeof a === "string" && typeof b === "string") {
    const ca = parseColor(a);
    const cb = parseColor(b);
    if (ca && cb) return colorText(ca.map((c, i) => c + (cb[i] - c) * f)) as T;
  }
  return b;
}

function mixRecord<T extends object>(a: T, b: T, f: number): T {
  const out = { ...b } as Record<string, unknown>;
  for (const key of Object.keys(b)) {
    out[key] = mixValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key], f);
  }
  return out as T;
}

export function mixPose<P extends Pose>(a: P, b: P, f: number): P {
  return {
    ...b,
    body: mixRecord(a.body, b.body, f),
    left: mixRecord(a.left, b.left, f),
    right: mixRecord(a.right, b.right, f),
  };
}

// Copies a pose into one kept for the purpose, field by field: a frame then costs no new objects.
function copyPose(into: Pose, from: Pose): Pose {
  Object.assign(into.body, from.body);
  Object.assign(into.left, from.left);
  Object.assign(into.right, from.right);
  return into;
}

function addTo(target: Record<string, unknown>, field: string, value: number) {
  if (typeof target[field] === "number") (target[field] as number) += value;
}

// The outline a morph shows at `p` of the way, written into one kept outline: a morph builds no
// new points each frame, and its ends and `p` unchanged it writes nothing. The outline it hands
// out holds until the next frame; the figure reads it by its numbers, not by its identity.
class Between {
  private source: Outline | null = null;
  private dest: Outline | null = null;
  private p = NaN;
  private readonly points: Array<[number, number]> = [];

  owns(outline: Outline): boolean {
    return outline === this.points;
  }

  at(source: Outline, dest: Outline, p: number): Outline {
    const points = this.points;
    if (source === this.source && dest === this.dest && p === this.p) return points;
    this.source = source;
    this.dest = dest;
    this.p = p;
    if (points.length > dest.length) points.length = dest.length;
    for (let i = 0; i < dest.length; i++) {
      const d = dest[i];
      const s = source[i];
      const x = s[0] + (d[0] - s[0]) * p;
      const y = s[1] + (d[1] - s[1]) * p;
      if (i < points.length) {
        points[i][0] = x;
        points[i][1] = y;
      } else points.push([x, y]);
    }
    return points;
  }
}
const cloneDrawn = (p: DrawnPose): DrawnPose => ({
  body: { ...p.body },
  left: { ...p.left },
  right: { ...p.right },
});

// The mean of an outline's points, as the figure places an eye by it.
function centre(outline: Outline): [number, number] {
  let x = 0;
  let y = 0;
  for (const [px, py] of outline) {
    x += px;
    y += py;
  }
  return [x / outline.length, y / outline.length];
}

const EYES = ["left", "right"] as const;
const NO_MOVES: StateDef["moves"] = [];
const LEFT = ["left"] as const;
const RIGHT = ["right"] as const;

export interface RuntimeOptions {
  random?: () => number;
  eyeSize?: number;
  color?: string | null;
  eyeColor?: string;
  sketch?: number;
}

export interface Switch {
  def: StateDef;
  changed: boolean;
}

export class MascotRuntime {
  readonly seed: number;
  def: StateDef;
  private readonly random: () => number;
  eyeSize: number;
  color: string | null;
  eyeColor: string;
  sketch: number;
  lastActivity = 0;

  private startedAt = 0;
  private actRunning = false;
  private blendFrom: DrawnPose | null = null;
  private blendStart = 0;
  private blendMs = 0;
  private lastDrawn: DrawnPose | null = null;
  private lastFrame: number | null = null;

  private ringIndex = 0;
  private nextRingAt = Infinity;
  private source: [Outline, Outline] = [EYE_SETS[0][0], EYE_SETS[0][1]];
  private dest: [Outline, Outline] = [EYE_SETS[0][0], EYE_SETS[0][1]];
  private current: [Outline, Outline] = [EYE_SETS[0][0], EYE_SETS[0][1]];
  private readonly morph: Spring = { pos: 1, vel: 0, goal: 1, k: 7 };
  // How far the farthest point of the eyes travels in the morph under way, in figure units.
  private morphReach = 0;

  private readonly lid: Spring = { pos: 1, vel: 0, goal: 1, k: 26 };
  private blinks: number[] = [];
  private nextBlinkAt = Infinity;
  private nextQuirkAt = Infinity;

  private twirlSpring: Spring | null = null;
  private readonly work: Pose = { body: {}, left: {}, right: {} } as Pose;
  private readonly inBetween: [Between, Between] = [new Between(), new Between()];
  private readonly springs: Spring[] = [];
  private readonly out: DrawnPose = { body: {}, left: {}, right: {} } as DrawnPose;
  private hopStart: number | null = null;
  private readonly gaze = { x: 0, y: 0 };
  private readonly target = { x: 0, y: 0 };

  // Whether the figure settles into its rest pose: the state's pose without its rest moves,
  // breathing and drifting eyes, reached and left by a cross-fade.
  private resting = false;

  // What the figure draws changed (another face, into or out of the rest pose) and the cross-fade
  // to it has yet to end; then `redrawn` holds until taken (see takeRedrawn).
  private changing = false;
  private redrawn = false;

  // Switching to another state from inside a composition (an act that ends with `go`).
  onGo: (id: string, now: number) => void = () => undefined;

  constructor(def: StateDef, options: RuntimeOptions = {}) {
    this.random = options.random ?? Math.random;
    this.seed = this.random() * 100;
    this.def = def;
    this.eyeSize = options.eyeSize ?? 1;
    this.color = options.color ?? null;
    this.eyeColor = options.eyeColor ?? "#FFFFFF";
    this.sketch = options.sketch ?? 0;
    this.lid.pos = def.lids;
  }

  private between([lo, hi]: readonly [number, number]): number {
    return lo + (hi - lo) * this.random();
  }

  get drawn(): DrawnPose | null {
    return this.lastDrawn;
  }

  get hopping(): boolean {
    return this.hopStart !== null;
  }

  get twirling(): boolean {
    return this.twirlSpring !== null;
  }

  enter(def: StateDef, now: number, auto: boolean): Switch {
    const changed = def.id !== this.def.id;
    this.def = def;
    if (changed) this.changing = true;
    this.blendFrom = this.lastDrawn ? cloneDrawn(this.lastDrawn) : null;
    this.blendMs = this.lastDrawn ? def.blend : 0;
    this.blendStart = now;
    this.startedAt = now;
    this.actRunning = def.act !== null;
    if (!auto) this.lastActivity = now;
    this.ringIndex = 0;
    this.startMorph(def.ringPool[0], def.ringSwap >= 10 ? 10 : 8);
    this.nextRingAt = now + this.between(def.ringEvery);
    if (def.blinkEvery) {
      if (changed) this.blink(now);
      this.nextBlinkAt = now + this.between(def.blinkEvery);
    } else this.nextBlinkAt = Infinity;
    this.nextQuirkAt = now + 2500 + this.random() * 2500;
    return { def, changed };
  }

  private startMorph(set: number, k: number) {
    // A morph cut short starts from where it had got to, which the kept outline no longer holds
    // once the next morph writes into it.
    const from = (side: 0 | 1): Outline =>
      this.inBetween[side].owns(this.current[side])
        ? this.current[side].map(([x, y]) => [x, y] as Point)
        : this.current[side];
    this.source = [from(0), from(1)];
    this.dest = [EYE_SETS[set][0], EYE_SETS[set][1]];
    this.morphReach = 0;
    // An eye is drawn around its outline's centre and squeezed upright by its openness, so a point
    // moves up and down by the centre's move and, scaled by the openness, its own move about it:
    // an eye nearly shut changes its outline little but for where it sits.
    const base = this.def.base;
    const open = (eye: EyePose) =>
      Math.min(2.4, Math.max(0.02, eye.scaleY * Math.min(1.3, Math.max(0, eye.open)) * this.def.lids));
    for (const side of [0, 1] as const) {
      const p = open(side === 0 ? base.left : base.right);
      const [, fromY] = centre(this.source[side]);
      const [, toY] = centre(this.dest[side]);
      this.dest[side].forEach(([x, y], i) => {
        const [sx, sy] = this.source[side][i];
        this.morphReach = Math.max(
          this.morphReach,
          Math.hypot(x - sx, (1 - p) * (toY - fromY) + p * (y - sy)),
        );
      });
    }
    this.morph.pos = 0;
    this.morph.vel = 0;
    this.morph.goal = 1;
    this.morph.k = k;
  }

  private settled(): boolean {
    return this.morph.pos >= 0.999 && Math.abs(this.morph.vel) <= 0.001;
  }

  blink(now: number) {
    this.blinks.push(now);
    if (this.random() < 0.15) this.blinks.push(now + 330);
  }

  hop(now: number): boolean {
    if (this.hopStart !== null) return false;
    this.hopStart = now;
    return true;
  }

  twirl(turns = 1, direction = 1) {
    const count = Math.max(1, Math.abs(turns));
    const sign = direction < 0 ? -1 : 1;
    const from = this.twirlSpring?.pos ?? 0;
    this.twirlSpring = {
      pos: from,
      vel: this.twirlSpring?.vel ?? 0,
      goal: from + sign * count * 2 * Math.PI,
      k: 6.2,
    };
  }

  // Into the rest pose, or back to the rest moves, each by a cross-fade from what was drawn last.
  rest(flag: boolean, now: number) {
    if (flag === this.resting) return;
    this.resting = flag;
    this.changing = true;
    this.blendFrom = this.lastDrawn ? cloneDrawn(this.lastDrawn) : null;
    this.blendStart = now;
    this.blendMs = this.lastDrawn ? this.def.blend || 500 : 0;
  }

  aim(x: number, y: number) {
    this.target.x = 24 * clamp(x, -1, 1);
    this.target.y = 15 * clamp(y, -1, 1);
  }

  calm() {
    this.target.x = 0;
    this.target.y = 0;
  }

  // When the next frame is due for what moves now (`now` is the last frame's time): at once while
  // a hop, a twirl or an act runs; within 1/30 s while a blink or a cross-fade runs, or while a
  // spring or the gaze still has more than a rest step to go; else at the state's rest rate
  // (`unitPx` CSS pixels to a figure unit, `letters` whether sleep letters are drawn, `shown` the
  // part of the figure on screen where not all of it is, in the letters' units), and never
  // after the next planned blink, quirk, outline change or flap. `atRest` tells whether it is the
  // rest rate that decides.
  nextFrameAt(now: number, unitPx: number, letters: boolean, shown?: Box): { at: number; atRest: boolean } {
    const def = this.def;
    const t = now - this.startedAt;
    if (this.hopStart !== null || this.twirlSpring) return { at: now, atRest: false };
    if (this.actRunning && def.act) {
      const steps = def.act.steps;
      if (t < steps[0].at) return { at: this.startedAt + steps[0].at, atRest: false };
      if (def.act.after !== "hold" || t < steps[steps.length - 1].at) return { at: now, atRest: false };
    }
    let planned = Infinity;
    let lively = false;
    for (const b of this.blinks) {
      if (b <= now) lively = true;
      else planned = Math.min(planned, b);
    }
    const aimX = def.watch ? this.target.x : 0;
    const aimY = def.watch ? this.target.y : 0;
    // A spring is drawn at 30 frames a second while the step it would take in the longest rest
    // wait (a frame half a display frame late included) is more than a rest step; its last stretch,
    // which moves it less and less, at rest. Steps and reaches in figure units.
    const step = REST_STEP_PX / unitPx;
    const restWait = (REST_MS + LATE_MS) / 1000;
    lively ||=
      springTravel(this.morph, restWait) * this.morphReach > step ||
      springTravel(this.lid, restWait) * EYE_HALF_HEIGHT > step ||
      (this.blendFrom !== null && this.blendMs > 0 && now < this.blendStart + this.blendMs);
    // The gaze eases by its own steps: a still figure lets it settle, as it does a spring.
    const gazeLeft = Math.hypot(this.gaze.x - aimX, this.gaze.y - aimY);
    const settling = gazeLeft > step;
    if (def.blinkEvery) planned = Math.min(planned, this.nextBlinkAt);
    if (def.ringPool.length > 1) planned = Math.min(planned, this.nextRingAt);
    if (def.quirks) planned = Math.min(planned, this.nextQuirkAt);
    for (const move of def.moves) {
      const flap = nextFlapAt(move, t, this.seed);
      if (flap !== null) planned = Math.min(planned, this.startedAt + flap);
    }
    const z = letters ? def.base.body.zzz : 0;
    const wait = lively
      ? LIVELY_MS
      : Math.min(
          restInterval(restSpeed(def, t, this.seed), unitPx),
          lettersWait(now, z, unitPx, shown),
          settling ? gazeWait(gazeLeft, unitPx) : REST_MS,
        );
    const at = Math.min(now + wait, planned);
    return { at, atRest: !lively && !settling };
  }

  frame(now: number): DrawnPose {
    const dt = this.lastFrame === null ? 1 / 60 : clamp((now - this.lastFrame) / 1000, 0.001, 0.05);
    this.lastFrame = now;
    return this.compose(now, dt, true);
  }

  // One still frame: no cross-fade, the outline settled, the lids at rest, the act at its start.
  freeze(now: number): DrawnPose {
    this.blendFrom = null;
    this.source = [this.dest[0], this.dest[1]];
    this.current = [this.dest[0], this.dest[1]];
    this.morph.pos = 1;
    this.morph.vel = 0;
    this.lid.pos = this.def.lids;
    this.lid.vel = 0;
    this.blinks = [];
    return this.compose(now, 0, false);
  }

  private basePose(now: number, frozen: boolean): Pose {
    for (let hops = 0; ; hops++) {
      const { def } = this;
      const act = this.actRunning ? def.act : null;
      if (!act) return def.base;
      const steps = act.steps;
      if (frozen) return steps[0].pose;
      const t = now - this.startedAt;
      if (t < steps[0].at) return steps[0].pose;
      const last = steps[steps.length - 1];
      if (t < last.at) {
        let i = 0;
        while (steps[i + 1].at <= t) i++;
        const a = steps[i];
        const b = steps[i + 1];
        return mixPose(a.pose, b.pose, easeInOutCubic((t - a.at) / (b.at - a.at)));
      }
      if (act.after === "hold") return last.pose;
      if (act.after === "base") {
        this.actRunning = false;
        this.blendFrom = this.lastDrawn ? cloneDrawn(this.lastDrawn) : null;
        this.blendStart = now;
        this.blendMs = def.blend || 500;
        return def.base;
      }
      if (hops >= 4) return def.base;
      this.onGo(act.after.go, now);
    }
  }

  private finish(into: DrawnEye, eye: EyePose, outline: Outline, openness: number) {
    Object.assign(into, eye);
    into.scaleX = Math.max(0.05, eye.scaleX * this.eyeSize);
    into.scaleY = Math.max(0.05, eye.scaleY * this.eyeSize);
    into.color =
      this.color !== null && eye.color.toUpperCase() === DEFAULT_EYE_COLOR ? this.eyeColor : eye.color;
    into.open = clamp(eye.open, 0, 1.3) * openness;
    into.outline = outline;
  }

  // The pose handed out holds until the next frame: it is filled in place, not copied.
  private compose(now: number, dt: number, animated: boolean): DrawnPose {
    const pose = copyPose(this.work, this.basePose(now, !animated));
    // Read after the base pose: an act that ends with `go` has switched the state by now.
    const def = this.def;
    const t = animated ? now - this.startedAt : 0;
    const body = pose.body;

    const a = (2 * Math.PI * now) / 3600;
    const resting = this.resting;
    if (resting) {
      // Sleep letters float: a figure at rest lets them go.
      body.zzz = 0;
    } else {
      body.scale += body.breathe * Math.sin(a);
      body.y += 55 * body.breathe * Math.sin(a + 0.6);
    }

    for (const move of resting ? NO_MOVES : def.moves) {
      const value = moveValue(move, t, this.seed);
      if (move.target === "body") {
        addTo(body as unknown as Record<string, unknown>, move.prop, value);
        continue;
      }
      for (const eye of move.target === "eyes" ? EYES : move.target === "left" ? LEFT : RIGHT) {
        const target = pose[eye] as unknown as Record<string, unknown>;
        if (move.prop === "scale") {
          addTo(target, "scaleX", value);
          addTo(target, "scaleY", value);
        } else addTo(target, move.prop, value);
      }
    }
    body.sketch = Math.max(body.sketch, this.sketch);

    // An outline change that begins in this frame moves from the next one on: its spring would
    // otherwise take the whole wait since the last frame (up to 50 ms) in one step.
    let ringChanged = false;
    if (animated) {
      const pool = def.ringPool;
      if (now >= this.nextRingAt) {
        if (pool.length > 1) {
          const next = (this.ringIndex + 1 + Math.floor(this.random() * (pool.length - 1))) % pool.length;
          this.ringIndex = next;
          this.startMorph(pool[next], def.ringSwap);
          ringChanged = true;
        }
        this.nextRingAt = now + this.between(def.ringEvery);
      }
      if (def.blinkEvery && now >= this.nextBlinkAt) {
        this.blink(now);
        this.nextBlinkAt = now + this.between(def.blinkEvery);
      }
      if (def.quirks && now >= this.nextQuirkAt) {
        if (!this.twirlSpring && this.hopStart === null) {
          const r = this.random();
          if (r < 0.45) this.twirl(1, this.random() < 0.5 ? -1 : 1);
          else if (r < 0.8) this.hop(now);
          else this.blink(now);
        }
        this.nextQuirkAt = now + 9000 + this.random() * 9000;
      }
    }

    let blinkEnded = false;
    for (const b of this.blinks) blinkEnded ||= (now - b) / 340 > 1.3;
    if (blinkEnded) this.blinks = this.blinks.filter((b) => (now - b) / 340 <= 1.3);
    let curve = 1;
    for (const b of this.blinks) curve = Math.min(curve, blinkCurve(now - b));
    this.lid.goal = def.lids * curve;
    if (animated) {
      const springs = this.springs;
      springs.length = 0;
      if (!ringChanged) springs.push(this.morph);
      springs.push(this.lid);
      if (this.twirlSpring) springs.push(this.twirlSpring);
      stepSprings(springs, dt);
      const tw = this.twirlSpring;
      if (tw && Math.abs(tw.pos - tw.goal) < 0.01 && Math.abs(tw.vel) < 0.05) this.twirlSpring = null;
    }
    if (this.hopStart !== null) {
      const lift = hopLift((now - this.hopStart) / 1000);
      if (lift === null) this.hopStart = null;
      else body.y -= lift;
    }

    const current = this.current;
    if (this.settled()) {
      current[0] = this.dest[0];
      current[1] = this.dest[1];
    } else {
      const p = clamp(this.morph.pos, 0, 1.35);
      current[0] = this.inBetween[0].at(this.source[0], this.dest[0], p);
      current[1] = this.inBetween[1].at(this.source[1], this.dest[1], p);
    }

    const f = Math.min(1, GAZE_RATE * dt);
    const aimX = def.watch && !resting ? this.target.x : 0;
    const aimY = def.watch && !resting ? this.target.y : 0;
    this.gaze.x += (aimX - this.gaze.x) * f;
    this.gaze.y += (aimY - this.gaze.y) * f;
    pose.left.lookX += this.gaze.x;
    pose.left.lookY += this.gaze.y;
    pose.right.lookX += this.gaze.x;
    pose.right.lookY += this.gaze.y;
    if (def.watch && !resting) {
      const S = now / 1000;
      pose.left.lookX += 1.3 * Math.sin(0.37 * S) + 0.55 * Math.sin(0.94 * S);
      pose.right.lookX += 1.3 * Math.sin(0.37 * S + 0.8) + 0.55 * Math.sin(0.94 * S + 1.7);
      pose.left.lookY += 0.85 * Math.sin(0.63 * S);
      pose.right.lookY += 0.85 * Math.sin(0.63 * S + 0.9);
    }

    const openness = clamp(this.lid.pos, 0.02, 1.5);
    let drawn: DrawnPose = this.out;
    Object.assign(drawn.body, body);
    drawn.body.color = this.color ?? body.color;
    drawn.body.yaw = this.twirlSpring?.pos ?? 0;
    this.finish(drawn.left, pose.left, this.current[0], openness);
    this.finish(drawn.right, pose.right, this.current[1], openness);
    if (animated && this.blendFrom && this.blendMs > 0 && now < this.blendStart + this.blendMs) {
      drawn = mixPose(
        this.blendFrom,
        drawn,
        easeInOutCubic(clamp((now - this.blendStart) / this.blendMs, 0, 1)),
      );
    } else if (this.changing) {
      this.changing = false;
      this.redrawn = true;
    }
    this.lastDrawn = drawn;
    return drawn;
  }

  // What the figure draws changes otherwise (its sleep letters drawn another way): the next frame
  // draws it.
  figureChanged() {
    this.changing = true;
  }

  // Whether a frame since the last ask drew what a change of the figure led to, its cross-fade
  // over: what the changed figure no longer draws has gone from the page by then.
  takeRedrawn(): boolean {
    const was = this.redrawn;
    this.redrawn = false;
    return was;
  }
}
