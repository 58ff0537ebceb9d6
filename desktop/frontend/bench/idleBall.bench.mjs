// What the program costs at rest with the floating ball on screen: the built program on the
// desktop host (a display in DISPLAY and a session bus, e.g. under
// `xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session node bench/idleBall.bench.mjs`), on
// data folders filled through the headless host. Every run starts the program afresh on a copy of
// the folder and leaves it alone; then the CPU time (utime + stime of /proc/<pid>/stat) of the
// program and every process it started (its WebKit web and network processes) is summed over a
// window, beside the X server's own and, with one, the compositor's, and under each row the
// busiest threads of each process (which thread a frame's cost lands on). Prints the readings and
// a table at the end; asserts nothing.
//
//   node bench/idleBall.bench.mjs [cpu] [options]   CPU of the tree, every combination of:
//     --skins quibba,classic     the ball's skin (the mascot or the plain count)
//     --tasks 10,10000,100000    store sizes
//     --compositor off,on        without and with xcompmgr on the display (the display must have
//                                no compositor of its own)
//     --cases present,away,docked,docked-top,night,ball-hidden,main-hidden
//         present      the ball free on screen, the main window open, and a pointer that moves
//                      now and then elsewhere on the screen (a person at the machine)
//         away         the same with no input at all; the window starts 150 s after the start,
//                      when the person has been away for over 2 minutes
//         docked       as present, the ball docked half-hidden at the left edge
//         docked-top   the same at the top edge, where the sleep letters are off screen
//         night        as present, the program's clock after midnight (its time zone moved so)
//                      on a store where nothing presses (no task overdue or urgent): the
//                      sleeping face
//         ball-hidden  as present with the ball switched off
//         main-hidden  as present, started as the session starts it (--autostart): no main window
//     --minutes 5                the window; --settle 60 seconds before it
//     --runs quibba/10000/off/present,classic/100000/on/present,...   these runs alone, in order
//   node bench/idleBall.bench.mjs memory [--minutes 60] [--tasks 10000]
//       the PSS of the tree every minute (`Pss` + `SwapPss` of /proc/<pid>/smaps_rollup: on a
//       busy machine part of an idle program is swapped out, which Pss alone counts as freed)
//       with the mascot shown and the person present, with its highest reading from the fifth
//       minute on against the one at five minutes and its growth an hour fitted from the fifth
//       minute on; beside it, run as root, the tree's memory as if nothing else ran (each
//       page it maps counted once: PSS shares a library's pages with every other WebKit program
//       on the machine) and what that is made of at the start and at the end; and the web
//       processes' anonymous memory beside the pages' JS heap after each full collection (the
//       collector's log, JSC_logGC), which tells the pages' own growth from WebKit's, and how
//       long the full collections held the pages' thread (their sweep included), and the program's own report of
//       each collection it asked for, full or eden, and how long it held the thread
//   node bench/idleBall.bench.mjs fill [--tasks ...|--runs ...]   only fills the stores the runs
//                       need (see BALL_STORES)
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test; a sanitizer build costs
//                       several times a release build)
//   BALL_STORES         a folder that keeps the filled stores for later runs (and for another
//                       build's): a store found there is taken as it is
//
// The machine's load average is printed beside every figure: on a shared machine compare runs
// of one sitting (two builds side by side, each under an X server of its own, pinned to cores of
// their own with taskset).
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import {
  copyFolders,
  descendants,
  askedCollections,
  fullCollections,
  fillStore,
  footprint,
  privateFolders,
  program,
  smapsRollupKiB,
  startDesktop,
  startHeadless,
} from "./benchProgram.mjs";

const display = process.env.DISPLAY;
if (!display) {
  console.error(
    'the desktop host needs a display: run under xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session',
  );
  process.exit(2);
}

