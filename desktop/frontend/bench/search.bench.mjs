// How fast the main window is with a large store, on the headless host in Debian's chromium at
// 460 x 800: the time the host takes to serve the page's script (with and without Brotli), the
// time to the first card after the page starts (with the list answer, its parsing and the counts
// beside it), and search as you type: for each key of pinyin-initial, full-pinyin and Chinese
// queries, the time from the key press to the frame painted with the list for that text (p50, p95
// and max). Beside the wall times it prints the page's main thread CPU time, read from a Chromium
// trace, to the first card (split at the script's arrival, the list's asking and its answer, with
// the kinds of work that took most) and for each key: a loaded machine inflates those far less.
// Recording a trace slows the page, so the wall times come from a start and keys of their own.
// Prints the figures; asserts nothing.
//
//   node bench/search.bench.mjs [task count, default 10000]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
//   BENCH_KEYS          set: also print each query's time per key
//   BENCH_TIMELINE      set: also print the page's requests
import { request } from "node:http";
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { fillStore, newBenchContext, observeFirstCard, pageThread, percentile, privateFolders, startHeadless, TRACE_CATEGORIES } from "./benchProgram.mjs";

const count = Number(process.argv[2] ?? 10000);
const QUERIES = {
  "pinyin initials": ["jdbj", "khhf", "rw5"],
  "full pinyin": ["jidubaojia", "kehu9", "renwufenpei"],
  Chinese: ["季度报价", "客户回访", "任务分配"],
};
const ROUNDS = 2;

const folders = privateFolders();
const running = await startHeadless(folders);
const loadAtStart = loadavg().map((n) => n.toFixed(2)).join(" ");
const filling = Date.now();
await fillStore(running.invoke, count);
const fillMs = Date.now() - filling;

// The script's bytes as they travel, timed to the last byte.
function fetchRaw(path, encoding) {
  return new Promise((done, fail) => {
    const started = performance.now();
    const url = new URL(path, running.origin);
    const req = request(url, { headers: { Authorization: `Bearer ${running.token}`, "Accept-Encoding": encoding } }, (res) => {
      let bytes = 0;
      res.on("data", (chunk) => (bytes += chunk.length));
      res.on("end", () => done({ ms: performance.now() - started, bytes, encoding: res.headers["content-encoding"] ?? "identity" }));
    });
    req.on("error", fail);
    req.end();
  });
}
const html = await (await fetch(`${running.origin}/`, { headers: { Authorization: `Bearer ${running.token}` } })).text();
const scriptPath = /src="([^"]+\.js)"/.exec(html)?.[1];
const serving = {};
for (const encoding of ["br", "gzip", "identity"]) {
  const runs = [];
  for (let i = 0; i < 3; i += 1) runs.push(await fetchRaw(scriptPath, encoding));
  serving[encoding] = runs;
}

