import { describe, expect, it, vi } from "vitest";
import type { SettingsSnapshot } from "../services/records";
import { createSettingsController, type SettingsControllerService } from "./controller";
import { makeSnapshot } from "./testSnapshot";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function service(over: Partial<SettingsControllerService> = {}): SettingsControllerService {
  const snap = makeSnapshot();
  return {
    load: async () => snap,
    update: async () => snap,
    renameCategory: async () => snap,
    setCategoryHidden: async () => snap,
    setCategoryColor: async () => snap,
    reorderCategories: async () => snap,
    addCategory: async () => snap,
    deleteCategory: async () => snap,
    saveApiKey: async () => snap,
    clearApiKey: async () => snap,
    chooseDirectory: async () => null,
    applyDirectoryChange: async () => ({ snapshot: snap, message: "", missingAttachmentCount: 0 }),
    exportBackup: async () => null,
    backupNow: async () => "",
    revealFolder: async () => null,
    chooseBackupImport: async () => null,
    importBackup: async () => ({ snapshot: snap, message: "", missingAttachmentCount: 0 }),
    ...over,
  };
}

async function ready(over: Partial<SettingsControllerService> = {}, applied?: (s: SettingsSnapshot) => void) {
  const controller = createSettingsController(service(over), applied);
  await controller.load();
  return controller;
}

describe("settings controller: one action at a time", () => {
  it("refuses a second action while one runs, sends nothing for it and keeps the message", async () => {
    const first = deferred<SettingsSnapshot>();
    const update = vi.fn(() => first.promise);
    const controller = await ready({ update });
    controller.setMessage({ tone: "hint", text: "之前的提示" });
    const running = controller.update({ theme: "light" });
    expect(controller.getState().busy).toBe(true);
    await expect(controller.update({ theme: "dark" })).resolves.toEqual({
      ok: false,
      message: "正在保存，请稍候。",
    });
    expect(update).toHaveBeenCalledTimes(1);
    expect(controller.getState().actionMessage?.text).toBe("之前的提示");
    first.resolve(makeSnapshot({ theme: "light" }));
    await expect(running).resolves.toMatchObject({ ok: true });
    expect(controller.getState().busy).toBe(false);
  });

  it("lets a folder be opened while an action runs, without touching busy", async () => {
    const first = deferred<SettingsSnapshot>();
    const revealFolder = vi.fn(async () => null);
    const controller = await ready({ update: () => first.promise, revealFolder });
    void controller.update({ theme: "light" });
    await expect(controller.revealFolder("data")).resolves.toEqual({ ok: true, value: null });
    expect(revealFolder).toHaveBeenCalledWith("data");
    expect(controller.getState().busy).toBe(true);
    first.resolve(makeSnapshot());
  });

  it("reports a missing diagnostics export without running anything", async () => {
    const controller = await ready();
    await expect(controller.exportDiagnostics()).resolves.toEqual({
      ok: false,
      message: "本机版本暂不支持诊断导出",
    });
    expect(controller.getState()).toMatchObject({ busy: false, actionMessage: null });
  });
});

