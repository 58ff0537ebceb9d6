// What the benchmarks share: the built program started on a data folder of its own (headless or,
// with a display, the desktop host), its command interface, and a store filled through the
// commands with a mix of sources, categories, statuses, dates, steps, flags and attachments.
//
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test); its program carries the
//                       front end as it was when the program was built
import { spawn } from "node:child_process";
import {
  chmodSync,
  closeSync,
  cpSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const buildDir = resolve(process.env.LARKWELL_BUILD_DIR ?? join(here, "../../../build/test"));
export const program = join(buildDir, "desktop/app/larkwell-desktop");

// Home, data, configuration, cache, runtime and temporary folders of one run.
export function privateFolders() {
  const root = mkdtempSync(join(tmpdir(), "larkwell-bench-"));
  const env = {};
  for (const [name, sub] of [
    ["HOME", "home"],
    ["XDG_DATA_HOME", "data"],
    ["XDG_CONFIG_HOME", "config"],
    ["XDG_CACHE_HOME", "cache"],
    ["XDG_RUNTIME_DIR", "runtime"],
    ["TMPDIR", "tmp"],
  ]) {
    const folder = join(root, sub);
    mkdirSync(folder, { recursive: true });
    chmodSync(folder, 0o700);
    env[name] = folder;
  }
  return { root, env, remove: () => rmSync(root, { recursive: true, force: true }) };
}

function baseEnv(folders) {
  const env = { PATH: process.env.PATH, ...folders.env };
  for (const name of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"])
    if (process.env[name]) env[name] = process.env[name];
  env.ASAN_OPTIONS ??= "detect_leaks=0";
  return env;
}

// Whether a process is still there and not yet a zombie.
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

async function stopped(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const started = descendants(child.pid).map((p) => p.pid);
  await new Promise((done) => {
    child.once("exit", done);
    child.kill("SIGTERM");
  });
  // The web processes outlive the program a moment and still write the pages' storage in its data
  // folder: a folder removed meanwhile failed as not empty.
  const until = Date.now() + 10_000;
  while (started.some(running) && Date.now() < until) await new Promise((done) => setTimeout(done, 50));
}

function processes() {
  const all = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const command = readFileSync(`/proc/${name}/cmdline`, "utf8").split("\0").join(" ");
      all.push({ pid: Number(name), ppid, command });
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

// Every process started by `root` and by those it started: {pid, ppid, command}.
export function descendants(root) {
  const all = processes();
  const found = [];
  const walk = (pid) => {
    for (const child of all.filter((p) => p.ppid === pid)) {
      found.push(child);
      walk(child.pid);
    }
  };
  walk(root);
  return found;
}

// What a mapping of /proc/<pid>/smaps holds, for the footprint's make-up: the process's own
// memory, memory shared with the X server, or the pages of one file (a library, a font).
function mappingKind(name) {
  if (name === "" || name.startsWith("[")) return "anonymous";
  if (name.startsWith("/SYSV") || name.startsWith("/memfd:") || name.startsWith("/dev/shm/"))
    return "shared memory";
  return name
    .split("/")
    .pop()
    .replace(/ \(deleted\)$/, "");
}

// The resident memory of a tree of processes as if nothing else ran: every physical page that one
// of them maps counted once (/proc/<pid>/pagemap). PSS splits a library's pages with every other
// process that maps it, so the same program reads tens of MiB less beside another WebKit program;
// this figure does not move with the machine. Returns {kib, processes: [{pid, kib, kinds}]} in
// KiB, each page counted for the first process that maps it (`kinds` maps mappingKind to KiB), or
// null where page frames cannot be read (they read as 0 without CAP_SYS_ADMIN).
export function footprint(pids) {
  const seen = new Set();
  const processes = [];
  let framesRead = false;
  for (const pid of pids) {
    const kinds = new Map();
    let pages = 0;
    let fd = -1;
    try {
      const mappings = [];
      for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
        const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
        if (head)
          mappings.push({
            start: parseInt(head[1], 16),
            end: parseInt(head[2], 16),
            kind: mappingKind(head[3]),
            rss: 0,
          });
        else if (line.startsWith("Rss:") && mappings.length > 0)
          mappings.at(-1).rss = Number(line.split(/\s+/)[1]);
      }
      fd = openSync(`/proc/${pid}/pagemap`, "r");
      for (const m of mappings) {
        if (m.rss === 0) continue;
        const entries = Buffer.alloc(((m.end - m.start) / 4096) * 8);
        readSync(fd, entries, 0, entries.length, (m.start / 4096) * 8);
        for (let at = 0; at < entries.length; at += 8) {
          const high = entries.readUInt32LE(at + 4);
          if (!(high & 0x80000000)) continue;
          const frame = (high & 0x7fffff) * 2 ** 32 + entries.readUInt32LE(at);
          if (frame === 0) continue;
          framesRead = true;
          if (seen.has(frame)) continue;
          seen.add(frame);
          pages++;
          kinds.set(m.kind, (kinds.get(m.kind) ?? 0) + 4);
        }
      }
    } catch {
      // gone meanwhile: what was read of it counts
    } finally {
      if (fd >= 0) closeSync(fd);
    }
    processes.push({ pid, kib: pages * 4, kinds });
  }
  return framesRead ? { kib: seen.size * 4, processes } : null;
}

// One figure of /proc/<pid>/smaps_rollup ("Pss", "Pss_Anon", ...) in KiB; NaN once it is gone.
export function smapsRollupKiB(pid, field) {
  try {
    const line = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8")
      .split("\n")
      .find((l) => l.startsWith(`${field}:`));
    return line ? Number(line.split(/\s+/)[1]) : NaN;
  } catch {
    return NaN;
  }
}

// The program on the headless host: its origin, token and commands.
export async function startHeadless(folders) {
  const child = spawn(program, [], {
    env: { ...baseEnv(folders), LARKWELL_HOST: "headless" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const ready = JSON.parse(
    await new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`no ready line within 60 s\n${stderr}`)), 60000);
      createInterface({ input: child.stdout }).once("line", (line) => {
        clearTimeout(timer);
        done(line);
      });
      child.once("exit", (code) => fail(new Error(`larkwell-desktop ended with ${code}\n${stderr}`)));
    }),
  );
  const origin = new URL(ready.url).origin;
  const send = (command, args) =>
    fetch(`${origin}/ipc/${command}`, {
      method: "POST",
      headers: {
        Authorization: `Bearer ${ready.token}`,
        "Content-Type": "application/json",
        "X-Larkwell-Window": "main",
      },
      body: JSON.stringify(args),
    });
  const invoke = async (command, args = {}) => {
    // A kept connection that the host closed as the request went out carried nothing: sent again
    // on a new one, as a browser does.
    const response = await send(command, args).catch((error) => {
      if (error?.cause?.code !== "UND_ERR_SOCKET") throw error;
      return send(command, args);
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${command}: ${response.status} ${text}`);
    return text === "" ? null : JSON.parse(text);
  };
  return {
    child,
    origin,
    token: ready.token,
    pageUrl: `${origin}/?token=${ready.token}`,
    invoke,
    stop: () => stopped(child),
  };
}

// A copy of the folders of one run (its data folder with the store, the pages' own storage), for
// another run that starts from the same state.
export function copyFolders(folders) {
  const copy = privateFolders();
  rmSync(copy.root, { recursive: true, force: true });
  // The runtime folder holds the single-instance socket and the like: nothing to carry over. A
  // kept store reached through a symbolic link is copied, not linked to: every run on the link
  // would work in the store itself, and a second program on it (two builds side by side) found the
  // first one's instance and left at once.
  cpSync(folders.root, copy.root, {
    recursive: true,
    dereference: true,
    filter: (source) => !source.startsWith(folders.env.XDG_RUNTIME_DIR + "/"),
  });
  return copy;
}

// The program on the desktop host on the given X display, with its main window unless the
// arguments say otherwise (`--autostart`); `env` is added to its environment.
// The full collections of the pages' JavaScript heap as JavaScriptCore's collector reports them on
// standard error (JSC_logGC in the web process's environment), oldest first, of the heap collected
// most often (the web process's main one; the program has a small one too): the size in KiB after
// each, and its cycle in ms, which holds the pages' one thread all along for a collection the
// program asks for (it runs it synchronously), and the sweep of the whole heap that such a
// collection runs on the spot after it (`sweepMs`, 0 for the engine's own, which sweeps later).
export function fullCollections(text) {
  const open = new Map();
  const done = new Map();
  for (const line of text.split("\n")) {
    const sweep = /GC<(0x[0-9a-f]+)>: Full sweep: .*, ([\d.]+)ms/.exec(line);
    if (sweep) {
      const last = done.get(sweep[1])?.at(-1);
      if (last) last.sweepMs = Number(sweep[2]);
      continue;
    }
    const start = /GC<(0x[0-9a-f]+)>: START \w \d+kb => (\w+)/.exec(line);
    if (start) {
      open.set(start[1], start[2]);
      continue;
    }
    const end = /GC<(0x[0-9a-f]+)>: .*=> (\d+)kb, p=.*cycle ([\d.]+)ms/.exec(line);
    if (!end) continue;
    if (open.get(end[1]) === "FullCollection")
      done.set(end[1], [
        ...(done.get(end[1]) ?? []),
        { kib: Number(end[2]), ms: Number(end[3]), sweepMs: 0 },
      ]);
    open.delete(end[1]);
  }
  return [...done.values()].sort((a, b) => b.length - a.length)[0] ?? [];
}

// The collections the program's web-process extension ran, as it reports them beside the
// collector's log: oldest first, each with its scope (full or eden) and how long it held the
// pages' thread in ms, the sweep included.
export function askedCollections(text) {
  const found = [];
  for (const line of text.split("\n")) {
    const m = /\[larkwell collector: (full|eden) collection held the thread ([\d.]+) ms\]/.exec(line);
    if (m) found.push({ scope: m[1], ms: Number(m[2]) });
  }
  return found;
}

export function startDesktop(folders, display, { args = [], env = {} } = {}) {
  // The display's key file as xvfb-run hands it over (the home folder is the run's own) and the
  // session bus (the program needs one: dbus-run-session gives it).
  const session = {};
  for (const name of ["XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"])
    if (process.env[name]) session[name] = process.env[name];
  const child = spawn(program, args, {
    env: { ...baseEnv(folders), DISPLAY: display, ...session, ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  return { child, stderr: () => stderr, stop: () => stopped(child) };
}

export const TITLES = [
  "季度报价",
  "合同审核",
  "样品寄送",
  "发票开具",
  "需求确认",
  "方案修改",
  "回款跟进",
  "产品培训",
  "客户回访",
  "任务分配",
  "物流安排",
  "年度复盘",
];
export const CUSTOMERS = [
  "张三",
  "李四",
  "王五",
  "赵总",
  "钱经理",
  "孙老师",
  "周主任",
  "吴工",
  "郑姐",
  "陈老板",
  "客户部",
  "任总",
];

// `total` tasks made through the commands, a few calls in flight at once (the program runs them
// one after another under its store lock). A calm store has nothing that presses: no task is
// overdue or urgent and no reminder falls due within the day.
export async function fillStore(invoke, total, { calm = false } = {}) {
  const categories = ["工作", "生活", "客户对接", "", "学习"];
  const picture = await invoke("larkwell_import_attachment_file", {
    name: "截图.txt",
    data: Buffer.from("截图").toString("base64"),
  });
  const now = Date.now();
  const day = 86_400_000;
  const stamp = (ms) => new Date(ms).toISOString();
  const make = async (i) => {
    const due = i % 4 === 0 ? null : now + (calm ? (i % 61) + 2 : (i % 61) - 30) * day;
    const task = await invoke("larkwell_create_task", {
      draft: {
        customerName: CUSTOMERS[i % CUSTOMERS.length],
        category: categories[i % categories.length],
        title: `${TITLES[i % TITLES.length]} ${i}`,
        note: i % 2 === 0 ? "记得先和对方确认细节，再安排下一步。" : "",
        receivedAt: stamp(now - (i % 90) * day),
        dueAt: due === null ? null : stamp(due),
        reminderAt: i % 11 === 0 ? stamp(now + day) : undefined,
        steps:
          i % 7 === 0
            ? [
                { id: `s${i}`, text: "第一步", completed: true },
                { id: `t${i}`, text: "第二步", completed: false },
              ]
            : [],
        attachmentPaths: i % 17 === 0 ? [picture] : [],
      },
    });
    const status = i % 5 === 0 ? "completed" : i % 3 === 0 ? "in_progress" : "pending";
    if (status !== "pending") await invoke("larkwell_set_status", { id: task.id, status });
    if (status !== "completed" && i % 97 === 0 && !calm)
      await invoke("larkwell_set_urgent", { id: task.id, urgent: true });
    if (status !== "completed" && i % 13 === 0)
      await invoke("larkwell_set_waiting", { id: task.id, waiting: true });
  };
  let next = 0;
  await Promise.all(
    Array.from({ length: 6 }, async () => {
      while (next < total) await make(next++);
    }),
  );
}

// A data folder holding a store of `size` tasks as fillStore makes it, and how long the fill took
// (null for a kept one). With BENCH_STORES set, each size is filled once into that folder and
// copied for every later run, also for another build's: its dates then stand as of the fill, which
// a run on a later day reads as older tasks. Without it, a fresh fill each time.
export async function filledFolders(size, { calm = false } = {}) {
  const kept = process.env.BENCH_STORES;
  const place = kept ? join(kept, `${size}${calm ? "-calm" : ""}`) : null;
  const folders = privateFolders();
  if (place && existsSync(join(place, "filled"))) {
    rmSync(folders.root, { recursive: true, force: true });
    cpSync(place, folders.root, { recursive: true, filter: (source) => !source.endsWith("/filled") });
    return { folders, fillMs: null };
  }
  const filler = await startHeadless(folders);
  const started = Date.now();
  await fillStore(filler.invoke, size, { calm });
  const fillMs = Date.now() - started;
  await filler.stop();
  if (place) {
    mkdirSync(place, { recursive: true });
    cpSync(folders.root, place, {
      recursive: true,
      filter: (source) => !source.startsWith(folders.env.XDG_RUNTIME_DIR + "/"),
    });
    writeFileSync(join(place, "filled"), "");
  }
  return { folders, fillMs };
}

export function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

// A browser context whose pages start as a user who has read the running version's release letter
// (the letter of a first start would cover the page being measured).
export async function newBenchContext(browser, invoke, options) {
  const context = await browser.newContext(options);
  const version = (await invoke("larkwell_app_info"))?.version;
  if (typeof version === "string") {
    await context.addInitScript((seen) => {
      if (!localStorage.getItem("larkwell.release-letter-seen"))
        localStorage.setItem("larkwell.release-letter-seen", seen);
    }, version);
  }
  return context;
}

// The categories of a Chromium trace that give the page's thread time: each task the page's main
// thread runs, with its CPU time beside its wall time, and the page's own marks.
export const TRACE_CATEGORIES = [
  "toplevel",
  "disabled-by-default-devtools.timeline",
  "devtools.timeline",
  "blink.user_timing",
  "v8.execute",
];

// The page's main thread in a Chromium trace, on the page's own clock: `mark` is a user-timing mark
// the page set at `markAt` (its performance.now()), which finds the thread and places the page's
// clock on the trace's. `cpu(from, to)` is the thread (CPU) time of the tasks it ran between two
// moments, in ms, which the machine's load inflates far less than wall time; `busiest(from, to)`
// the named events of most thread time within those tasks.
export function pageThread(traceBuffer, mark, markAt) {
  const events = JSON.parse(traceBuffer.toString("utf8")).traceEvents;
  const found = events.find((e) => e.name === mark && String(e.cat).includes("blink.user_timing"));
  if (!found) throw new Error(`the trace has no mark ${mark}`);
  const offset = found.ts - markAt * 1000;
  const own = events.filter(
    (e) =>
      e.pid === found.pid && e.tid === found.tid && e.ph === "X" && typeof e.tdur === "number" && e.dur > 0,
  );
  // Tasks nest on one thread (both names may wrap the same task): the outermost counts.
  const tasks = own
    .filter((e) => e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask")
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const top = [];
  for (const e of tasks) if (top.length === 0 || e.ts >= top.at(-1).ts + top.at(-1).dur) top.push(e);
  const share = (e, from, to) => {
    const start = Math.max(e.ts, offset + from * 1000);
    const end = Math.min(e.ts + e.dur, offset + to * 1000);
    return end <= start ? 0 : (e.tdur * (end - start)) / e.dur / 1000;
  };
  return {
    cpu: (from, to) => top.reduce((sum, e) => sum + share(e, from, to), 0),
    busiest: (from, to, count = 6) => {
      const byName = new Map();
      for (const e of own) {
        if (e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask") continue;
        const ms = share(e, from, to);
        if (ms > 0) byName.set(e.name, (byName.get(e.name) ?? 0) + ms);
      }
      return [...byName].sort((a, b) => b[1] - a[1]).slice(0, count);
    },
  };
}

// Runs in the page before its scripts (an init script): when the first card and the first count
// were painted, on the page's clock, which the mark "bench:start" places on a trace's.
export function observeFirstCard() {
  performance.mark("bench:start");
  const marks = (window.__marks = {});
  const paintedAt = () => new Promise((done) => requestAnimationFrame(() => done(performance.now())));
  const watch = new MutationObserver(() => {
    if (marks.firstCard === undefined && document.querySelector("article.task-card:not(.skeleton-card)")) {
      marks.firstCard = -1;
      void paintedAt().then((t) => (marks.firstCard = t));
    }
    if (marks.counts === undefined && document.querySelector(".status-count")) {
      marks.counts = -1;
      void paintedAt().then((t) => (marks.counts = t));
    }
  });
  watch.observe(document, { childList: true, subtree: true });
}
