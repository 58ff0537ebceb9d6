// How the main window's task list copes with a large store: the built program on the headless host,
// with its own data folder, gets 5,000 tasks through the command interface; then the main window's
// page is timed in Debian's chromium: the first list, loading more while scrolling, typing a
// pinyin search, clearing it and switching pages. Prints the figures (the page's long tasks above
// all: every stretch the page's thread was busy for more than 50 ms); asserts nothing.
//
//   node bench/taskList.bench.mjs [task count]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test); its program carries the
//                       front end as it was when the program was built
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = resolve(process.env.LARKWELL_BUILD_DIR ?? join(here, "../../../build/test"));
const program = join(buildDir, "desktop/app/larkwell-desktop");
const count = Number(process.argv[2] ?? 5000);

// A data folder, home and runtime folder of its own, removed at the end.
const root = mkdtempSync(join(tmpdir(), "larkwell-bench-"));
const env = { PATH: process.env.PATH, LARKWELL_HOST: "headless" };
for (const [name, sub] of [["HOME", "home"], ["XDG_DATA_HOME", "data"], ["XDG_CONFIG_HOME", "config"], ["XDG_CACHE_HOME", "cache"], ["XDG_RUNTIME_DIR", "runtime"], ["TMPDIR", "tmp"]]) {
  const folder = join(root, sub);
  mkdirSync(folder, { recursive: true });
  chmodSync(folder, 0o700);
  env[name] = folder;
}
for (const name of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]) if (process.env[name]) env[name] = process.env[name];
env.ASAN_OPTIONS ??= "detect_leaks=0";

const child = spawn(program, [], { env, stdio: ["ignore", "pipe", "pipe"] });
let stderr = "";
child.stderr.on("data", (d) => (stderr += d));
const ready = JSON.parse(
  await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`no ready line within 30 s\n${stderr}`)), 30000);
    createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      done(line);
    });
    child.once("exit", (code) => fail(new Error(`larkwell-desktop ended with ${code}\n${stderr}`)));
  }),
);
const origin = new URL(ready.url).origin;