describe("settings controller: loads taken in order", () => {
  it("keeps the newest load's answer when two come back in reverse order", async () => {
    const answers = [deferred<SettingsSnapshot>(), deferred<SettingsSnapshot>()];
    let n = 0;
    const controller = createSettingsController(service({ load: () => answers[n++].promise }));
    const one = controller.load();
    const two = controller.load();
    answers[1].resolve(makeSnapshot({ theme: "dark" }));
    await two;
    answers[0].resolve(makeSnapshot({ theme: "light" }));
    await one;
    expect(controller.getState().phase).toBe("ready");
    expect(controller.getState().snapshot?.settings.theme).toBe("dark");
  });

  it("drops a stale failure, and a newest failure clears the snapshot", async () => {
    const answers = [
      deferred<SettingsSnapshot>(),
      deferred<SettingsSnapshot>(),
      deferred<SettingsSnapshot>(),
    ];
    let n = 0;
    const controller = createSettingsController(service({ load: () => answers[n++].promise }));
    const first = controller.load();
    answers[0].resolve(makeSnapshot());
    await first;
    const stale = controller.load();
    expect(controller.getState()).toMatchObject({ phase: "loading", loadError: null });
    expect(controller.getState().snapshot).not.toBeNull();
    const newest = controller.load();
    answers[1].reject(new Error("旧的失败"));
    await stale;
    expect(controller.getState().phase).toBe("loading");
    answers[2].reject(new Error("   "));
    await newest;
    expect(controller.getState()).toMatchObject({
      phase: "loadError",
      snapshot: null,
      loadError: "设置读取失败，请重试。",
    });
  });

  it("lets an action's snapshot and a load's snapshot land in either order, the later winning", async () => {
    const load = deferred<SettingsSnapshot>();
    let loads = 0;
    const controller = createSettingsController(
      service({
        load: () => (loads++ === 0 ? Promise.resolve(makeSnapshot()) : load.promise),
        update: async () => makeSnapshot({ theme: "dark" }),
      }),
    );
    await controller.load();
    const reload = controller.load();
    await controller.update({ theme: "dark" });
    expect(controller.getState().snapshot?.settings.theme).toBe("dark");
    load.resolve(makeSnapshot({ theme: "light" }));
    await reload;
    expect(controller.getState().snapshot?.settings.theme).toBe("light");
  });
});

