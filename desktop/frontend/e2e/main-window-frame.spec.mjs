// The main window's frame against the real program: the two display modes with the top bar and the
// workbench's navigation column, the column's collapse by width, renaming a category from it, the
// theme toggle that the back end keeps, and pictures of both modes in light and dark, kept under
// the build folder (e2e-artifacts/frame).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { clearStore, draft, eventually, invokeOk, openMain } from "./mainWindow.mjs";

const shots = join(process.env.LARKWELL_BUILD_DIR ?? ".", "e2e-artifacts", "frame");

async function sidebarWidth(page) {
  return page.locator(".wide-sidebar").evaluate((el) => Math.round(el.getBoundingClientRect().width));
}

async function toWorkbench(page) {
  await page.locator("button.mode-switch-button[aria-label='进入工作台']").click();
  await page.locator(".app-shell.is-workbench").waitFor();
}

test("the workbench shows the navigation column with its stage tabs and folds it by the window's width", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "确认报价", category: "客户对接" }) });
  await page.setViewportSize({ width: 1280, height: 800 });
  await openMain(page, host);
  assert.equal(await page.locator(".app-shell").getAttribute("data-display-mode"), "quick");
  assert.equal(
    await page.locator(".wide-sidebar").isVisible(),
    false,
    "the quick panel has no navigation column",
  );
  assert.equal(
    await page.locator(".narrow-status-nav .status-tab-label").first().isVisible(),
    true,
    "the strip names its tabs",
  );

  await toWorkbench(page);
  const column = page.locator(".wide-sidebar");
  await column.waitFor();
  assert.equal(
    await page.locator(".narrow-status-nav").isVisible(),
    false,
    "the strip gives way to the column",
  );
  // The stage tabs of the default workflow, and the focus list with today.
  await eventually(async () =>
    assert.ok(
      (await column.locator(".status-nav.is-vertical .status-tab[data-stage-id]").count()) >= 1,
      "stage tabs in the column",
    ),
  );
  assert.equal(
    await column.locator(".sidebar-today-entry .status-tab:not(.sidebar-overview-entry)").count(),
    1,
  );
  assert.equal(
    await column.locator(".sidebar-today-entry .sidebar-overview-entry").count(),
    1,
    "the overview heads the focus list",
  );
  assert.equal(await column.locator(".sidebar-category", { hasText: "客户对接" }).count(), 1);
  // Without a stored choice the column is a rail below 1,380 px and expanded from there.
  for (const [width, track] of [
    [1280, 58],
    [1400, 240],
    [1300, 58],
    [1200, 58],
  ]) {
    await page.setViewportSize({ width, height: 800 });
    await eventually(async () => assert.equal(await sidebarWidth(page), track, `the column at ${width} px`));
  }
  // The rail keeps its icons and drops the names.
  assert.equal(await column.locator(".status-tab-label").first().isVisible(), false);
  assert.equal(await column.locator(".sidebar-new-task").isVisible(), true);

  // The toggle's choice wins over the width and is kept.
  await page.locator(".sidebar-collapse-toggle[aria-label='展开导航']").click();
  await eventually(async () => assert.equal(await sidebarWidth(page), 240));
  await page.reload();
  await page.locator(".app-shell.is-workbench").waitFor();
  await eventually(async () =>
    assert.equal(await sidebarWidth(page), 240, "the choice and the mode survive a reload"),
  );

  await page.locator("button.mode-switch-button[aria-label='返回快捷面板']").click();
  await page.locator(".app-shell.is-quick").waitFor();
  await page.locator(".narrow-status-nav").waitFor();
});

