import { describe, expect, it } from "vitest";
import { EYE_SETS } from "./geometry";
import { createRegistry, type StateDefinition } from "./registry";
import { blinkCurve, hopLift, MascotRuntime, moveValue, springTravel, stepSprings } from "./runtime";
import { completedSeeds } from "./seeds";

const registry = createRegistry();
for (const seed of completedSeeds()) registry.define(seed);

// A still state: no breathing, no moves, no gaze, no blinks, so that only what a case sets moves.
function still(over: Partial<StateDefinition> & { id: string }): StateDefinition {
  return {
    name: over.id,
    group: "mine",
    watch: false,
    blinkEvery: null,
    ringPool: [0],
    body: { breathe: 0 },
    ...over,
  };
}

function runtimeIn(def: StateDefinition | string, start = 0, random = () => 0.5) {
  const d = typeof def === "string" ? registry.get(def)! : (registry.define(def), registry.get(def.id)!);
  const rt = new MascotRuntime(d, { random });
  rt.enter(d, start, false);
  return rt;
}

// Frames every 16 ms from `from` up to and including `to`; the last pose is returned.
function run(rt: MascotRuntime, from: number, to: number) {
  rt.frame(from);
  for (let t = from + 16; t < to; t += 16) rt.frame(t);
  return rt.frame(to);
}

