// The main window by keyboard alone, against the real program: the editor replacing the page in
// the quick mode, a visible focus on every control, the task menus, where the focus goes when the
// editor opens and closes, and one walk that creates, edits, completes and deletes a task with
// Tab, Shift+Tab, Enter, Escape and the arrows only. The walk's screenshots are kept under the
// build folder (e2e-artifacts/keyboard-walk).
import assert from "node:assert/strict";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { focusLook } from "./keyboardWalk.mjs";
import { card, clearStore, draft, eventually, invokeOk, openMain, stampsIn, tab } from "./mainWindow.mjs";

const NARROW = { width: 460, height: 800 };

// Transitions off, so that a style read right after a focus change is the style it settles on.
async function openStill(page, host) {
  await page.setViewportSize(NARROW);
  await openMain(page, host);
  await page.addStyleTag({
    content: "*, *::before, *::after { transition: none !important; animation: none !important; }",
  });
  // The pointer rests outside the panel: hover must not stand in for focus.
  await page.mouse.move(NARROW.width - 1, NARROW.height - 1);
}

// What the focused element looks like against itself without the focus: the element, its parent
// and the card it lies in, as far as outline, ring, border, background, text colour and opacity
// go. Returns the focused element's label and whether anything changed.
async function focusShows(page) {
  const seen = await page.evaluate(focusLook, [
    "outlineStyle",
    "outlineWidth",
    "outlineColor",
    "boxShadow",
    "borderTopColor",
    "borderBottomColor",
    "backgroundColor",
    "color",
    "opacity",
    "visibility",
  ]);
  return seen ? { label: seen.label, shows: seen.changed } : { label: null, shows: false };
}

async function assertFocusShows(page, what) {
  // The page settles first: a card that left the list hands its focus on once the list is drawn,
  // and the list may be drawn anew between two reads, so the whole reading is retried.
  return eventually(async () => {
    const seen = await focusShows(page);
    assert.ok(seen.label !== null, `${what}: the focus is on the page body`);
    assert.ok(seen.shows, `${what}: the focus on ${seen.label} cannot be seen`);
    return seen.label;
  });
}

// Tabs forward until the focused element matches, at most `limit` times.
async function tabTo(page, matches, limit = 40) {
  for (let i = 0; i < limit; i += 1) {
    if (await page.evaluate(matches)) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`no Tab stop matched ${matches}`);
}

const labelled = (label) =>
  new Function(`return document.activeElement?.getAttribute("aria-label") === ${JSON.stringify(label)}`);

test("in the quick mode the editor replaces the list page, and opens on its title field", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "需求确认" }) });
  await openStill(page, host);
  await page.keyboard.press("Control+n");
  await page.locator(".add-page").waitFor();
  // The list page stays laid out behind the editor, out of sight and out of reach.
  assert.equal(
    await page.locator(".task-toolbar[aria-label='任务列表工具栏']:visible").count(),
    0,
    "the list toolbar is gone",
  );
  assert.equal(await page.locator(".narrow-status-nav:visible").count(), 0, "the status tabs are gone");
  assert.equal(
    await page.locator(".app-shell > .workspace[inert][aria-hidden='true']").count(),
    1,
    "the list page is inert",
  );
  await eventually(async () =>
    assert.equal(await page.evaluate(() => document.activeElement?.id), "task-title"),
  );
  // Before the title only the editor's own controls take the focus.
  const before = [];
  for (let i = 0; i < 6; i += 1) {
    await page.keyboard.press("Shift+Tab");
    const inEditor = await page.evaluate(() => !!document.activeElement?.closest(".add-page"));
    if (!inEditor) break;
    before.push(
      await page.evaluate(
        () => document.activeElement.getAttribute("aria-label") || document.activeElement.textContent.trim(),
      ),
    );
  }
  assert.ok(before.length <= 4, `stops before the title: ${before.join(", ")}`);
  await page.keyboard.press("Escape");
  await page.locator(".narrow-status-nav").waitFor();
});

