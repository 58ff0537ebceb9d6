// How the workbench's overview copes with a large store: the built program on the headless host
// gets its tasks through the command interface, and the main window's page in Debian's chromium at
// 1440 x 900 opens the status board, scrolls a column, drags a card to another column, opens the
// calendar and its undated tasks, the records and more of them, goes back to the board, and then,
// with a workflow of four stages, opens the stage board and moves a card with the arrow keys. Each
// step is timed in the page from the action to the frame painted with its own result, beside the
// longest task of the page's thread meanwhile and the number of tasks over 100 ms, and the same
// steps over a small store in the same run are the floor printed beside. Prints the figures;
// asserts nothing. The steps' actions and tests run in the page as texts of script, which its
// content security policy is told to allow.
//
//   node bench/overview.bench.mjs [task count, default 10000] [floor's task count, default 60]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
//   BENCH_STEPS         set: tell each step on standard error as it starts
//   BENCH_SKIP          steps to leave out, by name, separated by commas
//   BENCH_STORES        a folder that keeps the filled stores for later runs (see benchProgram.mjs)
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { filledFolders, newBenchContext, startHeadless } from "./benchProgram.mjs";

const count = Number(process.argv[2] ?? 10000);
const floorCount = Number(process.argv[3] ?? 60);
const skipped = (process.env.BENCH_SKIP ?? "").split(",").filter(Boolean);
const load = () =>
  loadavg()
    .map((n) => n.toFixed(2))
    .join(" ");

// Runs in the page before its scripts: the workbench on a list page, and every long task.
function prepare() {
  localStorage.setItem("larkwell.display-mode", "workbench");
  localStorage.setItem("larkwell.workbench.overview.v1", JSON.stringify({ lastEntry: "list" }));
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      window.__longTasks.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
}

// In the page: runs `act` (a step's action, given the page's document) and waits for the frame
// painted once `done` holds; the time from the action to that frame.
async function timedInPage({ act, done }) {
  const started = performance.now();
  await new Function(`return (async () => { ${act} })()`)();
  const holds = new Function(`return (${done})`);
  const reached = await new Promise((finish) => {
    const until = started + 120000;
    const check = () => {
      if (holds()) requestAnimationFrame(() => setTimeout(() => finish(true), 0));
      else if (performance.now() > until) finish(false);
      else requestAnimationFrame(check);
    };
    check();
  });
  return { started, ms: reached ? performance.now() - started : Infinity };
}

async function longTasksSince(page, from) {
  await page.waitForTimeout(200);
  return page.evaluate((t) => window.__longTasks.filter((e) => e.at + e.ms > t).map((e) => e.ms), from);
}

// One step: its painted time (null when it is timed by its long tasks alone) and long tasks.
async function step(page, name, body) {
  if (skipped.includes(name)) return { name, ms: NaN, longest: NaN, over100: NaN };
  if (process.env.BENCH_STEPS) console.error(`${new Date().toISOString()} ${name}`);
  const from = await page.evaluate(() => performance.now());
  // A step that does not come to its result within the driver's time-out is told as such, and the
  // steps after it go on.
  const ms = await body().catch((error) => {
    if (error?.name !== "TimeoutError") throw error;
    return Infinity;
  });
  const tasks = await longTasksSince(page, from);
  return { name, ms, longest: Math.max(0, ...tasks), over100: tasks.filter((t) => t > 100).length };
}

const inPage = (page, act, done) => page.evaluate(timedInPage, { act, done }).then((r) => r.ms);
const column = (id) => `.overview-column[data-overview-column='${id}']`;
const cardIn = (id) => `document.querySelector("${column(id)} article.task-card:not(.skeleton-card)")`;

async function wheel(page, selector, times) {
  const box = await page.locator(selector).first().boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height / 2, 200));
  for (let i = 0; i < times; i += 1) {
    await page.mouse.wheel(0, 500);
    await page.waitForTimeout(40);
  }
  return null;
}

// A card dragged by its handle from one column to another with real pointer moves; timed from the
// release to the card painted in its new column.
async function dragCard(page, from, to) {
  // The column's top card, in view.
  await page.evaluate(
    (selector) => (document.querySelector(selector).scrollTop = 0),
    `${column(from)} .overview-column-list`,
  );
  await page.waitForTimeout(300);
  const id = await page
    .locator(`${column(from)} article.task-card`)
    .first()
    .getAttribute("data-task-id");
  const handle = await page
    .locator(`${column(from)} article.task-card[data-task-id='${id}'] .overview-drag-handle`)
    .boundingBox();
  const target = await page.locator(`${column(to)} .overview-column-list`).boundingBox();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + 20, handle.y + 8, { steps: 3 });
  await page.mouse.move(target.x + target.width / 2, target.y + 80, { steps: 10 });
  await page
    .locator(`${column(to)}.is-drop-target`)
    .waitFor()
    .catch(async (error) => {
      await page.mouse.up();
      throw error;
    });
  // The listener is in place before the release is sent.
  await page.evaluate(
    (selector) => {
      window.__released = new Promise((finish) => {
        document.addEventListener(
          "pointerup",
          () => {
            const started = performance.now();
            const check = () => {
              if (document.querySelector(selector))
                requestAnimationFrame(() => setTimeout(() => finish(performance.now() - started), 0));
              else if (performance.now() - started > 120000) finish(Infinity);
              else requestAnimationFrame(check);
            };
            check();
          },
          { once: true, capture: true },
        );
      });
    },
    `${column(to)} article.task-card[data-task-id='${id}']`,
  );
  await page.mouse.up();
  return page.evaluate(() => window.__released);
}

