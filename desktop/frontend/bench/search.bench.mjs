// How fast the main window is with a large store, on the headless host in Debian's chromium at
// 460 x 800: the time the host takes to serve the page's script (with and without Brotli), the
// time to the first card after the page starts (with the first list answer the page asks for, its
// parsing and the counts beside it), and search as you type: for each key of pinyin-initial,
// full-pinyin and Chinese queries, the time from the key press to the frame painted with the list
// for that text (p50, p95, the worst, and every key over 100 ms), beside the page's tasks over
// 100 ms while the keys were typed. A start of its own types its first query at once, as the first
// card shows, with each key right after the list of the one before, beside the same query's keys
// on the settled page, whose whole list is in. Beside the wall times it prints the page's main
// thread CPU time, read from a Chromium trace, to the first card (split at the script's arrival,
// the first list's asking and its answer, with the kinds of work that took most) and for each key:
// a loaded machine inflates those far less. Recording a trace slows the page, so the wall times
// come from starts and keys of their own. Prints the figures; asserts nothing.
//
//   node bench/search.bench.mjs [task count, default 10000]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
//   BENCH_STORES        a folder that keeps the filled stores for later runs (see benchProgram.mjs)
//   BENCH_KEYS          set: also print each query's time per key
//   BENCH_TIMELINE      set: also print the page's requests
import { request } from "node:http";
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
const QUERIES = {
  "pinyin initials": ["jdbj", "khhf", "rw5"],
  "full pinyin": ["jidubaojia", "kehu9", "renwufenpei"],
  Chinese: ["季度报价", "客户回访", "任务分配"],
};
const ROUNDS = 2;
// Typed at once as the first card shows.
const AT_ONCE = QUERIES["pinyin initials"][0];

const { folders, fillMs } = await filledFolders(count);
const running = await startHeadless(folders);
const loadAtStart = loadavg()
  .map((n) => n.toFixed(2))
  .join(" ");

// The script's bytes as they travel, timed to the last byte.
function fetchRaw(path, encoding) {
  return new Promise((done, fail) => {
    const started = performance.now();
    const url = new URL(path, running.origin);
    const req = request(
      url,
      { headers: { Authorization: `Bearer ${running.token}`, "Accept-Encoding": encoding } },
      (res) => {
        let bytes = 0;
        res.on("data", (chunk) => (bytes += chunk.length));
        res.on("end", () =>
          done({
            ms: performance.now() - started,
            bytes,
            encoding: res.headers["content-encoding"] ?? "identity",
          }),
        );
      },
    );
    req.on("error", fail);
    req.end();
  });
}
const html = await (
  await fetch(`${running.origin}/`, { headers: { Authorization: `Bearer ${running.token}` } })
).text();
const scriptPath = /src="([^"]+\.js)"/.exec(html)?.[1];
const serving = {};
for (const encoding of ["br", "gzip", "identity"]) {
  const runs = [];
  for (let i = 0; i < 3; i += 1) runs.push(await fetchRaw(scriptPath, encoding));
  serving[encoding] = runs;
}

// Runs in the page before its scripts, beside observeFirstCard: for each key typed into the search
// box, when the frame with the list for its text was painted, and every long task of the page's
// thread.
function observeKeys() {
  window.__keys = [];
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__longTasks.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
  let current = null;
  const start = (event) => {
    if (event.target?.id !== "task-search" || (current && current.open)) return;
    current = { at: event.timeStamp, painted: null, done: false, open: true };
    window.__keys.push(current);
  };
  document.addEventListener("keydown", start, true);
  document.addEventListener("beforeinput", start, true);
  document.addEventListener("input", () => current && (current.open = false), true);
  // The list region names the search text it is drawn for: the key is done at the first frame
  // painted after it names this key's text with the list itself, not its placeholders (drawn while
  // the rest of the list comes).
  new MutationObserver(() => {
    const key = current;
    const main = document.querySelector(".workspace-main");
    const box = document.getElementById("task-search");
    if (!key || key.done || !box || !main || main.getAttribute("data-search") !== box.value) return;
    if (main.querySelector("[aria-busy='true']")) return;
    key.done = true;
    requestAnimationFrame(() => (key.painted = performance.now()));
  }).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ["data-search", "aria-busy"],
  });
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox"],
});

