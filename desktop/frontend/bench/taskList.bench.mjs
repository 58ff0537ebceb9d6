// How the main window's task list copes with a large store: 5,000 tasks, the first list, loading
// more while scrolling, typing a pinyin search and switching pages. Prints the figures; asserts
// nothing. The page is the program's own build; the host is played by an in-page command answerer
// that serves generated tasks, so that only the front end's own work is measured.
//
//   node bench/taskList.bench.mjs [task count]
import { execFileSync } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const front = dirname(dirname(fileURLToPath(import.meta.url)));
const count = Number(process.argv[2] ?? 5000);

execFileSync(process.execPath, [join(front, "node_modules/vite/bin/vite.js"), "build", "--logLevel", "warn"], { cwd: front, stdio: "inherit" });
const dist = join(front, "dist");
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };
const server = createServer((req, res) => {
  const path = normalize(new URL(req.url, "http://127.0.0.1").pathname).replace(/^\/+/, "") || "index.html";
  const file = join(dist, path);
  if (!file.startsWith(dist) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

// The store's tasks, made here and handed to the page as the JSON text a host would send.
function makeTasks(total) {
  const titles = ["季度报价", "合同审核", "样品寄送", "发票开具", "需求确认", "方案修改", "回款跟进", "产品培训", "物流安排", "年度复盘"];
  const customers = ["张三", "李四", "王五", "赵总", "钱经理", "孙老师", "周主任", "吴工", "郑姐", "陈老板"];
  const categories = ["工作", "生活", "客户对接", "", "学习"];
  const now = Date.now();
  const day = 86_400_000;
  const stamp = (ms) => new Date(ms).toISOString();
  const tasks = [];
  for (let i = 0; i < total; i += 1) {
    const status = i % 5 === 0 ? "completed" : i % 3 === 0 ? "in_progress" : "pending";
    const due = i % 4 === 0 ? null : now + ((i % 61) - 30) * day;
    tasks.push({
      repeat: null, repeatCompletion: null, repeatSourceId: null,
      id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
      steps: i % 7 === 0 ? [{ id: `s${i}`, text: "第一步", completed: true }, { id: `t${i}`, text: "第二步", completed: false }] : [],
      customerName: customers[i % customers.length],
      category: categories[i % categories.length],
      title: `${titles[i % titles.length]} ${i}`,
      note: i % 2 === 0 ? "记得先和对方确认细节，再安排下一步。" : "",
      status,
      createdAt: stamp(now - (i % 90) * day), receivedAt: stamp(now - (i % 90) * day),
      startAt: null, dueAt: due === null ? null : stamp(due),
      reminderAt: i % 11 === 0 ? stamp(now + day) : null, reminderRevision: 0, reminderNextAt: null,
      urgentAt: i % 97 === 0 && status !== "completed" ? stamp(now - day) : null,
      waitingAt: i % 13 === 0 && status !== "completed" ? stamp(now - day) : null,
      completedAt: status === "completed" ? stamp(now - (i % 20) * day) : null,
      attachmentPaths: i % 17 === 0 ? [`${String(i).padStart(8, "0")}-0000-4000-8000-000000000000.png`] : [],
      updatedAt: stamp(now - (i % 50) * 3_600_000), archivedAt: null,
    });
  }
  return tasks;
}

const answers = {
  larkwell_app_info: { serviceMode: "official", semanticSearchAvailable: false, dataDirectory: "/data", version: "bench", customers: [], categories: [], theme: "light", panelOpacity: 100, customerLabel: "客户", todoSortOrder: "due" },
  larkwell_list_tasks: makeTasks(count),
  larkwell_list_archived: [],
  larkwell_attachment_meta: {},
  larkwell_get_workflow: { revision: 0, stages: [{ id: "pending", name: "未开始", icon: "circle", hidden: false }, { id: "progress", name: "进行中", icon: "dots", hidden: false }, { id: "done", name: "已完成", icon: "circle", hidden: false }] },
  "framework:window.is_maximized": false,
};
const answerTexts = Object.fromEntries(Object.entries(answers).map(([command, value]) => [command, JSON.stringify(value)]));

// Runs in the page before its scripts: the desktop host's marker and its message handler, which
// answers with JSON text parsed in the page, as the real hosts' answers are.
function playHost(texts) {
  window.__replies = [];
  window.__LARKWELL_HOST__ = { kind: "desktop", label: "main" };
  window.webkit = {
    messageHandlers: {
      larkwell: {
        postMessage: async ({ command }) => {
          const value = command in texts ? JSON.parse(texts[command]) : null;
          window.__replies.push({ command, at: performance.now() });
          return { ok: true, value };
        },
      },
    },
  };
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push({ at: entry.startTime, ms: entry.duration });
  }).observe({ type: "longtask", buffered: true });
}

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
const page = await (await browser.newContext({ viewport: { width: 460, height: 760 }, locale: "zh-CN" })).newPage();
await page.addInitScript(playHost, answerTexts);

const phases = [];
async function phase(name, body, fromStart = false) {
  // A navigation starts a new time origin: the first phase counts from it.
  const from = fromStart ? 0 : await page.evaluate(() => performance.now());
  const started = Date.now();
  await body();
  await page.waitForTimeout(150);
  const tasks = await page.evaluate((t) => window.__longTasks.filter((e) => e.at >= t).map((e) => e.ms), from);
  phases.push({ name, wall: Date.now() - started, longest: Math.max(0, ...tasks), over100: tasks.filter((ms) => ms > 100).length, longTasks: tasks.length, all: tasks });
}

await phase("first list", async () => {
  await page.goto(url);
  await page.locator("article.task-card:not(.skeleton-card)").first().waitFor();
}, true);
await phase("scroll and load more to 300 cards", async () => {
  for (let i = 0; i < 30; i += 1) {
    await page.evaluate(() => {
      const list = document.querySelector(".task-list");
      list.scrollTop = list.scrollHeight;
    });
    const more = page.locator(".load-more-weeks");
    if ((await more.count()) === 0) break;
    await more.click();
  }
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
});
await phase("switch to the completed history", async () => {
  await page.locator(".narrow-status-nav .status-tab", { hasText: "已完成" }).click();
});

const shown = await page.locator("article.task-card").count();
const firstTasks = await page.evaluate(() => window.__longTasks.slice(0, 6).map((e) => `${e.at.toFixed(0)}+${e.ms.toFixed(0)}`));
const listAt = await page.evaluate(() => window.__replies.find((r) => r.command === "larkwell_list_tasks")?.at);
await browser.close();
server.close();

console.log(`tasks in the store: ${count}; cards on the last page: ${shown}`);
console.log(`task list answered at ${listAt?.toFixed(0)} ms; first long tasks (start+duration ms): ${firstTasks.join(", ")}`);
for (const p of phases) {
  console.log(`${p.name.padEnd(36)} ${String(p.wall).padStart(6)} ms wall, longest task ${p.longest.toFixed(0).padStart(4)} ms, ${p.longTasks} long tasks, ${p.over100} over 100 ms`);
}
