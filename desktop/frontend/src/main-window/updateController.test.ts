// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import type { Listen } from "../services/commandClient";
import { createUpdateService, type UpdateCheck, type UpdateProgress } from "../services/updateService";
import { recordingInvoke } from "../services/testInvoke";
import { parseLetter, RELEASE_LETTER_SEEN_KEY, RELEASE_LETTERS, takeReleaseLetter } from "./ReleaseLetter";
import { AUTO_CHECK_INTERVAL_MS, UpdateController } from "./updateController";

const AVAILABLE: UpdateCheck = {
  currentVersion: "0.2.17",
  channel: "standalone",
  installationMode: "automatic",
  available: true,
  release: { version: "0.2.18" },
};

// The update commands over a recording client, with answers (a function throws what it returns)
// and the progress event that the test sends itself.
function setup(answers: Record<string, unknown> = {}) {
  let clock = 1_000_000;
  let progress: ((payload: unknown) => void) | null = null;
  const listen: Listen = async (event, handler) => {
    if (event === "larkwell-update-progress") progress = handler;
    return () => {
      progress = null;
    };
  };
  const recorded = recordingInvoke((command) => {
    const answer =
      command in answers ? answers[command] : command === "larkwell_check_update" ? AVAILABLE : null;
    if (typeof answer === "function") throw (answer as () => unknown)();
    return answer;
  });
  const controller = new UpdateController(createUpdateService(recorded.invoke, listen), () => clock);
  const unmount = controller.mount();
  const sent = (command: string) => recorded.calls.filter((c) => c.command === command).length;
  return {
    controller,
    unmount,
    sent,
    advance: (ms: number) => (clock += ms),
    emit: (payload: UpdateProgress) => progress?.(payload),
  };
}

const flush = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};

describe("checking", () => {
  it("checks automatically at most every six hours after a success, and again after every failure", async () => {
    const ok = setup();
    await ok.controller.checkAuto();
    ok.advance(AUTO_CHECK_INTERVAL_MS - 1);
    expect(ok.controller.checkAuto()).toBeNull();
    ok.advance(1);
    await ok.controller.checkAuto();
    expect(ok.sent("larkwell_check_update")).toBe(2);

    const failing = setup({ larkwell_check_update: () => "无法建立更新连接" });
    expect(await failing.controller.checkAuto()).toEqual({ ok: false, error: "无法建立更新连接" });
    await failing.controller.checkAuto();
    expect(failing.sent("larkwell_check_update")).toBe(2);
  });

  it.each([
    { state: "downloading", error: "正在下载更新" },
    { state: "installing", error: "正在安装更新" },
  ])("refuses a check while $state and changes nothing", async ({ state, error }) => {
    const t = setup();
    await t.controller.checkManual();
    t.emit({ stage: state as UpdateProgress["stage"], downloadedBytes: 10, totalBytes: 100 });
    const before = t.controller.getSnapshot();
    expect(await t.controller.checkManual()).toEqual({ ok: false, error });
    expect(t.controller.getSnapshot()).toBe(before);
    expect(t.sent("larkwell_check_update")).toBe(1);
  });

  it("words a failure without a text with its fallback", async () => {
    const t = setup({ larkwell_check_update: () => ({ code: 7 }) });
    expect(await t.controller.checkManual()).toEqual({ ok: false, error: "检查更新失败，请稍后重试" });
    expect(t.controller.getSnapshot().checking).toBe(false);
  });
});

