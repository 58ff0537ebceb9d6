// The data pane against the real program, its file and folder dialogs answered through the host's
// simulation: a backup exported and restored through the pane brings the tasks back, and moving
// the data folder through the pane keeps them.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { draft as taskDraft, eventually, invokeOk, listening } from "./mainWindow.mjs";

const exports = join(process.env.HOME, "exports");
mkdirSync(exports, { recursive: true });

const draft = (title) => taskDraft({ customerName: "王总", title });
const titles = async (host) => (await invokeOk(host, "larkwell_list_tasks")).map((t) => t.title).sort();

async function answer(host, ...answers) {
  const a = await host.post("/host/dialog-answers", { answers });
  assert.equal(a.status, 200, JSON.stringify(a.body));
}

async function openDataPane(page, host) {
  await page.setViewportSize({ width: 1200, height: 900 });
  await listening(page, () => page.goto(host.pageUrl("")));
  await page.locator(".larkwell-app").waitFor();
  await invokeOk(host, "larkwell_open_main", { settings: true });
  await page.locator(".settings-root .settings-sidebar").waitFor();
  await page.locator(".sidebar-category", { hasText: "数据与备份" }).click();
  await page.locator(".mode-header h1", { hasText: /^数据与备份$/ }).waitFor();
}

const bar = (page) => page.locator(".settings-root .feedback-bar .feedback-text");
const dialog = (page, title) =>
  page.locator(".settings-dialog", { has: page.locator(".settings-dialog-title", { hasText: title }) });

test("a backup exported through the pane and restored through it brings the tasks back", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  for (const title of ["报价单", "合同", "发票"])
    await invokeOk(host, "larkwell_create_task", { draft: draft(title) });
  const saved = await titles(host);
  await openDataPane(page, host);

  const zip = join(exports, "设置页备份.zip");
  await answer(host, { path: zip });
  await page.getByRole("button", { name: "导出备份", exact: true }).click();
  await bar(page)
    .filter({ hasText: `任务和本机附件已备份到 ${zip}` })
    .waitFor();
  assert.ok(existsSync(zip));

  const [first] = await invokeOk(host, "larkwell_list_tasks");
  await invokeOk(host, "larkwell_delete_task", { id: first.id });
  await invokeOk(host, "larkwell_create_task", { draft: draft("备份以后新建") });
  assert.notDeepEqual(await titles(host), saved);

  // The preview names the file and its tasks; cancelling it restores nothing.
  await answer(host, { path: zip });
  await page.getByRole("button", { name: "恢复备份", exact: true }).click();
  const preview = dialog(page, "恢复备份确认");
  await preview.waitFor();
  assert.match(await preview.textContent(), /设置页备份\.zip.*3 条/);
  await page.keyboard.press("Escape");
  await preview.waitFor({ state: "detached" });
  assert.notDeepEqual(await titles(host), saved);

  await answer(host, { path: zip });
  await page.getByRole("button", { name: "恢复备份", exact: true }).click();
  await preview.waitFor();
  await preview.getByRole("button", { name: "确认恢复", exact: true }).click();
  await preview.waitFor({ state: "detached" });
  await bar(page).filter({ hasText: "任务和本机附件已恢复" }).waitFor();
  assert.deepEqual(await titles(host), saved);
});

test("moving the data folder through the pane keeps the tasks and shows the new place", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await invokeOk(host, "larkwell_create_task", { draft: draft("搬家前的待办") });
  const before = await titles(host);
  await openDataPane(page, host);

  const target = join(process.env.HOME, "新的数据位置");
  mkdirSync(target);
  await answer(host, { path: target });
  await page.getByRole("button", { name: "更改位置", exact: true }).click();
  const preview = dialog(page, "更改保存位置");
  await preview.waitFor();
  assert.ok((await preview.textContent()).includes(target), await preview.textContent());
  await preview.getByRole("button", { name: "确认更换", exact: true }).click();
  await preview.waitFor({ state: "detached" });
  await bar(page).filter({ hasText: "保存位置已更换，原目录副本已保留" }).waitFor();

  const snapshot = await invokeOk(host, "larkwell_settings_load", {});
  const place = snapshot.storageRoot || snapshot.dataDirectory;
  assert.ok(place.startsWith(target), place);
  assert.ok(readdirSync(target).length > 0);
  await eventually(async () =>
    assert.ok((await page.locator(".settings-directory-list").textContent()).includes("新的数据位置")),
  );
  assert.deepEqual(await titles(host), before);
  await invokeOk(host, "larkwell_create_task", { draft: draft("搬家后的待办") });
  assert.deepEqual(await titles(host), [...before, "搬家后的待办"].sort());
});
