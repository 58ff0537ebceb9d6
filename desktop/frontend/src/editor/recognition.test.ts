import { describe, expect, it, vi } from "vitest";
import type { TodoDraft } from "../services/records";
import { newDraft, type EditorDraft } from "./editorDraft";
import {
  hasConfirmableContent,
  mergeRecognized,
  recognitionError,
  stageMessage,
  stageOf,
} from "./recognition";
import { smartRowView, type SmartRowInput } from "./smartRow";

const NOW = new Date(2027, 1, 10, 9, 0).getTime();
const empty = () => newDraft("", NOW);

describe("merging a recognised draft", () => {
  const recognized = {
    customerName: " 张三 ",
    title: " 写周报 ",
    note: "周五前",
    receivedAt: "2027/2/9 8:05",
    dueAt: "2027-2-28",
    attachmentPaths: [" a.png ", "", "b.txt", "a.png"],
  };

  it("replaces every field of an untouched draft and keeps its category", () => {
    const draft: EditorDraft = { ...empty(), category: "工作" };
    const out = mergeRecognized({
      draft,
      failureBaseline: null,
      editedSince: false,
      mode: "replace",
      recognized,
      failure: false,
    });
    expect(out.full).toBe(true);
    expect(out.draft).toMatchObject({
      customerName: "张三",
      title: "写周报",
      note: "周五前",
      receivedAt: "2027-02-09",
      dueDate: "2027-02-28",
      dueTime: "",
      category: "工作",
      attachmentPaths: ["a.png", "b.txt"],
    });
    expect(out.failureBaseline).toBeNull();
  });

  it.each([
    ["the user edited it since the recognition began", { editedSince: true }],
    ["it came from the retry on an attachment", { mode: "append-attachments" as const }],
    ["the user typed a title", { draft: { ...empty(), title: "我的标题" } }],
  ])("only adds the attachments when %s", (_, over) => {
    const base = {
      draft: empty(),
      failureBaseline: null,
      editedSince: false,
      mode: "replace" as const,
      recognized,
      failure: false,
      ...over,
    };
    const out = mergeRecognized(base);
    expect(out.full).toBe(false);
    expect(out.draft).toEqual({ ...base.draft, attachmentPaths: ["a.png", "b.txt"] });
  });

  it("leaves a failed local recognition as the baseline that a second one may still replace", () => {
    const first = mergeRecognized({
      draft: empty(),
      failureBaseline: null,
      editedSince: false,
      mode: "replace",
      recognized: { note: "复制的原文" },
      failure: true,
    });
    expect(first.full).toBe(true);
    expect(first.failureBaseline).toEqual(first.draft);
    // The note has content, but it is the baseline's: the next result replaces it in full.
    const second = mergeRecognized({
      draft: first.draft,
      failureBaseline: first.failureBaseline,
      editedSince: false,
      mode: "replace",
      recognized,
      failure: false,
    });
    expect(second.full).toBe(true);
    expect(second.draft.title).toBe("写周报");
    expect(second.failureBaseline).toBeNull();
    // An attachments-only merge into the baseline keeps it the baseline.
    const third = mergeRecognized({
      draft: first.draft,
      failureBaseline: first.failureBaseline,
      editedSince: false,
      mode: "append-attachments",
      recognized,
      failure: false,
    });
    expect(third.full).toBe(false);
    expect(third.failureBaseline).toEqual(third.draft);
  });

  it("reads outside date texts: a zoned time as its instant, a loose day as local midnight, anything else as no day", () => {
    const take = (dueAt: unknown) =>
      mergeRecognized({
        draft: empty(),
        failureBaseline: null,
        editedSince: false,
        mode: "replace",
        recognized: { title: "t", dueAt: dueAt as string },
        failure: false,
      }).draft.dueDate;
    const zoned = new Date(Date.UTC(2027, 1, 28, 23, 30));
    const local = `${zoned.getFullYear()}-${String(zoned.getMonth() + 1).padStart(2, "0")}-${String(zoned.getDate()).padStart(2, "0")}`;
    expect(take("2027-02-28T23:30:00Z")).toBe(local);
    expect(take("2027/2/28")).toBe("2027-02-28");
    expect(take("2027-02-29")).toBe("");
    expect(take("明天")).toBe("");
    expect(take(null)).toBe("");
  });

  it("clears a repeat rule with the due day it needed", () => {
    const draft: EditorDraft = {
      ...empty(),
      repeat: {
        unit: "day",
        interval: 1,
        anchor: "2027-02-10",
        mode: "fixed",
        until: null,
      } as EditorDraft["repeat"],
    };
    const out = mergeRecognized({
      draft,
      failureBaseline: null,
      editedSince: false,
      mode: "replace",
      recognized: { title: "t" },
      failure: false,
    });
    expect(out.draft.dueDate).toBe("");
    expect(out.draft.repeat).toBeNull();
  });
});

