// What the program costs at rest with the floating ball on screen and with it switched off: the
// built program on the desktop host (a display in DISPLAY and a session bus, e.g. under
// `xvfb-run -a dbus-run-session node bench/idleBall.bench.mjs`), on a data folder filled through
// the headless host with 10 and with 10,000 tasks. For each size and each state of the ball the
// program is started afresh and left alone; then the CPU time (utime + stime of /proc/<pid>/stat)
// of the program and every process it started is summed over an idle window, and the PSS
// (`Pss` of /proc/<pid>/smaps_rollup) of each of them is read after the start and at the end of
// the window, with the median of samples taken across it. Prints the readings; asserts nothing.
//
//   node bench/idleBall.bench.mjs [short|long] [compositor]
//     full:  60 s to settle, 300 s idle windows
//     short: 20 s to settle, 30 s idle windows, for quick checks
//     long:  60 s to settle, one 30-minute idle window with the ball shown, the PSS sum also
//            every 5 minutes and its growth an hour: whether memory keeps climbing at rest
//     compositor: everything with xcompmgr running on the display, where the ball's window is
//            really transparent (the display must have no compositor of its own)
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test; a sanitizer build costs
//                       several times a release build)
//   BALL_TASKS          the store sizes, comma separated (default: 10,10000)
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { descendants, fillStore, privateFolders, program, smapsRollupKiB, startDesktop, startHeadless } from "./benchProgram.mjs";

const display = process.env.DISPLAY;
if (!display) {
  console.error("the desktop host needs a display: run under xvfb-run -a dbus-run-session");
  process.exit(2);
}
const args = process.argv.slice(2);
const unknown = args.filter((a) => !["short", "long", "compositor"].includes(a));
if (unknown.length > 0 || (args.includes("short") && args.includes("long"))) {
  console.error("usage: node bench/idleBall.bench.mjs [short|long] [compositor]");
  process.exit(2);
}
const mode = args.includes("short") ? "short" : args.includes("long") ? "long" : "full";
const withCompositor = args.includes("compositor");
const SETTLE_MS = mode === "short" ? 20_000 : 60_000;
const IDLE_MS = { short: 30_000, full: 300_000, long: 1_800_000 }[mode];
// How often the long run reads the PSS sum during its window.
const STEP_MS = 300_000;
// How often the PSS is sampled for the median across the window.
const SAMPLE_MS = mode === "short" ? 5_000 : 10_000;
const sizes = (process.env.BALL_TASKS ?? "10,10000").split(",").map(Number);
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const load = () => loadavg().map((n) => n.toFixed(2)).join(" ");
const mib = (kib) => (kib / 1024).toFixed(1);

// utime + stime of one process in seconds; NaN once it is gone.
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / TICKS;
  } catch {
    return NaN;
  }
}

const tree = (root) => [{ pid: root, command: program }, ...descendants(root)].map((p) => ({ pid: p.pid, name: p.command.split(" ")[0].split("/").pop() }));
const pss = (procs) => procs.map((p) => ({ ...p, kib: smapsRollupKiB(p.pid, "Pss") }));
const sum = (values) => values.reduce((total, v) => total + (Number.isFinite(v) ? v : 0), 0);

function printPss(title, readings) {
  console.log(`    PSS ${title}: ${mib(sum(readings.map((p) => p.kib)))} MiB in ${readings.length} processes`);
  for (const p of readings) console.log(`      ${String(p.pid).padStart(8)}  ${p.name.padEnd(24)} ${mib(p.kib).padStart(8)} MiB`);
}

const median = (values) => {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};

// The median of each process's samples and of their sums, with the range of the sums.
function printMedian(samples) {
  const sums = samples.map((r) => sum(r.map((p) => p.kib)));
  const names = new Map(samples.flat().map((p) => [p.pid, p.name]));
  console.log(`    PSS median of ${samples.length} samples ${SAMPLE_MS / 1000} s apart: ${mib(median(sums))} MiB (${mib(Math.min(...sums))} to ${mib(Math.max(...sums))})`);
  for (const [pid, name] of names) {
    const kib = median(samples.map((r) => r.find((p) => p.pid === pid)?.kib));
    console.log(`      ${String(pid).padStart(8)}  ${name.padEnd(24)} ${mib(kib).padStart(8)} MiB`);
  }
}

