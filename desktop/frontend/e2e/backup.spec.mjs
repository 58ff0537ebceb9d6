// Backups and the Markdown export through the host's simulated dialogs: the command asks for a
// file, the test plays the user's answer, and what was saved comes back.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "./harness.mjs";

const exports = join(process.env.HOME, "exports");
mkdirSync(exports, { recursive: true });

async function ok(host, command, args = {}) {
  const a = await host.invoke(command, args);
  assert.equal(a.status, 200, `${command}: ${JSON.stringify(a.body)}`);
  return a.body;
}

async function refused(host, command, args = {}) {
  const a = await host.invoke(command, args);
  assert.equal(a.status, 422, `${command}: ${JSON.stringify(a.body)}`);
  return a.body;
}

async function answer(host, ...answers) {
  const a = await host.post("/host/dialog-answers", { answers });
  assert.equal(a.status, 200, JSON.stringify(a.body));
}

async function lastDialog(host) {
  const asked = await host.get("/host/dialogs");
  assert.equal(asked.status, 200);
  return asked.body.at(-1);
}

const draft = (title, attachmentPaths = []) => ({
  customerName: "王总",
  title,
  note: "带上合同",
  receivedAt: "2026-03-02T09:30:00.000+08:00",
  attachmentPaths,
});

// Every task the user can see, on the list or among the archived, by title.
async function shown(host) {
  const rows = [...(await ok(host, "larkwell_list_tasks")), ...(await ok(host, "larkwell_list_archived"))];
  const meta = await ok(host, "larkwell_attachment_meta");
  return rows
    .map((t) => ({
      title: t.title,
      status: t.status,
      archived: t.archivedAt !== null && t.archivedAt !== undefined,
      attachments: t.attachmentPaths.map((id) => meta[id]),
    }))
    .sort((a, b) => a.title.localeCompare(b.title));
}

test("a backup saved through the save dialog is previewed and restored through the open dialog", async ({
  host,
}) => {
  const bytes = Buffer.from("报价单内容");
  const file = await ok(host, "larkwell_import_attachment_file", {
    name: "报价.xlsx",
    data: bytes.toString("base64"),
  });
  await ok(host, "larkwell_create_task", { draft: draft("带附件", [file]) });
  const done = (await ok(host, "larkwell_create_task", { draft: draft("已完成") })).id;
  await ok(host, "larkwell_set_status", { id: done, status: "completed" });
  const archived = (await ok(host, "larkwell_create_task", { draft: draft("已搁置") })).id;
  await ok(host, "larkwell_archive_task", { id: archived });
  const saved = await shown(host);
  assert.deepEqual(saved.find((t) => t.title === "带附件").attachments, [
    { name: "报价.xlsx", size: bytes.length },
  ]);

  const zip = join(exports, "备份.zip");
  await answer(host, { path: zip });
  const exported = await ok(host, "larkwell_export_backup");
  assert.equal(
    exported.message,
    `任务和本机附件已备份到 ${zip}，包内附使用说明；不含登录凭据、API Key 和本机设置。`,
  );
  assert.equal(exported.missingAttachmentCount, 0);
  const save = await lastDialog(host);
  assert.equal(save.kind, "save-file");
  assert.equal(save.title, "导出任务和附件备份");
  assert.deepEqual(save.filters, [{ name: "Larkwell 备份", extensions: ["zip"] }]);
  assert.match(save.proposedName, /^Larkwell-\d{8}-\d{6}\.zip$/);
  assert.equal(save.startFolder, null);
  // The same name again is refused: the file is never replaced.
  await answer(host, { path: zip });
  assert.equal(await refused(host, "larkwell_export_backup"), "该备份文件已存在，请使用新的文件名");

  // The user changes things, then restores the backup.
  await ok(host, "larkwell_delete_task", { id: done });
  await ok(host, "larkwell_create_task", { draft: draft("备份以后新建") });
  assert.notDeepEqual(await shown(host), saved);

  await answer(host, { path: zip });
  const preview = await ok(host, "larkwell_choose_backup_import");
  assert.equal((await lastDialog(host)).title, "导入 Larkwell 任务备份");
  assert.equal((await lastDialog(host)).kind, "pick-file");
  assert.equal(preview.fileName, "备份.zip");
  assert.equal(preview.taskCount, 3);
  assert.equal(preview.attachmentCount, 1);
  assert.equal(preview.missingAttachmentCount, 0);
  assert.equal(
    preview.message,
    "将替换当前任务并恢复包内附件，恢复前自动备份原记录。登录凭据、API Key 和本机设置保持当前值。",
  );
  const restored = await ok(host, "larkwell_import_backup", { token: preview.token });
  assert.match(restored.message, /^任务和本机附件已恢复；原记录已备份到 .*before-import-.*\.zip。$/);
  assert.deepEqual(await shown(host), saved);
  // A preview is used once.
  assert.equal(
    await refused(host, "larkwell_import_backup", { token: preview.token }),
    "预览已失效，请重新选择文件或目录",
  );
});

