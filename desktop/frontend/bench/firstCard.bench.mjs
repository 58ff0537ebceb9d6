// How soon the main window shows its first task card with a large store, on the headless host in
// Debian's chromium at 460 x 800: several starts of the page, each in a fresh browser context, and
// the median and spread of each moment of them (the script's last byte, the list's heads answered
// where the page asks for them first, the list asked and answered, the first card and the first
// counts painted), then the page after its first card: when its whole list was in, and the
// tasks of its thread over 100 ms from the first card until it has been quiet for 2 s after that.
// One more start is traced, for the page's main thread CPU time split at those moments, with the
// kinds of work that took most: a loaded machine inflates CPU time far less than wall time. Prints
// the figures; asserts nothing.
//
//   node bench/firstCard.bench.mjs [task count, default 10000] [starts, default 7]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
//   BENCH_STORES        a folder that keeps the filled stores for later runs (see benchProgram.mjs)
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import {
  filledFolders,
  newBenchContext,
  observeFirstCard,
  pageThread,
  percentile,
  startHeadless,
  TRACE_CATEGORIES,
} from "./benchProgram.mjs";

const count = Number(process.argv[2] ?? 10000);
const starts = Number(process.argv[3] ?? 7);

const { folders, fillMs } = await filledFolders(count);
const running = await startHeadless(folders);
const loadAtStart = loadavg()
  .map((n) => n.toFixed(2))
  .join(" ");

// Runs in the page before its scripts: every long task of the page's thread.
function observeLongTasks() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__longTasks.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
}

// In the page, once its whole list is in: waits until no long task has ended for 2 s (at most 60 s).
function quietAfterSettling() {
  return new Promise((done) => {
    const until = performance.now() + 60000;
    const check = () => {
      const last = window.__longTasks.reduce((end, t) => Math.max(end, t.at + t.ms), 0);
      if (performance.now() - last >= 2000 || performance.now() > until) done();
      else setTimeout(check, 100);
    };
    check();
  });
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox"],
});

async function startPage(traced) {
  const context = await newBenchContext(browser, running.invoke, {
    viewport: { width: 460, height: 800 },
    locale: "zh-CN",
  });
  const page = await context.newPage();
  await page.addInitScript(observeFirstCard);
  await page.addInitScript(observeLongTasks);
  if (traced) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  await page.goto(running.pageUrl);
  await page.waitForFunction(() => window.__marks.firstCard > 0 && window.__marks.counts > 0, null, {
    timeout: 120000,
    polling: 50,
  });
  await page.waitForFunction(
    () => performance.getEntriesByName("larkwell:first-load-settled").length > 0,
    null,
    { timeout: 120000, polling: 50 },
  );
  await page.evaluate(quietAfterSettling);
  const figures = await page.evaluate(() => {
    const entry = (suffix) => performance.getEntriesByType("resource").find((e) => e.name.includes(suffix));
    const list = entry("/ipc/larkwell_list_tasks");
    const heads = entry("/ipc/larkwell_list_task_heads");
    // After the heads the page reads the rest by id, in parts.
    const parts = performance
      .getEntriesByType("resource")
      .filter((e) => e.name.includes("/ipc/larkwell_get_tasks"));
    const script = entry(".js");
    return {
      script: script ? script.responseEnd : NaN,
      asked: list ? list.requestStart : NaN,
      answered: list ? list.responseEnd : NaN,
      headsAnswered: heads ? heads.responseEnd : NaN,
      restAsked: parts.length > 0 ? Math.min(...parts.map((e) => e.requestStart)) : NaN,
      restAnswered: parts.length > 0 ? Math.max(...parts.map((e) => e.responseEnd)) : NaN,
      // Each read by id as the page's network saw it: asked, its answer's first byte, its last.
      reads: parts.map((e) => [e.requestStart, e.responseStart, e.responseEnd]),
      // What the page asks for first, the heads where it asks for them, which the split reads.
      firstAsked: (heads ?? list)?.requestStart ?? NaN,
      firstAnswered: (heads ?? list)?.responseEnd ?? NaN,
      firstCard: window.__marks.firstCard,
      counts: window.__marks.counts,
      settled: performance.getEntriesByName("larkwell:first-load-settled")[0].startTime,
      // The page's tasks from the first card on (a task under way as it was painted counts).
      after: window.__longTasks.filter((t) => t.at + t.ms > window.__marks.firstCard).map((t) => t.ms),
      markAt: performance.getEntriesByName("bench:start")[0].startTime,
    };
  });
  if (traced) {
    const thread = pageThread(await browser.stopTracing(), "bench:start", figures.markAt);
    figures.cpu = {
      toScript: thread.cpu(0, figures.script),
      toList: thread.cpu(figures.script, figures.firstAsked),
      waiting: thread.cpu(figures.firstAsked, figures.firstAnswered),
      toCard: thread.cpu(figures.firstAnswered, figures.firstCard),
      total: thread.cpu(0, figures.firstCard),
      busiest: thread.busiest(0, figures.firstCard, 8),
    };
  }
  await context.close();
  return figures;
}