async function run(folders, ballShown) {
  const running = startDesktop(folders, display);
  const root = running.child.pid;
  await pause(SETTLE_MS);
  if (running.child.exitCode !== null) throw new Error(`larkwell-desktop ended with ${running.child.exitCode}\n${running.stderr()}`);
  const procs = tree(root);
  const afterStart = pss(procs);
  const before = procs.map((p) => cpuSeconds(p.pid));
  const compositorBefore = compositor ? cpuSeconds(compositor.child.pid) : NaN;
  const startedAt = process.hrtime.bigint();
  const ended = () => running.child.exitCode !== null || running.child.signalCode !== null;
  const exited = new Promise((done) => running.child.once("exit", done));
  // The PSS swings by tens of MiB within seconds (frame buffers, the pages' collections): samples
  // across the window give a median beside the single reading at its end.
  const samples = [];
  const steps = [];
  let nextStep = STEP_MS;
  for (let waited = 0; waited < IDLE_MS && !ended(); ) {
    const wait = Math.min(SAMPLE_MS, IDLE_MS - waited);
    let timer;
    await Promise.race([new Promise((done) => (timer = setTimeout(done, wait))), exited]);
    clearTimeout(timer);
    waited += wait;
    if (ended()) break;
    const reading = pss(tree(root));
    samples.push(reading);
    if (mode === "long" && (waited >= nextStep || waited >= IDLE_MS)) {
      steps.push({ minutes: waited / 60_000, kib: sum(reading.map((p) => p.kib)) });
      nextStep += STEP_MS;
    }
  }
  const seconds = Number(process.hrtime.bigint() - startedAt) / 1e9;
  if (ended()) {
    throw new Error(`larkwell-desktop ended during the idle window (${running.child.exitCode ?? running.child.signalCode})\n${running.stderr().slice(-4000)}`);
  }
  compositor?.check();
  // Processes started during the window count from zero.
  const now = tree(root);
  const spent = now.map((p) => {
    const at = procs.findIndex((q) => q.pid === p.pid);
    const first = at >= 0 ? before[at] : 0;
    return { ...p, seconds: cpuSeconds(p.pid) - (Number.isFinite(first) ? first : 0) };
  });
  const atEnd = pss(now);
  await running.stop();
  const percent = (s) => ((100 * s) / seconds).toFixed(2);
  console.log(`  ball ${ballShown ? "shown" : "switched off"}: idle CPU over ${seconds.toFixed(0)} s: ${percent(sum(spent.map((p) => p.seconds)))} % of a core`);
  for (const p of spent) console.log(`      ${String(p.pid).padStart(8)}  ${p.name.padEnd(24)} ${percent(p.seconds).padStart(8)} %`);
  if (compositor) console.log(`    xcompmgr meanwhile (not in the sum): ${percent(cpuSeconds(compositor.child.pid) - compositorBefore)} % of a core`);
  printPss(`${(SETTLE_MS / 1000).toFixed(0)} s after the start`, afterStart);
  printPss(`after the idle window`, atEnd);
  printMedian(samples);
  if (steps.length > 0) {
    console.log(`    PSS sum every ${STEP_MS / 60_000} minutes: ${steps.map((r) => `${r.minutes} min ${mib(r.kib)}`).join(", ")} MiB`);
    const grown = sum(atEnd.map((p) => p.kib)) - sum(afterStart.map((p) => p.kib));
    console.log(`    PSS growth while idle: ${mib(grown)} MiB in ${(seconds / 60).toFixed(0)} minutes, ${mib((grown * 3600) / seconds)} MiB an hour`);
  }
}

async function setBall(folders, enabled) {
  const filler = await startHeadless(folders);
  await filler.invoke("larkwell_settings_update", { patch: { floatingBallEnabled: enabled } });
  await filler.stop();
}

// xcompmgr on the bench's display for the whole run. It ends at once when the display already has
// a compositor, which would make the readings of another set-up.
function startCompositor() {
  const child = spawn("xcompmgr", [], { env: { ...process.env, DISPLAY: display }, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const failed = new Promise((done) => child.once("error", done));
  const check = () => {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`xcompmgr ended (${child.exitCode ?? child.signalCode}) ${stderr}`);
  };
  return { child, failed, check, stop: () => stopped(child) };
}

async function stopped(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  await new Promise((done) => {
    child.once("exit", done);
    child.kill("SIGTERM");
  });
}

async function measureAll() {
  for (const size of sizes) {
    const folders = privateFolders();
    try {
      const filler = await startHeadless(folders);
      await fillStore(filler.invoke, size);
      await filler.stop();
      console.log(`${size} tasks:`);
      await setBall(folders, true);
      await run(folders, true);
      if (mode !== "long") {
        await setBall(folders, false);
        await run(folders, false);
      }
    } finally {
      folders.remove();
    }
  }
}

const compositor = withCompositor ? startCompositor() : null;
try {
  if (compositor) {
    // By then it has claimed the screen, or ended because another compositor has it.
    const failure = await Promise.race([compositor.failed, pause(2_000).then(() => null)]);
    if (failure) throw new Error(`xcompmgr could not be started: ${failure.message}`);
    compositor.check();
  }
  console.log(`${program}, desktop host on DISPLAY ${display}, ${mode} run ${compositor ? "with xcompmgr" : "without a compositor"}; load average at the start: ${load()}`);
  await measureAll();
} finally {
  await compositor?.stop();
}
console.log(`load average at the end: ${load()}`);
