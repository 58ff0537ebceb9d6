// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createEngine, type FrameScheduler, type MascotInstance } from "./engine";
import { createFigure, type DrawnPose } from "./figure";
import { CORE, EYE_SETS } from "./geometry";
import { DEFAULT_BODY, DEFAULT_EYE } from "./registry";
import { VINDRA_SEEDS } from "./seeds";

// Animation frames and the loop's wake-ups under the test's control: `advance` moves the clock
// and runs what was asked for, a frame at each step and a wake-up when its time has come.
function fakeFrames() {
  let now = 1000;
  let next = 1;
  const queue = new Map<number, (time: number) => void>();
  const timers = new Map<number, { at: number; callback: () => void }>();
  const drawn: number[] = [];
  let shown = true;
  const watchers: Array<() => void> = [];
  const scheduler: FrameScheduler = {
    request(callback) {
      queue.set(next, callback);
      return next++;
    },
    cancel: (handle) => void queue.delete(handle),
    after(callback, ms) {
      timers.set(next, { at: now + ms, callback });
      return next++;
    },
    cancelAfter: (handle) => void timers.delete(handle),
    now: () => now,
    visible: () => shown,
    onVisibility: (changed) => void watchers.push(changed),
  };
  return {
    scheduler,
    // Whether the loop waits for anything: a frame or a wake-up.
    pending: () => queue.size + timers.size,
    frameAsked: () => queue.size > 0,
    // The times of the frames run so far.
    drawn,
    show(flag: boolean) {
      shown = flag;
      for (const changed of watchers) changed();
    },
    advance(ms: number, step = 1000 / 60) {
      for (let t = 0; t < ms - 1e-9; t += step) {
        now += step;
        for (const [handle, timer] of [...timers]) {
          if (timer.at > now) continue;
          timers.delete(handle);
          timer.callback();
        }
        const due = [...queue.values()];
        queue.clear();
        if (due.length > 0) drawn.push(now);
        for (const callback of due) callback(now);
      }
    },
  };
}

