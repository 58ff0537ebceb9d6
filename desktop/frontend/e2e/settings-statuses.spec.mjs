// The status manager against the real program: every action of the pane (renaming a stage, the
// fixed first and last ones too, adding one, choosing its icon, moving it with the keyboard,
// hiding the middle stage and deleting the added one) is saved, shows its own success text and is
// what the workflow command reads back.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { eventually, invokeOk, listening } from "./mainWindow.mjs";

async function openStatuses(page, host) {
  await page.setViewportSize({ width: 1200, height: 900 });
  await listening(page, () => page.goto(host.pageUrl("")));
  await page.locator(".larkwell-app").waitFor();
  await invokeOk(host, "larkwell_open_main", { settings: true });
  await page.locator(".settings-root .settings-sidebar").waitFor();
  await page
    .locator(".sidebar-category", { has: page.locator(".sidebar-category-label", { hasText: /^状态管理$/ }) })
    .click();
  await page.getByRole("list", { name: "任务流转顺序" }).waitFor();
}

const stored = async (host) => (await invokeOk(host, "larkwell_get_workflow", {})).stages;
const names = async (host) => (await stored(host)).map((stage) => stage.name);

async function saved(page, text) {
  await page.locator(".feedback-bar .feedback-text", { hasText: text }).waitFor();
  assert.equal(await page.locator(".feedback-bar.danger").count(), 0, `no refusal beside "${text}"`);
}

async function rename(page, field, name) {
  const input = page.getByRole("textbox", { name: field });
  await input.fill(name);
  await input.press("Enter");
}

test(
  "every action of the status manager is saved",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    await openStatuses(page, host);
    const before = await invokeOk(host, "larkwell_get_workflow", {});

    await rename(page, "进行中名称", "处理中");
    await saved(page, "名称已保存");
    await eventually(async () => assert.deepEqual(await names(host), ["未开始", "处理中", "已完成"]));

    // The fixed first and last stage take a new name too.
    await rename(page, "未开始名称", "待处理");
    await saved(page, "名称已保存");
    await rename(page, "已完成名称", "完成了");
    await saved(page, "名称已保存");
    await eventually(async () => assert.deepEqual(await names(host), ["待处理", "处理中", "完成了"]));

    await page.getByRole("button", { name: "添加状态" }).click();
    await page.getByRole("textbox", { name: "新状态名称" }).fill("待验收");
    await page.getByRole("button", { name: "添加", exact: true }).click();
    await saved(page, "状态已添加");
    await eventually(async () =>
      assert.deepEqual(await names(host), ["待处理", "处理中", "待验收", "完成了"]),
    );

    await page.getByRole("button", { name: "选择待验收图标" }).click();
    await page.getByRole("menuitemradio", { name: "旗帜" }).click();
    await saved(page, "状态图标已保存");
    await eventually(async () =>
      assert.equal((await stored(host)).find((stage) => stage.name === "待验收").icon, "flag"),
    );

    await page.getByRole("button", { name: "拖动排序待验收" }).press("ArrowUp");
    await saved(page, "新位置已保存");
    await eventually(async () =>
      assert.deepEqual(await names(host), ["待处理", "待验收", "处理中", "完成了"]),
    );
    await page.getByRole("button", { name: "拖动排序待验收" }).press("ArrowDown");
    await eventually(async () =>
      assert.deepEqual(await names(host), ["待处理", "处理中", "待验收", "完成了"]),
    );

    await page.getByRole("button", { name: "隐藏处理中" }).click();
    await saved(page, "状态显示已保存");
    await eventually(async () =>
      assert.equal((await stored(host)).find((stage) => stage.id === "progress").hidden, true),
    );
    await page.getByRole("button", { name: "显示处理中" }).click();
    await eventually(async () =>
      assert.equal((await stored(host)).find((stage) => stage.id === "progress").hidden ?? false, false),
    );

    await page.getByRole("button", { name: "删除待验收" }).click();
    await saved(page, "状态已删除");
    await eventually(async () => assert.deepEqual(await names(host), ["待处理", "处理中", "完成了"]));

    // The fixed stages went and came back without an icon or a hidden flag, as the rules keep them.
    const after = await invokeOk(host, "larkwell_get_workflow", {});
    assert.ok(after.revision > before.revision);
    for (const stage of after.stages.filter((s) => s.id === "pending" || s.id === "done")) {
      assert.equal(stage.icon ?? null, null, stage.id);
      assert.equal(stage.hidden ?? false, false, stage.id);
    }
  },
  { timeoutMs: 90000 },
);