// One start of the main window in a context of its own, traced or not: a trace's recording slows
// the page it watches, so wall times come from untraced starts and keys, CPU times from traced ones.
async function startPage(traced) {
  const context = await newBenchContext(browser, running.invoke, {
    viewport: { width: 460, height: 800 },
    locale: "zh-CN",
  });
  const page = await context.newPage();
  await page.addInitScript(observeFirstCard);
  await page.addInitScript(observeKeys);
  if (traced) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  await page.goto(running.pageUrl);
  await page.locator("article.task-card:not(.skeleton-card)").first().waitFor({ timeout: 120000 });
  await page.waitForFunction(() => window.__marks.firstCard > 0 && window.__marks.counts > 0, null, {
    timeout: 60000,
  });
  const figures = await page.evaluate(async (token) => {
    const entry = (suffix) => performance.getEntriesByType("resource").find((e) => e.name.endsWith(suffix));
    // What the page asks for first: the list's heads where it asks for them, else the list.
    const heads = entry("/ipc/larkwell_list_task_heads");
    const command = heads ? "larkwell_list_task_heads" : "larkwell_list_tasks";
    const list = heads ?? entry("/ipc/larkwell_list_tasks");
    const script = entry(".js");
    // That answer fetched and parsed once more on its own, to tell parsing from drawing.
    const text = await (
      await fetch(`/ipc/${command}`, {
        method: "POST",
        headers: {
          Authorization: `Bearer ${token}`,
          "Content-Type": "application/json",
          "X-Larkwell-Window": "main",
        },
        body: "{}",
      })
    ).text();
    const parsing = performance.now();
    JSON.parse(text);
    return {
      timeline: performance
        .getEntriesByType("resource")
        .map(
          (e) =>
            `${e.name.replace(location.origin, "")} ${e.requestStart.toFixed(0)}-${e.responseEnd.toFixed(0)}`,
        ),
      script: script ? [script.requestStart, script.responseEnd] : null,
      command,
      list: list ? [list.requestStart, list.responseEnd] : null,
      listBytes: text.length,
      parseMs: performance.now() - parsing,
      firstCard: window.__marks.firstCard,
      counts: window.__marks.counts,
      markAt: performance.getEntriesByName("bench:start")[0].startTime,
    };
  }, running.token);
  // The queries are typed on the settled page: once the whole list is in. Typed before, a key's
  // list waits for the rest of the list (the run that types at once measures that).
  await page.waitForFunction(
    () => performance.getEntriesByName("larkwell:first-load-settled").length > 0,
    null,
    { timeout: 120000, polling: 50 },
  );
  figures.settled = await page.evaluate(
    () => performance.getEntriesByName("larkwell:first-load-settled")[0].startTime,
  );
  if (traced) {
    const thread = pageThread(await browser.stopTracing(), "bench:start", figures.markAt);
    const cpuAt = (from, to) => (from === undefined || to === undefined ? NaN : thread.cpu(from, to));
    figures.cpu = {
      toScript: cpuAt(0, figures.script?.[1]),
      toList: cpuAt(figures.script?.[1], figures.list?.[0]),
      waiting: cpuAt(figures.list?.[0], figures.list?.[1]),
      toCard: cpuAt(figures.list?.[1], figures.firstCard),
      total: cpuAt(0, figures.firstCard),
      busiest: thread.busiest(0, figures.firstCard),
    };
  }
  await page.locator(`[aria-label="展开搜索"]`).click();
  return { context, page, figures };
}

