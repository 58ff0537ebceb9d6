// The settings page's controls by keyboard alone against the real program: switches that keep
// the focus while their save runs, selects that open and move by keys, the skin cards' focus, the
// stage icon menu, and new rows that give the focus back when Escape closes them. After every key
// the focus is on a named control that shows it, and axe finds nothing critical or serious.
import assert from "node:assert/strict";
import { axeCheck } from "./axe.mjs";
import { test } from "./harness.mjs";
import { activeAttr, still, walker } from "./keyboardWalk.mjs";
import { clearStore, eventually, invokeOk, openMain } from "./mainWindow.mjs";

const WIDE = { width: 1200, height: 900 };

// The settings page on the pane whose column item matches `pane`, by keys.
async function openPane(page, host, pane, size = WIDE) {
  page.setDefaultTimeout(20000);
  await page.setViewportSize(size);
  await openMain(page, host);
  await invokeOk(host, "larkwell_open_main", { settings: true });
  // The column beside the panes, or on the narrow page the index that stands for it.
  await page.locator(".settings-root .settings-sidebar, .settings-root .narrow-groups").first().waitFor();
  await still(page);
  const w = walker(page);
  await w.check("the settings page");
  await w.tabTo(pane);
  await page.keyboard.press("Enter");
  await page.locator(".settings-groups .settings-pane").first().waitFor();
  return w;
}

const settingsShown = (page) => page.locator(".settings-root").count();

test(
  "the ball's pane by keys: a skin card shows its focus, a switch keeps it while it saves, a select opens and moves by keys",
  async ({ page, host }) => {
    await clearStore(host);
    const w = await openPane(page, host, /^浮球/);
    await axeCheck(page, "the ball's pane, its item selected in the column");
    // The column's hovered item too.
    await page.locator(".settings-sidebar .sidebar-category:not(.is-selected)").first().hover();
    await axeCheck(page, "the settings column with a hovered item");
    await still(page);

    await w.tabTo(/^(经典|奎芭)/);
    assert.equal(await activeAttr(page, "role"), "radio");

    const before = (await invokeOk(host, "larkwell_settings_load", {})).settings.floatingBallEdgeHide;
    await w.tabTo("贴边隐藏");
    await page.keyboard.press("Space");
    await eventually(async () =>
      assert.equal(
        (await invokeOk(host, "larkwell_settings_load", {})).settings.floatingBallEdgeHide,
        !before,
      ),
    );
    await eventually(async () => assert.equal(await activeAttr(page, "aria-checked"), String(!before)));
    assert.equal(await w.check("after the switch's save"), "贴边隐藏");

    await w.tabTo(/^菜单任务数量：/);
    const limit = (await invokeOk(host, "larkwell_settings_load", {})).settings.floatingBallTaskLimit ?? 3;
    assert.equal(await w.press("Enter", "opening the select"), `${limit}条`);
    assert.equal(await activeAttr(page, "role"), "option");
    await axeCheck(page, "the open select");
    assert.equal(await w.press("ArrowDown", "the next option"), `${limit + 1}条`);
    assert.equal(await w.press("Escape", "closing the select"), `菜单任务数量：${limit}条`);
    assert.equal(await settingsShown(page), 1, "Escape in the list keeps the settings page");
    assert.equal(await page.locator(".mini-select-menu").count(), 0);
    await page.keyboard.press("ArrowDown");
    assert.equal(await w.press("ArrowDown", "the next option"), `${limit + 1}条`);
    assert.match(await w.press("Enter", "choosing it"), /^菜单任务数量：/);
    await eventually(async () =>
      assert.equal(
        (await invokeOk(host, "larkwell_settings_load", {})).settings.floatingBallTaskLimit,
        limit + 1,
      ),
    );
    await eventually(async () =>
      assert.equal(await w.check("after the select's save"), `菜单任务数量：${limit + 1}条`),
    );
    await invokeOk(host, "larkwell_settings_update", {
      patch: { floatingBallTaskLimit: limit, floatingBallEdgeHide: before },
    });
  },
  { timeoutMs: 90000 },
);

