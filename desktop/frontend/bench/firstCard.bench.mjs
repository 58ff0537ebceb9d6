// How soon the main window shows its first task card with a large store, on the headless host in
// Debian's chromium at 460 x 800: several starts of the page, each in a fresh browser context, and
// the median and spread of each moment of them (the script's last byte, the list's heads answered
// where the page asks for them first, the list asked and answered, the first card and the first
// counts painted). One more start is traced, for the page's
// main thread CPU time split at those moments, with the kinds of work that took most: a loaded
// machine inflates CPU time far less than wall time. Prints the figures; asserts nothing.
//
//   node bench/firstCard.bench.mjs [task count, default 10000] [starts, default 7]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { fillStore, newBenchContext, observeFirstCard, pageThread, percentile, privateFolders, startHeadless, TRACE_CATEGORIES } from "./benchProgram.mjs";

const count = Number(process.argv[2] ?? 10000);
const starts = Number(process.argv[3] ?? 7);

const folders = privateFolders();
const running = await startHeadless(folders);
const filling = Date.now();
await fillStore(running.invoke, count);
const fillMs = Date.now() - filling;
const loadAtStart = loadavg().map((n) => n.toFixed(2)).join(" ");


const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium", args: ["--no-sandbox"] });

async function startPage(traced) {
  const context = await newBenchContext(browser, running.invoke, { viewport: { width: 460, height: 800 }, locale: "zh-CN" });
  const page = await context.newPage();
  await page.addInitScript(observeFirstCard);
  if (traced) await browser.startTracing(page, { categories: TRACE_CATEGORIES });
  await page.goto(running.pageUrl);
  await page.waitForFunction(() => window.__marks.firstCard > 0 && window.__marks.counts > 0, null, { timeout: 120000, polling: 50 });
  const figures = await page.evaluate(() => {
    const entry = (suffix) => performance.getEntriesByType("resource").find((e) => e.name.includes(suffix));
    const list = entry("/ipc/larkwell_list_tasks");
    const heads = entry("/ipc/larkwell_list_task_heads");
    const script = entry(".js");
    return {
      script: script ? script.responseEnd : NaN,
      asked: list ? list.requestStart : NaN,
      answered: list ? list.responseEnd : NaN,
      headsAnswered: heads ? heads.responseEnd : NaN,
      firstCard: window.__marks.firstCard,
      counts: window.__marks.counts,
      markAt: performance.getEntriesByName("bench:start")[0].startTime,
    };
  });
  if (traced) {
    const thread = pageThread(await browser.stopTracing(), "bench:start", figures.markAt);
    figures.cpu = {
      toScript: thread.cpu(0, figures.script),
      toList: thread.cpu(figures.script, figures.asked),
      waiting: thread.cpu(figures.asked, figures.answered),
      toCard: thread.cpu(figures.answered, figures.firstCard),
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
console.log(`load average before the starts: ${loadAtStart}; after: ${loadavg().map((n) => n.toFixed(2)).join(" ")}`);
console.log(`tasks in the store: ${count} (made through the commands in ${fillMs} ms); ${starts} starts`);
console.log(`script's last byte:   ${spread("script")}`);
if (runs.some((r) => !Number.isNaN(r.headsAnswered))) console.log(`task heads answered:  ${spread("headsAnswered")}`);
console.log(`task list asked:      ${spread("asked")}`);
console.log(`task list answered:   ${spread("answered")}`);
console.log(`first card painted:   ${spread("firstCard")}`);
console.log(`counts painted:       ${spread("counts")}`);
const cpu = traced.cpu;
console.log(
  `traced start: first card at ${ms(traced.firstCard)}; main thread CPU to it ${ms(cpu.total)} (to the script's last byte ${ms(cpu.toScript)}, ` +
    `then to asking for the list ${ms(cpu.toList)}, while it was answered ${ms(cpu.waiting)}, from the answer to the first card ${ms(cpu.toCard)})`,
);
console.log(`  most CPU in: ${cpu.busiest.map(([name, n]) => `${name} ${ms(n)}`).join(", ")}`);
