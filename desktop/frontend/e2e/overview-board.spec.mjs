// The workbench's overview against the real program: the status board's columns, a card dragged
// by its handle across them with the store following each drop, the column menu's choice kept
// over a reload, and the stage board that a workflow of the user's own puts in its place.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { card, clearStore, draft, eventually, invokeOk, openMain, steadyBox } from "./mainWindow.mjs";

async function toOverview(page) {
  await page.locator("button.mode-switch-button[aria-label='进入工作台']").click();
  await page.locator(".app-shell.is-workbench").waitFor();
  await page.locator(".sidebar-overview-entry").click();
  await page.locator(".workspace-overview .overview-board").waitFor();
}

const column = (page, id) => page.locator(`.overview-column[data-overview-column='${id}']`);

// Drags the card's handle onto the column with real pointer moves, in steps as a hand would.
async function dragTo(page, title, target) {
  const handle = card(page, title).locator(".overview-drag-handle");
  const from = await steadyBox(handle);
  const to = await steadyBox(column(page, target).locator(".overview-column-list"));
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 12, from.y + from.height / 2 + 4, { steps: 3 });
  await page.locator(".overview-drag-layer .overview-drag-preview").waitFor();
  await page.mouse.move(to.x + to.width / 2, to.y + 60, { steps: 8 });
  await column(page, target).and(page.locator(".is-drop-target")).waitFor();
  await page.mouse.up();
  await page.locator(".overview-drag-layer").waitFor({ state: "detached" });
}

async function stored(host, title) {
  const live = await invokeOk(host, "larkwell_list_tasks", {});
  const archived = await invokeOk(host, "larkwell_list_archived", {});
  return [...live, ...archived].find((task) => task.title === title);
}

test(
  "a card dragged across the overview board changes its task in the store",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    await clearStore(host);
    await invokeOk(host, "larkwell_create_task", {
      draft: draft({ title: "确认报价", customerName: "王工" }),
    });
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "整理合同" }) });
    await page.setViewportSize({ width: 1440, height: 900 });
    await openMain(page, host);
    await toOverview(page);
    assert.deepEqual(
      await page.locator(".overview-column-header h2").allTextContents(),
      ["未开始", "进行中", "已完成 · 今天"],
      "the three default columns",
    );
    assert.equal(await page.locator(".workspace-main").getAttribute("aria-label"), "任务总览");
    await card(page, "确认报价").locator(".overview-drag-handle").waitFor();
    assert.equal(await column(page, "pending").locator("article.task-card").count(), 2);

    await dragTo(page, "确认报价", "in-progress");
    await eventually(async () => assert.equal((await stored(host, "确认报价")).status, "in_progress"));
    await column(page, "in-progress").locator("article.task-card", { hasText: "确认报价" }).waitFor();

    await dragTo(page, "确认报价", "completed");
    await eventually(async () => assert.equal((await stored(host, "确认报价")).status, "completed"));
    await column(page, "completed").locator("article.task-card", { hasText: "确认报价" }).waitFor();
    assert.equal(await column(page, "pending").locator(".overview-column-count").textContent(), "1");
  },
  { timeoutMs: 60000 },
);

test(
  "the columns chosen in the column menu take waiting and archived cards, and are kept over a reload",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    await clearStore(host);
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "整理合同" }) });
    const done = await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "确认报价" }) });
    await invokeOk(host, "larkwell_set_status", { id: done.id, status: "completed" });
    await page.setViewportSize({ width: 1440, height: 900 });
    await openMain(page, host);
    await toOverview(page);
    await page.locator(".overview-columns-trigger").click();
    const menu = page.locator(".overview-columns-menu");
    await menu.locator(".overview-column-option", { hasText: "待回复" }).locator("input").check();
    await menu.locator(".overview-column-option", { hasText: "已搁置" }).locator("input").check();
    await page.keyboard.press("Escape");
    await column(page, "stopped").waitFor();
    await dragTo(page, "整理合同", "waiting");
    await eventually(async () =>
      assert.ok((await stored(host, "整理合同")).waitingAt, "marked as waiting for a reply"),
    );
    await column(page, "waiting").locator("article.task-card", { hasText: "整理合同" }).waitFor();
    await dragTo(page, "整理合同", "stopped");
    await eventually(async () => assert.ok((await stored(host, "整理合同")).archivedAt, "archived"));
    await column(page, "stopped").locator("article.task-card", { hasText: "整理合同" }).waitFor();

    // A completed card shows no target over the archive column, and its drop there does nothing.
    const handle = card(page, "确认报价").locator(".overview-drag-handle");
    const from = await steadyBox(handle);
    const to = await steadyBox(column(page, "stopped"));
    await page.mouse.move(from.x + 8, from.y + 8);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width / 2, to.y + 80, { steps: 8 });
    assert.equal(await page.locator(".overview-column.is-drop-target").count(), 0);
    await page.mouse.up();
    assert.equal((await stored(host, "确认报价")).archivedAt, null);

    await page.reload();
    await page.locator(".workspace-overview .overview-board").waitFor();
    assert.deepEqual(
      await page.locator(".overview-column").evaluateAll((cols) => cols.map((c) => c.dataset.overviewColumn)),
      ["pending", "in-progress", "waiting", "completed", "stopped"],
    );
  },
  { timeoutMs: 60000 },
);

// Last in this spec: a stage that a task has used stays in the definition.
test("a workflow of the user's own shows the stage board, and a card moved there changes stage", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  const workflow = await invokeOk(host, "larkwell_get_workflow", {});
  const stages = [
    workflow.stages[0],
    { id: "review", name: "审核", icon: "flag", hidden: false },
    ...workflow.stages.slice(1),
  ];
  await invokeOk(host, "larkwell_set_workflow", { stages, expectedRevision: workflow.revision });
  {
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "审图纸" }) });
    await page.setViewportSize({ width: 1440, height: 900 });
    await openMain(page, host);
    await page.locator("button.mode-switch-button[aria-label='进入工作台']").click();
    await page.locator(".sidebar-overview-entry").click();
    const board = page.locator(".workflow-overview .workflow-stage-board");
    await board.waitFor();
    assert.deepEqual(await board.locator(".overview-column-head h2").allTextContents(), [
      "未开始",
      "审核",
      "进行中",
      "已完成 · 今天",
    ]);
    // The arrow key moves the card to the next shown stage.
    await card(page, "审图纸").locator(".overview-drag-handle").focus();
    await page.keyboard.press("ArrowRight");
    await eventually(async () => assert.equal((await stored(host, "审图纸")).workflow?.stageId, "review"));
    await board.locator(".overview-column[data-overview-column='review'] article.task-card").waitFor();
  }
});
