// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { Listen } from "./commandClient";
import { createFeedbackService } from "./feedbackService";
import { OfficialServiceError, createOfficialAccountService } from "./officialAccountService";
import {
  STALE_SELECTION_MESSAGE,
  createSelectionService,
  type SelectionService,
  type SelectionSnapshot,
} from "./selectionService";
import { recordingInvoke } from "./testInvoke";
import { createUpdateService } from "./updateService";

const snapshot = {
  epoch: 7,
  capture: { id: 3, text: "t", app: "a", rect: [0, 0, 1, 1], exact: true },
} as SelectionSnapshot;
const stale = { epoch: 7, capture: null } as SelectionSnapshot;

type Case = [string, (s: SelectionService) => Promise<unknown>, string, Record<string, unknown>];

describe("SelectionService arguments", () => {
  const cases: Case[] = [
    ["snapshot", (s) => s.snapshot(), "larkwell_selection_snapshot", {}],
    [
      "preferences without a record",
      (s) => s.preferences(),
      "larkwell_selection_preferences",
      { preferences: null },
    ],
    [
      "open",
      (s) => s.open(snapshot, "translate"),
      "larkwell_selection_open",
      { epoch: 7, id: 3, action: "translate" },
    ],
    [
      "copy without text",
      (s) => s.copy(snapshot),
      "larkwell_selection_copy",
      { epoch: 7, id: 3, text: null },
    ],
    [
      "copy with text",
      (s) => s.copy(snapshot, "译文"),
      "larkwell_selection_copy",
      { epoch: 7, id: 3, text: "译文" },
    ],
    ["dismiss", (s) => s.dismiss(), "larkwell_selection_dismiss", { escape: false }],
    ["dismiss by Escape", (s) => s.dismiss(true), "larkwell_selection_dismiss", { escape: true }],
    ["pin", (s) => s.pin(true), "larkwell_selection_pin", { pinned: true }],
    [
      "resize",
      (s) => s.resize(snapshot, 320, 200),
      "larkwell_selection_resize",
      { epoch: 7, id: 3, width: 320, height: 200 },
    ],
    ["present", (s) => s.present(snapshot), "larkwell_selection_present", { epoch: 7, id: 3 }],
    ["exclude", (s) => s.exclude(snapshot), "larkwell_selection_exclude", { epoch: 7, id: 3 }],
    ["settings", (s) => s.settings(), "larkwell_selection_settings", {}],
    ["recognize", (s) => s.recognize(snapshot), "larkwell_selection_recognize", { epoch: 7, id: 3 }],
    [
      "receiptPresent",
      (s) => s.receiptPresent(9, 100, 40),
      "larkwell_selection_receipt_present",
      { id: 9, width: 100, height: 40 },
    ],
    ["receiptDismiss", (s) => s.receiptDismiss(9), "larkwell_selection_receipt_dismiss", { id: 9 }],
    [
      "append",
      (s) => s.append(snapshot, "task"),
      "larkwell_selection_append",
      { epoch: 7, id: 3, taskId: "task" },
    ],
    [
      "translate",
      (s) => s.translate(snapshot, "en-US"),
      "larkwell_selection_translate",
      { epoch: 7, id: 3, targetLanguage: "en-US" },
    ],
    [
      "speechStart",
      (s) => s.speechStart(snapshot, false),
      "larkwell_selection_speech_start",
      { epoch: 7, id: 3, translated: false },
    ],
    [
      "speechControl",
      (s) => s.speechControl(5, "pause"),
      "larkwell_selection_speech_control",
      { id: 5, action: "pause" },
    ],
    [
      "speechStatus",
      (s) => s.speechStatus(5, "playing"),
      "larkwell_selection_speech_status",
      { id: 5, phase: "playing" },
    ],
    [
      "speech",
      (s) => s.speech(5, "你好", "r"),
      "larkwell_selection_speech",
      { id: 5, text: "你好", requestId: "r" },
    ],
    [
      "speechPresent",
      (s) => s.speechPresent(5, 100, 40),
      "larkwell_selection_speech_present",
      { id: 5, width: 100, height: 40 },
    ],
  ];

  it.each(cases)("%s", async (_name, run, command, args) => {
    const { invoke, calls } = recordingInvoke();
    await run(createSelectionService(invoke));
    expect(calls).toEqual([{ command, args }]);
  });

  it("refuses a snapshot without a capture before sending anything", async () => {
    const { invoke, calls } = recordingInvoke();
    const service = createSelectionService(invoke);
    await expect(service.save(stale, [])).rejects.toThrow(STALE_SELECTION_MESSAGE);
    await expect(service.present(stale)).rejects.toThrow(STALE_SELECTION_MESSAGE);
    expect(calls).toEqual([]);
  });

  it("shows the back end's own staleness message unchanged", async () => {
    const service = createSelectionService(
      recordingInvoke(() => Promise.reject("选区已失效，请重新划选")).invoke,
    );
    await expect(service.present(snapshot)).rejects.toThrow("选区已失效，请重新划选");
  });
});