const ALL_CASES = ["present", "away", "docked", "docked-top", "night", "ball-hidden", "main-hidden"];
function parseArgs(argv) {
  const options = {
    mode: "cpu",
    skins: ["quibba", "classic"],
    tasks: [10, 10000, 100000],
    compositor: [false, true],
    cases: ALL_CASES,
    minutes: 5,
    settle: 60,
  };
  const list = (text) => text.split(",").filter(Boolean);
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === "cpu" || a === "memory" || a === "fill") options.mode = a;
    else if (a === "--skins") options.skins = list(value());
    else if (a === "--tasks") options.tasks = list(value()).map(Number);
    else if (a === "--compositor") options.compositor = list(value()).map((v) => v === "on");
    else if (a === "--cases") options.cases = list(value());
    else if (a === "--minutes") options.minutes = Number(value());
    else if (a === "--settle") options.settle = Number(value());
    else if (a === "--runs")
      options.runs = list(value()).map((run) => {
        const [skin, size, compositor, kind] = run.split("/");
        return { skin, size: Number(size), compositor: compositor === "on", kind };
      });
    else throw new Error(`unknown argument ${a}`);
  }
  if (options.mode === "memory") {
    if (!argv.includes("--minutes")) options.minutes = 60;
    if (!argv.includes("--tasks")) options.tasks = [10000];
  }
  const runs = options.runs ?? [];
  const wrong = [
    ...[...options.skins, ...runs.map((r) => r.skin)].filter((s) => s !== "quibba" && s !== "classic"),
    ...[...options.cases, ...runs.map((r) => r.kind)].filter((c) => !ALL_CASES.includes(c)),
    ...runs.filter((r) => !Number.isInteger(r.size)).map((r) => String(r.size)),
  ];
  if (wrong.length > 0 || options.tasks.some((n) => !Number.isInteger(n) || n < 0) || !(options.minutes > 0))
    throw new Error(`bad values: ${wrong.join(", ")}`);
  return options;
}

let options;
try {
  options = parseArgs(process.argv.slice(2));
} catch (error) {
  console.error(
    `${error.message}\nusage: node bench/idleBall.bench.mjs [cpu|memory|fill] [--skins ...] [--tasks ...] [--compositor off,on] [--cases ...] [--minutes N] [--settle S]`,
  );
  process.exit(2);
}

const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());
// A person who has been away this long counts as away; the away window starts after it.
const AWAY_SETTLE_S = 150;
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const load = () =>
  loadavg()
    .map((n) => n.toFixed(2))
    .join(" ");
const mib = (kib) => (kib / 1024).toFixed(1);
const sum = (values) => values.reduce((total, v) => total + (Number.isFinite(v) ? v : 0), 0);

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

