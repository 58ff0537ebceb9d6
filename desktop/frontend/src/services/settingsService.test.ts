// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { createSettingsService, type SettingsService } from "./settingsService";
import { recordingInvoke } from "./testInvoke";

type Case = [string, (s: SettingsService) => Promise<unknown>, string, Record<string, unknown>];

describe("SettingsService arguments", () => {
  const cases: Case[] = [
    ["load", (s) => s.load(), "larkwell_settings_load", {}],
    ["update", (s) => s.update({ theme: "dark" }), "larkwell_settings_update", { patch: { theme: "dark" } }],
    [
      "renameCustomer",
      (s) => s.renameCustomer("甲", "乙"),
      "larkwell_customer_rename",
      { originalName: "甲", displayName: "乙" },
    ],
    ["hideCustomer", (s) => s.hideCustomer("甲"), "larkwell_customer_hide", { originalName: "甲" }],
    [
      "renameCategory",
      (s) => s.renameCategory("工作", "公司"),
      "larkwell_category_rename",
      { originalName: "工作", displayName: "公司" },
    ],
    [
      "setCategoryHidden",
      (s) => s.setCategoryHidden("工作", true),
      "larkwell_category_hide",
      { originalName: "工作", hidden: true },
    ],
    [
      "setCategoryColor",
      (s) => s.setCategoryColor("工作", "#d98a82"),
      "larkwell_category_color",
      { originalName: "工作", color: "#d98a82" },
    ],
    [
      "reorderCategories",
      (s) => s.reorderCategories(["生活", "工作"]),
      "larkwell_category_reorder",
      { order: ["生活", "工作"] },
    ],
    ["addCategory", (s) => s.addCategory("家"), "larkwell_category_add", { name: "家" }],
    ["deleteCategory", (s) => s.deleteCategory("家"), "larkwell_category_delete", { originalName: "家" }],
    ["saveApiKey", (s) => s.saveApiKey("glm", "k"), "larkwell_key_save", { provider: "glm", key: "k" }],
    ["clearApiKey", (s) => s.clearApiKey("qwen"), "larkwell_key_clear", { provider: "qwen" }],
    [
      "chooseDirectory",
      (s) => s.chooseDirectory("storage"),
      "larkwell_choose_directory",
      { kind: "storage" },
    ],
    [
      "applyDirectoryChange",
      (s) => s.applyDirectoryChange("tok"),
      "larkwell_apply_directory",
      { token: "tok" },
    ],
    ["exportBackup", (s) => s.exportBackup(), "larkwell_export_backup", {}],
    ["exportMarkdown", (s) => s.exportMarkdown(), "larkwell_export_markdown", {}],
    ["backupNow", (s) => s.backupNow(), "larkwell_backup_now", {}],
    ["revealFolder", (s) => s.revealFolder("backups"), "larkwell_reveal_folder", { target: "backups" }],
    ["openPublicRepo", (s) => s.openPublicRepo(), "larkwell_open_public_repo", {}],
    ["chooseBackupImport", (s) => s.chooseBackupImport(), "larkwell_choose_backup_import", {}],
    ["importBackup", (s) => s.importBackup("tok"), "larkwell_import_backup", { token: "tok" }],
    ["syncStatus", (s) => s.syncStatus(), "larkwell_sync_status", {}],
  ];

  it.each(cases)("%s", async (_name, run, command, args) => {
    const { invoke, calls } = recordingInvoke();
    await run(createSettingsService(invoke));
    expect(calls).toEqual([{ command, args }]);
  });
});

describe("syncNow", () => {
  it("shares one pending run between callers and starts a new one after it settled", async () => {
    let finish: (value: unknown) => void = () => undefined;
    let runs = 0;
    const { invoke, calls } = recordingInvoke(() => {
      runs += 1;
      return runs === 1 ? new Promise((resolve) => (finish = resolve)) : Promise.reject("同步操作未完成");
    });
    const service = createSettingsService(invoke);
    const first = service.syncNow();
    const second = service.syncNow();
    expect(second).toBe(first);
    await Promise.resolve();
    finish({ pushed: 1 });
    await expect(first).resolves.toEqual({ pushed: 1 });
    await expect(second).resolves.toEqual({ pushed: 1 });

    const third = service.syncNow();
    const fourth = service.syncNow();
    await expect(third).rejects.toThrow("同步操作未完成");
    await expect(fourth).rejects.toThrow("同步操作未完成");
    expect(calls.map((c) => c.command)).toEqual(["larkwell_sync_now", "larkwell_sync_now"]);
    // Settled failures clear the slot too.
    await service.syncNow().catch(() => undefined);
    expect(calls).toHaveLength(3);
  });
});

describe("exportDiagnostics", () => {
  it("records the client metrics first, then exports", async () => {
    const { invoke, calls } = recordingInvoke((command) =>
      command === "larkwell_diagnostics_export" ? { message: "诊断文件已保存，可自行查看或分享。" } : null,
    );
    await expect(createSettingsService(invoke).exportDiagnostics()).resolves.toEqual({
      message: "诊断文件已保存，可自行查看或分享。",
    });
    expect(calls.map((c) => c.command)).toEqual([
      "larkwell_diagnostics_record_client",
      "larkwell_diagnostics_export",
    ]);
    const input = calls[0].args.input as {
      reason: string;
      surface: string;
      metrics: Record<string, unknown>;
    };
    expect(input.reason).toBe("manual-export");
    expect(input.surface).toBe("main");
    expect(Object.keys(input.metrics)).toHaveLength(15);
  });

  it("rejects with the command's own rejection and does not export after a failed record", async () => {
    const refusal = { code: "invalid" };
    const { invoke, calls } = recordingInvoke(() => Promise.reject(refusal));
    await expect(createSettingsService(invoke).exportDiagnostics()).rejects.toBe(refusal);
    expect(calls.map((c) => c.command)).toEqual(["larkwell_diagnostics_record_client"]);
  });
});
