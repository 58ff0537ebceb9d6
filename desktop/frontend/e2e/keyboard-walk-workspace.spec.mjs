// The workspace's lists, menus and views by keyboard alone against the real program: the editor's
// category list, the sidebar's item menu, the overview's tabs, the calendar's days and its month
// picker. After every key the focus is on a named control that shows it, and axe finds nothing
// critical or serious in the states the walks reach.
import assert from "node:assert/strict";
import { axeCheck } from "./axe.mjs";
import { test } from "./harness.mjs";
import { activeAttr, still, walker } from "./keyboardWalk.mjs";
import { clearStore, draft, eventually, invokeOk, listening, openMain, stampsIn } from "./mainWindow.mjs";

const QUICK = { width: 460, height: 800 };
// Wide enough for the navigation column to start expanded, with its category rows.
const WIDE = { width: 1440, height: 900 };

async function open(page, host, size, mode) {
  page.setDefaultTimeout(20000);
  await page.setViewportSize(size);
  await openMain(page, host);
  await page.evaluate((m) => localStorage.setItem("larkwell.display-mode", m), mode);
  await listening(page, () => page.reload());
  await page.locator(`.larkwell-app.is-${mode}`).waitFor();
  await page.locator(".skeleton-card").first().waitFor({ state: "detached" });
  await still(page);
  return walker(page);
}

test(
  "the editor's category list by keys: Escape closes the list and keeps the typed task",
  async ({ page, host }) => {
    await clearStore(host);
    const w = await open(page, host, QUICK, "quick");
    await page.keyboard.press("Control+n");
    await page.locator(".add-page").waitFor();
    await eventually(async () => assert.equal(await activeAttr(page, "id"), "task-title"));
    await page.keyboard.type("核对发票");
    await w.tabTo(/^分类：/);
    await page.keyboard.press("Enter");
    await page.getByRole("listbox", { name: "选择分类" }).waitFor();
    const first = await w.check("the category list");
    assert.equal(await activeAttr(page, "role"), "option", `the list takes the focus (${first})`);
    await axeCheck(page, "the editor's category list");
    const next = await w.press("ArrowDown", "the next category");
    assert.notEqual(next, first);
    assert.match(await w.press("Escape", "closing the list"), /^分类：/);
    assert.equal(await page.getByRole("listbox", { name: "选择分类" }).count(), 0);
    assert.equal(await page.locator(".add-page").count(), 1, "the editor stays open");
    assert.equal(await page.locator("#task-title").inputValue(), "核对发票", "the typed task is kept");

    await page.keyboard.press("ArrowDown");
    await page.getByRole("listbox", { name: "选择分类" }).waitFor();
    const chosen = await w.press("ArrowDown", "the next category");
    assert.equal(await w.press("Enter", "choosing it"), `分类：${chosen}`);
    await page.keyboard.press("Control+Enter");
    await eventually(async () => {
      const task = (await invokeOk(host, "larkwell_list_tasks", {})).find((t) => t.title === "核对发票");
      assert.ok(task, "the task was saved");
      const categories = (await invokeOk(host, "larkwell_settings_load", {})).categories;
      assert.equal(categories.find((c) => c.originalName === task.category)?.displayName, chosen);
    });
  },
  { timeoutMs: 90000 },
);

test(
  "the sidebar's item menu by keys: a colour swatch shows its focus, and closing gives the focus back to the row",
  async ({ page, host }) => {
    await clearStore(host);
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "报价单", category: "工作" }) });
    // A page outside the workflow (its stages name the others) with a name of the user's own.
    await invokeOk(host, "larkwell_settings_update", { patch: { todoTabLabels: { archived: "暂缓" } } });
    try {
      const w = await open(page, host, WIDE, "workbench");
      await w.tabTo("工作");
      await w.press("Shift+F10", "the category's menu");
      const menu = page.getByRole("menu", { name: "工作分类操作" });
      await menu.waitFor();
      assert.equal(await w.check("the menu"), "重命名");
      await axeCheck(page, "the sidebar's category menu");
      assert.match(await w.press("ArrowDown", "the first swatch"), /^使用颜色 #/);
      assert.equal(await activeAttr(page, "role"), "menuitemradio");
      assert.equal(await w.press("Escape", "closing the menu"), "工作");
      assert.equal(await menu.count(), 0);

      await w.tabTo(/^暂缓 \d+$/, { back: true });
      await w.press("Shift+F10", "the status's menu");
      await page.getByRole("menu", { name: "暂缓状态操作" }).waitFor();
      assert.equal(await w.press("End", "its last item"), "恢复默认名称");
      await page.keyboard.press("Enter");
      await eventually(async () =>
        assert.equal(
          (await invokeOk(host, "larkwell_settings_load", {})).settings.todoTabLabels?.archived,
          undefined,
        ),
      );
      // The page takes the stored settings back as the store answers, a frame or two after.
      await eventually(async () => assert.match(await w.check("after the reset"), /^已搁置 \d+$/));
    } finally {
      await invokeOk(host, "larkwell_settings_update", { patch: { todoTabLabels: {} } });
    }
  },
  { timeoutMs: 90000 },
);

