// The memory of the whole program with all its windows: the built program on the desktop host (a
// display in DISPLAY and a session bus, e.g. under `xvfb-run -a dbus-run-session node
// bench/windowsMemory.bench.mjs`) on a data folder of its own holding 10,000 tasks (made through
// the commands on the headless host first), with its main window, the floating ball and the
// context-menu window created by its start. Once the tree is at rest (see below), the PSS (`Pss`
// of /proc/<pid>/smaps_rollup) and its anonymous part (`Pss_Anon`) of the program and of every
// process it started are printed, with their sum, the number of web processes, the tree's pages
// counted once as if nothing else ran, and the pages' JavaScript heap after each of its full
// collections (their collector's log); then when and why the tree was called at rest. A tree not
// at rest within 300 s is said to be not settled, with why, rather than a figure that reads as its
// level. Every reading's sum follows, and how fast it moved over the last ten readings. Prints the
// readings; asserts nothing.
//
//   node bench/windowsMemory.bench.mjs [task count, default 10000]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test; a sanitizer build's figures
//                       are several times those of a release build)
//   BENCH_STORES        a folder that keeps the filled stores for later runs (see benchProgram.mjs)
import { loadavg } from "node:os";
import {
  askedCollections,
  descendants,
  filledFolders,
  footprint,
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
const LONGEST_MS = 300_000;
// At rest: the tree's own memory (anonymous and shared memory: what a library's pages split with
// other programs leave out, since another WebKit program's start or end moves the tree's PSS by
// tens of MiB) at the last ten readings (20 s) within 1 % of the lowest of them (2 MiB at least), all
// taken after the pages' latest full collection, at least 30 s after the latest full collection
// the program ran itself (it asks for one once a page has read its whole list), and with the web
// processes' anonymous memory no longer falling over them (their later half's mean within 1 MiB of
// their earlier half's, or above it). A tree that looked steady while the list came in was up to
// 200 MiB over its level at 100,000; and for 10-20 s after a full collection the web process gives
// memory back to the system, a few MiB a reading, which a band of 1 % of 600 MiB let pass.
const STEADY_SHARE = 0.01;
const STEADY_LEAST_KIB = 2048;
const STEADY_READINGS = 10;
const AFTER_LIST_MS = 30_000;
const FALLING_KIB = 1024;

const count = Number(process.argv[2] ?? 10000);
const folders = count > 0 ? (await filledFolders(count)).folders : privateFolders();
const loadAtStart = loadavg()
  .map((n) => n.toFixed(2))
  .join(" ");
// The collector reports its collections on standard error (JSC_logGC), which tells when the
// pages' heap was last collected in full, and which of them the program asked for.
const running = startDesktop(folders, display, { env: { JSC_logGC: "1" } });
const pid = running.child.pid;

const reading = () => {
  const tree = [{ pid, command: program }, ...descendants(pid)];
  return tree.map((p) => ({
    pid: p.pid,
    name: p.command.split(" ")[0].split("/").pop(),
    kib: smapsRollupKiB(p.pid, "Pss"),
    anonKib: smapsRollupKiB(p.pid, "Pss_Anon"),
    shmemKib: smapsRollupKiB(p.pid, "Pss_Shmem"),
  }));
};
const sum = (r, field) => r.reduce((all, p) => all + (Number.isFinite(p[field]) ? p[field] : 0), 0);
const total = (r) => sum(r, "kib");
const webProcesses = (r) => r.filter((p) => p.name === "WebKitWebProcess");

// WebKit's processes of other programs on the machine, which split the engine's libraries with
// the tree's and so lower its PSS.
const otherWebKit = (tree) =>
  descendants(0).filter((p) => /WebKit\w*Process/.test(p.command) && !tree.some((q) => q.pid === p.pid))
    .length;

const started = Date.now();
const secondsAt = (at) => (at - started) / 1000;
// Every reading: the whole tree's sum and the web processes' anonymous memory.
const trend = [];
let firstWeb = null;
let last = null;
// The full collections seen so far and when the count last moved; the same for those the program
// ran itself.
let collections = 0;
let collectedAt = null;
let asked = 0;
let askedAt = null;
// Why the tree is not at rest yet (null once it is), and what the readings that met it were.
let notYet = "no reading yet";
let span = [];
const mib = (kib) => (kib / 1024).toFixed(1);
const restNow = (now) => {
  if (firstWeb === null) return "no web process yet";
  if (now - firstWeb < 10_000) return "the web process came less than 10 s ago";
  if (count > 0 && askedAt === null)
    return "the program has run no full collection of its own yet (the list is not in)";
  if (count > 0 && now - askedAt < AFTER_LIST_MS)
    return `${((now - askedAt) / 1000).toFixed(0)} s since the program's latest full collection, fewer than ${AFTER_LIST_MS / 1000}`;
  const since = Math.max(firstWeb, collectedAt ?? 0);
  span = trend.filter((r) => r.at >= since).slice(-STEADY_READINGS);
  if (span.length < STEADY_READINGS)
    return `${span.length} readings since the pages' latest full collection, fewer than ${STEADY_READINGS}`;
  const lowest = Math.min(...span.map((r) => r.ownKib));
  const highest = Math.max(...span.map((r) => r.ownKib));
  const band = Math.max(STEADY_LEAST_KIB, lowest * STEADY_SHARE);
  if (highest - lowest > band)
    return `the tree's own memory moved ${mib(highest - lowest)} MiB over the last ${STEADY_READINGS} readings, more than ${mib(band)}`;
  const half = STEADY_READINGS / 2;
  const mean = (rs) => rs.reduce((all, r) => all + r.anonKib, 0) / rs.length;
  const fall = mean(span.slice(0, half)) - mean(span.slice(half));
  if (fall > FALLING_KIB)
    return `the web processes' anonymous memory still falling (${mib(fall)} MiB between the halves of the last ${STEADY_READINGS} readings)`;
  return null;
};
for (;;) {
  await new Promise((done) => setTimeout(done, SAMPLE_MS));
  if (running.child.exitCode !== null) {
    console.error(`larkwell-desktop ended with ${running.child.exitCode}\n${running.stderr()}`);
    folders.remove();
    process.exit(1);
  }
  const current = reading();
  const at = Date.now();
  if (firstWeb === null && webProcesses(current).length > 0) firstWeb = at;
  const log = running.stderr();
  const seen = fullCollections(log).length;
  if (seen !== collections) {
    collections = seen;
    collectedAt = at;
  }
  const own = askedCollections(log).filter((c) => c.scope === "full").length;
  if (own !== asked) {
    asked = own;
    askedAt = at;
  }
  trend.push({
    at,
    s: secondsAt(at),
    kib: total(current),
    ownKib: sum(current, "anonKib") + sum(current, "shmemKib"),
    anonKib: sum(webProcesses(current), "anonKib"),
    others: otherWebKit(current),
  });
  last = current;
  notYet = restNow(at);
  if (notYet === null || at - started > LONGEST_MS) break;
}
// What the pages' JavaScript heap held after each full collection, and the tree's pages counted
// once as if nothing else ran (PSS splits the engine's libraries with every other WebKit program
// on the machine: another one running reads tens of MiB off this tree), read before the log goes.
const heapAfter = fullCollections(running.stderr()).map((c) => c.kib);
const alone = footprint(last.map((p) => p.pid));
await running.stop();
folders.remove();

console.log(
  `load average at the start: ${loadAtStart}; at the end: ${loadavg()
    .map((n) => n.toFixed(2))
    .join(" ")}`,
);
console.log(
  `${program}, desktop host on DISPLAY ${display} over ${count} tasks: main window, floating ball and context menu created`,
);
const settled = notYet === null;
const elapsed = ((Date.now() - started) / 1000).toFixed(0);
const lastAt = trend.at(-1).s;
if (settled) {
  const lowest = Math.min(...span.map((r) => r.ownKib));
  const highest = Math.max(...span.map((r) => r.ownKib));
  console.log(
    `settled at ${lastAt.toFixed(0)} s: ${collections} full collection${collections === 1 ? "" : "s"} of the pages' heap, the latest at ${secondsAt(collectedAt ?? started).toFixed(0)} s;` +
      (count > 0 ? ` the program's own latest (the list in) at ${secondsAt(askedAt).toFixed(0)} s;` : "") +
      ` the ${span.length} readings from ${span[0].s.toFixed(0)} s: the tree's own memory within ${mib(highest - lowest)} MiB, the web processes' anonymous memory ${mib(span[0].anonKib)} -> ${mib(span.at(-1).anonKib)} MiB. PSS in MiB (anonymous):`,
  );
} else {
  console.log(
    `NOT SETTLED after ${elapsed} s: ${notYet}. The last reading's PSS in MiB (anonymous), no level:`,
  );
}
for (const p of last)
  console.log(
    `  ${String(p.pid).padStart(8)}  ${p.name.padEnd(24)} ${mib(p.kib).padStart(8)} (${mib(p.anonKib)})`,
  );
console.log(
  `  whole tree: ${mib(total(last))} MiB (anonymous ${mib(sum(last, "anonKib"))}, shared memory ${mib(sum(last, "shmemKib"))}) in ${last.length} processes, ${webProcesses(last).length} of them web processes` +
    (settled ? " (goal: 400 MiB at 100,000 tasks)" : " (not settled: not a figure to hold against the goal)"),
);
console.log(
  `  as if alone (each page counted once): ${alone ? `${mib(alone.kib)} MiB` : "not readable here"}; other programs' WebKit processes on the machine: ${Math.min(...trend.map((r) => r.others))}-${Math.max(...trend.map((r) => r.others))} over the readings, ${trend.at(-1).others} at the last`,
);
if (heapAfter.length > 0)
  console.log(
    `  the pages' JavaScript heap after its full collections: ${heapAfter.map(mib).join(", ")} MiB (the web process's share of the tree above)`,
  );
// Where it was going: the sums at every reading, and their pace over the last ten readings (20 s,
// the span a tree at rest is judged on).
const recent = trend.slice(-STEADY_READINGS);
// The least-squares slope, which one reading off the line (a collection's moment) barely moves.
const pace = (field) => {
  const meanS = recent.reduce((all, r) => all + r.s, 0) / recent.length;
  const meanKib = recent.reduce((all, r) => all + r[field], 0) / recent.length;
  const spread = recent.reduce((all, r) => all + (r.s - meanS) ** 2, 0);
  const moved = recent.reduce((all, r) => all + (r.s - meanS) * (r[field] - meanKib), 0);
  return spread > 0 ? (moved / spread / 1024) * 60 : NaN;
};
const signed = (n) => `${n >= 0 ? "+" : ""}${n.toFixed(1)}`;
console.log(
  `  trend in MiB, whole tree / its own memory / the web processes' anonymous: ${trend.map((r) => `${r.s.toFixed(0)} s ${mib(r.kib)}/${mib(r.ownKib)}/${mib(r.anonKib)}`).join(", ")}`,
);
console.log(
  `  over the last ten readings: ${signed(pace("kib"))} MiB a minute, the web processes' anonymous memory ${signed(pace("anonKib"))}`,
);