test("a category renamed from the column's menu is renamed in the store", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "回访客户", category: "客户对接" }) });
  await page.setViewportSize({ width: 1400, height: 800 });
  await openMain(page, host);
  await toWorkbench(page);
  const row = page.locator(".wide-sidebar .sidebar-category", { hasText: "客户对接" });
  await row.click({ button: "right" });
  const menu = page.locator(".category-context-menu[aria-label='客户对接分类操作']");
  await menu.waitFor();
  assert.equal(
    await page.evaluate(() => document.activeElement?.textContent?.trim()),
    "重命名",
    "the menu takes the focus",
  );
  await page.keyboard.press("Enter");
  const field = page.locator("input.sidebar-category-rename[aria-label='重命名客户对接']");
  await field.waitFor();
  await field.fill("客户沟通");
  await page.keyboard.press("Enter");
  await page.locator(".feedback-bar", { hasText: "分类名称已保存" }).waitFor();
  await page.locator(".wide-sidebar .sidebar-category", { hasText: "客户沟通" }).waitFor();
  const stored = await invokeOk(host, "larkwell_settings_load", {});
  const entry = stored.categories.find((c) => c.originalName === "客户对接");
  assert.equal(entry?.displayName, "客户沟通");

  // Escape leaves a second rename unsaved although leaving the field would save it.
  await page.locator(".wide-sidebar .sidebar-category", { hasText: "客户沟通" }).click({ button: "right" });
  await menu.waitFor({ state: "detached" });
  await page.locator(".category-context-menu").locator("button", { hasText: "重命名" }).click();
  await field.waitFor({ state: "detached" });
  const again = page.locator("input.sidebar-category-rename");
  await again.fill("别的名字");
  await page.keyboard.press("Escape");
  await again.waitFor({ state: "detached" });
  const kept = await invokeOk(host, "larkwell_settings_load", {});
  assert.equal(kept.categories.find((c) => c.originalName === "客户对接")?.displayName, "客户沟通");
  await invokeOk(host, "larkwell_category_rename", { originalName: "客户对接", displayName: "客户对接" });
});

test("the title bar's theme toggle switches the palette, and the back end keeps it over a reload", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await invokeOk(host, "larkwell_set_theme", { theme: "light" });
  // The shell's own title bar shows while the page cannot show the workspace: here, an answer
  // that names another service mode.
  await page.route("**/ipc/larkwell_app_info", async (route) => {
    const response = await route.fetch();
    const info = await response.json();
    await route.fulfill({ response, json: { ...info, serviceMode: "byok" } });
  });
  await page.setViewportSize({ width: 460, height: 800 });
  await page.goto(host.pageUrl(""));
  await page.locator(".ostrel-startup-state h1", { hasText: "程序组件不一致" }).waitFor();
  const root = page.locator("html");
  await eventually(async () => assert.equal(await root.getAttribute("data-theme"), "light"));
  const background = () =>
    page.locator(".ostrel-titlebar").evaluate((el) => getComputedStyle(el).backgroundColor);
  const light = await background();
  await page.locator(".ostrel-titlebar button[aria-label='切换明暗主题']").click();
  await eventually(async () => assert.equal(await root.getAttribute("data-theme"), "dark"));
  assert.notEqual(await background(), light, "the dark palette is drawn");
  // A handler still waiting on its fetch when the page goes on finds its request handled: that is
  // no failure of the page's.
  await page.unrouteAll({ behavior: "ignoreErrors" });
  await openMain(page, host);
  assert.equal(await root.getAttribute("data-theme"), "dark", "the theme survives a reload");
  await invokeOk(host, "larkwell_set_theme", { theme: "light" });
});

test("both modes in light and dark are drawn for the record", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  mkdirSync(shots, { recursive: true });
  await clearStore(host);
  for (const [title, category] of [
    ["确认报价", "客户对接"],
    ["周报", "工作"],
    ["买菜", "生活"],
  ]) {
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title, category }) });
  }
  try {
    for (const theme of ["light", "dark"]) {
      await invokeOk(host, "larkwell_set_theme", { theme });
      await page.setViewportSize({ width: 460, height: 800 });
      await openMain(page, host);
      await page.addStyleTag({
        content: "*, *::before, *::after { transition: none !important; animation: none !important; }",
      });
      await eventually(async () =>
        assert.equal(await page.locator("html").getAttribute("data-theme"), theme),
      );
      await page.screenshot({ path: join(shots, `quick-${theme}.png`) });
      await page.setViewportSize({ width: 1400, height: 860 });
      await toWorkbench(page);
      await page.locator(".wide-sidebar .sidebar-category", { hasText: "工作" }).waitFor();
      await page.mouse.move(1399, 859);
      await page.screenshot({ path: join(shots, `workbench-${theme}.png`) });
      await page.locator("button.mode-switch-button[aria-label='返回快捷面板']").click();
      await page.locator(".app-shell.is-quick").waitFor();
    }
  } finally {
    await invokeOk(host, "larkwell_set_theme", { theme: "light" });
  }
});
