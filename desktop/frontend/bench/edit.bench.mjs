// An edit in the main window with a large store, beside the same edits over a smaller one (the
// floor) in the same run: the built program on the headless host, the main window's page in
// Debian's chromium at 460 x 800. Once the page has its whole list and has been quiet, the first
// card is opened in the editor, its title changed and saved, again and again; each edit is timed
// from the click on "保存" to the frame painted with the card under its new title. Printed for each
// size: the edit to screen (p50, p95 and the worst), when the save's answer reached the page and
// the commands an edit made the page send, every edit over 150 ms, the page's tasks over
// 100 ms from each save until the page is quiet again (and the longest), and the page's JS heap
// after a full collection before the first edit and after the last. Asserts nothing.
//
//   node bench/edit.bench.mjs [task count, default 100000] [floor's task count, default 10000] [edits, default 30]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
//   BENCH_STORES        a folder that keeps the filled stores for later runs (see benchProgram.mjs)
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { filledFolders, newBenchContext, percentile, startHeadless } from "./benchProgram.mjs";

const count = Number(process.argv[2] ?? 100000);
const floorCount = Number(process.argv[3] ?? 10000);
const edits = Number(process.argv[4] ?? 30);
const load = () =>
  loadavg()
    .map((n) => n.toFixed(2))
    .join(" ");
// The page is quiet once no task of its thread has run long for this long.
const QUIET_MS = 1500;

// Runs in the page before its scripts: every long task of the page's thread, and every command
// the page sends with when it went out and when its answer came.
function observeLongTasks() {
  window.__longTasks = [];
  window.__commands = [];
  const send = window.fetch;
  window.fetch = function (input, ...rest) {
    const url = String(typeof input === "string" ? input : input.url);
    const sent = send.call(this, input, ...rest);
    if (url.includes("/ipc/")) {
      const command = {
        name: decodeURIComponent(url.split("/ipc/")[1]),
        at: performance.now(),
        answered: NaN,
      };
      window.__commands.push(command);
      sent.then(
        () => (command.answered = performance.now()),
        () => undefined,
      );
    }
    return sent;
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__longTasks.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
}

// Waits in the page until no long task has ended within `quiet` ms (at most `most` ms).
function quietFor({ quiet, most }) {
  return new Promise((done) => {
    const until = performance.now() + most;
    const check = () => {
      const last = window.__longTasks.reduce((end, t) => Math.max(end, t.at + t.ms), 0);
      if (performance.now() - last >= quiet || performance.now() > until)
        done(performance.now() - last >= quiet);
      else setTimeout(check, 100);
    };
    check();
  });
}

// In the page: clicks "保存" and resolves with the time to the frame painted with a card titled
// `title`, and when the save's own answer came (both from the click).
function saveAndTime(title) {
  return new Promise((done) => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === "保存");
    if (!button) return done({ ms: NaN, answer: NaN });
    const started = performance.now();
    const answer = () =>
      (window.__commands.find((c) => c.at >= started && c.name === "larkwell_update_task")?.answered ?? NaN) -
      started;
    const found = () =>
      [...document.querySelectorAll("article.task-card")].some(
        (card) => card.getAttribute("aria-label") === title,
      );
    const check = () => {
      if (found())
        requestAnimationFrame(() =>
          setTimeout(() => done({ ms: performance.now() - started, answer: answer() }), 0),
        );
      else if (performance.now() - started > 120000) done({ ms: Infinity, answer: answer() });
      else requestAnimationFrame(check);
    };
    button.click();
    check();
  });
}

async function heapMiB(cdp) {
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  return usedSize / 1048576;
}