describe("compose at fixed times", () => {
  it("breathes with the frame clock", () => {
    const rt = runtimeIn(still({ id: "breath", body: { breathe: 0.02 } }));
    // a = 2π·T/3600: a quarter turn at T = 900, half a turn at 1800.
    const at900 = rt.frame(900);
    expect(at900.body.scale).toBeCloseTo(1.02, 6);
    expect(at900.body.y).toBeCloseTo(55 * 0.02 * Math.cos(0.6), 6);
    expect(rt.frame(1800).body.scale).toBeCloseTo(1, 6);
  });

  it.each([
    [25, 0.625],
    [50, 5],
    [75, 9.375],
    [100, 10],
    [1000, 10],
  ])("holds an act: at %i ms the body is at y %d", (t, y) => {
    const rt = runtimeIn(
      still({ id: "hold-act", act: { after: "hold", steps: [{ at: 0 }, { at: 100, body: { y: 10 } }] } }),
    );
    rt.frame(t - 1);
    expect(rt.frame(t).body.y).toBeCloseTo(y, 6);
  });

  it("fades back to the base pose within the blend once a base act ends", () => {
    const rt = runtimeIn(
      still({
        id: "base-act",
        blend: 200,
        act: { after: "base", steps: [{ at: 0 }, { at: 100, body: { y: 10 } }] },
      }),
    );
    expect(run(rt, 0, 99).body.y).toBeCloseTo(10, 1);
    expect(rt.frame(100).body.y).toBeCloseTo(10, 1);
    expect(run(rt, 116, 200).body.y).toBeCloseTo(5, 0);
    expect(run(rt, 216, 300).body.y).toBe(0);
    expect(rt.frame(5000).body.y).toBe(0);
  });

  it("switches to the state an act names at its end", () => {
    const rt = runtimeIn(still({ id: "goes", act: { after: { go: "09" }, steps: [{ at: 0 }, { at: 50 }] } }));
    const went: string[] = [];
    rt.onGo = (id, now) => {
      went.push(id);
      rt.enter(registry.get(id)!, now, true);
    };
    rt.frame(10);
    rt.frame(60);
    expect(went).toEqual(["09"]);
    expect(rt.def.id).toBe("09");
  });

  it("cross-fades colours channel by channel after a change", () => {
    const rt = runtimeIn(still({ id: "blue", body: { breathe: 0, color: "#0000FF" } }));
    run(rt, 0, 500);
    registry.define(still({ id: "red", blend: 220, body: { breathe: 0, color: "#E05C5A" } }));
    const red = registry.get("red")!;
    rt.enter(red, 500, false);
    expect(rt.frame(500).body.color).toBe("#0000ff");
    // Half way through a 220 ms blend the eased mix is exactly one half.
    expect(rt.frame(610).body.color).toBe("#702ead");
    expect(rt.frame(720).body.color).toBe("#E05C5A");
  });

  it("morphs the eye outline to the state's first set and settles on it exactly", () => {
    const rt = runtimeIn("21");
    const early = rt.frame(16).left.outline;
    expect(early).not.toEqual(EYE_SETS[7][0]);
    expect(early).not.toEqual(EYE_SETS[0][0]);
    expect(run(rt, 32, 2000).left.outline).toEqual(EYE_SETS[7][0]);
  });

  it("follows an aimed point only in states that watch", () => {
    const watching = runtimeIn(still({ id: "watching", watch: true }));
    watching.aim(2, -1);
    const pose = run(watching, 0, 2000);
    const drift = 1.3 * Math.sin(0.37 * 2) + 0.55 * Math.sin(0.94 * 2);
    expect(pose.left.lookX - drift).toBeCloseTo(24, 1);
    expect(pose.left.lookY - 0.85 * Math.sin(0.63 * 2)).toBeCloseTo(-15, 1);
    const blind = runtimeIn(still({ id: "blind" }));
    blind.aim(1, 1);
    expect(run(blind, 0, 2000).left.lookX).toBe(0);
  });

  it("closes the lids by the blink curve and rests them at the state's lids", () => {
    const rt = runtimeIn(still({ id: "lids", lids: 0.5 }));
    expect(run(rt, 0, 1000).left.open).toBeCloseTo(0.5, 3);
    rt.blink(1000);
    const closed = run(rt, 1016, 1170).left.open;
    expect(closed).toBeLessThan(0.25);
    expect(run(rt, 1186, 2000).left.open).toBeCloseTo(0.5, 3);
  });

  it("hops in four arcs and ignores a second hop while one runs", () => {
    const rt = runtimeIn(still({ id: "hopper" }));
    expect(rt.hop(0)).toBe(true);
    expect(rt.hop(100)).toBe(false);
    expect(rt.frame(220).body.y).toBeCloseTo(-26, 6);
    expect(rt.frame(440 + 160).body.y).toBeCloseTo(-15.5, 6);
    expect(rt.frame(1140).body.y).toBe(0);
    expect(rt.hopping).toBe(false);
    expect(rt.hop(1200)).toBe(true);
  });

  it("twirls a whole turn and stops there", () => {
    const rt = runtimeIn(still({ id: "twirler" }));
    rt.twirl(1, -1);
    const mid = run(rt, 0, 300).body.yaw;
    expect(mid).toBeLessThan(0);
    expect(mid).toBeGreaterThan(-2 * Math.PI);
    run(rt, 316, 4000);
    expect(rt.twirling).toBe(false);
    expect(rt.frame(4016).body.yaw).toBe(0);
  });

  it("applies a colour override to the body and to eyes still at their default", () => {
    const d = registry.get("05")!;
    const rt = new MascotRuntime(d, { random: () => 0.5, color: "#112233", eyeColor: "#445566", eyeSize: 2 });
    rt.enter(d, 0, false);
    const pose = rt.freeze(0);
    expect(pose.body.color).toBe("#112233");
    expect(pose.left.color).toBe("#445566");
    expect(pose.left.scaleX).toBeCloseTo(2, 6);
  });

  it("draws a frozen frame with the lids at rest and the outline settled", () => {
    const rt = runtimeIn("26", 0);
    run(rt, 0, 100);
    rt.enter(registry.get("07")!, 100, false);
    const pose = rt.freeze(120);
    expect(pose.left.outline).toEqual(EYE_SETS[4][0]);
    expect(pose.left.open).toBeCloseTo(1 * 0.37, 6);
    expect(pose.body.y).toBeCloseTo(6 + 55 * 0.006 * Math.sin((2 * Math.PI * 120) / 3600 + 0.6) + 0, 6);
  });

  it("makes 22 pop confetti by its base body and 18 not", () => {
    expect(registry.get("22")!.base.body.confetti).toBe(0.92);
    expect(registry.get("18")!.base.body.confetti).toBe(0);
  });
});