// The keys of one query, each pressed once the list of the one before is painted, and the page's
// long tasks from the first key to the last key's list.
async function typeAtOnce(page, query) {
  const from = await page.evaluate(() => {
    window.__keys = [];
    return performance.now();
  });
  for (const ch of query) {
    await page.keyboard.press(ch);
    await page.waitForFunction(
      () => {
        const key = window.__keys.at(-1);
        return key && !key.open && key.painted !== null;
      },
      null,
      { timeout: 120000, polling: 20 },
    );
  }
  return page.evaluate((t) => {
    const end = window.__keys.at(-1).painted;
    return {
      keys: window.__keys.map((k) => k.painted - k.at),
      tasks: window.__longTasks.filter((e) => e.at + e.ms > t && e.at < end).map((e) => e.ms),
    };
  }, from);
}

// Typing: one key at a time, the next once the list has been quiet for 300 ms.
async function typeQuery(page, query) {
  const from = await page.evaluate(() => {
    window.__keys = [];
    return performance.now();
  });
  for (const ch of query) {
    if (/^[a-z0-9]$/.test(ch)) await page.keyboard.press(ch);
    else await page.keyboard.insertText(ch);
    await page.waitForFunction(
      () => {
        const key = window.__keys.at(-1);
        return key && !key.open && key.painted !== null && performance.now() - key.painted > 300;
      },
      null,
      { timeout: 60000, polling: 50 },
    );
  }
  return page.evaluate(
    (t) => ({
      keys: window.__keys.map((k) => ({ at: k.at, painted: k.painted })),
      tasks: window.__longTasks
        .filter((e) => e.at + e.ms > t && e.at < window.__keys.at(-1).painted)
        .map((e) => e.ms),
    }),
    from,
  );
}

// Each query in turn, `rounds` times; `perKey(kind, query, keys, thread)` takes each query's keys,
// and the page's main thread when the query was traced.
async function typeQueries(page, rounds, traced, perKey) {
  const box = page.locator("#task-search");
  for (let round = 0; round < rounds; round += 1) {
    for (const [kind, queries] of Object.entries(QUERIES)) {
      for (const query of queries) {
        if (traced) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
        const markAt = await page.evaluate(() => performance.mark("bench:typing").startTime);
        const { keys, tasks } = await typeQuery(page, query);
        const thread = traced ? pageThread(await browser.stopTracing(), "bench:typing", markAt) : null;
        perKey(kind, query, keys, thread, tasks);
        await box.fill("");
        await page.waitForTimeout(400);
      }
    }
  }
}

// A start that types at once: the search box opened and the first key pressed as the first card
// shows.
const eager = await (async () => {
  const context = await newBenchContext(browser, running.invoke, {
    viewport: { width: 460, height: 800 },
    locale: "zh-CN",
  });
  const page = await context.newPage();
  await page.addInitScript(observeFirstCard);
  await page.addInitScript(observeKeys);
  await page.goto(running.pageUrl);
  await page.locator("article.task-card:not(.skeleton-card)").first().waitFor({ timeout: 120000 });
  await page.locator(`[aria-label="展开搜索"]`).click();
  const typed = await typeAtOnce(page, AT_ONCE);
  await context.close();
  return typed;
})();

// Wall times: an untraced start, then the queries typed ROUNDS times.
const untraced = await startPage(false);
const start = untraced.figures;
const latencies = {};
// Every key over 100 ms, and the page's tasks over 100 ms while the keys were typed.
const slowKeys = {};
const typingTasks = {};
let settledAtOnce = null;
await typeQueries(untraced.page, ROUNDS, false, (kind, query, keys, _thread, tasks) => {
  const walls = keys.map((k) => k.painted - k.at);
  if (process.env.BENCH_KEYS) console.log(`${query}: ${walls.map((k) => k.toFixed(0)).join(" ")}`);
  if (query === AT_ONCE && settledAtOnce === null) settledAtOnce = walls;
  (latencies[kind] ??= []).push(...walls);
  walls.forEach((ms, i) => {
    if (ms > 100) (slowKeys[kind] ??= []).push(`${query.slice(0, i + 1)} ${ms.toFixed(0)} ms`);
  });
  (typingTasks[kind] ??= []).push(...tasks);
});
await untraced.context.close();