describe("OfficialAccountService failures", () => {
  const plain = new Error("无法连接官方服务，请检查网络");
  it.each<[string, unknown, boolean | null, string]>([
    [
      "retryable true",
      { message: "官方服务响应超时，请稍后重试", retryable: true },
      true,
      "官方服务响应超时，请稍后重试",
    ],
    [
      "retryable as text",
      { message: "操作过于频繁，请稍后重试", retryable: "true" },
      false,
      "操作过于频繁，请稍后重试",
    ],
    ["retryable false", { message: "请先登录 Larkwell", retryable: false }, false, "请先登录 Larkwell"],
    ["an Error without retryable", plain, null, "无法连接官方服务，请检查网络"],
    ["a text", "登录状态无效", null, "登录状态无效"],
    ["a message that is not a text", { message: 5, retryable: true }, null, "操作未完成，请稍后重试"],
  ])("%s", async (_name, rejection, retryable, message) => {
    const service = createOfficialAccountService(recordingInvoke(() => Promise.reject(rejection)).invoke);
    const error = (await service.poll().then(
      () => new Error("resolved"),
      (e: unknown) => e,
    )) as Error;
    expect(error.message).toBe(message);
    if (retryable === null) expect(error).not.toBeInstanceOf(OfficialServiceError);
    else expect((error as OfficialServiceError).retryable).toBe(retryable);
  });

  it("sends each operation without arguments", async () => {
    const { invoke, calls } = recordingInvoke();
    const service = createOfficialAccountService(invoke);
    await service.account();
    await service.begin();
    await service.poll();
    await service.cancel();
    await service.logout();
    expect(calls).toEqual(
      [
        "larkwell_official_account",
        "larkwell_official_begin",
        "larkwell_official_poll",
        "larkwell_official_cancel",
        "larkwell_official_logout",
      ].map((command) => ({ command, args: {} })),
    );
  });
});

describe("FeedbackService", () => {
  const input = {
    requestId: "r",
    message: "你好",
    ticketId: null,
    includeDiagnostics: false,
    attachments: [],
  };

  it("puts the account id first, and the empty text without one", async () => {
    const { invoke, calls } = recordingInvoke();
    await createFeedbackService(invoke, "acc").get("t1");
    await createFeedbackService(invoke, "acc").markRead("t1", "m1");
    await createFeedbackService(invoke).unread();
    await createFeedbackService(invoke, "acc").getAttachment("t1", "a1");
    await createFeedbackService(invoke, "acc").list();
    expect(calls).toEqual([
      { command: "larkwell_feedback_get", args: { accountId: "acc", ticketId: "t1" } },
      { command: "larkwell_feedback_read", args: { accountId: "acc", ticketId: "t1", messageId: "m1" } },
      { command: "larkwell_feedback_unread", args: { accountId: "" } },
      {
        command: "larkwell_feedback_attachment",
        args: { accountId: "acc", ticketId: "t1", attachmentId: "a1" },
      },
      { command: "larkwell_feedback_list", args: { accountId: "acc" } },
    ]);
    expect(Object.keys(calls[1].args)).toEqual(["accountId", "ticketId", "messageId"]);
  });

  it("records diagnostics before a send that includes them, and stops when that fails", async () => {
    const ok = recordingInvoke();
    await createFeedbackService(ok.invoke, "acc").send({ ...input, includeDiagnostics: true });
    expect(ok.calls.map((c) => c.command)).toEqual([
      "larkwell_diagnostics_record_client",
      "larkwell_feedback_send",
    ]);
    expect(ok.calls[1].args).toEqual({ accountId: "acc", input: { ...input, includeDiagnostics: true } });

    const broken = recordingInvoke((command) =>
      command === "larkwell_diagnostics_record_client" ? Promise.reject("诊断状态不可用") : null,
    );
    await expect(
      createFeedbackService(broken.invoke, "acc").send({ ...input, includeDiagnostics: true }),
    ).rejects.toThrow("诊断状态不可用");
    expect(broken.calls.map((c) => c.command)).toEqual(["larkwell_diagnostics_record_client"]);

    const plain = recordingInvoke();
    await createFeedbackService(plain.invoke, "acc").send(input);
    expect(plain.calls.map((c) => c.command)).toEqual(["larkwell_feedback_send"]);
  });
});

describe("UpdateService", () => {
  it("passes rejections through unchanged and hands progress payloads to the callback", async () => {
    const refusal = { weird: true };
    const { invoke, calls } = recordingInvoke((command) =>
      command === "larkwell_install_update" ? Promise.reject(refusal) : null,
    );
    let handler: ((payload: unknown) => void) | null = null;
    const listen: Listen = async (event, h) => {
      expect(event).toBe("larkwell-update-progress");
      handler = h;
      return () => undefined;
    };
    const service = createUpdateService(invoke, listen);
    await service.check();
    await service.download();
    await expect(service.install()).rejects.toBe(refusal);
    expect(calls.map((c) => c.command)).toEqual([
      "larkwell_check_update",
      "larkwell_download_update",
      "larkwell_install_update",
    ]);
    const seen: unknown[] = [];
    const unlisten = await service.onProgress((p) => seen.push(p));
    handler!({ stage: "downloading", downloadedBytes: 1, totalBytes: 2 });
    expect(seen).toEqual([{ stage: "downloading", downloadedBytes: 1, totalBytes: 2 }]);
    expect(typeof unlisten).toBe("function");
    unlisten();
    handler!({ stage: "ready", downloadedBytes: 2, totalBytes: 2 });
    expect(seen).toHaveLength(1);
  });
});