describe("recognition stages and messages", () => {
  it.each([
    ["local", { title: "t" }, true, "failure", 0, "整理未完成，可稍后重试或手动填写"],
    ["ai", { title: "t", note: "n" }, undefined, "task", 0, "整理完成，请核对后保存"],
    ["local", { note: "n" }, false, "content", 0, "已读取内容，未识别出待办，请核对备注"],
    [
      "ai",
      { attachmentPaths: ["a.png"] },
      undefined,
      "attachment",
      1,
      "已保留附件，未整理出待办，可重试或手动填写",
    ],
    ["ai", {}, undefined, "attachment", 0, "未读取到可整理的内容，请重新复制后重试"],
  ] as const)("%s %j (failure %s) reaches %s", (kind, draft, failure, stage, count, message) => {
    expect(stageOf(kind, draft as Partial<TodoDraft>, failure)).toBe(stage);
    expect(stageMessage(stage, count)).toBe(message);
    expect(stageMessage(stage, count, "  自己的话 ")).toBe("自己的话");
  });

  it.each([
    [{ kind: "empty", message: "x" }, false],
    [{ kind: "ai", draft: { title: " ", note: "", attachmentPaths: [" "] } }, false],
    [{ kind: "local", draft: { receivedAt: "2027-02-10" } }, true],
    [{ kind: "ai", draft: { attachmentPaths: ["a.png"] } }, true],
    [null, false],
  ])("%j has confirmable content: %s", (result, expected) => {
    expect(hasConfirmableContent(result as never)).toBe(expected);
  });

  it("offers the official service for an exhausted or refused own key, and only with a fallback", () => {
    const onUseOfficial = vi.fn();
    const poor = recognitionError("DeepSeek 账户余额不足，请充值", { onUseOfficial });
    expect(poor.text).toBe("自有 Key 账户余额不足");
    expect(poor.actionLabel).toBe("先用官方服务");
    poor.onAction?.();
    expect(onUseOfficial).toHaveBeenCalledOnce();
    expect(recognitionError("API Key 无效", { onUseOfficial }).text).toBe("Key 已失效");
    expect(recognitionError("没有该模型的使用权限", { onUseOfficial }).text).toBe("Key 已失效");
    expect(recognitionError("余额不足")).toEqual({ text: "余额不足" });
    expect(recognitionError("  ")).toEqual({ text: "识别失败" });
  });
});

describe("the smart-arrange row", () => {
  const base: SmartRowInput = {
    editing: false,
    stage: "idle",
    available: true,
    result: null,
    count: 0,
    macos: false,
  };
  it.each([
    [{}, "button", "从剪贴板智能整理", "paste"],
    [{ available: false }, "button", "开启智能整理", "start"],
    [{ stage: "processing" }, "button", "正在整理…", "paste"],
    [{ stage: "error" }, "button", "整理未完成，稍后可重试", "retry"],
    [
      { stage: "complete", result: "content", count: 2 },
      "button",
      "已读取但未识别出待办 · 2附件，重试整理",
      "retry",
    ],
    [
      { stage: "complete", result: "attachment", count: 0 },
      "button",
      "未读取到可整理的内容，重试整理",
      "retry",
    ],
    [{ stage: "complete", result: "attachment", count: 1 }, "button", "已添加 · 1附件，重试整理", "retry"],
    [{ stage: "complete", result: "failure" }, "button", "整理未完成，重试整理", "retry"],
    [{ stage: "complete", result: "task", count: 1 }, "status", "已完成整理 · 1附件", undefined],
    [{ editing: true }, "hint", "粘贴内容将补充添加到附件", undefined],
  ] as const)("%j shows a %s %s", (over, kind, text, action) => {
    const view = smartRowView({ ...base, ...over });
    expect(view.kind).toBe(kind);
    expect(view.text).toBe(text);
    if (view.kind === "button") expect(view.action).toBe(action);
  });

  it("shows the paste keys of the platform until a result is in", () => {
    const pc = smartRowView(base);
    const mac = smartRowView({ ...base, macos: true });
    const done = smartRowView({ ...base, stage: "complete", result: "content" });
    expect(pc.kind === "button" && [pc.keys, pc.shortcut, pc.icon]).toEqual([
      ["Ctrl", "V"],
      "Control+V",
      "sparkle",
    ]);
    expect(mac.kind === "button" && [mac.keys, mac.shortcut]).toEqual([["⌘", "V"], "Meta+V"]);
    expect(done.kind === "button" && [done.keys, done.icon, done.tone]).toEqual([null, "info", "is-status"]);
    const spinning = smartRowView({ ...base, stage: "processing" });
    expect(spinning.kind === "button" && [spinning.icon, spinning.tone]).toEqual(["spin", "is-on"]);
  });
});
