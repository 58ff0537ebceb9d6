// How much one mascot frame allocates: the engine's composition and the figure's drawing are
// bundled as they ship and run in node, a frame every 1/60 s of the mascot's own clock, for a few
// states at rest and while the eye outline morphs. The young generation is made large enough that
// no collection runs during a measured stretch, so the heap's growth over it is what the frames
// allocated (a stretch that saw a collection is reported as such). The figure draws into bare
// elements that only keep their attributes: what is counted is the mascot's own work and the
// texts it writes, not a browser's. Prints bytes a frame and MiB a minute at 60 frames a second;
// asserts nothing.
//
//   node --expose-gc --min-semi-space-size=256 --max-semi-space-size=256 bench/mascotFrames.bench.mjs [frames, default 3000]
//   MASCOT_FRONT  the front end folder whose mascot is measured (default: this one)
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { PerformanceObserver } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "rolldown";

const frames = Number(process.argv[2] ?? 3000);
if (typeof globalThis.gc !== "function")
  throw new Error("run with node --expose-gc --min-semi-space-size=256 --max-semi-space-size=256");
const front = process.env.MASCOT_FRONT || dirname(dirname(fileURLToPath(import.meta.url)));
const work = mkdtempSync(join(tmpdir(), "mascot-frames-"));
const entry = join(work, "entry.ts");
const mascot = join(front, "src/mascot");
writeFileSync(
  entry,
  [
    `export { createEngine } from ${JSON.stringify(join(mascot, "engine.ts"))};`,
    `export { MascotRuntime } from ${JSON.stringify(join(mascot, "runtime.ts"))};`,
    `export { createFigure } from ${JSON.stringify(join(mascot, "figure.ts"))};`,
  ].join("\n"),
);
const out = join(work, "mascot.mjs");
await build({ input: entry, output: { file: out, format: "esm" }, logLevel: "silent" });

class Bare {
  attributes = new Map();
  children = [];
  style = {};
  textContent = "";
  parent = null;
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  appendChild(child) {
    child.parent = this;
    this.children.push(child);
    return child;
  }
  remove() {
    if (this.parent) this.parent.children.splice(this.parent.children.indexOf(this), 1);
    this.parent = null;
  }
}
globalThis.document = {
  createElementNS: () => new Bare(),
  createElement: () => new Bare(),
  body: new Bare(),
};
const { createEngine, MascotRuntime, createFigure } = await import(pathToFileURL(out).href);
rmSync(work, { recursive: true, force: true });

// A fixed sequence of draws, so both builds meet the same blinks and outline changes.
function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

let collections = 0;
new PerformanceObserver((list) => (collections += list.getEntries().length)).observe({ entryTypes: ["gc"] });
const settle = () => new Promise((done) => setTimeout(done, 50));

const engine = createEngine({
  scheduler: { request: () => 0, cancel() {}, now: () => 0 },
  random: seeded(7),
});
const STEP = 1000 / 60;

async function measure(label, stateId, { draw, morph }) {
  const random = seeded(11);
  const runtime = new MascotRuntime(engine.config.get(stateId), { random, color: null, eyeColor: "#FFFFFF" });
  const host = document.createElement("div");
  document.body.appendChild(host);
  const figure = createFigure(host, { random, lookup: engine.config.get, state: stateId });
  let t = 10_000;
  runtime.enter(engine.config.get(stateId), t, true);
  const step = () => {
    t += STEP;
    if (morph && Math.floor(t / 400) !== Math.floor((t - STEP) / 400))
      runtime.enter(engine.config.get(morph[Math.floor(t / 400) % morph.length]), t, true);
    const pose = runtime.frame(t);
    if (draw) figure.applyPose(pose, t);
  };
  // Warm, so that what the compiler leaves on the heap is not counted; then the least of three
  // stretches, as the compiler may still be at work in the first.
  for (let i = 0; i < 5000; i++) step();
  let grown = Infinity;
  let clean = true;
  for (let round = 0; round < 3; round++) {
    globalThis.gc();
    await settle();
    const seen = collections;
    const before = process.memoryUsage().heapUsed;
    for (let i = 0; i < frames; i++) step();
    const after = process.memoryUsage().heapUsed;
    await settle();
    if (collections !== seen) clean = false;
    else grown = Math.min(grown, after - before);
  }
  figure.destroy();
  host.remove();
  const perFrame = grown / frames;
  console.log(
    `${label.padEnd(44)} ${String(Math.round(perFrame)).padStart(7)} B/frame  ${((perFrame * 60 * 60) / 2 ** 20).toFixed(2).padStart(6)} MiB/min at 60 Hz${clean ? "" : "  (a collection ran: figure low)"}`,
  );
}

console.log(`${frames} frames each, node ${process.version}`);
for (const draw of [false, true]) {
  const what = draw ? "compose + draw" : "compose only";
  await measure(`${what}, 03 at rest`, "03", { draw });
  await measure(`${what}, 01 asleep (letters)`, "01", { draw });
  await measure(`${what}, 03/04/21 switching (morphs)`, "03", { draw, morph: ["03", "04", "21"] });
}