async function invoke(command, args = {}) {
  const response = await fetch(`${origin}/ipc/${command}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${ready.token}`, "Content-Type": "application/json", "X-Larkwell-Window": "main" },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${command}: ${response.status} ${text}`);
  return text === "" ? null : JSON.parse(text);
}

// The store's tasks: a mix of sources, categories, statuses, dates, steps, flags and attachments.
async function fillStore(total) {
  const titles = ["季度报价", "合同审核", "样品寄送", "发票开具", "需求确认", "方案修改", "回款跟进", "产品培训", "物流安排", "年度复盘"];
  const customers = ["张三", "李四", "王五", "赵总", "钱经理", "孙老师", "周主任", "吴工", "郑姐", "陈老板"];
  const categories = ["工作", "生活", "客户对接", "", "学习"];
  const picture = await invoke("larkwell_import_attachment_file", { name: "截图.txt", data: Buffer.from("截图").toString("base64") });
  const now = Date.now();
  const day = 86_400_000;
  const stamp = (ms) => new Date(ms).toISOString();
  const make = async (i) => {
    const due = i % 4 === 0 ? null : now + ((i % 61) - 30) * day;
    const task = await invoke("larkwell_create_task", {
      draft: {
        customerName: customers[i % customers.length],
        category: categories[i % categories.length],
        title: `${titles[i % titles.length]} ${i}`,
        note: i % 2 === 0 ? "记得先和对方确认细节，再安排下一步。" : "",
        receivedAt: stamp(now - (i % 90) * day),
        dueAt: due === null ? null : stamp(due),
        reminderAt: i % 11 === 0 ? stamp(now + day) : undefined,
        steps: i % 7 === 0 ? [{ id: `s${i}`, text: "第一步", completed: true }, { id: `t${i}`, text: "第二步", completed: false }] : [],
        attachmentPaths: i % 17 === 0 ? [picture] : [],
      },
    });
    const status = i % 5 === 0 ? "completed" : i % 3 === 0 ? "in_progress" : "pending";
    if (status !== "pending") await invoke("larkwell_set_status", { id: task.id, status });
    if (status !== "completed" && i % 97 === 0) await invoke("larkwell_set_urgent", { id: task.id, urgent: true });
    if (status !== "completed" && i % 13 === 0) await invoke("larkwell_set_waiting", { id: task.id, waiting: true });
  };
  // A few calls in flight at once; the program runs them one after another under its store lock.
  let next = 0;
  await Promise.all(Array.from({ length: 6 }, async () => {
    while (next < total) await make(next++);
  }));
}

const loadAtStart = loadavg().map((n) => n.toFixed(2)).join(" ");
const filling = Date.now();
await fillStore(count);
const fillMs = Date.now() - filling;
const listing = performance.now();
const listed = await invoke("larkwell_list_tasks");
const listMs = performance.now() - listing;

// Runs in the page before its scripts: records every long task and when each command answered.
function observe() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
}

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
const page = await (await browser.newContext({ viewport: { width: 460, height: 760 }, locale: "zh-CN" })).newPage();
await page.addInitScript(observe);

const phases = [];
async function phase(name, body, fromStart = false) {
  // A navigation starts a new time origin: the first phase counts from it.
  const from = fromStart ? 0 : await page.evaluate(() => performance.now());
  const started = Date.now();
  await body();
  await page.waitForTimeout(150);
  const tasks = await page.evaluate((t) => window.__longTasks.filter((e) => e.at >= t).map((e) => e.ms), from);
  const cards = await page.evaluate(() => document.querySelectorAll("article.task-card").length);
  phases.push({ name, cards, wall: Date.now() - started, longest: Math.max(0, ...tasks), over100: tasks.filter((ms) => ms > 100).length, longTasks: tasks.length });
}

await phase("first list", async () => {
  await page.goto(`${origin}/?token=${ready.token}`);
  await page.locator("article.task-card:not(.skeleton-card)").first().waitFor({ timeout: 120000 });
}, true);
const firstTasks = await page.evaluate(() => window.__longTasks.map((e) => `${e.at.toFixed(0)}+${e.ms.toFixed(0)}`));
const listAnswered = await page.evaluate(
  () => performance.getEntriesByType("resource").find((e) => e.name.endsWith("/ipc/larkwell_list_tasks"))?.responseEnd,
);
// Wheel scrolling as a user would: the list loads more by itself as its end comes near.
await phase("wheel down until 300 cards are drawn", async () => {
  await page.mouse.move(230, 400);
  for (let i = 0; i < 400; i += 1) {
    await page.mouse.wheel(0, 600);
    if (i % 5 === 4 && (await page.evaluate(() => document.querySelectorAll("article.task-card").length)) >= 300) break;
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
  await page.locator("article.task-card").first().waitFor();
});
await phase("clear the search", async () => {
  await page.locator(`[aria-label="清除搜索"]`).click();
});
await phase("switch to the pending page", async () => {
  await page.locator(".narrow-status-nav .status-tab", { hasText: "未开始" }).click();
  await page.locator("article.task-card").first().waitFor();
});
await phase("switch to the completed history", async () => {
  await page.locator(".narrow-status-nav .status-tab", { hasText: "已完成" }).click();
  await page.locator("article.task-card.completed-history-card").first().waitFor();
});

await browser.close();
child.kill("SIGTERM");
await new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
rmSync(root, { recursive: true, force: true });

console.log(`load average at the start: ${loadAtStart}; at the end: ${loadavg().map((n) => n.toFixed(2)).join(" ")}`);
console.log(`tasks in the store: ${listed.length} (made through the commands in ${fillMs} ms); larkwell_list_tasks from node: ${listMs.toFixed(0)} ms`);
console.log(`the page had the task list at ${listAnswered?.toFixed(0)} ms`);
console.log(`first list's long tasks (start+duration ms): ${firstTasks.join(", ") || "none"}`);
for (const p of phases) {
  console.log(`${p.name.padEnd(36)} ${String(p.cards).padStart(4)} cards, ${String(p.wall).padStart(6)} ms wall, longest task ${p.longest.toFixed(0).padStart(4)} ms, ${p.longTasks} long tasks, ${p.over100} over 100 ms`);
}