// CPU times: a traced start in a fresh context, then each query typed once more, traced.
const traced = await startPage(true);
start.cpu = traced.figures.cpu;
const cpuPerKey = {};
await typeQueries(traced.page, 1, true, (kind, query, keys, thread) => {
  const cpus = keys.map((k) => thread.cpu(k.at, k.painted));
  if (process.env.BENCH_KEYS)
    console.log(`${query} (traced): CPU ${cpus.map((k) => k.toFixed(0)).join(" ")}`);
  (cpuPerKey[kind] ??= []).push(...cpus);
});
await browser.close();
await running.stop();
folders.remove();

const ms = (n) => `${n.toFixed(0)} ms`;
console.log(
  `load average at the start: ${loadAtStart}; at the end: ${loadavg()
    .map((n) => n.toFixed(2))
    .join(" ")}`,
);
console.log(
  `tasks in the store: ${count} (${fillMs === null ? "a kept store" : `made through the commands in ${fillMs} ms`})`,
);
for (const [encoding, runs] of Object.entries(serving)) {
  console.log(
    `script served asking for ${encoding.padEnd(8)}: ${runs.map((r) => ms(r.ms)).join(", ")} (${runs[0].bytes} bytes, sent as ${runs[0].encoding})`,
  );
}
if (process.env.BENCH_TIMELINE) console.log(start.timeline.join("\n"));
console.log(`page start to the script's last byte: ${start.script ? ms(start.script[1]) : "?"}`);
console.log(
  `first list (${start.command}) asked at ${start.list ? ms(start.list[0]) : "?"}, answered at ${start.list ? ms(start.list[1]) : "?"} (${start.listBytes} characters, parsed in ${ms(start.parseMs)})`,
);
console.log(
  `first card painted at ${ms(start.firstCard)}; counts painted at ${ms(start.counts)}; whole list in at ${ms(start.settled)} after the page started (traced start: ${ms(traced.figures.firstCard)})`,
);
console.log(
  `page's main thread CPU to the first card: ${ms(start.cpu.total)} (to the script's last byte ${ms(start.cpu.toScript)}, then to asking for the list ${ms(start.cpu.toList)}, ` +
    `while it was answered ${ms(start.cpu.waiting)}, from the answer to the first card ${ms(start.cpu.toCard)})`,
);
console.log(`  most CPU in: ${start.cpu.busiest.map(([name, n]) => `${name} ${ms(n)}`).join(", ")}`);
const over100 = (tasks) => {
  const long = tasks.filter((t) => t > 100);
  return long.length === 0 ? "none" : `${long.length}, the longest ${ms(Math.max(...long))}`;
};
for (const [kind, values] of Object.entries(latencies)) {
  const cpu = cpuPerKey[kind];
  console.log(
    `search, ${kind.padEnd(15)}: p50 ${ms(percentile(values, 50))}, p95 ${ms(percentile(values, 95))}, max ${ms(Math.max(...values))} over ${values.length} keys (goal: no key over 100 ms); ` +
      `main thread CPU a key p50 ${ms(percentile(cpu, 50))}, p95 ${ms(percentile(cpu, 95))}, max ${ms(Math.max(...cpu))}`,
  );
  console.log(
    `  keys over 100 ms: ${slowKeys[kind]?.join(", ") ?? "none"}; page tasks over 100 ms while typing: ${over100(typingTasks[kind] ?? [])} (goal: none)`,
  );
}
console.log(
  `typed at once as the first card showed, ${AT_ONCE}: ${eager.keys.map(ms).join(", ")}; page tasks over 100 ms meanwhile: ${over100(eager.tasks)} ` +
    `(goal: 100 ms a key; the settled page, the floor: ${settledAtOnce ? settledAtOnce.map(ms).join(", ") : "?"})`,
);