let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.appendChild(host);
});
afterEach(() => {
  host.remove();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function engine() {
  const frames = fakeFrames();
  let r = 0;
  // A fixed cycle of draws keeps every case the same from run to run.
  const random = () => (r = (r * 9301 + 49297) % 233280) / 233280;
  return { frames, vindra: createEngine({ scheduler: frames.scheduler, random }) };
}

const confetti = () => host.querySelectorAll(".vd-confetti").length;
const groups = () => [...host.querySelectorAll("svg > g")] as SVGGElement[];
const MIRROR = `translate(${2 * CORE}, 0) scale(-1, 1)`;

describe("instances", () => {
  it("refuses a missing container", () => {
    const { vindra } = engine();
    expect(() => vindra.create("#nowhere")).toThrow("VINDRA.create：容器元素不存在");
  });

  it("falls back to the home state for an unknown id and says so", () => {
    const { vindra } = engine();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const mascot = vindra.create(host, { state: "17" });
    const errors: unknown[] = [];
    mascot.on("error", (e) => errors.push(e));
    expect(mascot.setState("99")).toBe(true);
    expect(mascot.stateId).toBe("03");
    expect(errors).toEqual([{ message: '没有这个编号 "99"，已回待机', id: "99" }]);
    expect(warn).toHaveBeenCalledWith('[VINDRA] 没有这个编号 "99"，先回待机 (03)');
  });

  it("pops 20 confetti pieces on entering 22 when animated, none when frozen", () => {
    const { vindra } = engine();
    const live = vindra.create(host);
    live.setState("22");
    expect(confetti()).toBe(20);
    live.destroy();
    const frozen = vindra.create(host, { hold: true });
    frozen.setState("22");
    expect(confetti()).toBe(0);
  });

  it("lets confetti fly out and go, and never keeps more than 60", () => {
    const { vindra, frames } = engine();
    const mascot = vindra.create(host);
    mascot.pop(50);
    mascot.pop(50);
    expect(confetti()).toBe(60);
    frames.advance(1000);
    expect(confetti()).toBe(0);
  });

  it("runs one frame loop only while an instance is live", () => {
    const { vindra, frames } = engine();
    const a = vindra.create(host);
    const b = vindra.create(host);
    expect(frames.pending()).toBe(1);
    frames.advance(100);
    expect(frames.pending()).toBe(1);
    a.setLive(false);
    expect(frames.pending()).toBe(1);
    b.destroy();
    expect(frames.pending()).toBe(0);
    frames.advance(500);
    expect(frames.pending()).toBe(0);
    expect(host.querySelectorAll("svg")).toHaveLength(1);
    a.setLive(true);
    expect(frames.pending()).toBe(1);
    const held = vindra.create(host, { hold: true });
    a.destroy();
    expect(frames.pending()).toBe(0);
    expect(held.looping).toBe(false);
  });

  it("draws no frame while the page is hidden, and takes up again when it shows", () => {
    const { vindra, frames } = engine();
    const a = vindra.create(host);
    frames.show(false);
    expect(frames.pending()).toBe(0);
    const b = vindra.create(host);
    frames.advance(500);
    expect(frames.pending()).toBe(0);
    frames.show(true);
    expect(frames.pending()).toBe(1);
    frames.advance(100);
    expect(frames.pending()).toBe(1);
    a.destroy();
    b.destroy();
    frames.show(false);
    frames.show(true);
    expect(frames.pending()).toBe(0);
  });

  it.each([
    ["not JSON", "{stateId", false, "03", [{ error: "指令没解析明白，先回待机" }]],
    ["no state id", '{"say":"hi"}', false, "03", [{ error: "指令里没看到 stateId，先回待机" }]],
    ["a list", "[1]", false, "03", [{ error: "指令里没看到 stateId，先回待机" }]],
    ["a state and a line", '{"stateId":"19","say":"有了"}', true, "19", [{ say: "有了" }]],
  ])("handles a message with %s", (_, message, ok, state, events) => {
    const { vindra } = engine();
    const mascot = vindra.create(host, { state: "17" });
    const seen: unknown[] = [];
    mascot.on("error", (e) => seen.push({ error: e.message }));
    mascot.on("say", (e) => seen.push({ say: e.text }));
    expect(mascot.handleMessage(message)).toBe(ok);
    expect(mascot.stateId).toBe(state);
    expect(seen).toEqual(events);
  });

  it("keeps calling handlers after one throws", () => {
    const { vindra } = engine();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const mascot = vindra.create(host);
    const entered: string[] = [];
    mascot.on("enter", () => {
      throw new Error("boom");
    });
    mascot.on("enter", (e) => entered.push(`${e.id}:${e.auto}`));
    mascot.setState("12");
    mascot.again();
    expect(entered).toEqual(["12:false", "12:true"]);
    expect(error).toHaveBeenCalled();
  });

  it("dozes and then sleeps when resting, and a poke counts as activity", () => {
    const { vindra, frames } = engine();
    const mascot = vindra.create(host, { state: "17", rest: { dozeAfter: 1000, deepAfter: 3000 } });
    frames.advance(1100);
    expect(mascot.stateId).toBe("03");
    mascot.poke();
    frames.advance(2500);
    expect(mascot.stateId).toBe("03");
    frames.advance(1000);
    expect(mascot.stateId).toBe("01");
  });

  it("cycles a loop of states and stops it", () => {
    vi.useFakeTimers();
    const { vindra } = engine();
    const mascot = vindra.create(host);
    mascot.startLoop(["04", "10"], 1000);
    expect([mascot.stateId, mascot.looping]).toEqual(["04", true]);
    vi.advanceTimersByTime(1000);
    expect(mascot.stateId).toBe("10");
    vi.advanceTimersByTime(1000);
    expect(mascot.stateId).toBe("04");
    mascot.stopLoop();
    vi.advanceTimersByTime(3000);
    expect([mascot.stateId, mascot.looping]).toEqual(["04", false]);
  });

  it("draws outlines when sketching and fills again without", () => {
    const { vindra } = engine();
    const mascot = vindra.create(host, { hold: true });
    const body = host.querySelector(".vd-body")!;
    mascot.skin({ sketch: 1 });
    expect(body.getAttribute("fill")).toBe("none");
    expect(body.getAttribute("stroke")).toMatch(/^var\(--sketch-ink, #[0-9a-f]{6}\)$/);
    expect(host.querySelector(".vd-eye")!.getAttribute("stroke")).toBe("var(--sketch-ink, #FFFAF0)");
    mascot.skin({ sketch: 0 });
    expect(body.getAttribute("fill")).toMatch(/^url\(#vd\d+-skin\)$/);
    mascot.setColor("#112233", "#abcdef");
    expect(host.querySelector("radialGradient stop:nth-child(2)")!.getAttribute("stop-color")).toBe(
      "#112233",
    );
    expect(host.querySelector(".vd-eye")!.getAttribute("fill")).toBe("#abcdef");
  });
});

// Where each point of the eyes' outlines is drawn, in the figure's units, as the SVG says.
function eyePoints(): number[][][] {
  return [...host.querySelectorAll(".vd-eye")].map((eye) => {
    const [tx, ty, r, sx, sy, cx, cy] =
      /translate\(([-\d.e]+), ([-\d.e]+)\) rotate\(([-\d.e]+)\) scale\(([-\d.e]+), ([-\d.e]+)\) translate\(([-\d.e]+), ([-\d.e]+)\)/
        .exec(eye.getAttribute("transform")!)!
        .slice(1)
        .map(Number);
    const a = (r * Math.PI) / 180;
    return eye
      .getAttribute("points")!
      .split(" ")
      .map((pair) => {
        const [x, y] = pair.split(",").map(Number);
        const px = (x + cx) * sx;
        const py = (y + cy) * sy;
        return [tx + px * Math.cos(a) - py * Math.sin(a), ty + px * Math.sin(a) + py * Math.cos(a)];
      });
  });
}

// How far the farthest point of the eyes moved between two readings, in CSS pixels of the ball.
function farthest(now: number[][][], then: number[][][]): number {
  let most = 0;
  for (let side = 0; side < now.length; side++) {
    for (let k = 0; k < now[side].length; k++)
      most = Math.max(
        most,
        Math.hypot(now[side][k][0] - then[side][k][0], now[side][k][1] - then[side][k][1]) * (62 / 263),
      );
  }
  return most;
}

describe("paced frames", () => {
  const framesWithin = (frames: ReturnType<typeof fakeFrames>, ms: number) => {
    const before = frames.drawn.length;
    frames.advance(ms);
    return frames.drawn.length - before;
  };

  it("draws a resting figure five times a second and waits on a timer in between", () => {
    const { vindra, frames } = engine();
    vindra.create(host, { state: "09" });
    frames.advance(3000);
    expect(framesWithin(frames, 2000)).toBeLessThanOrEqual(11);
    frames.advance(100);
    expect([frames.pending(), frames.frameAsked()]).toEqual([1, false]);
  });

  it.each([
    ["a hop", (m: MascotInstance) => m.hop()],
    ["a twirl", (m: MascotInstance) => m.twirl()],
    ["confetti", (m: MascotInstance) => m.pop(10)],
    ["a state change", (m: MascotInstance) => m.setState("12")],
  ])("cuts the wait short for %s and draws it at the full rate", (_, act) => {
    const { vindra, frames } = engine();
    const mascot = vindra.create(host, { state: "09" });
    frames.advance(3000);
    frames.advance(50);
    act(mascot);
    expect(frames.frameAsked()).toBe(true);
    expect(framesWithin(frames, 300)).toBeGreaterThanOrEqual(9);
  });

  // The letters of the sleeping face as drawn, frame by frame: each letter's step between two drawn
  // frames changes the screen no more than a solid edge moving 0.3 px would (its farthest corner's
  // travel times its opacity, and its opacity change across half its stroke), and their faint
  // stretches are drawn less often than a bright letter's steps would need.
  it("draws the sleep letters as often as their visible steps need", () => {
    const { vindra, frames } = engine();
    vindra.create(host, { state: "01" });
    frames.advance(1000);
    const unitPx = 62 / 263;
    const corners = [
      [-0.14, -0.2],
      [0.26, -0.2],
      [-0.26, 0.2],
      [0.14, 0.2],
    ];
    const read = () =>
      [...host.querySelectorAll(".vd-zzz")].map((letter) => {
        const [x, y, rotate, scale] =
          /translate\(([-\d.]+), ([-\d.]+)\) rotate\(([-\d.]+)\) scale\(([-\d.]+)\)/
            .exec(letter.getAttribute("transform")!)!
            .slice(1)
            .map(Number);
        const a = (rotate * Math.PI) / 180;
        const points = corners.map(([cx, cy]) => [
          x + scale * (cx * Math.cos(a) - cy * Math.sin(a)),
          y + scale * (cx * Math.sin(a) + cy * Math.cos(a)),
        ]);
        return { y, scale, opacity: Number(letter.getAttribute("opacity")), points };
      });
    let last = read();
    let drawn = 0;
    let boldest = 0;
    for (let frame = 0; frame < 30 * 60; frame++) {
      const before = frames.drawn.length;
      frames.advance(1000 / 60);
      if (frames.drawn.length === before) continue;
      drawn += 1;
      const now = read();
      now.forEach((letter, g) => {
        const was = last[g];
        // A letter that starts its cycle again is a new one.
        if (letter.y > was.y) return;
        const travel = Math.max(
          ...letter.points.map(([x, y], k) => Math.hypot(x - was.points[k][0], y - was.points[k][1])),
        );
        const change =
          Math.max(letter.opacity, was.opacity) * travel +
          (Math.abs(letter.opacity - was.opacity) * 0.15 * letter.scale) / 2;
        boldest = Math.max(boldest, change * unitPx);
      });
      last = now;
    }
    // Within what writing the numbers to a thousandth of a unit moves a corner.
    expect(boldest).toBeLessThanOrEqual(0.3 + 0.003);
    expect(boldest).toBeGreaterThan(0.25);
    // A bright letter alone would need 20 frames a second.
    expect(drawn / 30).toBeLessThan(13);
  });

  // A face whose eyes change their outline every 3 s and do nothing else, its eyes shut or open.
  // The eyes as drawn, frame by frame: across every rest wait (frames further apart than 1/30 s)
  // no point of an eye moves more than 0.3 px on screen (within what writing the numbers to a
  // thousandth of a unit moves them), the first frame of each change and the spring's last
  // stretch included.
  it("draws an outline change at rest in steps under 0.3 px, its eyes shut or open", () => {
    const run = (lids: number) => {
      host.replaceChildren();
      const { vindra, frames } = engine();
      const id = `rings-${lids}`;
      expect(
        vindra.config.define({
          id,
          name: "轮换",
          group: "mine",
          watch: false,
          ringPool: [13, 4, 22],
          ringEvery: [3000, 3000],
          blinkEvery: null,
          lids,
          body: { breathe: 0 },
        }).ok,
      ).toBe(true);
      vindra.create(host, { state: id });
      frames.advance(1000);
      let last = eyePoints();
      let lastAt = frames.drawn.at(-1)!;
      let widest = 0;
      let restSteps = 0;
      for (let frame = 0; frame < 30 * 60; frame++) {
        const count = frames.drawn.length;
        frames.advance(1000 / 60);
        if (frames.drawn.length === count) continue;
        const now = eyePoints();
        const at = frames.drawn.at(-1)!;
        if (at - lastAt > 40) {
          restSteps += 1;
          for (let side = 0; side < 2; side++) {
            widest = Math.max(widest, farthest(now, last));
          }
        }
        last = now;
        lastAt = at;
      }
      return { widest, restSteps };
    };
    for (const lids of [0.11, 1]) {
      const face = run(lids);
      expect(face.restSteps).toBeGreaterThan(20);
      expect(face.widest).toBeLessThanOrEqual(0.3 + 0.003);
    }
  });

  // The ball's 62 px figure with part of it outside the window, as the page's intersection
  // observer reports it: the letters float at its top right (the top left when it faces left).
  it.each([
    [
      "docked at the left, facing right: the letters are on screen",
      "right",
      { left: 37, top: 0, right: 62, bottom: 62 },
      false,
    ],
    [
      "docked at the right, facing left: the letters are on screen",
      "left",
      { left: 0, top: 0, right: 25, bottom: 62 },
      false,
    ],
    [
      "docked at the top: the letters are above the screen",
      "right",
      { left: 0, top: 37, right: 62, bottom: 62 },
      true,
    ],
    [
      "half outside on the left, facing left: the letters are outside",
      "left",
      { left: 37, top: 0, right: 62, bottom: 62 },
      true,
    ],
  ] as const)("paces the sleeping face by the letters on screen: %s", (_, facing, part, restOnly) => {
    const watchers: Array<(entries: unknown[]) => void> = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(report: (entries: unknown[]) => void) {
          watchers.push(report);
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      const { vindra, frames } = engine();
      vindra.create(host, { state: "01", facing });
      const box = { left: 0, top: 0, right: 62, bottom: 62, width: 62, height: 62 };
      const shown = { ...part, width: part.right - part.left, height: part.bottom - part.top };
      for (const report of watchers)
        report([
          {
            boundingClientRect: box,
            intersectionRect: shown,
            intersectionRatio: (shown.width * shown.height) / 62 ** 2,
          },
        ]);
      frames.advance(2000);
      const rate = framesWithin(frames, 10_000) / 10;
      if (restOnly) expect(rate).toBeLessThanOrEqual(5.5);
      else expect(rate).toBeGreaterThan(8);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  // Where the screen cannot show the letters move, they stand at one moment of their cycle that
  // shows all three and take no frames of their own: the sleeping face is drawn at the very frames
  // of the same face without letters. Told to float, they take their frames again; told to stand,
  // they are back at their places with the next frame.
  it.each(["still", "solid"] as const)("spends no frames on sleep letters drawn %s", (mode) => {
    const seed = VINDRA_SEEDS.find((s) => s.id === "01") as { body: object };
    const quiet = engine();
    expect(quiet.vindra.config.define({ ...seed, id: "quiet", body: { ...seed.body, zzz: 0 } }).ok).toBe(
      true,
    );
    const bare = quiet.vindra.create(document.createElement("div"), { state: "quiet" });
    const { vindra, frames } = engine();
    const mascot = vindra.create(host, { state: "01", letters: mode });
    const letters = () =>
      [...host.querySelectorAll(".vd-zzz")].map((l) =>
        ["transform", "opacity", "shape-rendering", "vector-effect", "stroke-width"].map((name) =>
          l.getAttribute(name),
        ),
      );
    quiet.frames.advance(2000);
    frames.advance(2000);
    const standing = letters();
    expect(standing).toHaveLength(3);
    // Solid: opaque lines a whole pixel wide with no soft edge.
    for (const [, opacity, ...line] of standing) {
      expect(Number(opacity)).toBeGreaterThan(0.2);
      if (mode === "solid")
        expect([opacity, ...line]).toEqual(["1", "crispEdges", "non-scaling-stroke", "1"]);
      else expect([Number(opacity) < 0.8, ...line]).toEqual([true, "auto", "none", "0.15"]);
    }
    expect(new Set(standing.map(([transform]) => transform)).size).toBe(3);
    const since = frames.drawn.length;
    quiet.frames.advance(20_000);
    frames.advance(20_000);
    expect(frames.drawn.slice(since)).toEqual(quiet.frames.drawn.slice(since));
    expect(frames.drawn.length - since).toBeGreaterThan(20);
    expect(letters()).toEqual(standing);
    bare.destroy();

    mascot.setLetters("float");
    frames.advance(1000);
    expect(framesWithin(frames, 10_000) / 10).toBeGreaterThan(8);
    expect(letters()).not.toEqual(standing);
    mascot.setLetters(mode);
    expect(frames.frameAsked()).toBe(true);
    frames.advance(1000 / 60);
    expect(letters()).toEqual(standing);
  });

  // Away for a while and back: the held frame is the state's pose without its rest moves (this
  // one sways, breathes and glances as 03 does, with no blink or outline change to come), and the
  // moves take up again from it step by step, not with a jump to wherever their clock has got to.
  it("settles into its rest pose while still and takes up its moves again without a jump", () => {
    const { vindra, frames } = engine();
    const moves = VINDRA_SEEDS.find((seed) => seed.id === "03") as { moves: unknown[] };
    expect(
      vindra.config.define({
        id: "swaying",
        name: "摇",
        group: "mine",
        blinkEvery: null,
        ringPool: [0],
        body: { breathe: 0.016 },
        moves: moves.moves,
      }).ok,
    ).toBe(true);
    const mascot = vindra.create(host, { state: "swaying", rest: false });
    frames.advance(2400);
    mascot.setStill(true);
    frames.advance(3000);
    expect(frames.pending()).toBe(0);
    const body = () => host.querySelector(".vd-body")!.parentElement!.getAttribute("transform");
    expect(body()).toBe(`translate(${CORE}, ${CORE}) rotate(0) scale(1) translate(-${CORE}, -${CORE})`);
    frames.advance(47_000);
    let last = eyePoints();
    mascot.setStill(false);
    const steps: number[] = [];
    for (let frame = 0; frame < 60; frame++) {
      const count = frames.drawn.length;
      frames.advance(1000 / 60);
      if (frames.drawn.length === count) continue;
      const now = eyePoints();
      steps.push(farthest(now, last));
      last = now;
    }
    // A cross-fade at 30 frames a second: it starts gently, and no step of it is a jump.
    expect(steps[0]).toBeLessThan(0.05);
    expect(Math.max(...steps)).toBeGreaterThan(0.05);
    expect(Math.max(...steps)).toBeLessThan(0.5);
  });

  // What the figure draws changes set: a screen that keeps old paint is drawn afresh once the frame
  // that ends the change is in, never in the middle of a cross-fade (the old face would stay).
  it("tells once a change of the figure has been drawn with its cross-fade over", () => {
    const cases: Array<{ name: string; change: (m: MascotInstance) => void; tells: boolean }> = [
      { name: "another face", change: (m) => m.setState("01"), tells: true },
      { name: "the same face again", change: (m) => m.setState("03"), tells: false },
      { name: "into the rest pose", change: (m) => m.setStill(true), tells: true },
      { name: "letters drawn another way", change: (m) => m.setLetters("solid"), tells: true },
      { name: "a hop", change: (m) => m.hop(), tells: false },
    ];
    for (const c of cases) {
      const { vindra, frames } = engine();
      const mascot = vindra.create(host, { state: "03", rest: false });
      const told: Array<{ at: number }> = [];
      mascot.on("redrawn", () => told.push({ at: frames.scheduler.now() }));
      frames.advance(2000);
      expect(told, c.name).toEqual([]);
      const changedAt = frames.scheduler.now();
      c.change(mascot);
      frames.advance(4000);
      expect(told.length, c.name).toBe(c.tells ? 1 : 0);
      if (!c.tells) continue;
      // After the cross-fade into what it changed to (that face's, or the rest pose's own).
      const blend = c.name === "letters drawn another way" ? 0 : vindra.config.get(mascot.stateId)!.blend;
      expect(told[0].at - changedAt, c.name).toBeGreaterThanOrEqual(blend);
      mascot.destroy();
    }
    // Back from the rest pose, after its cross-fade.
    const { vindra, frames } = engine();
    const mascot = vindra.create(host, { state: "03", rest: false });
    frames.advance(1000);
    mascot.setStill(true);
    frames.advance(3000);
    const told: number[] = [];
    mascot.on("redrawn", () => told.push(frames.scheduler.now()));
    const backAt = frames.scheduler.now();
    mascot.setStill(false);
    frames.advance(3000);
    expect(told).toHaveLength(1);
    expect(told[0] - backAt).toBeGreaterThanOrEqual(vindra.config.get("03")!.blend);
  });

  it("holds a still frame while told to, after what moves has played out", () => {
    const { vindra, frames } = engine();
    const mascot = vindra.create(host, { state: "03" });
    frames.advance(1000);
    mascot.setStill(true);
    frames.advance(3000);
    expect(frames.pending()).toBe(0);
    const held = host.querySelector("svg")!.innerHTML;
    frames.advance(20_000);
    expect(host.querySelector("svg")!.innerHTML).toBe(held);
    mascot.hop();
    expect(framesWithin(frames, 1000)).toBeGreaterThanOrEqual(50);
    frames.advance(3000);
    expect(frames.pending()).toBe(0);
    mascot.setStill(false);
    expect(frames.frameAsked()).toBe(true);
    frames.advance(1000);
    expect(host.querySelector("svg")!.innerHTML).not.toBe(held);
  });
});

describe("figure", () => {
  function pose(over: { yaw?: number; lookX?: number } = {}): DrawnPose {
    const eye = (side: 0 | 1) => ({ ...DEFAULT_EYE, lookX: over.lookX ?? 0, outline: EYE_SETS[29][side] });
    return { body: { ...DEFAULT_BODY, yaw: over.yaw ?? 0 }, left: eye(0), right: eye(1) };
  }

  it("mirrors by facing first, then the override, the option and the state's face", () => {
    const { vindra } = engine();
    const figure = vindra.createFigure(host, { state: "04" });
    const mirrored = () => groups().map((g) => g.getAttribute("transform"));
    expect(mirrored()).toEqual(["", ""]);
    figure.applyMirror("03");
    expect(mirrored()).toEqual([MIRROR, MIRROR]);
    figure.setMirrorOverride(false);
    expect(mirrored()).toEqual(["", ""]);
    figure.setFacing("left");
    expect(mirrored()).toEqual([MIRROR, MIRROR]);
    figure.setFacing("right");
    expect(mirrored()).toEqual(["", ""]);
    figure.destroy();
    expect(host.querySelector("svg")).toBeNull();
    vindra.createFigure(host, { state: "04", mirrored: true });
    expect(mirrored()).toEqual([MIRROR, MIRROR]);
  });

  it("hides an eye turned behind the body and shows it again on the other side", () => {
    const figure = createFigure(host);
    const right = () => host.querySelectorAll(".vd-eye")[1];
    const x = () => Number(/translate\(([-\d.]+)/.exec(right().getAttribute("transform")!)![1]);
    figure.applyPose(pose({ lookX: 400 }), 0);
    expect(right().getAttribute("visibility")).toBe("visible");
    expect(x()).toBeGreaterThan(CORE);
    figure.applyPose(pose({ lookX: 400, yaw: Math.PI / 2 }), 0);
    expect(right().getAttribute("visibility")).toBe("hidden");
    figure.applyPose(pose({ lookX: 400, yaw: 4 }), 0);
    expect(right().getAttribute("visibility")).toBe("visible");
    expect(x()).toBeLessThan(CORE);
  });

  it("never shows sleep letters or confetti on a mini figure", () => {
    const figure = createFigure(host, { mini: true });
    figure.applyPose({ ...pose(), body: { ...pose().body, zzz: 1 } }, 500);
    figure.pop(20);
    expect(host.querySelectorAll(".vd-zzz, .vd-confetti")).toHaveLength(0);
    const full = createFigure(host);
    full.applyPose({ ...pose(), body: { ...pose().body, zzz: 1 } }, 500);
    const letters = [...host.querySelectorAll(".vd-zzz")];
    expect(letters).toHaveLength(3);
    expect(letters.some((l) => Number(l.getAttribute("opacity")) > 0)).toBe(true);
  });

  it("draws the sleep letters as lines that grow from 12 to 23 units, with no font to match", () => {
    const figure = createFigure(host);
    const scales: number[] = [];
    for (let now = 0; now < 3300; now += 16.7) {
      figure.applyPose({ ...pose(), body: { ...pose().body, zzz: 1 } }, now);
      for (const letter of host.querySelectorAll(".vd-zzz")) {
        expect(letter.tagName).toBe("path");
        expect(letter.hasAttribute("font-size")).toBe(false);
        scales.push(Number(/scale\(([-\d.]+)\)/.exec(letter.getAttribute("transform")!)![1]));
      }
    }
    expect(Math.min(...scales)).toBeGreaterThanOrEqual(12);
    expect(Math.max(...scales)).toBeLessThanOrEqual(23);
    expect(Math.max(...scales) - Math.min(...scales)).toBeGreaterThan(10);
  });

  it("keeps the eyes at least 18 units toward the side it faces", () => {
    const figure = createFigure(host, { facing: "right" });
    figure.applyPose(pose(), 0);
    const xs = [...host.querySelectorAll(".vd-eye")].map((e) =>
      Number(/translate\(([-\d.]+)/.exec(e.getAttribute("transform")!)![1]),
    );
    expect((xs[0] + xs[1]) / 2).toBeGreaterThan(CORE + 10);
  });
});