test(
  "the overview's tabs and the calendar's days are one Tab stop each, moved by the arrows",
  async ({ page, host }) => {
    await clearStore(host);
    await openMain(page, host);
    const [today, later] = await stampsIn(page, [
      [0, 20],
      [3, 9],
    ]);
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "交付样品", dueAt: today.stamp }) });
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "回访客户", dueAt: later.stamp }) });
    const w = await open(page, host, WIDE, "workbench");
    await w.tabTo(/^总览 \d+$/);
    await page.keyboard.press("Enter");
    await page.locator(".workspace-overview").first().waitFor();
    await axeCheck(page, "the overview board");

    assert.equal(await w.tabTo("看板", { back: true }), "看板");
    assert.equal(await activeAttr(page, "aria-selected"), "true");
    assert.equal(await w.press("ArrowRight", "the next tab"), "日历");
    assert.equal(await activeAttr(page, "aria-selected"), "true", "the arrow chooses the tab");
    await page.locator(".wr-grid").waitFor();
    await axeCheck(page, "the calendar");
    assert.equal(await w.press("ArrowLeft", "back to the board"), "看板");
    assert.equal(await w.press("End", "the last tab"), "记录");
    await page.locator(".wr-record-toolbar").waitFor();
    await axeCheck(page, "the records");
    assert.equal(await w.press("Home", "the first tab"), "看板");
    await w.press("Tab", "leaving the tabs");
    assert.notEqual(await activeAttr(page, "role"), "tab", "the tabs are one Tab stop");

    // The calendar: its days are one stop; the arrows go by day and week.
    assert.equal(await w.tabTo("看板", { back: true }), "看板");
    assert.equal(await w.press("ArrowRight", "the calendar's tab"), "日历");
    await page.locator(".wr-grid").waitFor();
    const day = /^查看(\d{4}-\d{2}-\d{2})的任务$/;
    const dayOf = (name) => day.exec(name)?.[1];
    const start = dayOf(await w.tabTo(day));
    assert.equal(start, today.day, "the stop starts on today");
    const plus = (text, days) => {
      const d = new Date(`${text}T12:00:00`);
      d.setDate(d.getDate() + days);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    };
    assert.equal(dayOf(await w.press("ArrowRight", "the next day")), plus(start, 1));
    assert.equal(dayOf(await w.press("ArrowDown", "a week on")), plus(start, 8));
    assert.equal(dayOf(await w.press("ArrowUp", "a week back")), plus(start, 1));
    assert.equal(dayOf(await w.press("ArrowLeft", "a day back")), start);
    for (let i = 0; i < 6; i += 1) {
      const name = await w.press("Tab", "past the days");
      if (!/^(交付样品|回访客户|还有)/.test(name)) {
        assert.doesNotMatch(name, day, "the days are one Tab stop");
        break;
      }
    }

    // The month picker, opened by Enter on its label, takes the focus; Escape gives it back.
    const label = await w.tabTo(/^\d{4}年\d{1,2}月$/, { back: true });
    await page.keyboard.press("Enter");
    await page.locator(".wr-month-picker").waitFor();
    assert.match(await w.check("the month picker"), /^\d{1,2}月$/);
    assert.equal(await activeAttr(page, "aria-pressed"), "true", "on the month shown");
    await axeCheck(page, "the month picker");
    assert.equal(await w.press("Escape", "closing the picker"), label);
  },
  { timeoutMs: 120000 },
);