describe("motions", () => {
  it.each([
    ["sway at a quarter cycle", { type: "sway", amp: 2, cycle: 400 }, 100, 2],
    ["sway with a phase", { type: "sway", amp: 2, cycle: 400, phase: Math.PI / 2 }, 0, 2],
    ["swell at half a cycle", { type: "swell", amp: 3, cycle: 1000 }, 500, 3],
    ["swell at its start", { type: "swell", amp: 3 }, 0, 0],
    ["sweep at its start", { type: "sweep", amp: 9, cycle: 1000 }, 0, -9],
    ["sweep half way", { type: "sweep", amp: 9, cycle: 1000 }, 500, 9],
    ["sweep with a lag", { type: "sweep", amp: 9, cycle: 1000, lag: 250 }, 0, 0],
    ["peek at its start", { type: "peek", amp: 3, cycle: 2200 }, 0, 0],
    ["shiver after its decay", { type: "shiver", amp: 2, speed: 9, decay: 700 }, 800, 0],
    ["flap half through its span", { type: "flap", depth: 14, every: 2000, span: 430 }, 215 - 97 * 10, -14],
    ["flap outside its span", { type: "flap", depth: 14, every: 2000, span: 430 }, 1000 - 970, 0],
  ] as const)("%s", (_, move, t, expected) => {
    expect(moveValue({ target: "body", prop: "y", ...move }, t, 10)).toBeCloseTo(expected, 6);
  });

  it("keeps a peek within its amplitude", () => {
    for (let t = 0; t < 2200; t += 37)
      expect(
        Math.abs(moveValue({ target: "eyes", prop: "lookX", type: "peek", amp: 3, cycle: 2200 }, t, 0)),
      ).toBeLessThan(3);
  });

  it("dips the lids of 06 fully for 190 ms in every 3,600", () => {
    const flap = registry.get("06")!.moves[0];
    const s = 0;
    const dipped = [];
    for (let t = 0; t < 3600; t += 5) if (moveValue(flap, t, s) < -0.5) dipped.push(t);
    expect(dipped[dipped.length - 1] - dipped[0]).toBeGreaterThan(100);
    expect(dipped[dipped.length - 1] - dipped[0]).toBeLessThan(190);
    expect(Math.min(...Array.from({ length: 720 }, (_, i) => moveValue(flap, i * 5, s)))).toBeCloseTo(-1, 2);
  });

  it.each([
    [0, 1],
    [170, 0.05],
    [340, 1],
    [391, 1.05],
    [500, 1],
    [-10, 1],
  ])("the blink curve %i ms in is %d", (elapsed, value) => {
    expect(blinkCurve(elapsed)).toBeCloseTo(value, 6);
  });

  it.each([
    [0.22, 26],
    [0.44 + 0.16, 15.5],
    [1.13, 2 * 6 * (0.14 / 0.15) * (0.01 / 0.15)],
  ])("a hop %d s in lifts by %d", (s, lift) => {
    expect(hopLift(s)).toBeCloseTo(lift, 6);
  });

  it("ends a hop after 1.14 s, and snaps a spring that is not finite to its goal", () => {
    expect(hopLift(1.14)).toBeNull();
    const spring = { pos: Number.NaN, vel: 0, goal: 3, k: 7 };
    stepSprings([spring], 0.02);
    expect(spring).toMatchObject({ pos: 3, vel: 0 });
    const moving = { pos: 0, vel: 0, goal: 1, k: 26 };
    stepSprings([moving], 0.5);
    expect(moving.pos).toBeGreaterThan(0.99);
    expect(moving.pos).toBeLessThanOrEqual(1);
  });
});

