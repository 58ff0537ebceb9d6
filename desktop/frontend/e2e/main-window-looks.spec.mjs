// More of the main window's look against the real program, each case a fault found in pictures of
// every page, pane and dialog: the stage board's column chooser as a panel of its own, a date
// label's unit beside its field, the records' toolbar on the surface it lies on, the date dialog's
// buttons as whole targets, a pane's message gone on the next pane, and the sidebar's category
// menu read from the left. Pictures of them are kept as e2e-artifacts/looks/*.png of the build
// folder.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { card, clearStore, draft, invokeOk, listening, openMain, stampsIn } from "./mainWindow.mjs";

const shots = join(process.env.LARKWELL_BUILD_DIR ?? ".", "e2e-artifacts", "looks");
const WIDE = { width: 1280, height: 800 };
const THEMES = ["light", "dark"];

async function keep(page, name) {
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

const setTheme = (page, theme) => page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);

async function workbench(page, host, size = WIDE) {
  page.setDefaultTimeout(20000);
  await page.setViewportSize(size);
  await openMain(page, host);
  await page.evaluate(() => localStorage.setItem("larkwell.display-mode", "workbench"));
  await listening(page, () => page.reload());
  await page.locator(".larkwell-app.is-workbench").waitFor();
  await page.locator(".skeleton-card").first().waitFor({ state: "detached" });
}

// The background an element shows: its own, else the nearest ancestor's that paints one.
const paintedBehind = (locator) =>
  locator.evaluate((element) => {
    const own = getComputedStyle(element).backgroundColor;
    let at = element.parentElement;
    while (at && ["rgba(0, 0, 0, 0)", "transparent"].includes(getComputedStyle(at).backgroundColor))
      at = at.parentElement;
    return { own, behind: at ? getComputedStyle(at).backgroundColor : null };
  });

test(
  "the stage board's column chooser is a panel with its own background, border and shadow",
  async ({ page, host }) => {
    await clearStore(host);
    const workflow = await invokeOk(host, "larkwell_get_workflow", {});
    const stages = [
      workflow.stages[0],
      { id: "looks-review", name: "复核", icon: "flag", hidden: false },
      ...workflow.stages.slice(1),
    ];
    await invokeOk(host, "larkwell_set_workflow", { stages, expectedRevision: workflow.revision });
    try {
      await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "审图纸" }) });
      await workbench(page, host);
      await page.locator(".sidebar-overview-entry").click();
      await page.locator(".workflow-overview .workflow-stage-board").waitFor();
      await page.locator(".work-board-columns .overview-columns-trigger").click();
      const menu = page.locator(".workflow-column-menu");
      await menu.waitFor();
      for (const theme of THEMES) {
        await setTheme(page, theme);
        const look = await menu.evaluate((m) => {
          const s = getComputedStyle(m);
          return { background: s.backgroundColor, border: s.borderTopWidth, shadow: s.boxShadow };
        });
        assert.notEqual(look.background, "rgba(0, 0, 0, 0)", `${theme}: the menu paints a background`);
        assert.equal(look.border, "1px", `${theme}: the menu has a border`);
        assert.notEqual(look.shadow, "none", `${theme}: the menu casts a shadow`);
        await keep(page, `stage-board-columns-${theme}`);
      }
    } finally {
      const now = await invokeOk(host, "larkwell_get_workflow", {});
      await invokeOk(host, "larkwell_set_workflow", {
        stages: workflow.stages,
        expectedRevision: now.revision,
      });
    }
  },
  { timeoutMs: 60000 },
);

test(
  "a date label's unit 天 stays on its field's line, narrow and wide",
  async ({ page, host }) => {
    await clearStore(host);
    for (const size of [{ width: 460, height: 800 }, WIDE]) {
      page.setDefaultTimeout(20000);
      await page.setViewportSize(size);
      await openMain(page, host);
      await invokeOk(host, "larkwell_open_main", { settings: true });
      await page.locator(".settings-root").waitFor();
      await page
        .locator(".settings-root")
        .getByRole("button", { name: /^日期标签/ })
        .first()
        .click();
      await page.locator(".quick-due-manager .quick-due-days-unit").first().waitFor();
      const rows = await page.locator(".quick-due-manager .quick-due-days").evaluateAll((labels) =>
        labels.map((label) => {
          const field = label.querySelector("input").getBoundingClientRect();
          const unit = label.querySelector(".quick-due-days-unit").getBoundingClientRect();
          return { field, unit };
        }),
      );
      assert.ok(rows.length > 0);
      for (const { field, unit } of rows) {
        const middle = unit.top + unit.height / 2;
        assert.ok(
          middle > field.top && middle < field.bottom,
          `at ${size.width} px the unit (top ${unit.top}) sits beside its field (${field.top}-${field.bottom})`,
        );
        assert.ok(unit.left >= field.right, `at ${size.width} px the unit follows its field`);
      }
      await keep(page, `date-labels-${size.width}`);
    }
  },
  { timeoutMs: 60000 },
);