test("every control of the list shows when it has the keyboard focus", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await openMain(page, host);
  const [today, tomorrow] = await stampsIn(page, [
    [0, 20],
    [1, 9],
  ]);
  const task = await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "季度报价", dueAt: today.stamp, reminderAt: tomorrow.stamp }),
  });
  await invokeOk(host, "larkwell_set_urgent", { id: task.id, urgent: true });
  await openStill(page, host);
  await card(page, "季度报价").waitFor();
  // Cards take no action until the workflow's answer has come, which can be after the list.
  await card(page, "季度报价").and(page.locator(":not([aria-disabled='true'])")).waitFor();
  const wanted = [
    "展开搜索",
    "筛选来源",
    "新增任务",
    "今日 1",
    "未开始 1",
    "季度报价",
    "取消加急",
    "修改交付日期：今天交付",
    `提醒：${tomorrow.monthDay.replace("月", "/").replace("日", "")}`,
    "开始",
  ];
  const seen = [];
  await page.keyboard.press("Tab");
  for (let i = 0; i < 30 && seen.length < 40; i += 1) {
    const label = await assertFocusShows(page, `Tab stop ${i + 1}`);
    seen.push(label);
    if (label === "开始") break;
    await page.keyboard.press("Tab");
  }
  for (const label of [
    "展开搜索",
    "筛选来源",
    "新增任务",
    "今日 1",
    "未开始 1",
    "季度报价",
    "取消加急",
    "修改交付日期：今天交付",
    "开始",
  ]) {
    assert.ok(seen.includes(label), `${label} was a Tab stop (stops: ${seen.join(", ")})`);
  }
  assert.ok(
    seen.some((label) => label.startsWith("提醒：")),
    `the reminder pill was a Tab stop (stops: ${seen.join(", ")})`,
  );
  void wanted;
});

test("a task menu takes the focus, moves by the arrows and gives the focus back", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  const [today] = await stampsIn(page, [[0, 20]]);
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "合同审核", dueAt: today.stamp }) });
  await openStill(page, host);
  const shown = card(page, "合同审核");
  await shown.waitFor();
  await tabTo(page, labelled("合同审核"));
  for (const [open, trigger] of [
    ["Shift+F10", "合同审核"],
    ["Enter", "打开合同审核的更多操作"],
  ]) {
    if (open === "Enter") await tabTo(page, labelled(trigger));
    await page.keyboard.press(open);
    const menu = page.locator(".task-action-menu");
    await menu.waitFor();
    const items = await menu.locator("[role=menuitem]").allTextContents();
    await eventually(async () =>
      assert.equal(
        await page.evaluate(() => document.activeElement?.getAttribute("role")),
        "menuitem",
        `${open} focuses the menu`,
      ),
    );
    assert.equal(await page.evaluate(() => document.activeElement.textContent), items[0]);
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), items[1]);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    assert.equal(
      await page.evaluate(() => document.activeElement.textContent),
      items.at(-1),
      "the arrows wrap around",
    );
    // Items read from the left, after the menu's own padding.
    const offsets = await menu
      .locator("[role=menuitem]")
      .evaluateAll((list) =>
        list.map(
          (item) =>
            item.querySelector(".task-menu-start-icon").getBoundingClientRect().left -
            item.getBoundingClientRect().left,
        ),
      );
    for (const offset of offsets)
      assert.ok(offset >= 8 && offset <= 14, `an item's icon starts ${offset} px in`);
    await assertFocusShows(page, "a menu item");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(() => document.activeElement?.getAttribute("aria-label")),
      trigger,
      "the focus is back on what opened the menu",
    );
  }
});

test("the editor takes the focus on its title and gives it back to what opened it", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  // Urgent, so that it shows on the today page without a due day the editor would then show.
  const task = await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "物流安排" }) });
  await invokeOk(host, "larkwell_set_urgent", { id: task.id, urgent: true });
  await openStill(page, host);
  await card(page, "物流安排").waitFor();
  const active = () =>
    page.evaluate(
      () =>
        document.activeElement?.id ||
        document.activeElement?.getAttribute("aria-label") ||
        document.activeElement?.tagName,
    );

  // Ctrl+N from anywhere; Escape gives the focus back to where it was.
  await tabTo(page, labelled("新增任务"));
  await page.keyboard.press("Control+n");
  await eventually(async () => assert.equal(await active(), "task-title"));
  await page.keyboard.press("Escape");
  await eventually(async () => assert.equal(await active(), "新增任务"));

  // Enter on a card edits it; saving gives the focus back to the card.
  await tabTo(page, labelled("物流安排"));
  await page.keyboard.press("Enter");
  await eventually(async () => assert.equal(await active(), "task-title"));
  await page.keyboard.type(" 已改");
  // A quick date chip chosen with Enter leaves the focus on the day it set.
  await tabTo(
    page,
    () =>
      document.activeElement?.classList.contains("date-chip") &&
      document.activeElement.textContent === "明天",
  );
  await page.keyboard.press("Enter");
  await eventually(async () => assert.match(await active(), /^修改交付日期：/));
  await page.keyboard.press("Control+Enter");
  await eventually(async () => assert.equal(await active(), "物流安排 已改"));
  await assertFocusShows(page, "the saved card");
});