describe("pacing", () => {
  const UNIT_PX = 62 / 263;
  const next = (rt: MascotRuntime, now: number) => rt.nextFrameAt(now, UNIT_PX, true);

  // What a spring will do, as its own sub-steps do it, and nothing of the spring itself changed.
  it.each([
    ["from rest toward its goal", { pos: 0, vel: 0, goal: 1, k: 6 }, 0.2],
    ["on its way", { pos: 0.7, vel: 1.8, goal: 1, k: 7 }, 0.1],
    ["overshot and coming back", { pos: 1.2, vel: 0.3, goal: 1, k: 26 }, 0.05],
    ["at its goal", { pos: 1, vel: 0, goal: 1, k: 8 }, 0.2],
  ])("knows how far a spring goes next: %s", (_, spring, seconds) => {
    const kept = { ...spring };
    const stepped = { ...spring };
    stepSprings([stepped], seconds);
    expect(springTravel(spring, seconds)).toBe(Math.abs(stepped.pos - spring.pos));
    expect(spring).toEqual(kept);
  });

  // A gaze aimed across the face eases there as the paced frames draw it: 1/30 s apart while a
  // frame's step is more than 0.3 px, and then under 0.3 px a step (its easing a part of the way
  // each frame, a longer wait takes a larger part, up to 50 ms), in fewer frames than 30 a second
  // would draw until it is within a step of its target.
  it("paces the gaze's settling by its own steps", () => {
    const settle = (paced: boolean) => {
      const rt = runtimeIn(still({ id: "gazing", watch: true }));
      run(rt, 0, 2000);
      rt.aim(1, 0.6);
      let due = 2000;
      let last = rt.frame(2000).left.lookX;
      let lastAt = 2000;
      let drawn = 0;
      let widest = 0;
      for (let time = 2000 + 1000 / 60; time < 6000; time += 1000 / 60) {
        if (time + 1e-6 < due) continue;
        const pose = rt.frame(time);
        drawn += 1;
        // The eyes' own drift moves them too, well under a rest step in a rest wait.
        if (time - lastAt > 40) widest = Math.max(widest, Math.abs(pose.left.lookX - last) * UNIT_PX);
        last = pose.left.lookX;
        lastAt = time;
        const plan = next(rt, time);
        if (plan.atRest) break;
        due = paced ? plan.at - 1000 / 120 : time + 1000 / 30 - 1000 / 120;
      }
      return { drawn, widest };
    };
    const paced = settle(true);
    const thirty = settle(false);
    expect(paced.widest).toBeGreaterThan(0.1);
    expect(paced.widest).toBeLessThanOrEqual(0.3 + 0.02);
    expect(paced.drawn).toBeLessThan(thirty.drawn);
  });

  it.each([
    ["a hop", (rt: MascotRuntime, now: number) => void rt.hop(now)],
    ["a twirl", (rt: MascotRuntime) => rt.twirl(1, 1)],
  ])("asks for the next frame at once while %s runs, and rests after", (_, start) => {
    const rt = runtimeIn(still({ id: "resting" }));
    run(rt, 0, 3000);
    expect(next(rt, 3000)).toEqual({ at: 3200, atRest: true });
    start(rt, 3000);
    rt.frame(3016);
    expect(next(rt, 3016)).toEqual({ at: 3016, atRest: false });
    run(rt, 3032, 6000);
    expect(next(rt, 6000)).toEqual({ at: 6200, atRest: true });
  });

  it("asks for frames 1/30 s apart while a blink or a cross-fade runs", () => {
    const rt = runtimeIn(still({ id: "blinking", blinkEvery: [5000, 5000], blend: 300 }));
    run(rt, 0, 2000);
    rt.enter(registry.get("blinking")!, 2000, false);
    rt.frame(2000);
    expect(next(rt, 2000).at).toBeCloseTo(2000 + 1000 / 30, 6);
    // The blink, the cross-fade and the eyes' outline spring are over well within two seconds.
    const rested = run(rt, 2000, 4000);
    expect(rested.left.open).toBeGreaterThan(0.99);
    expect(next(rt, 4000)).toEqual({ at: 4200, atRest: true });
  });

  it.each([
    ["a planned blink", { blinkEvery: [2700, 2700] as [number, number] }, 2700],
    ["a planned outline change", { ringPool: [0, 8], ringEvery: [2450, 2450] as [number, number] }, 2450],
    // 2,500 ms and half of the 2,500 more that the random source may add.
    ["a planned quirk", { quirks: true }, 3750],
    // The flap's phase carries the instance's seed, 50 with this random source: (t + 97·50) mod
    // 2,300 comes back to 0 at 2,050 ms.
    [
      "a flap",
      {
        moves: [
          { target: "body" as const, prop: "y", type: "flap" as const, every: 2300, span: 100, depth: 0.01 },
        ],
      },
      2050,
    ],
  ])("wakes for %s on time", (_, over, due) => {
    const rt = runtimeIn(still({ id: `planned-${due}`, ...over }), 0, () => 0.5);
    run(rt, 0, due - 150);
    expect(next(rt, due - 150)).toEqual({ at: due, atRest: true });
  });

  // The longest wait between two frames over half a minute is the state's rest rate: planned
  // blinks and outline changes only make waits shorter.
  it.each([
    ["slow moves rest at five frames a second", "09", 200],
    // Its steps under 0.3 px also for a frame half a display frame late.
    [
      "a glance across the face is drawn at its own rate",
      "21",
      (1000 * 0.3) / (((4 * 9) / 1.45) * UNIT_PX) - 1000 / 120,
    ],
  ])("%s", (_, id, ms) => {
    const rt = runtimeIn(id, 0);
    let longest = 0;
    for (let t = 0; t < 30_000; t += 1000 / 60) {
      rt.frame(t);
      const plan = next(rt, t);
      if (plan.atRest) longest = Math.max(longest, plan.at - t);
    }
    expect(longest).toBeCloseTo(ms, 6);
  });

  // The same state drawn at the full rate and as the pacing asks, frame for frame on one display's
  // frame clock: where both draw, they draw the same pose.
  it.each(["03", "04", "09", "17", "21", "01"])(
    "draws state %s at a paced frame as at the full rate",
    (id) => {
      const seeded = () => {
        let r = 0;
        return () => (r = (r * 9301 + 49297) % 233280) / 233280;
      };
      const full = new MascotRuntime(registry.get(id)!, { random: seeded() });
      const paced = new MascotRuntime(registry.get(id)!, { random: seeded() });
      full.enter(registry.get(id)!, 0, false);
      paced.enter(registry.get(id)!, 0, false);
      let due = 0;
      // Whether the wait that led to this frame was a rest wait.
      let rested = false;
      let compared = 0;
      let skipped = 0;
      for (let frame = 0; frame <= 20 * 60; frame++) {
        const time = (frame * 1000) / 60;
        const a = full.frame(time);
        if (time + 1e-6 < due) {
          skipped += 1;
          continue;
        }
        const b = paced.frame(time);
        // The springs of the lids and the outline follow goals that move with the frame time, which
        // 30 frames a second sample half as often: within a few hundredths there. At rest what is
        // left of a spring or of the gaze is less than a rest step (0.3 px), and so is the difference.
        const step = 0.3 / UNIT_PX;
        const near = (x: number, y: number, lively: number, rest: number) =>
          expect(Math.abs(x - y)).toBeLessThanOrEqual(rested ? rest : lively);
        for (const key of ["x", "y", "rotate"] as const) near(b.body[key], a.body[key], 0.25, 1e-3);
        near(b.body.scale, a.body.scale, 0.01, 1e-3);
        for (const side of ["left", "right"] as const) {
          for (const key of ["lookX", "lookY", "x", "y"] as const)
            near(b[side][key], a[side][key], 0.25, step);
          for (const key of ["open", "scaleX", "scaleY"] as const)
            near(b[side][key], a[side][key], 0.08, step / 21);
        }
        const plan = paced.nextFrameAt(time, UNIT_PX, true);
        due = plan.at - 1000 / 120;
        rested = plan.atRest;
        compared += 1;
      }
      expect(compared).toBeGreaterThan(0);
      expect(skipped).toBeGreaterThan(0);
    },
  );
});
