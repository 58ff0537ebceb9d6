// The floating ball's page against the real program on the headless host: the panel's tasks and
// reminder cards, the pomodoro with a fake clock, and a file dropped on the ball that joins the
// main window's new task draft.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "./harness.mjs";
import { listening } from "./mainWindow.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = resolve(process.env.LARKWELL_BUILD_DIR ?? join(here, "../../../build/test"));

const DEADLINE_MS = 20_000;

async function eventually(check, what, deadline = DEADLINE_MS) {
  const end = Date.now() + deadline;
  let last;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`${what}: ${last?.message ?? last}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const two = (n) => String(n).padStart(2, "0");
function stamp(d) {
  const offset = -d.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const abs = Math.abs(offset);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}:00${sign}${two(Math.floor(abs / 60))}:${two(abs % 60)}`;
}

const draft = (fields) => ({
  customerName: "",
  title: "",
  note: "",
  receivedAt: stamp(new Date()),
  attachmentPaths: [],
  ...fields,
});

async function ok(host, command, args) {
  const answer = await host.invoke(command, args);
  assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

// The floating page in a viewport as large as the ball's window, so that its coordinates are the
// window's own.
async function openBall(context, host) {
  const windows = (await host.get("/host/windows")).body;
  const ball = windows.find((w) => w.label === "floating");
  assert.ok(ball, "the program has a floating window");
  const page = await context.newPage();
  await page.setViewportSize({ width: ball.size.width, height: ball.size.height });
  return { page, window: ball };
}

test("a task due today shows in the panel, and completing it there completes it in the store", async ({
  context,
  host,
}) => {
  const today = new Date();
  today.setHours(18, 0, 0, 0);
  const created = await ok(host, "larkwell_create_task", {
    draft: draft({ title: "今天交的样稿", dueAt: stamp(today) }),
  });
  const { page } = await openBall(context, host);
  await page.goto(host.pageUrl("floating"));
  const ballButton = page.locator("button.ostrel-floating-ball");
  await eventually(
    async () => assert.match((await ballButton.getAttribute("aria-label")) ?? "", /共 \d+ 项/),
    "the ball counts the tasks",
  );
  await ballButton.click();
  const row = page.locator(`.ostrel-float-panel [data-task-id="${created.id}"]`);
  await row.waitFor({ timeout: DEADLINE_MS });
  assert.equal(await row.locator(".ostrel-float-due").innerText(), "今日交付");
  // The ball with its open panel, kept for a look.
  const panelBox = await page.locator(".ostrel-float-panel").boundingBox();
  const ballBox = await ballButton.boundingBox();
  const left = Math.max(0, Math.min(panelBox.x, ballBox.x) - 16);
  const top = Math.max(0, Math.min(panelBox.y, ballBox.y) - 16);
  mkdirSync(join(buildDir, "e2e-artifacts"), { recursive: true });
  await page.screenshot({
    path: join(buildDir, "e2e-artifacts", "floating-panel.png"),
    clip: {
      x: left,
      y: top,
      width: Math.max(panelBox.x + panelBox.width, ballBox.x + 64) - left + 16,
      height: Math.max(panelBox.y + panelBox.height, ballBox.y + 64) - top + 16,
    },
  });
  await row.hover();
  await row.getByRole("button", { name: "开始任务" }).click();
  await eventually(
    async () =>
      assert.equal(
        (await ok(host, "larkwell_list_tasks", {})).find((t) => t.id === created.id).status,
        "in_progress",
      ),
    "started",
  );
  await row.getByRole("button", { name: "完成任务" }).click();
  await eventually(
    async () =>
      assert.equal(
        (await ok(host, "larkwell_list_tasks", {})).find((t) => t.id === created.id).status,
        "completed",
      ),
    "completed in the store",
  );
  await row.waitFor({ state: "detached", timeout: DEADLINE_MS });
});

test(
  "a reminder due now shows its card, and 稍后 snoozes it",
  async ({ context, host }) => {
    const { page } = await openBall(context, host);
    await page.goto(host.pageUrl("floating"));
    await page.locator("button.ostrel-floating-ball").waitFor();
    // Due at the start of this minute: the scheduler delivers it at the next minute boundary.
    const now = new Date();
    now.setSeconds(0, 0);
    const created = await ok(host, "larkwell_create_task", {
      draft: draft({ title: "给王总回电话", reminderAt: stamp(now) }),
    });
    const card = page.locator(".ostrel-float-notice.is-reminder-notice", { hasText: "给王总回电话" });
    await card.waitFor({ timeout: 90_000 });
    assert.equal(await card.getAttribute("aria-label"), "到点提醒：给王总回电话");
    await card.getByRole("button", { name: "更多操作" }).click();
    await page.getByRole("menuitem", { name: /^稍后提醒/ }).click();
    await eventually(async () => {
      const due = await ok(host, "larkwell_list_reminders", {});
      assert.equal(due.filter((r) => r.taskId === created.id).length, 0);
      const task = (await ok(host, "larkwell_list_tasks", {})).find((t) => t.id === created.id);
      assert.ok(Date.parse(task.reminderNextAt) > Date.now(), `snoozed to ${task.reminderNextAt}`);
    }, "snoozed in the store");
  },
  { timeoutMs: 150_000 },
);

test("a pomodoro started and advanced with a fake clock rolls into a break", async ({ context, host }) => {
  const { page } = await openBall(context, host);
  await page.clock.install();
  // The page listens once its event stream is open, after its first drawing: an event sent before
  // then reaches nobody, as the headless host holds none.
  const listening = page.waitForResponse((r) => r.url().includes("/events?window=floating") && r.ok(), {
    timeout: DEADLINE_MS,
  });
  await page.goto(host.pageUrl("floating"));
  await page.locator("button.ostrel-floating-ball").waitFor();
  await listening;
  // The floating menu's pomodoro item, as the back end delivers it.
  const emitted = await host.invoke(
    "framework:event.emit_to",
    { target: "floating", event: "larkwell-floating-pomodoro", payload: { action: "advance" } },
    "main",
  );
  assert.equal(emitted.status, 200, JSON.stringify(emitted.body));
  const picker = page.getByRole("article", { name: "选择专注时间" });
  await picker.waitFor({ timeout: DEADLINE_MS });
  await picker.getByRole("button", { name: "25", exact: true }).click();
  await page.locator(".ostrel-float-pomodoro-count").waitFor();
  assert.equal(await page.locator(".ostrel-float-pomodoro-count").innerText(), "25");
  await page.clock.fastForward("25:01");
  const due = page.getByRole("article", { name: "到点提醒：专注时间到了" });
  await due.waitFor({ timeout: DEADLINE_MS });
  assert.equal(await due.locator(".ostrel-float-reminder-title").innerText(), "专注时间到了，歇 5 分钟");
  await due.getByRole("button", { name: "休息", exact: true }).click();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("larkwell-pomodoro-v1")));
  assert.equal(stored.phase, "break");
  assert.equal(stored.breakKind, "short");
  assert.equal(stored.roundsDone, 1);
  assert.equal(await page.locator(".ostrel-float-pomodoro-count").innerText(), "5");
});