// utime + stime of each thread of one process in seconds, by thread id, with the thread's name.
function threadSeconds(pid) {
  const out = new Map();
  let tids = [];
  try {
    tids = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const tid of tids) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      out.set(tid, { name, seconds: (Number(fields[11]) + Number(fields[12])) / TICKS });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// The threads of a process that spent the most over a window, in % of a core: which thread a
// frame's cost lands on (the program's main thread, the web process's main thread, WebKit's own).
function busiestThreads(before, after, seconds, count = 4) {
  const spent = [...after].map(([tid, t]) => ({
    name: t.name,
    percent: (100 * (t.seconds - (before.get(tid)?.seconds ?? 0))) / seconds,
  }));
  return spent
    .sort((a, b) => b.percent - a.percent)
    .slice(0, count)
    .filter((t) => t.percent >= 0.01);
}

const shortName = (command) => command.split(" ")[0].split("/").pop();
const tree = (root) =>
  [{ pid: root, command: program }, ...descendants(root)].map((p) => ({
    pid: p.pid,
    name: shortName(p.command),
  }));

// The X server of this display: the Xvfb (or Xorg) process whose arguments name it.
function xServerPid() {
  const number = display.replace(/^[^:]*:/, "").split(".")[0];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const args = readFileSync(`/proc/${name}/cmdline`, "utf8").split("\0");
      if (/^(Xvfb|Xorg|X)$/.test(args[0].split("/").pop()) && args.includes(`:${number}`))
        return Number(name);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

function screenSize() {
  const [width, height] = execFileSync("xdotool", ["getdisplaygeometry"], { encoding: "utf8" })
    .trim()
    .split(/\s+/)
    .map(Number);
  return { width, height };
}

// A person at the machine: every 15 to 30 s the pointer travels for a moment across the middle
// of the screen, away from the ball (at the top right, or docked at the left edge).
function startPerson() {
  const { width, height } = screenSize();
  let stopped = false;
  let timer = null;
  const move = (x, y) => execFileSync("xdotool", ["mousemove", String(Math.round(x)), String(Math.round(y))]);
  const travel = async () => {
    const from = { x: width * (0.35 + 0.3 * Math.random()), y: height * (0.45 + 0.4 * Math.random()) };
    const to = { x: width * (0.35 + 0.3 * Math.random()), y: height * (0.45 + 0.4 * Math.random()) };
    for (let step = 0; step <= 10 && !stopped; step++) {
      move(from.x + ((to.x - from.x) * step) / 10, from.y + ((to.y - from.y) * step) / 10);
      await pause(30);
    }
  };
  const next = () => {
    timer = setTimeout(
      async () => {
        if (stopped) return;
        await travel();
        next();
      },
      15_000 + Math.random() * 15_000,
    );
  };
  void travel().then(next);
  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
  };
}

// xcompmgr on the bench's display for the whole run. It ends at once when the display already has
// a compositor, which would make the readings of another set-up.
async function startCompositor() {
  const child = spawn("xcompmgr", [], {
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const failed = new Promise((done) => child.once("error", done));
  const failure = await Promise.race([failed, pause(2_000).then(() => null)]);
  const check = () => {
    if (child.exitCode !== null || child.signalCode !== null)
      throw new Error(`xcompmgr ended (${child.exitCode ?? child.signalCode}) ${stderr}`);
  };
  if (failure) throw new Error(`xcompmgr could not be started: ${failure.message}`);
  check();
  return {
    pid: child.pid,
    check,
    stop: () =>
      new Promise((done) => {
        if (child.exitCode !== null || child.signalCode !== null) return done();
        child.once("exit", done);
        child.kill("SIGTERM");
      }),
  };
}

// One filled store per size and kind, copied for every run; kept in BALL_STORES when it is set.
const stores = new Map();
const kept = process.env.BALL_STORES;
async function store(size, calm) {
  const key = `${size}:${calm}`;
  const place = kept ? join(kept, `${size}${calm ? "-calm" : ""}`) : null;
  if (!stores.has(key) && place && existsSync(join(place, "filled"))) {
    const env = {};
    for (const [name, sub] of [
      ["HOME", "home"],
      ["XDG_DATA_HOME", "data"],
      ["XDG_CONFIG_HOME", "config"],
      ["XDG_CACHE_HOME", "cache"],
      ["XDG_RUNTIME_DIR", "runtime"],
      ["TMPDIR", "tmp"],
    ])
      env[name] = join(place, sub);
    stores.set(key, { root: place, env, remove: () => undefined });
  }
  if (!stores.has(key)) {
    const folders = privateFolders();
    const filler = await startHeadless(folders);
    const started = Date.now();
    await fillStore(filler.invoke, size, { calm });
    await filler.stop();
    console.log(
      `  (a ${calm ? "calm " : ""}store of ${size} tasks filled in ${((Date.now() - started) / 1000).toFixed(0)} s)`,
    );
    if (place) {
      cpSync(folders.root, place, {
        recursive: true,
        filter: (source) => !source.startsWith(folders.env.XDG_RUNTIME_DIR + "/"),
      });
      writeFileSync(join(place, "filled"), "");
      folders.remove();
      stores.delete(key);
      return store(size, calm);
    }
    stores.set(key, folders);
  }
  return stores.get(key);
}

// The folders of one run: a copy of the store with the run's settings, and the ball's saved place
// at the edge ("left" or "top") where it is to start docked (the page takes that place when it has
// none of its own).
async function prepare(size, { skin, ballShown, docked, calm }) {
  const folders = copyFolders(await store(size, calm));
  const setter = await startHeadless(folders);
  await setter.invoke("larkwell_settings_update", {
    patch: { floatingBallEnabled: ballShown, floatingBallSkin: skin, floatingBallEdgeHide: true },
  });
  // The day's automatic backup done, as on a store in daily use: on one never backed up the
  // program writes the first 90 s after its start, inside the window (about half a second of CPU
  // at 10,000 tasks, which no rest row is about). A store too large for a backup is never backed
  // up: the program then tries again 90 s after its start and every 20 minutes, which its rows
  // count, as a person meets it.
  try {
    await setter.invoke("larkwell_backup_now", {});
  } catch (error) {
    console.log(
      `  (no backup of the ${size} tasks: ${error.message}; the window counts the program's next try)`,
    );
  }
  await setter.stop();
  if (docked) {
    const data = join(folders.env.XDG_DATA_HOME, "com.ostrel.todo", "data");
    mkdirSync(data, { recursive: true });
    writeFileSync(
      join(data, "floating-position.json"),
      JSON.stringify(docked === "top" ? { x: 900, y: -6 } : { x: -6, y: 400 }),
    );
  }
  return folders;
}

// A time zone in which the local time is now between 01:00 and 02:00.
function nightZone() {
  const hour = new Date().getUTCHours();
  let offset = (1 - hour + 24) % 24;
  if (offset > 12) offset -= 24;
  // The Etc zones count west of Greenwich as positive.
  return offset === 0 ? "Etc/GMT" : `Etc/GMT${offset > 0 ? "-" : "+"}${Math.abs(offset)}`;
}

const xServer = xServerPid();
const results = [];

// The program on the display, once its web process is there: on a loaded machine the program now
// and then finds no display at its start (and serves headless instead), which would measure
// nothing. Such a start is stopped and made again.
async function startShowing(folders, options) {
  for (let attempt = 1; ; attempt++) {
    const running = startDesktop(folders, display, options);
    const until = Date.now() + 30_000;
    while (Date.now() < until && running.child.exitCode === null) {
      if (descendants(running.child.pid).some((p) => shortName(p.command) === "WebKitWebProcess"))
        return running;
      await pause(500);
    }
    await running.stop();
    if (attempt === 3)
      throw new Error(
        `larkwell-desktop started no web process in three tries\n${running.stderr().slice(-2000)}`,
      );
    console.log(`  (no web process within 30 s of the start: started again)`);
  }
}

async function cpuRun(run) {
  const { skin, size, compositor, kind } = run;
  const folders = await prepare(size, {
    skin,
    ballShown: kind !== "ball-hidden",
    docked: kind === "docked" ? "left" : kind === "docked-top" ? "top" : null,
    calm: kind === "night",
  });
  const args = kind === "main-hidden" ? ["--autostart"] : [];
  const env = kind === "night" ? { TZ: nightZone() } : {};
  const comp = compositor ? await startCompositor() : null;
  const running = await startShowing(folders, { args, env });
  const stopPerson = kind === "away" ? () => undefined : startPerson();
  try {
    const root = running.child.pid;
    await pause((kind === "away" ? Math.max(options.settle, AWAY_SETTLE_S) : options.settle) * 1000);
    if (running.child.exitCode !== null)
      throw new Error(`larkwell-desktop ended with ${running.child.exitCode}\n${running.stderr()}`);
    const procs = tree(root);
    const loadBefore = load();
    const before = procs.map((p) => cpuSeconds(p.pid));
    const threadsBefore = procs.map((p) => threadSeconds(p.pid));
    const xBefore = xServer ? cpuSeconds(xServer) : NaN;
    const compBefore = comp ? cpuSeconds(comp.pid) : NaN;
    const startedAt = process.hrtime.bigint();
    await pause(options.minutes * 60_000);
    const seconds = Number(process.hrtime.bigint() - startedAt) / 1e9;
    const threads = procs.map((p, i) => ({
      name: p.name,
      busiest: busiestThreads(threadsBefore[i], threadSeconds(p.pid), seconds),
    }));
    if (running.child.exitCode !== null)
      throw new Error(`larkwell-desktop ended during the window\n${running.stderr().slice(-4000)}`);
    // A program whose own time cannot be read at both ends would give a row of nothing: the run
    // is left out, and the others go on.
    if (!Number.isFinite(before[0]) || !Number.isFinite(cpuSeconds(root))) {
      console.log(`${label(run)}: left out, the CPU time of larkwell-desktop (${root}) could not be read`);
      return;
    }
    comp?.check();
    // Processes started during the window count from zero.
    const spent = tree(root).map((p) => {
      const at = procs.findIndex((q) => q.pid === p.pid);
      const first = at >= 0 ? before[at] : 0;
      return { ...p, seconds: cpuSeconds(p.pid) - (Number.isFinite(first) ? first : 0) };
    });
    const percent = (s) => (100 * s) / seconds;
    const row = {
      skin,
      size,
      compositor,
      kind,
      tree: percent(sum(spent.map((p) => p.seconds))),
      parts: spent.map((p) => ({ name: p.name, percent: percent(p.seconds) })),
      x: percent(cpuSeconds(xServer) - xBefore),
      comp: comp ? percent(cpuSeconds(comp.pid) - compBefore) : NaN,
      load: `${loadBefore} / ${load()}`,
      threads,
    };
    results.push(row);
    const parts = row.parts.map((p) => `${p.name} ${p.percent.toFixed(2)}`).join(", ");
    console.log(
      `${label(row)}: tree ${row.tree.toFixed(2)} % of a core over ${seconds.toFixed(0)} s (${parts}); X server ${row.x.toFixed(2)} %${comp ? `, xcompmgr ${row.comp.toFixed(2)} %` : ""}; load ${row.load}`,
    );
    for (const p of threads.filter((t) => t.busiest.length > 0))
      console.log(
        `    ${p.name} threads: ${p.busiest.map((t) => `${t.name} ${t.percent.toFixed(2)}`).join(", ")}`,
      );
  } finally {
    stopPerson();
    await running.stop();
    await comp?.stop();
    folders.remove();
  }
}

// The most a row may cost, in % of a core, where it has a goal: the mascot present 5 %, docked,
// asleep or under a compositor 5.5 %; the classic skin 0.5 %; away and with the ball switched off
// what they cost before (0.30 %).
function goalOf(r) {
  if (r.kind === "away" || r.kind === "ball-hidden") return 0.3;
  if (r.skin === "classic") return 0.5;
  if (r.kind === "main-hidden") return null;
  return r.kind === "present" && !r.compositor ? 5 : 5.5;
}

const label = (r) =>
  `${r.skin === "quibba" ? "mascot" : "classic"}, ${r.size} tasks, ${r.compositor ? "xcompmgr" : "no compositor"}, ${r.kind}`;

// The least-squares slope of (minutes, KiB) in KiB a minute.
function slope(points) {
  const n = points.length;
  if (n < 2) return NaN;
  const mx = sum(points.map((p) => p.minutes)) / n;
  const my = sum(points.map((p) => p.kib)) / n;
  const sxy = sum(points.map((p) => (p.minutes - mx) * (p.kib - my)));
  const sxx = sum(points.map((p) => (p.minutes - mx) ** 2));
  return sxy / sxx;
}

const heapAfterFullCollections = (text) => fullCollections(text).map((c) => c.kib);

// The goal for a full collection's hold on the pages' thread at 10,000 tasks.
const COLLECTION_GOAL_MS = 50;

async function memoryRun(size) {
  const folders = await prepare(size, { skin: "quibba", ballShown: true, docked: null, calm: false });
  const running = await startShowing(folders, { env: { JSC_logGC: "1" } });
  const stopPerson = startPerson();
  try {
    const root = running.child.pid;
    const started = Date.now();
    const readings = [];
    for (let minute = 0; minute <= options.minutes; minute++) {
      const wait = started + Math.max(30_000, minute * 60_000) - Date.now();
      if (wait > 0) await pause(wait);
      if (running.child.exitCode !== null)
        throw new Error(
          `larkwell-desktop ended with ${running.child.exitCode}\n${running.stderr().slice(-4000)}`,
        );
      const procs = tree(root).map((p) => ({
        ...p,
        kib: smapsRollupKiB(p.pid, "Pss") + smapsRollupKiB(p.pid, "SwapPss"),
      }));
      const alone = footprint(procs.map((p) => p.pid));
      const webAnon = sum(
        procs.filter((p) => p.name === "WebKitWebProcess").map((p) => smapsRollupKiB(p.pid, "Pss_Anon")),
      );
      const heap = heapAfterFullCollections(running.stderr());
      const reading = {
        minutes: (Date.now() - started) / 60_000,
        kib: sum(procs.map((p) => p.kib)),
        procs,
        alone,
        webAnon,
        heap,
      };
      readings.push(reading);
      console.log(
        `  ${reading.minutes.toFixed(1).padStart(5)} min  ${mib(reading.kib).padStart(7)} MiB  (${procs.map((p) => `${p.name} ${mib(p.kib)}`).join(", ")})${alone ? `  alone ${mib(alone.kib)} MiB` : ""}; web anonymous ${mib(webAnon)} MiB, JS heap ${heap.length > 0 ? `${mib(heap.at(-1))} MiB after ${heap.length} full collection${heap.length === 1 ? "" : "s"}` : "not collected in full yet"}  load ${load()}`,
      );
    }
    const fitted = slope(readings.filter((r) => r.minutes >= 5));
    const web = (r) => sum(r.procs.filter((p) => p.name === "WebKitWebProcess").map((p) => p.kib));
    const webFitted = slope(
      readings.filter((r) => r.minutes >= 5).map((r) => ({ minutes: r.minutes, kib: web(r) })),
    );
    console.log(
      `mascot, ${size} tasks: PSS of the tree ${mib(readings[0].kib)} MiB at 30 s, ${mib(readings.at(-1).kib)} MiB at ${readings.at(-1).minutes.toFixed(0)} min; fitted growth from the fifth minute ${mib(fitted * 60)} MiB an hour (web processes ${mib(webFitted * 60)})`,
    );
    // The level's goal: the highest reading from the fifth minute on at most 1.15 times the one at
    // five minutes, and at most 300 MiB (at 10 tasks, 200 MiB after half an hour).
    const atFive = readings.find((r) => r.minutes >= 5);
    if (atFive) {
      const later = readings.filter((r) => r.minutes >= 5);
      const highest = later.reduce((a, b) => (b.kib > a.kib ? b : a));
      const ceiling = size <= 10 ? 200 : 300;
      const half = readings.find((r) => r.minutes >= 30);
      console.log(
        `  highest PSS from the fifth minute ${mib(highest.kib)} MiB at ${highest.minutes.toFixed(0)} min, ${(highest.kib / atFive.kib).toFixed(2)}x the ${mib(atFive.kib)} MiB at 5 min (goal at most 1.15x); ${size <= 10 ? `at 30 min ${half ? `${mib(half.kib)} MiB` : "not reached"}` : `at most ${mib(highest.kib)} MiB`} (goal at most ${ceiling} MiB)`,
      );
    }
    // The engine's log: a full collection's cycle, and the sweep after it where it ran one on the
    // spot (the program's, which asks for a synchronous one).
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
    const full = fullCollections(running.stderr());
    if (full.length > 0) {
      const held = full.map((c) => c.ms + c.sweepMs);
      console.log(
        `  the full collections held the pages' thread ${median(held).toFixed(0)} ms at the median, ${Math.max(...held).toFixed(0)} ms at most, sweep included (cycle alone ${median(full.map((c) => c.ms)).toFixed(0)} / ${Math.max(...full.map((c) => c.ms)).toFixed(0)} ms; ${full.length} of them; goal at most ${COLLECTION_GOAL_MS} ms at 10,000 tasks)`,
      );
    }
    // The program's own report of the collections it asked for (a build without it prints none).
    const asked = askedCollections(running.stderr());
    for (const scope of ["full", "eden"]) {
      const held = asked.filter((c) => c.scope === scope).map((c) => c.ms);
      if (held.length > 0)
        console.log(
          `  the ${scope} collections the program ran held the thread ${median(held).toFixed(1)} ms at the median, ${Math.max(...held).toFixed(1)} ms at most (${held.length} of them: ${held.map((ms) => ms.toFixed(0)).join(" ")})`,
        );
    }
    const heap = readings.at(-1).heap;
    console.log(
      `  the web processes' anonymous memory ${mib(readings[0].webAnon)} MiB at 30 s, ${mib(readings.at(-1).webAnon)} MiB at the end; the pages' JS heap after a full collection ${heap.length > 0 ? `${mib(heap[0])} MiB first, ${mib(Math.max(...heap))} at most, ${mib(heap.at(-1))} last (${heap.length} of them)` : "never measured"}`,
    );
    if (readings.every((r) => r.alone)) {
      const aloneFitted = slope(
        readings.filter((r) => r.minutes >= 5).map((r) => ({ minutes: r.minutes, kib: r.alone.kib })),
      );
      console.log(
        `  alone (every page of the tree counted once, as with no other WebKit program running): ${mib(readings[0].alone.kib)} MiB at 30 s, ${mib(readings.at(-1).alone.kib)} MiB at the end, fitted growth ${mib(aloneFitted * 60)} MiB an hour`,
      );
      for (const [when, r] of [
        ["at 30 s", readings[0]],
        ["at the end", readings.at(-1)],
      ]) {
        console.log(`  what it is made of ${when}:`);
        for (const p of r.alone.processes) {
          const name = r.procs.find((q) => q.pid === p.pid)?.name ?? p.pid;
          const kinds = [...p.kinds].sort((a, b) => b[1] - a[1]).slice(0, 6);
          console.log(
            `    ${String(name).padEnd(22)} ${mib(p.kib).padStart(7)} MiB: ${kinds.map(([kind, kib]) => `${kind} ${mib(kib)}`).join(", ")}`,
          );
        }
      }
    }
  } finally {
    stopPerson();
    await running.stop();
    folders.remove();
  }
}

console.log(
  `${program}, desktop host on DISPLAY ${display} (${Object.values(screenSize()).join("x")}), X server ${xServer ?? "not found"}; load average at the start: ${load()}`,
);
try {
  if (options.mode === "fill") {
    const wanted = options.runs
      ? options.runs.map((r) => [r.size, r.kind === "night"])
      : options.tasks.map((size) => [size, false]);
    for (const [size, calm] of wanted) await store(size, calm);
  } else if (options.mode === "memory") {
    for (const size of options.tasks) await memoryRun(size);
  } else if (options.runs) {
    for (const run of options.runs) await cpuRun(run);
  } else {
    for (const compositor of options.compositor)
      for (const skin of options.skins)
        for (const size of options.tasks)
          for (const kind of options.cases) {
            // The ball's skin does not matter when it is switched off: one run for both.
            if (kind === "ball-hidden" && skin !== options.skins[0]) continue;
            await cpuRun({ skin, size, compositor, kind });
          }
  }
  if (options.mode === "cpu") {
    console.log(
      "\nCPU of the tree in % of a core, its goal, and the X server's own share and the load average beside it:",
    );
    for (const r of results) {
      const goal = goalOf(r);
      console.log(
        `  ${label(r).padEnd(52)} ${r.tree.toFixed(2).padStart(7)}   goal ${goal === null ? "  none" : `<= ${goal.toFixed(1)}`}   X ${r.x.toFixed(2).padStart(6)}   load ${r.load}`,
      );
    }
  }
} finally {
  for (const folders of stores.values()) folders.remove();
}
console.log(`load average at the end: ${load()}`);
