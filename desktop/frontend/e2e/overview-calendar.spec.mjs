// The overview's delivery calendar and work records against the real program: tasks shown on
// their delivery days, an undated task dragged onto a day and the store following, the undo of
// that, and the completed page of the workbench opened as the records of all history.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { clearStore, draft, eventually, invokeOk, openMain, steadyBox } from "./mainWindow.mjs";

// Days of this month in the page's own zone: the day, its stamp at `hour`, and its label.
function monthDays(page, days) {
  return page.evaluate((wanted) => {
    const two = (n) => String(n).padStart(2, "0");
    return wanted.map(([date, hour]) => {
      const now = new Date();
      const d = new Date(now.getFullYear(), now.getMonth(), date, hour);
      const offset = -d.getTimezoneOffset();
      const abs = Math.abs(offset);
      const zone = `${offset >= 0 ? "+" : "-"}${two(Math.floor(abs / 60))}:${two(abs % 60)}`;
      const day = `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
      return {
        day,
        stamp: `${day}T${two(hour)}:00:00.000${zone}`,
        monthDay: `${d.getMonth() + 1}月${d.getDate()}日`,
      };
    });
  }, days);
}

async function toOverviewTab(page, label) {
  await page.locator("button.mode-switch-button[aria-label='进入工作台']").click();
  await page.locator(".app-shell.is-workbench").waitFor();
  await page.locator(".sidebar-overview-entry").click();
  await page.locator(".work-record-tabs button", { hasText: label }).click();
}

async function stored(host, title) {
  return (await invokeOk(host, "larkwell_list_tasks", {})).find((task) => task.title === title);
}

test(
  "the calendar shows tasks on their delivery days, and an undated task dragged onto a day is scheduled there",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    await clearStore(host);
    await page.setViewportSize({ width: 1440, height: 900 });
    await openMain(page, host);
    const [third, fifteenth, twentieth] = await monthDays(page, [
      [3, 9],
      [15, 0],
      [20, 18],
    ]);
    for (const [title, at] of [
      ["寄样品", third.stamp],
      ["回访王工", third.stamp],
      ["交付图纸", twentieth.stamp],
    ]) {
      await invokeOk(host, "larkwell_create_task", { draft: draft({ title, dueAt: at }) });
    }
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "整理合同" }) });
    await toOverviewTab(page, "日历");
    const cell = (day) => page.locator(`.wr-cal-cell[data-calendar-day='${day}']`);
    await eventually(async () =>
      assert.deepEqual((await cell(third.day).locator(".wr-cal-task").allTextContents()).sort(), [
        "回访王工",
        "寄样品",
      ]),
    );
    assert.deepEqual(await cell(twentieth.day).locator(".wr-cal-task").allTextContents(), ["交付图纸"]);
    assert.equal(await cell(fifteenth.day).locator(".wr-cal-task").count(), 0);

    // The undated task, from the side panel, onto the 15th.
    await page.locator("button[aria-label='日历更多']").click();
    await page.locator(".wr-more-menu button", { hasText: "安排未排期任务" }).click();
    const detail = page.locator(".wr-date-detail");
    await detail.locator("h3", { hasText: "未排期任务" }).waitFor();
    const handle = detail.locator("button[aria-label='拖动整理合同安排日期']");
    const from = await steadyBox(handle);
    const to = await steadyBox(cell(fifteenth.day));
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x - 20, from.y + 10, { steps: 3 });
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 10 });
    await cell(fifteenth.day).and(page.locator(".is-drop-target")).waitFor();
    await page.mouse.up();
    await page.locator(".feedback-bar", { hasText: `已安排至${fifteenth.monthDay}` }).waitFor();
    await eventually(async () => {
      const task = await stored(host, "整理合同");
      assert.ok(task.dueAt, "the store has a due date");
      assert.equal(
        await page.evaluate((at) => {
          const d = new Date(at);
          return d.getDate() + ":" + d.getHours();
        }, task.dueAt),
        "15:0",
      );
    });
    await cell(fifteenth.day).locator(".wr-cal-task", { hasText: "整理合同" }).waitFor();

    // The undo bar puts it back.
    await page.locator(".work-calendar-undo button", { hasText: "撤销排期" }).click();
    await page.locator(".feedback-bar", { hasText: "已撤销排期" }).waitFor();
    await eventually(async () => assert.equal((await stored(host, "整理合同")).dueAt, null));
    assert.equal(await page.locator(".work-calendar-undo").count(), 0);
  },
  { timeoutMs: 60000 },
);

test("the completed page of the workbench shows the records of all history", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  const task = await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "确认报价" }) });
  await invokeOk(host, "larkwell_set_status", { id: task.id, status: "completed" });
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "整理合同" }) });
  await page.setViewportSize({ width: 1440, height: 900 });
  await openMain(page, host);
  await page.locator("button.mode-switch-button[aria-label='进入工作台']").click();
  await page.locator(".wide-sidebar .status-tab[data-stage-id='done']").click();
  const records = page.locator(".wr-record-view");
  await records.waitFor();
  assert.equal(await records.locator(".wr-month-label").textContent(), "全部历史");
  assert.deepEqual(await records.locator(".wr-record-title-text").allTextContents(), ["确认报价"]);
  assert.equal(
    await page.locator(".wide-sidebar .status-tab[data-stage-id='done']").getAttribute("aria-current"),
    "page",
    "the completed tab is marked, not the overview",
  );
  assert.equal(await page.locator(".work-record-tabs button[aria-selected='true']").textContent(), "记录");
  // The record's action reopens the task.
  await records.locator(".wr-record-action[aria-label^='撤回']").click();
  await eventually(async () => assert.notEqual((await stored(host, "确认报价")).status, "completed"));
});