describe("settings controller: results and failures", () => {
  const blank = () => Promise.reject(new Error("   "));
  type Case = [
    string,
    Partial<SettingsControllerService>,
    (c: Awaited<ReturnType<typeof ready>>) => Promise<unknown>,
    string,
  ];
  const failures: Case[] = [
    ["update falls back to 保存失败", { update: blank }, (c) => c.update({ theme: "dark" }), "保存失败"],
    [
      "deleteCategory falls back to 删除分类失败",
      { deleteCategory: blank },
      (c) => c.deleteCategory("家"),
      "删除分类失败",
    ],
    [
      "a directory change adds what to do next",
      { applyDirectoryChange: () => Promise.reject(new Error("复制校验不一致，仍使用原目录")) },
      (c) => c.applyDirectoryChange("t"),
      "复制校验不一致，仍使用原目录\n请重新选择目录后再试。",
    ],
    [
      "a wordless directory change still says what to do next",
      { applyDirectoryChange: blank },
      (c) => c.applyDirectoryChange("t"),
      "保存失败\n请重新选择目录后再试。",
    ],
    [
      "an import adds what to do next",
      { importBackup: () => Promise.reject(new Error("预览已超过 15 分钟，请重新选择")) },
      (c) => c.importBackup("t"),
      "预览已超过 15 分钟，请重新选择\n请重新选择备份文件后再试。",
    ],
    [
      "a wordless import falls back to 备份操作失败",
      { importBackup: blank },
      (c) => c.importBackup("t"),
      "备份操作失败\n请重新选择备份文件后再试。",
    ],
    [
      "choosing a folder",
      { chooseDirectory: blank },
      (c) => c.chooseDirectory("storage"),
      "无法打开目录选择。",
    ],
    ["choosing a backup", { chooseBackupImport: blank }, (c) => c.chooseBackupImport(), "无法打开备份选择。"],
    ["exporting a backup", { exportBackup: blank }, (c) => c.exportBackup(), "备份操作失败"],
    [
      "opening a folder",
      { revealFolder: blank },
      (c) => c.revealFolder("data"),
      "打不开文件夹，可能是路径已经被移动过。",
    ],
    [
      "diagnostics always says its own text",
      { exportDiagnostics: () => Promise.reject(new Error("诊断文件保存失败")) },
      (c) => c.exportDiagnostics(),
      "诊断导出失败，请稍后重试",
    ],
    [
      "a skipped backup says how to turn it on",
      { backupNow: async () => ({ path: "", message: "", missingAttachmentCount: 0 }) },
      (c) => c.backupNow(),
      "自动备份已关闭，先打开开关再试。",
    ],
  ];
  it.each(failures)("%s", async (_name, over, run, text) => {
    const controller = await ready(over);
    const before = controller.getState().snapshot;
    await expect(run(controller)).resolves.toEqual({ ok: false, message: text });
    expect(controller.getState().actionMessage).toEqual({ tone: "error", text });
    expect(controller.getState().snapshot).toBe(before);
    expect(controller.getState().busy).toBe(false);
  });

  type Shown = [
    string,
    Partial<SettingsControllerService>,
    (c: Awaited<ReturnType<typeof ready>>) => Promise<unknown>,
    { tone: string; text: string } | null,
  ];
  const shown: Shown[] = [
    [
      "an export with missing attachments is an error",
      { exportBackup: async () => ({ message: "任务和本机附件已备份到 /b.zip", missingAttachmentCount: 2 }) },
      (c) => c.exportBackup(),
      { tone: "error", text: "任务和本机附件已备份到 /b.zip" },
    ],
    [
      "a complete import is a success",
      {
        importBackup: async () => ({
          snapshot: makeSnapshot(),
          message: "任务和本机附件已恢复；原记录已备份到 /x.zip",
          missingAttachmentCount: 0,
        }),
      },
      (c) => c.importBackup("t"),
      { tone: "success", text: "任务和本机附件已恢复；原记录已备份到 /x.zip" },
    ],
    [
      "a backup record with missing attachments is an error",
      { backupNow: async () => ({ path: "/auto/1.zip", message: "已备份", missingAttachmentCount: 2 }) },
      (c) => c.backupNow(),
      { tone: "error", text: "已备份" },
    ],
    [
      "a backup answered with a path alone says it is done",
      { backupNow: async () => "/auto/1.zip" },
      (c) => c.backupNow(),
      { tone: "success", text: "已在本机存了一份备份。" },
    ],
    [
      "a diagnostics export is a success",
      { exportDiagnostics: async () => ({ message: "诊断文件已保存，可自行查看或分享。" }) },
      (c) => c.exportDiagnostics(),
      { tone: "success", text: "诊断文件已保存，可自行查看或分享。" },
    ],
  ];
  it.each(shown)("%s", async (_name, over, run, message) => {
    const controller = await ready(over);
    await run(controller);
    expect(controller.getState().actionMessage).toEqual(message);
  });

  it("keeps an earlier message when an export dialog is cancelled", async () => {
    const controller = await ready({ exportBackup: async () => null });
    controller.setMessage({ tone: "error", text: "上一次的失败" });
    await expect(controller.exportBackup()).resolves.toEqual({ ok: true, value: null });
    expect(controller.getState().actionMessage?.text).toBe("上一次的失败");
  });

  it("clears an earlier failure's message with a plain successful save", async () => {
    const controller = await ready({ update: () => Promise.reject(new Error("配色无效")) });
    await controller.update({ panelPalette: "blue" });
    expect(controller.getState().actionMessage?.text).toBe("配色无效");
    const ok = await ready();
    ok.setMessage({ tone: "error", text: "配色无效" });
    await ok.update({ panelPalette: "blue" });
    expect(ok.getState().actionMessage).toBeNull();
  });

  it("reloads after a backup so the page shows the new time, and reports every applied snapshot but not loads", async () => {
    const load = vi.fn(async () => makeSnapshot());
    const applied = vi.fn();
    const controller = await ready(
      { load, backupNow: async () => ({ path: "/a.zip", message: "完成", missingAttachmentCount: 0 }) },
      applied,
    );
    expect(applied).not.toHaveBeenCalled();
    await expect(controller.backupNow()).resolves.toEqual({ ok: true, value: "/a.zip" });
    expect(load).toHaveBeenCalledTimes(2);
    expect(controller.getState().phase).toBe("ready");
    await controller.update({ theme: "dark" });
    expect(applied).toHaveBeenCalledTimes(1);
  });

  it("stops telling listeners once disposed, while a running action still finishes", async () => {
    const first = deferred<SettingsSnapshot>();
    const controller = await ready({ update: () => first.promise });
    const listener = vi.fn();
    controller.subscribe(listener);
    const running = controller.update({ theme: "dark" });
    const heard = listener.mock.calls.length;
    controller.dispose();
    first.resolve(makeSnapshot({ theme: "dark" }));
    await running;
    expect(listener.mock.calls.length).toBe(heard);
    expect(controller.getState().snapshot?.settings.theme).toBe("dark");
  });
});
