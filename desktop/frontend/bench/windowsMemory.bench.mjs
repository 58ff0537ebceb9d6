// The memory of the whole program with all its windows: the built program on the desktop host (a
// display in DISPLAY and a session bus, e.g. under `xvfb-run -a dbus-run-session node
// bench/windowsMemory.bench.mjs`) on a data folder of its own holding 10,000 tasks (made through
// the commands on the headless host first), with its main window, the floating ball and the
// context-menu window created by its start. Once the figures have settled, the PSS (`Pss` of
// /proc/<pid>/smaps_rollup) of the program and of every process it started is printed, with
// their sum and the number of web processes, and the pages' JavaScript heap after each of its full
// collections (their collector's log). A tree that has not settled within 180 s is said to
// be unsettled, with its sum at every reading and how fast it moved over the last 30 s, rather
// than a figure that reads as its level. Prints the readings; asserts nothing.
//
//   node bench/windowsMemory.bench.mjs [task count, default 10000]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test; a sanitizer build's figures
//                       are several times those of a release build)
//   BENCH_STORES        a folder that keeps the filled stores for later runs (see benchProgram.mjs)
import { loadavg } from "node:os";
import {
  descendants,
  filledFolders,
  fullCollections,
  privateFolders,
  program,
  smapsRollupKiB,
  startDesktop,
} from "./benchProgram.mjs";

const display = process.env.DISPLAY;
if (!display) {
  console.error("the desktop host needs a display: run under xvfb-run -a dbus-run-session");
  process.exit(2);
}
const SAMPLE_MS = 2_000;
const LONGEST_MS = 180_000;
// Settled: the last ten readings (20 s) within 1 % of the lowest of them (2 MiB at least), at
// least 10 s after the first web process appeared, all taken after the pages' latest full
// collection (with tasks, the program asks for one once a page has read its whole list: a tree
// that looked steady while the list came in was up to 200 MiB over its level at 100,000). Three readings within 1 MiB of the one before
// (6 s) were met by a page at 100,000 tasks on a loaded machine while it waited for a read of its
// list, before the list came and was collected: 200 MiB over the level of a run that waited
// longer; and a tree of 600 MiB moves by a few MiB now and then at rest.
const STEADY_SHARE = 0.01;
const STEADY_LEAST_KIB = 2048;
const STEADY_READINGS = 10;

const count = Number(process.argv[2] ?? 10000);
const folders = count > 0 ? (await filledFolders(count)).folders : privateFolders();
const loadAtStart = loadavg()
  .map((n) => n.toFixed(2))
  .join(" ");
// The collector reports its collections on standard error (JSC_logGC), which tells when the
// pages' heap was last collected in full.
const running = startDesktop(folders, display, { env: { JSC_logGC: "1" } });
const pid = running.child.pid;

const reading = () => {
  const tree = [{ pid, command: program }, ...descendants(pid)];
  return tree.map((p) => ({
    pid: p.pid,
    name: p.command.split(" ")[0].split("/").pop(),
    kib: smapsRollupKiB(p.pid, "Pss"),
  }));
};
const total = (r) => r.reduce((sum, p) => sum + (Number.isFinite(p.kib) ? p.kib : 0), 0);
const webProcesses = (r) => r.filter((p) => p.name === "WebKitWebProcess").length;

const started = Date.now();
// The whole tree's sum at each reading, for the trend of one that did not settle.
const trend = [];
let firstWeb = null;
let last = null;
// The full collections seen so far, and when the count last moved.
let collections = 0;
let collectedAt = null;
// Whether the readings taken since the web process came, and since the latest full collection,
// lie in a narrow band for long enough.
const steadyNow = () => {
  if (count > 0 && collectedAt === null) return false;
  const since = Math.max(firstWeb, collectedAt ?? 0);
  const span = trend.filter((r) => r.at >= since).slice(-STEADY_READINGS);
  if (span.length < STEADY_READINGS) return false;
  const lowest = Math.min(...span.map((r) => r.kib));
  const highest = Math.max(...span.map((r) => r.kib));
  return highest - lowest <= Math.max(STEADY_LEAST_KIB, lowest * STEADY_SHARE);
};
let steady = false;
for (;;) {
  await new Promise((done) => setTimeout(done, SAMPLE_MS));
  if (running.child.exitCode !== null) {
    console.error(`larkwell-desktop ended with ${running.child.exitCode}\n${running.stderr()}`);
    folders.remove();
    process.exit(1);
  }
  const now = reading();
  if (firstWeb === null && webProcesses(now) > 0) firstWeb = Date.now();
  const seen = fullCollections(running.stderr()).length;
  if (seen !== collections) {
    collections = seen;
    collectedAt = Date.now();
  }
  trend.push({ at: Date.now(), s: (Date.now() - started) / 1000, kib: total(now) });
  steady = firstWeb !== null && steadyNow();
  last = now;
  if ((steady && Date.now() - firstWeb >= 10_000) || Date.now() - started > LONGEST_MS) break;
}
// What the pages' JavaScript heap held after each full collection, read before the log goes.
const heapAfter = fullCollections(running.stderr()).map((c) => c.kib);
await running.stop();
folders.remove();

const mib = (kib) => (kib / 1024).toFixed(1);
console.log(
  `load average at the start: ${loadAtStart}; at the end: ${loadavg()
    .map((n) => n.toFixed(2))
    .join(" ")}`,
);
console.log(
  `${program}, desktop host on DISPLAY ${display} over ${count} tasks: main window, floating ball and context menu created`,
);
const settled = steady;
const elapsed = ((Date.now() - started) / 1000).toFixed(0);
console.log(
  settled
    ? `settled after ${elapsed} s (${collections} full collection${collections === 1 ? "" : "s"} of the pages' heap); PSS in MiB:`
    : `UNSETTLED: still moving after ${elapsed} s; the last reading's PSS in MiB, no level:`,
);
for (const p of last)
  console.log(`  ${String(p.pid).padStart(8)}  ${p.name.padEnd(24)} ${mib(p.kib).padStart(8)}`);
console.log(
  `  whole tree: ${mib(total(last))} MiB in ${last.length} processes, ${webProcesses(last)} of them web processes` +
    (settled ? " (goal: 400 MiB at 100,000 tasks)" : " (unsettled: not a figure to hold against the goal)"),
);
if (heapAfter.length > 0)
  console.log(
    `  the pages' JavaScript heap after its full collections: ${heapAfter.map(mib).join(", ")} MiB (the web process's share of the tree above)`,
  );
if (!settled) {
  // Where it was going: the sum at every reading, and its pace over the last 30 s.
  const recent = trend.filter((r) => r.s >= trend.at(-1).s - 30);
  const first = recent[0];
  const lastReading = trend.at(-1);
  const pace =
    lastReading.s > first.s ? ((lastReading.kib - first.kib) / 1024 / (lastReading.s - first.s)) * 60 : NaN;
  console.log(
    `  trend, whole tree in MiB: ${trend.map((r) => `${r.s.toFixed(0)} s ${mib(r.kib)}`).join(", ")}`,
  );
  console.log(`  over the last 30 s: ${pace >= 0 ? "+" : ""}${pace.toFixed(1)} MiB a minute`);
}