test("a dialog the user closes, or that has no answer, changes nothing", async ({ host }) => {
  const before = (await host.get("/host/dialogs")).body.length;
  await answer(host, { cancel: true });
  assert.equal(await ok(host, "larkwell_export_backup"), null);
  assert.equal(await ok(host, "larkwell_choose_backup_import"), null);
  assert.equal(await ok(host, "larkwell_choose_directory", { kind: "storage" }), null);
  const asked = (await host.get("/host/dialogs")).body.slice(before);
  assert.deepEqual(
    asked.map((d) => [d.kind, d.title]),
    [
      ["save-file", "导出任务和附件备份"],
      ["pick-file", "导入 Larkwell 任务备份"],
      ["pick-folder", "选择新的空文件夹"],
    ],
  );
  // A file that is not a backup is refused with the reader's words.
  await ok(host, "larkwell_create_task", { draft: draft("留着") });
  const kept = await shown(host);
  const notZip = join(exports, "不是备份.zip");
  await answer(host, { path: notZip });
  writeFileSync(notZip, "不是压缩包");
  assert.equal(await refused(host, "larkwell_choose_backup_import"), "备份 ZIP 无效或损坏");
  assert.deepEqual(await shown(host), kept);
});

test("the answers are checked before any is queued", async ({ host }) => {
  for (const body of [
    { answers: [{ path: "/a" }, { path: "" }] },
    { answers: [{ cancel: false }] },
    { answers: [{ path: "/a", cancel: true }] },
    { answers: [{ paths: [] }] },
    { answers: [{ button: 1 }] },
    { answer: [] },
  ]) {
    assert.equal((await host.post("/host/dialog-answers", body)).status, 400, JSON.stringify(body));
  }
  // Nothing of the refused requests was queued: this dialog is cancelled.
  assert.equal(await ok(host, "larkwell_export_markdown"), null);
});

test("the Markdown export writes the task list through the save dialog", async ({ host }) => {
  await ok(host, "larkwell_create_task", { draft: draft("写周报") });
  const md = join(exports, "清单.md");
  await answer(host, { path: md });
  const exported = await ok(host, "larkwell_export_markdown");
  assert.equal(exported.message, `Markdown 任务清单已导出到 ${md}。`);
  const save = await lastDialog(host);
  assert.deepEqual(save.filters, [{ name: "Markdown 文档", extensions: ["md"] }]);
  assert.match(save.proposedName, /^Larkwell-\d{8}-\d{6}\.md$/);
  const text = readFileSync(md, "utf8");
  assert.ok(text.startsWith("# Larkwell 任务清单\n\n- 导出时间："), text);
  assert.ok(text.includes("### 写周报\n- 来源：王总\n"), text);
  await answer(host, { path: md });
  assert.equal(await refused(host, "larkwell_export_markdown"), "该 Markdown 文件已存在，请使用新的文件名");
  assert.equal(readFileSync(md, "utf8"), text);
});