async function measure(size, browser) {
  const { folders, fillMs } = await filledFolders(size);
  const running = await startHeadless(folders);
  try {
    const loadBefore = load();
    const context = await newBenchContext(browser, running.invoke, {
      viewport: { width: 460, height: 800 },
      locale: "zh-CN",
    });
    const page = await context.newPage();
    page.setDefaultTimeout(120000);
    await page.addInitScript(observeLongTasks);
    const cdp = await context.newCDPSession(page);
    await page.goto(running.pageUrl);
    await page.locator("article.task-card:not(.skeleton-card)").first().waitFor();
    await page.waitForFunction(
      () => performance.getEntriesByName("larkwell:first-load-settled").length > 0,
      null,
      { polling: 100 },
    );
    await page.evaluate(quietFor, { quiet: 3000, most: 60000 });
    const heapBefore = await heapMiB(cdp);
    const times = [];
    const answers = [];
    // The commands the page sent from each save until it was quiet, by name.
    const sent = new Map();
    const tasks = [];
    let unquiet = 0;
    for (let i = 0; i < edits; i += 1) {
      const card = page.locator("article.task-card:not(.skeleton-card)").first();
      const before = await card.getAttribute("aria-label");
      await card.click({ position: { x: 40, y: 12 } });
      const title = page.locator("#task-title");
      await title.waitFor();
      const next = `${before.replace(/ 改\d+$/, "")} 改${i}`;
      await title.fill(next);
      const from = await page.evaluate(() => performance.now());
      const saved = await page.evaluate(saveAndTime, next);
      times.push(saved.ms);
      answers.push(saved.answer);
      if (!(await page.evaluate(quietFor, { quiet: QUIET_MS, most: 60000 }))) unquiet += 1;
      for (const name of await page.evaluate(
        (t) => window.__commands.filter((c) => c.at >= t).map((c) => c.name),
        from,
      ))
        sent.set(name, (sent.get(name) ?? 0) + 1);
      tasks.push(
        ...(await page.evaluate(
          (t) => window.__longTasks.filter((e) => e.at + e.ms > t).map((e) => e.ms),
          from,
        )),
      );
    }
    const heapAfter = await heapMiB(cdp);
    await context.close();
    return {
      size,
      fillMs,
      loadBefore,
      loadAfter: load(),
      times,
      answers,
      sent,
      tasks,
      heapBefore,
      heapAfter,
      unquiet,
    };
  } finally {
    await running.stop();
    folders.remove();
  }
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox"],
});
const floor = await measure(floorCount, browser);
const large = await measure(count, browser);
await browser.close();

const ms = (n) => (n === Infinity ? ">120 s" : `${n.toFixed(0)} ms`);
for (const run of [large, floor]) {
  const over = run.times.map((t, i) => [i + 1, t]).filter(([, t]) => t > 150);
  const long = run.tasks.filter((t) => t > 100);
  console.log(
    `${run.size} tasks (${run.fillMs === null ? "a kept store" : `made through the commands in ${run.fillMs} ms`}); load average ${run.loadBefore} before, ${run.loadAfter} after${run.size === floorCount ? " (the floor)" : ""}`,
  );
  console.log(
    `  edit to screen over ${run.times.length} edits: p50 ${ms(percentile(run.times, 50))}, p95 ${ms(percentile(run.times, 95))}, max ${ms(Math.max(...run.times))} (goal: p95 150 ms)`,
  );
  console.log(
    `  the save's answer in the page: p50 ${ms(percentile(run.answers, 50))}, p95 ${ms(percentile(run.answers, 95))}; commands sent an edit: ${[
      ...run.sent,
    ]
      .map(([name, n]) => `${name.replace(/^larkwell_/, "")} ${(n / run.times.length).toFixed(1)}`)
      .join(", ")}`,
  );
  console.log(
    `  edits over 150 ms: ${over.length === 0 ? "none" : over.map(([i, t]) => `#${i} ${ms(t)}`).join(", ")}`,
  );
  console.log(
    `  page tasks over 100 ms from the saves until quiet: ${long.length}${long.length ? `, the longest ${ms(Math.max(...long))}` : ""} (goal: none)${run.unquiet ? `; ${run.unquiet} edits not quiet within 60 s` : ""}`,
  );
  console.log(
    `  page's JS heap after a full collection: ${run.heapBefore.toFixed(1)} MiB before the first edit, ${run.heapAfter.toFixed(1)} MiB after the last (goal: flat)`,
  );
}