// Runs in the page before its scripts, beside observeFirstCard: for each key typed into the search
// box, when the last frame that changed the list was painted.
function observeKeys() {
  window.__keys = [];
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
  // painted after it names this key's text.
  new MutationObserver(() => {
    const key = current;
    const shown = document.querySelector(".workspace-main")?.getAttribute("data-search");
    const box = document.getElementById("task-search");
    if (!key || key.done || !box || shown !== box.value) return;
    key.done = true;
    requestAnimationFrame(() => (key.painted = performance.now()));
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-search"] });
}

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium", args: ["--no-sandbox"] });

// One start of the main window in a context of its own, traced or not: a trace's recording slows
// the page it watches, so wall times come from untraced starts and keys, CPU times from traced ones.
async function startPage(traced) {
  const context = await newBenchContext(browser, running.invoke, { viewport: { width: 460, height: 800 }, locale: "zh-CN" });
  const page = await context.newPage();
  await page.addInitScript(observeFirstCard);
  await page.addInitScript(observeKeys);
  if (traced) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  await page.goto(running.pageUrl);
  await page.locator("article.task-card:not(.skeleton-card)").first().waitFor({ timeout: 120000 });
  await page.waitForFunction(() => window.__marks.firstCard > 0 && window.__marks.counts > 0, null, { timeout: 60000 });
  const figures = await page.evaluate(async (token) => {
    const entry = (suffix) => performance.getEntriesByType("resource").find((e) => e.name.includes(suffix));
    const list = entry("/ipc/larkwell_list_tasks");
    const script = entry(".js");
    // The list's answer parsed once more on its own, to tell parsing from drawing.
    const text = await (await fetch("/ipc/larkwell_list_tasks", { method: "POST", headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json", "X-Larkwell-Window": "main" }, body: "{}" })).text();
    const parsing = performance.now();
    JSON.parse(text);
    return {
      timeline: performance.getEntriesByType("resource").map((e) => `${e.name.replace(location.origin, "")} ${e.requestStart.toFixed(0)}-${e.responseEnd.toFixed(0)}`),
      script: script ? [script.requestStart, script.responseEnd] : null,
      list: list ? [list.requestStart, list.responseEnd] : null,
      listBytes: text.length,
      parseMs: performance.now() - parsing,
      firstCard: window.__marks.firstCard,
      counts: window.__marks.counts,
      markAt: performance.getEntriesByName("bench:start")[0].startTime,
    };
  }, running.token);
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

// Typing: one key at a time, the next once the list has been quiet for 300 ms.
async function typeQuery(page, query) {
  await page.evaluate(() => (window.__keys = []));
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
  return page.evaluate(() => window.__keys.map((k) => ({ at: k.at, painted: k.painted })));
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
        const keys = await typeQuery(page, query);
        const thread = traced ? pageThread(await browser.stopTracing(), "bench:typing", markAt) : null;
        perKey(kind, query, keys, thread);
        await box.fill("");
        await page.waitForTimeout(400);
      }
    }
  }
}

// Wall times: an untraced start, then the queries typed ROUNDS times.
const untraced = await startPage(false);
const start = untraced.figures;
const latencies = {};
await typeQueries(untraced.page, ROUNDS, false, (kind, query, keys) => {
  const walls = keys.map((k) => k.painted - k.at);
  if (process.env.BENCH_KEYS) console.log(`${query}: ${walls.map((k) => k.toFixed(0)).join(" ")}`);
  (latencies[kind] ??= []).push(...walls);
});
await untraced.context.close();

// CPU times: a traced start in a fresh context, then each query typed once more, traced.
const traced = await startPage(true);
start.cpu = traced.figures.cpu;
const cpuPerKey = {};
await typeQueries(traced.page, 1, true, (kind, query, keys, thread) => {
  const cpus = keys.map((k) => thread.cpu(k.at, k.painted));
  if (process.env.BENCH_KEYS) console.log(`${query} (traced): CPU ${cpus.map((k) => k.toFixed(0)).join(" ")}`);
  (cpuPerKey[kind] ??= []).push(...cpus);
});
await browser.close();
await running.stop();
folders.remove();

const ms = (n) => `${n.toFixed(0)} ms`;
console.log(`load average at the start: ${loadAtStart}; at the end: ${loadavg().map((n) => n.toFixed(2)).join(" ")}`);
console.log(`tasks in the store: ${count} (made through the commands in ${fillMs} ms)`);
for (const [encoding, runs] of Object.entries(serving)) {
  console.log(`script served asking for ${encoding.padEnd(8)}: ${runs.map((r) => ms(r.ms)).join(", ")} (${runs[0].bytes} bytes, sent as ${runs[0].encoding})`);
}
if (process.env.BENCH_TIMELINE) console.log(start.timeline.join("\n"));
console.log(`page start to the script's last byte: ${start.script ? ms(start.script[1]) : "?"}`);
console.log(`task list asked at ${start.list ? ms(start.list[0]) : "?"}, answered at ${start.list ? ms(start.list[1]) : "?"} (${start.listBytes} characters, parsed in ${ms(start.parseMs)})`);
console.log(`first card painted at ${ms(start.firstCard)}; counts painted at ${ms(start.counts)} after the page started (traced start: ${ms(traced.figures.firstCard)})`);
console.log(
  `page's main thread CPU to the first card: ${ms(start.cpu.total)} (to the script's last byte ${ms(start.cpu.toScript)}, then to asking for the list ${ms(start.cpu.toList)}, ` +
    `while it was answered ${ms(start.cpu.waiting)}, from the answer to the first card ${ms(start.cpu.toCard)})`,
);
console.log(`  most CPU in: ${start.cpu.busiest.map(([name, n]) => `${name} ${ms(n)}`).join(", ")}`);
for (const [kind, values] of Object.entries(latencies)) {
  const cpu = cpuPerKey[kind];
  console.log(
    `search, ${kind.padEnd(15)}: p50 ${ms(percentile(values, 50))}, p95 ${ms(percentile(values, 95))}, max ${ms(Math.max(...values))} over ${values.length} keys; ` +
      `main thread CPU a key p50 ${ms(percentile(cpu, 50))}, p95 ${ms(percentile(cpu, 95))}, max ${ms(Math.max(...cpu))}`,
  );
}