test(
  "the stage icon menu by keys: it takes the focus, moves in its three columns and gives the focus back",
  async ({ page, host }) => {
    await clearStore(host);
    const w = await openPane(page, host, /^状态管理/);
    await page.locator(".workflow-stages").waitFor();
    await axeCheck(page, "the status pane");
    await w.tabTo(/^选择.+图标$/);
    const trigger = await w.check("the icon button");
    await page.keyboard.press("Enter");
    const menu = page.locator(".workflow-icon-menu");
    await menu.waitFor();
    const first = await w.check("the icon menu");
    assert.equal(await activeAttr(page, "role"), "menuitemradio", `the menu takes the focus (${first})`);
    assert.equal(await activeAttr(page, "aria-checked"), "true", "on the stage's own icon");
    const names = await menu
      .getByRole("menuitemradio")
      .evaluateAll((items) => items.map((i) => i.getAttribute("aria-label")));
    const rows = await menu
      .getByRole("menuitemradio")
      .evaluateAll((items) => items.map((i) => Math.round(i.getBoundingClientRect().top)));
    assert.deepEqual([rows[0], rows[1], rows[2]], [rows[0], rows[0], rows[0]], "three icons a row");
    assert.ok(rows[3] > rows[0], "the fourth starts the next row");
    const menuBox = await menu.boundingBox();
    for (const top of rows) assert.ok(top < menuBox.y + menuBox.height, "every icon lies inside the menu");
    await axeCheck(page, "the stage icon menu");
    assert.equal(await w.press("Home", "the first icon"), names[0]);
    assert.equal(await w.press("ArrowRight", "the next icon"), names[1]);
    assert.equal(await w.press("ArrowDown", "three on"), names[4]);
    assert.equal(await w.press("ArrowLeft", "one back"), names[3]);
    assert.equal(await w.press("End", "the last icon"), names.at(-1));
    assert.equal(await w.press("ArrowRight", "wrapping"), names[0]);
    assert.equal(await w.press("Escape", "closing the menu"), trigger);
    assert.equal(await menu.count(), 0);
  },
  { timeoutMs: 60000 },
);

test(
  "a new date label or category closed by Escape gives the focus to its add button",
  async ({ page, host }) => {
    await clearStore(host);
    const w = await openPane(page, host, /^日期标签/);
    await page.locator(".quick-due-manager").waitFor();
    await axeCheck(page, "the date labels pane");
    await w.tabTo("新增日期标签");
    await page.keyboard.press("Enter");
    await eventually(async () => assert.equal(await activeAttr(page, "aria-label"), "新日期标签名称"));
    await page.keyboard.type("后天");
    await page.keyboard.press("Escape");
    await page.getByRole("textbox", { name: "新日期标签名称" }).waitFor({ state: "detached" });
    assert.equal(await w.check("after the new row"), "新增日期标签");
    assert.equal(await settingsShown(page), 1);

    await w.tabTo(/^分类管理/, { back: true });
    await page.keyboard.press("Enter");
    await page.locator(".category-manager").first().waitFor();
    await axeCheck(page, "the categories pane");
    await w.tabTo("新增分类");
    await page.keyboard.press("Enter");
    // Leaving this field saves it (or, empty, closes it): the walk's look at the focus, which takes
    // the focus away for a moment, would close it, so only its name is read here.
    await eventually(async () => assert.equal(await activeAttr(page, "aria-label"), "新分类名称"));
    await page.keyboard.type("临时");
    await page.keyboard.press("Escape");
    await page.getByRole("textbox", { name: "新分类名称" }).waitFor({ state: "detached" });
    assert.equal(await w.check("after the new category"), "新增分类");
    const names = (await invokeOk(host, "larkwell_settings_load", {})).categories.map((c) => c.displayName);
    assert.ok(!names.includes("临时"), "nothing was added");
  },
  { timeoutMs: 60000 },
);

test(
  "a stage added by Enter gives the focus to 添加状态, on the narrow and on the wide page",
  async ({ page, host }) => {
    const added = [];
    try {
      for (const [what, size] of [
        ["narrow", { width: 460, height: 800 }],
        ["wide", { width: 1440, height: 900 }],
      ]) {
        const w = await openPane(page, host, /^状态管理/, size);
        await page.locator(".workflow-stages").waitFor();
        await w.tabTo("添加状态");
        await page.keyboard.press("Enter");
        await eventually(async () => assert.equal(await activeAttr(page, "aria-label"), "新状态名称"));
        const name = `待验收${added.length + 1}`;
        await page.keyboard.type(name);
        await page.keyboard.press("Enter");
        await page.getByRole("textbox", { name: "新状态名称" }).waitFor({ state: "detached" });
        added.push(name);
        assert.ok(
          (await invokeOk(host, "larkwell_get_workflow", {})).stages.some((stage) => stage.name === name),
          `${what}: the stage was saved`,
        );
        assert.equal(await w.check(`${what}: after the stage was added`), "添加状态");
      }
    } finally {
      const workflow = await invokeOk(host, "larkwell_get_workflow", {});
      await invokeOk(host, "larkwell_set_workflow", {
        stages: workflow.stages.filter((stage) => !added.includes(stage.name)),
        expectedRevision: workflow.revision,
      });
    }
  },
  { timeoutMs: 90000 },
);