test(
  "the records' toolbar paints the surface it lies on, in both themes",
  async ({ page, host }) => {
    await clearStore(host);
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "月报" }) });
    await workbench(page, host);
    await page.locator(".sidebar-overview-entry").click();
    await page.getByRole("tab", { name: "记录" }).click();
    const toolbar = page.locator(".wr-record-toolbar");
    await toolbar.waitFor();
    for (const theme of THEMES) {
      await setTheme(page, theme);
      const { own, behind } = await paintedBehind(toolbar);
      assert.equal(own, behind, `${theme}: the toolbar is the colour of the surface behind it`);
      await keep(page, `records-${theme}`);
    }
  },
  { timeoutMs: 60000 },
);

test(
  "the date dialog's close and month buttons are whole 26 px targets",
  async ({ page, host }) => {
    await clearStore(host);
    await openMain(page, host);
    const [today] = await stampsIn(page, [[0, 20]]);
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "交样稿", dueAt: today.stamp }) });
    await page.setViewportSize({ width: 460, height: 800 });
    await card(page, "交样稿")
      .getByRole("button", { name: /^修改交付日期/ })
      .click();
    const dialog = page.locator(".date-dialog").first();
    await dialog.waitFor();
    const boxes = await dialog.locator(".date-dialog-close, .mini-calendar-nav").evaluateAll((list) =>
      list.map((b) => ({
        name: b.getAttribute("aria-label"),
        width: b.getBoundingClientRect().width,
        height: b.getBoundingClientRect().height,
      })),
    );
    assert.ok(
      boxes.some((b) => /关闭/.test(b.name)) && boxes.some((b) => b.name === "下一个月"),
      JSON.stringify(boxes),
    );
    for (const b of boxes)
      assert.ok(b.width >= 26 && b.height >= 26, `${b.name} is ${b.width} x ${b.height}`);
    await keep(page, "date-dialog");
  },
  { timeoutMs: 60000 },
);

test(
  "a pane's message does not follow the user to the next pane",
  async ({ page, host }) => {
    await clearStore(host);
    page.setDefaultTimeout(20000);
    await page.setViewportSize(WIDE);
    await openMain(page, host);
    await invokeOk(host, "larkwell_open_main", { settings: true });
    const settings = page.locator(".settings-root");
    await settings.waitFor();
    await settings
      .getByRole("button", { name: /^分类管理/ })
      .first()
      .click();
    await settings.getByRole("button", { name: "新增分类" }).click();
    const field = settings.getByRole("textbox", { name: "新分类名称" });
    await field.fill(`样式${Date.now() % 10000}`);
    await field.press("Enter");
    await settings.locator(".feedback-bar .feedback-text", { hasText: "已新增分类" }).waitFor();
    await settings
      .getByRole("button", { name: /^日期标签/ })
      .first()
      .click();
    await page.locator(".quick-due-manager").waitFor();
    assert.equal(await settings.locator(".feedback-bar").count(), 0, "the bar is empty on the next pane");
    await keep(page, "pane-message");
  },
  { timeoutMs: 60000 },
);

test(
  "the sidebar's category menu starts its items at the left",
  async ({ page, host }) => {
    await clearStore(host);
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "报价", category: "工作" }) });
    await workbench(page, host, { width: 1440, height: 860 });
    const row = page.locator(".sidebar-category-row .sidebar-category", { hasText: "工作" });
    await row.click({ button: "right" });
    const menu = page.getByRole("menu", { name: "工作分类操作" });
    await menu.waitFor();
    for (const theme of THEMES) {
      await setTheme(page, theme);
      const items = await menu.locator(":scope > button").evaluateAll((buttons) =>
        buttons.map((b) => ({
          text: b.textContent,
          inset: b.querySelector("svg").getBoundingClientRect().left - b.getBoundingClientRect().left,
        })),
      );
      for (const item of items)
        assert.ok(item.inset <= 14, `${theme}: ${item.text} starts ${item.inset} px inside its item`);
      await keep(page, `category-menu-${theme}`);
    }
  },
  { timeoutMs: 60000 },
);