const runs = [];
for (let i = 0; i < starts; i += 1) runs.push(await startPage(false));
const traced = await startPage(true);
await browser.close();
await running.stop();
folders.remove();

const ms = (n) => `${n.toFixed(0)} ms`;
const spread = (name) => {
  const values = runs.map((r) => r[name]);
  return `median ${ms(percentile(values, 50))} (${ms(Math.min(...values))}-${ms(Math.max(...values))})`;
};
console.log(
  `load average before the starts: ${loadAtStart}; after: ${loadavg()
    .map((n) => n.toFixed(2))
    .join(" ")}`,
);
console.log(
  `tasks in the store: ${count} (${fillMs === null ? "a kept store" : `made through the commands in ${fillMs} ms`}); ${starts} starts`,
);
console.log(`script's last byte:   ${spread("script")}`);
// Each read printed where the page made it: a figure of a read never made would print NaN.
const made = (name) => runs.some((r) => !Number.isNaN(r[name]));
if (made("headsAnswered")) console.log(`task heads answered:  ${spread("headsAnswered")}`);
if (made("asked")) console.log(`task list asked:      ${spread("asked")}`);
if (made("answered")) console.log(`task list answered:   ${spread("answered")}`);
if (made("restAsked")) console.log(`rest first asked:     ${spread("restAsked")}`);
if (made("restAnswered")) console.log(`rest last answered:   ${spread("restAnswered")}`);
if (made("restAsked")) {
  // The list's parts after the first view's read: how long each waited for its answer's first
  // byte (the back end's read and writer, and the host's queue) and how long no part at all was
  // on its way between the first asked and the last answered (the page had not asked yet).
  for (const r of runs) {
    const reads = r.reads.slice(1).sort((a, b) => a[0] - b[0]);
    let busyUntil = reads.length > 0 ? reads[0][0] : 0;
    r.idle = 0;
    for (const [asked, , answered] of reads) {
      if (asked > busyUntil) r.idle += asked - busyUntil;
      busyUntil = Math.max(busyUntil, answered);
    }
    r.partWait = percentile(
      reads.map(([asked, first]) => first - asked),
      50,
    );
    r.partWaitMax = Math.max(...reads.map(([asked, first]) => first - asked));
    r.partBody = percentile(
      reads.map(([, first, last]) => last - first),
      50,
    );
  }
  console.log(
    `rest in ${runs[0].reads.length - 1} parts: to an answer's first byte ${spread("partWait")}, the longest ${spread("partWaitMax")}; ` +
      `its bytes ${spread("partBody")}; none on its way for ${spread("idle")}`,
  );
}
console.log(`first card painted:   ${spread("firstCard")}`);
console.log(`counts painted:       ${spread("counts")}`);
console.log(`whole list in:        ${spread("settled")} (goal: 3 s at 100,000)`);
console.log(
  `page tasks over 100 ms after the first card (goal: none): ${runs
    .map((r) => {
      const long = r.after.filter((t) => t > 100);
      return long.length === 0 ? "none" : `${long.length} up to ${ms(Math.max(...long))}`;
    })
    .join(
      "; ",
    )}; thread held in tasks over 50 ms: ${runs.map((r) => ms(r.after.reduce((sum, t) => sum + t, 0))).join(", ")}`,
);
const cpu = traced.cpu;
console.log(
  `traced start: first card at ${ms(traced.firstCard)}; main thread CPU to it ${ms(cpu.total)} (to the script's last byte ${ms(cpu.toScript)}, ` +
    `then to asking for the first list ${ms(cpu.toList)}, while it was answered ${ms(cpu.waiting)}, from the answer to the first card ${ms(cpu.toCard)})`,
);
console.log(`  most CPU in: ${cpu.busiest.map(([name, n]) => `${name} ${ms(n)}`).join(", ")}`);
