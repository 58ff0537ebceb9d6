// How the main window's task list copes with a large store: the built program on the headless host,
// with its own data folder, gets 5,000 tasks through the command interface; then the main window's
// page is timed in Debian's chromium: the first list, loading more while scrolling, typing a
// pinyin search, clearing it and switching pages, each phase ending at the frame painted with the
// action's own result. Prints the figures (the page's long tasks above all: every stretch the
// page's thread was busy for more than 50 ms); asserts nothing.
//
//   node bench/taskList.bench.mjs [task count]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test); its program carries the
//                       front end as it was when the program was built
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { fillStore, privateFolders, startHeadless, newBenchContext } from "./benchProgram.mjs";

const count = Number(process.argv[2] ?? 5000);
const folders = privateFolders();
const running = await startHeadless(folders);
const { origin, invoke } = running;
const ready = { token: running.token };

const loadAtStart = loadavg()
  .map((n) => n.toFixed(2))
  .join(" ");
const filling = Date.now();
await fillStore(invoke, count);
const fillMs = Date.now() - filling;
const listing = performance.now();
const listed = await invoke("larkwell_list_tasks");
const listMs = performance.now() - listing;

// Runs in the page before its scripts: records every long task and when each command answered.
function observe() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__longTasks.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox"],
});
const page = await (
  await newBenchContext(browser, running.invoke, {
    viewport: { width: 460, height: 760 },
    locale: "zh-CN",
    bypassCSP: true,
  })
).newPage();
await page.addInitScript(observe);

// Waits in the page until `holds` (a predicate's source, run on every frame) is true and then for
// that frame to be painted: the end of an action's own result, not of a card already shown. (The
// context lets the page's content security policy allow the predicate's text.)
const painted = (holds) =>
  page.evaluate(
    (source) =>
      new Promise((finish) => {
        const test = new Function(`return (${source})`);
        const check = () =>
          test() ? requestAnimationFrame(() => setTimeout(finish, 0)) : requestAnimationFrame(check);
        check();
      }),
    holds,
  );
// The list shown is drawn for this search text, with at least one card.
const listFor = (text) =>
  `document.querySelector(".workspace-main")?.getAttribute("data-search") === ${JSON.stringify(text)} && !!document.querySelector(".workspace-main article.task-card")`;

const phases = [];
async function phase(name, body, fromStart = false) {
  // A navigation starts a new time origin: the first phase counts from it.
  const from = fromStart ? 0 : await page.evaluate(() => performance.now());
  const started = Date.now();
  await body();
  await page.waitForTimeout(150);
  const tasks = await page.evaluate(
    (t) => window.__longTasks.filter((e) => e.at >= t).map((e) => e.ms),
    from,
  );
  const cards = await page.evaluate(() => document.querySelectorAll("article.task-card").length);
  phases.push({
    name,
    cards,
    wall: Date.now() - started,
    longest: Math.max(0, ...tasks),
    over100: tasks.filter((ms) => ms > 100).length,
    longTasks: tasks.length,
  });
}

await phase(
  "first list",
  async () => {
    await page.goto(`${origin}/?token=${ready.token}`);
    await page.locator("article.task-card:not(.skeleton-card)").first().waitFor({ timeout: 120000 });
  },
  true,
);
const firstTasks = await page.evaluate(() =>
  window.__longTasks.map((e) => `${e.at.toFixed(0)}+${e.ms.toFixed(0)}`),
);
const listAnswered = await page.evaluate(
  () =>
    performance.getEntriesByType("resource").find((e) => e.name.endsWith("/ipc/larkwell_list_tasks"))
      ?.responseEnd,
);
// Wheel scrolling as a user would: the list loads more by itself as its end comes near.
await phase("wheel down until 300 cards are drawn", async () => {
  await page.mouse.move(230, 400);
  for (let i = 0; i < 400; i += 1) {
    await page.mouse.wheel(0, 600);
    if (
      i % 5 === 4 &&
      (await page.evaluate(() => document.querySelectorAll("article.task-card").length)) >= 300
    )
      break;
  }
});
// The load-more button, pressed in the page itself (no driver work on the page's thread) until
// 600 cards are drawn.
await phase("press load more until 600 cards", async () => {
  await page.evaluate(async () => {
    const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    for (let i = 0; i < 60 && document.querySelectorAll("article.task-card").length < 600; i += 1) {
      document.querySelector(".load-more-weeks")?.click();
      await frame();
      await frame();
    }
  });
});
await phase("type a pinyin search", async () => {
  await page.locator(`[aria-label="展开搜索"]`).click();
  await page.locator("#task-search").pressSequentially("jdbj", { delay: 30 });
  await painted(listFor("jdbj"));
});
await phase("clear the search", async () => {
  await page.locator(`[aria-label="清除搜索"]`).click();
  await painted(listFor(""));
});
await phase("switch to the pending page", async () => {
  await page.locator(".narrow-status-nav .status-tab", { hasText: "未开始" }).click();
  // Every card drawn is a pending one: the today page shows the other statuses too.
  await painted(
    `(() => { const cards = document.querySelectorAll(".workspace-main article.task-card"); return cards.length > 0 && [...cards].every((c) => c.classList.contains("status-pending")); })()`,
  );
});
await phase("switch to the completed history", async () => {
  await page.locator(".narrow-status-nav .status-tab", { hasText: "已完成" }).click();
  await painted(`!!document.querySelector(".workspace-main article.task-card.completed-history-card")`);
});

await browser.close();
await running.stop();
folders.remove();

console.log(
  `load average at the start: ${loadAtStart}; at the end: ${loadavg()
    .map((n) => n.toFixed(2))
    .join(" ")}`,
);
console.log(
  `tasks in the store: ${listed.length} (made through the commands in ${fillMs} ms); larkwell_list_tasks from node: ${listMs.toFixed(0)} ms`,
);
console.log(`the page had the task list at ${listAnswered?.toFixed(0)} ms`);
console.log(`first list's long tasks (start+duration ms): ${firstTasks.join(", ") || "none"}`);
for (const p of phases) {
  console.log(
    `${p.name.padEnd(36)} ${String(p.cards).padStart(4)} cards, ${String(p.wall).padStart(6)} ms wall, longest task ${p.longest.toFixed(0).padStart(4)} ms, ${p.longTasks} long tasks, ${p.over100} over 100 ms`,
  );
}
