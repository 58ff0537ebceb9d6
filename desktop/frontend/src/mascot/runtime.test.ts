import { describe, expect, it } from "vitest";
import { EYE_SETS } from "./geometry";
import { createRegistry, type StateDefinition } from "./registry";
import { blinkCurve, hopLift, MascotRuntime, moveValue, stepSprings } from "./runtime";
import { completedSeeds } from "./seeds";

const registry = createRegistry();
for (const seed of completedSeeds()) registry.define(seed);

// A still state: no breathing, no moves, no gaze, no blinks, so that only what a case sets moves.
function still(over: Partial<StateDefinition> & { id: string }): StateDefinition {
  return { name: over.id, group: "mine", watch: false, blinkEvery: null, ringPool: [0], body: { breathe: 0 }, ...over };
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
    const rt = runtimeIn(still({ id: "hold-act", act: { after: "hold", steps: [{ at: 0 }, { at: 100, body: { y: 10 } }] } }));
    rt.frame(t - 1);
    expect(rt.frame(t).body.y).toBeCloseTo(y, 6);
  });

  it("fades back to the base pose within the blend once a base act ends", () => {
    const rt = runtimeIn(still({ id: "base-act", blend: 200, act: { after: "base", steps: [{ at: 0 }, { at: 100, body: { y: 10 } }] } }));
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
    for (let t = 0; t < 2200; t += 37) expect(Math.abs(moveValue({ target: "eyes", prop: "lookX", type: "peek", amp: 3, cycle: 2200 }, t, 0))).toBeLessThan(3);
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