describe("downloading and installing", () => {
  it("follows the progress to ready, and a later check offers the download again", async () => {
    const t = setup();
    await t.controller.checkManual();
    const run = t.controller.download();
    t.emit({ stage: "downloading", downloadedBytes: 5_000_000, totalBytes: 10_000_000 });
    expect(t.controller.getSnapshot()).toMatchObject({
      download: "downloading",
      progress: { downloadedBytes: 5_000_000 },
    });
    t.emit({ stage: "ready", downloadedBytes: 10_000_000, totalBytes: 10_000_000 });
    await run;
    expect(t.controller.getSnapshot().download).toBe("ready");
    await t.controller.download();
    expect(t.sent("larkwell_download_update")).toBe(1);
    t.advance(AUTO_CHECK_INTERVAL_MS);
    await t.controller.checkAuto();
    expect(t.controller.getSnapshot()).toMatchObject({ download: "idle", progress: null });
  });

  it.each([
    { why: "the Store copy", check: { ...AVAILABLE, channel: "store" } },
    { why: "nothing newer", check: { ...AVAILABLE, available: false, release: null } },
    { why: "no release named", check: { ...AVAILABLE, release: null } },
  ])("offers no download for $why", async ({ check }) => {
    const t = setup({ larkwell_check_update: check });
    await t.controller.checkManual();
    await t.controller.download();
    expect(t.sent("larkwell_download_update")).toBe(0);
    expect(t.controller.getSnapshot().download).toBe("idle");
  });

  it.each([
    { mode: "automatic", rejection: () => ({}), text: "启动安装失败，请重试" },
    { mode: "manual", rejection: () => ({}), text: "打开安装包失败，请重试" },
    { mode: "automatic", rejection: () => "安装包已失效，请重新下载", text: "安装包已失效，请重新下载" },
  ])("an install refused in the $mode mode reads: $text", async ({ mode, rejection, text }) => {
    const t = setup({
      larkwell_check_update: { ...AVAILABLE, installationMode: mode },
      larkwell_install_update: rejection,
    });
    await t.controller.checkManual();
    await t.controller.install();
    expect(t.sent("larkwell_install_update")).toBe(0);
    await t.controller.download();
    await t.controller.install();
    expect(t.controller.getSnapshot()).toMatchObject({ installing: false, actionError: text });
  });

  it("records a failed download, and redownloads only in the manual mode", async () => {
    const t = setup({ larkwell_download_update: () => "安装包校验失败，请重新下载" });
    await t.controller.checkManual();
    await t.controller.download();
    expect(t.controller.getSnapshot()).toMatchObject({
      download: "failed",
      actionError: "安装包校验失败，请重新下载",
    });
    await t.controller.redownload();
    expect(t.sent("larkwell_download_update")).toBe(1);
  });

  it("stops hearing progress once the last view went", async () => {
    const t = setup();
    await t.controller.checkManual();
    t.unmount();
    await flush();
    t.emit({ stage: "downloading", downloadedBytes: 1, totalBytes: 2 });
    expect(t.controller.getSnapshot().download).toBe("idle");
  });
});

describe("the release letter", () => {
  beforeEach(() => localStorage.clear());

  it("greets 0.2.17 once, and no other version", () => {
    expect(takeReleaseLetter("0.2.17")).toBe(RELEASE_LETTERS["0.2.17"]);
    expect(localStorage.getItem(RELEASE_LETTER_SEEN_KEY)).toBe("0.2.17");
    expect(takeReleaseLetter("0.2.17")).toBeNull();
    expect(takeReleaseLetter("0.2.18")).toBeNull();
  });

  it("parts the letter into its title, sections and paragraphs", () => {
    const { title, blocks } = parseLetter(RELEASE_LETTERS["0.2.17"]);
    expect(title).toBe("0.2.17 更新说明");
    expect(blocks).toHaveLength(1);
    expect(blocks[0]).toMatchObject({ kind: "section", title: "更新与安装" });
    expect(blocks[0].kind === "section" && blocks[0].items[0]).toBe(
      "就地更新：更新直接覆盖原安装目录，不再另装一份新版",
    );
    expect(parseLetter("T\n\n说明一段\n第二行\n\n标题\n· 甲\n不是列表").blocks.map((b) => b.kind)).toEqual([
      "paragraph",
      "paragraph",
    ]);
  });
});