async function measure(size) {
  const { folders, fillMs } = await filledFolders(size);
  const running = await startHeadless(folders);
  const loadBefore = load();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: ["--no-sandbox"],
  });
  const steps = [];
  try {
    const open = async () => {
      const context = await newBenchContext(browser, running.invoke, {
        viewport: { width: 1440, height: 900 },
        locale: "zh-CN",
        bypassCSP: true,
      });
      const page = await context.newPage();
      page.setDefaultTimeout(120000);
      await page.addInitScript(prepare);
      await page.goto(running.pageUrl);
      await page.locator(".app-shell.is-workbench article.task-card:not(.skeleton-card)").first().waitFor();
      await page.waitForTimeout(1500);
      return { context, page };
    };
    let { context, page } = await open();
    steps.push(
      await step(page, "open the status board", () =>
        inPage(page, `document.querySelector(".sidebar-overview-entry").click()`, cardIn("pending")),
      ),
    );
    steps.push(
      await step(page, "wheel down the pending column", () =>
        wheel(page, `${column("pending")} .overview-column-list`, 20),
      ),
    );
    steps.push(
      await step(page, "drag a card to the next column", () => dragCard(page, "pending", "in-progress")),
    );
    const tab = (label) =>
      `[...document.querySelectorAll(".work-record-tabs [role=tab]")].find((b) => b.textContent === "${label}").click()`;
    steps.push(
      await step(page, "board -> calendar", () =>
        inPage(page, tab("日历"), `document.querySelector(".wr-grid .wr-cal-cell")`),
      ),
    );
    steps.push(
      await step(page, "calendar: the undated tasks", () =>
        inPage(
          page,
          `document.querySelector(".wr-more-button").click(); await new Promise(requestAnimationFrame); document.querySelector(".wr-more-menu [role=menuitem]").click()`,
          `document.querySelector(".wr-date-detail article.task-card")`,
        ),
      ),
    );
    steps.push(await step(page, "wheel down the undated tasks", () => wheel(page, ".wr-date-detail", 20)));
    steps.push(
      await step(page, "calendar -> records", () =>
        inPage(page, tab("记录"), `document.querySelector(".wr-record")`),
      ),
    );
    steps.push(
      await step(page, "records: load more", () =>
        inPage(
          page,
          `window.__records = document.querySelectorAll(".wr-record").length; document.querySelector(".wr-load-more")?.click()`,
          `document.querySelectorAll(".wr-record").length > window.__records || !document.querySelector(".wr-load-more")`,
        ),
      ),
    );
    steps.push(await step(page, "records -> board", () => inPage(page, tab("看板"), cardIn("pending"))));
    await context.close();

    // A workflow of the user's own: the stage board takes the status board's place.
    const workflow = await running.invoke("larkwell_get_workflow");
    await running.invoke("larkwell_set_workflow", {
      expectedRevision: workflow.revision,
      stages: [
        { id: "pending", name: "未开始", hidden: false },
        { id: "progress", name: "进行中", icon: "clock", hidden: false },
        { id: "review", name: "待确认", icon: "flag", hidden: false },
        { id: "done", name: "已完成", hidden: false },
      ],
    });
    ({ context, page } = await open());
    steps.push(
      await step(page, "open the stage board", () =>
        inPage(page, `document.querySelector(".sidebar-overview-entry").click()`, cardIn("pending")),
      ),
    );
    const moved = await page
      .locator(`${column("pending")} article.task-card`)
      .first()
      .getAttribute("data-task-id");
    await page
      .locator(`${column("pending")} article.task-card[data-task-id='${moved}'] .overview-drag-handle`)
      .focus();
    steps.push(
      await step(page, "ArrowRight on a card's handle", () =>
        inPage(
          page,
          `document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }))`,
          `document.querySelector("${column("progress")} article.task-card[data-task-id='${moved}']")`,
        ),
      ),
    );
    steps.push(
      await step(page, "wheel down the first stage", () =>
        wheel(page, `${column("pending")} .overview-column-list`, 20),
      ),
    );
    const nodes = await page.evaluate(() => document.getElementsByTagName("*").length);
    const cards = await page.evaluate(() => document.querySelectorAll("article.task-card").length);
    await context.close();
    return { size, fillMs, loadBefore, loadAfter: load(), steps, nodes, cards };
  } finally {
    await browser.close();
    await running.stop();
    folders.remove();
  }
}

const floor = await measure(floorCount);
const large = await measure(count);

const ms = (n) =>
  n === null
    ? "     -"
    : Number.isNaN(n)
      ? "  left"
      : n === Infinity
        ? " >120s"
        : `${n.toFixed(0).padStart(6)}`;
for (const run of [floor, large]) {
  console.log(
    `${run.size} tasks (${run.fillMs === null ? "a kept store" : `made through the commands in ${run.fillMs} ms`}): load average ${run.loadBefore} before, ${run.loadAfter} after; ` +
      `the stage board drew ${run.cards} cards, ${run.nodes} elements in the page`,
  );
}
console.log(
  `${"step".padEnd(34)} ${`${count} tasks: painted ms, longest task, over 100 ms`.padEnd(50)} ${floorCount} tasks (the floor): painted ms, longest task`,
);
for (let i = 0; i < large.steps.length; i += 1) {
  const a = large.steps[i];
  const b = floor.steps[i];
  const ratio = a.ms !== null && a.ms !== Infinity && b.ms > 0 ? ` (${(a.ms / b.ms).toFixed(1)}x)` : "";
  console.log(
    `${a.name.padEnd(34)} ${ms(a.ms)} ms, longest ${a.longest.toFixed(0).padStart(5)} ms, ${String(a.over100).padStart(2)} over 100 ms${ratio.padEnd(9)}   ` +
      `${ms(b.ms)} ms, longest ${b.longest.toFixed(0).padStart(5)} ms`,
  );
}