test(
  "a keyboard-only walk creates, edits, completes and deletes a task with the focus shown at every step",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    await clearStore(host);
    const shots = join(process.env.LARKWELL_BUILD_DIR ?? ".", "e2e-artifacts", "keyboard-walk");
    rmSync(shots, { recursive: true, force: true });
    mkdirSync(shots, { recursive: true });
    let step = 0;
    const record = async (what) => {
      step += 1;
      const label = await assertFocusShows(page, what);
      await page.screenshot({
        path: join(shots, `${String(step).padStart(2, "0")}-${what.replace(/[^\p{L}\p{N}]+/gu, "-")}.png`),
      });
      return label;
    };
    await openStill(page, host);
    const active = () =>
      page.evaluate(
        () => document.activeElement?.getAttribute("aria-label") || document.activeElement?.id || null,
      );

    // Create.
    await page.keyboard.press("Tab");
    await record("first stop");
    await tabTo(page, labelled("新增任务"));
    await record("add button");
    await page.keyboard.press("Enter");
    await eventually(async () => assert.equal(await active(), "task-title"));
    await page.keyboard.type("样品寄送");
    await record("title typed");
    // Due today, so that the card lands on the page the window shows.
    await tabTo(
      page,
      () =>
        document.activeElement?.classList.contains("date-chip") &&
        document.activeElement.textContent === "今天",
    );
    await record("date chip");
    await page.keyboard.press("Enter");
    await eventually(async () => assert.match(await active(), /^修改交付日期：/));
    await record("due day set");
    await tabTo(page, labelled("保存"));
    await record("save button");
    await page.keyboard.press("Enter");
    await eventually(async () => assert.equal(await active(), "新增任务"));
    await record("back on the add button");
    const stored = await invokeOk(host, "larkwell_list_tasks", {});
    assert.deepEqual(
      stored.map((t) => t.title),
      ["样品寄送"],
    );

    // Edit.
    await tabTo(page, labelled("样品寄送"));
    await record("the new card");
    await page.keyboard.press("Enter");
    await eventually(async () => assert.equal(await active(), "task-title"));
    await page.keyboard.press("End");
    await page.keyboard.type("给张三");
    await record("title edited");
    await page.keyboard.press("Shift+Tab");
    await tabTo(page, labelled("保存"));
    await page.keyboard.press("Enter");
    await eventually(async () => assert.equal(await active(), "样品寄送给张三"));
    await record("back on the card");

    // Complete: start it, follow it to its page, finish it there.
    await tabTo(page, labelled("开始"));
    await record("start button");
    await page.keyboard.press("Enter");
    await eventually(async () =>
      assert.equal((await invokeOk(host, "larkwell_list_tasks", {}))[0].status, "in_progress"),
    );
    await record("after starting");
    await tabTo(
      page,
      () =>
        document.activeElement?.classList.contains("status-tab") &&
        document.activeElement.querySelector(".status-tab-label").textContent === "进行中",
    );
    await page.keyboard.press("Enter");
    await tabTo(page, labelled("样品寄送给张三"));
    await tabTo(page, labelled("完成"));
    await record("complete button");
    await page.keyboard.press("Enter");
    await eventually(async () =>
      assert.equal((await invokeOk(host, "larkwell_list_tasks", {}))[0].status, "completed"),
    );
    // The stored change comes before the page's: the card leaves the in-progress page afterwards.
    await card(page, "样品寄送给张三").waitFor({ state: "detached" });
    await record("after completing");

    // Delete, from the card's menu on the completed page.
    await tabTo(
      page,
      () =>
        document.activeElement?.classList.contains("status-tab") &&
        document.activeElement.querySelector(".status-tab-label").textContent === "已完成",
    );
    await page.keyboard.press("Enter");
    await tabTo(page, labelled("样品寄送给张三"));
    await page.keyboard.press("Shift+F10");
    await page.locator(".task-action-menu").waitFor();
    await page.keyboard.press("ArrowUp");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "删除");
    await record("delete item");
    await page.keyboard.press("Enter");
    await page.locator(".confirm-dialog").waitFor();
    await record("confirmation");
    await tabTo(
      page,
      () =>
        document.activeElement?.classList.contains("is-danger") &&
        document.activeElement.textContent === "删除",
    );
    await record("confirm button");
    await page.keyboard.press("Enter");
    await page.locator(".confirm-dialog").waitFor({ state: "detached" });
    await eventually(async () => assert.deepEqual(await invokeOk(host, "larkwell_list_tasks", {}), []));
    await record("after deleting");
  },
  { timeoutMs: 90_000 },
);