test("a file dropped on the ball joins the main window's new task draft", async ({
  page: main,
  context,
  host,
}) => {
  // The mascot skin takes drops.
  await ok(host, "larkwell_settings_update", {
    patch: { floatingBallSkin: "quibba", floatingBallDrop: true },
  });
  await listening(main, () => main.goto(host.pageUrl("")));
  await main.locator(".larkwell-app").waitFor();
  const { page, window } = await openBall(context, host);
  // A drop counts only on the ball, where the back end last heard it is.
  const reported = page.waitForResponse((r) => r.url().includes("larkwell_float_geometry") && r.ok(), {
    timeout: DEADLINE_MS,
  });
  await page.goto(host.pageUrl("floating"));
  const ballButton = page.locator("button.ostrel-floating-ball");
  await ballButton.waitFor();
  await reported;
  const folder = mkdtempSync(join(tmpdir(), "larkwell-drop-"));
  const file = join(folder, "需求说明.txt");
  writeFileSync(file, "改三处文字\n");
  // The page takes files only once it has read its settings, and its first read may wait for
  // the main window: a drag that enters first, as a person's does, shows when it takes them.
  await eventually(async () => {
    const entered = await host.post("/host/drag", { window: "floating", phase: "enter" });
    assert.equal(entered.status, 200, JSON.stringify(entered.body));
    assert.match((await ballButton.getAttribute("class", { timeout: 1_000 })) ?? "", /\bdropping\b/);
  }, "the ball taking a drag of files");
  const box = await ballButton.boundingBox();
  const scale = window.scale ?? 1;
  const dropped = await host.post("/host/drop", {
    window: "floating",
    x: Math.round((box.x + 32) * scale),
    y: Math.round((box.y + 32) * scale),
    paths: [file],
  });
  assert.equal(dropped.status, 200, JSON.stringify(dropped.body));
  const section = main.locator(".attachment-section");
  const shown = await eventually(async () => {
    const text = await section.innerText({ timeout: 1_000 });
    assert.match(text, /已添加 1 个文件/);
    assert.ok(
      text.replace(/\s+/g, "").includes("需求说明.txt"),
      `the draft shows the file's own name: ${text}`,
    );
    return text;
  }, "the dropped file in the main window's draft under its own name");
  // The draft holds the attachment that the back end stored from the dropped file, listed under
  // the name its metadata keeps rather than its stored file name.
  const meta = await ok(host, "larkwell_attachment_meta", {});
  const [id] = Object.entries(meta).find(([, m]) => m.name === "需求说明.txt") ?? [];
  assert.ok(id, `the dropped file was stored: ${JSON.stringify(meta)}`);
  assert.ok(
    !shown.replace(/\s+/g, "").includes(id),
    `the draft does not show the stored name ${id}: ${shown}`,
  );
});
