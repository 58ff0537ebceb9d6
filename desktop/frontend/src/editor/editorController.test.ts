import { describe, expect, it, vi } from "vitest";
import type { TodoTask } from "../services/records";
import type { ClipboardSaveResult, MutationResult, RecognizeResult, TaskDataState } from "../tasks/taskData";
import { makeTask } from "../tasks/taskFixtures";
import {
  EditorController,
  type EditorCore,
  type EditorHostOptions,
  type EditorPage,
} from "./editorController";

// A store whose answers the test gives, one call at a time.
function fakeCore(over: Partial<TaskDataState> = {}) {
  const state = {
    saving: false,
    recognizing: false,
    addingAttachment: false,
    tasks: [] as TodoTask[],
    ...over,
  } as TaskDataState;
  const answers: { recognize: ((value: RecognizeResult | null) => void) | null } = { recognize: null };
  const core: EditorCore = {
    getState: () => state,
    createTask: vi.fn(async (): Promise<MutationResult> => ({ ok: true, task: makeTask({ id: "made" }) })),
    updateTask: vi.fn(async (): Promise<MutationResult> => ({ ok: true })),
    archiveTask: vi.fn(async (): Promise<MutationResult> => ({ ok: true })),
    saveClipboardAttachment: vi.fn(async (): Promise<ClipboardSaveResult> => ({
      ok: true,
      paths: ["clip.png"],
      notice: null,
    })),
    recognizeAttachment: vi.fn(
      () => new Promise<RecognizeResult | null>((resolve) => (answers.recognize = resolve)),
    ),
    recognizeClipboard: vi.fn(
      () => new Promise<RecognizeResult | null>((resolve) => (answers.recognize = resolve)),
    ),
    getAttachmentDataUrl: vi.fn(async (path: string) => `data:${path}`),
  };
  return { core, state, answers };
}

function make(over: Partial<EditorHostOptions> = {}, coreOver: Partial<TaskDataState> = {}) {
  const { core, state, answers } = fakeCore(coreOver);
  const messages: [string, string][] = [];
  const stored: string[] = [];
  const focusedCards: string[] = [];
  const page: EditorPage = {
    focusedLabel: () => "新建任务",
    focusCardSoon: (id) => focusedCards.push(id),
    readCategory: () => "工作",
    writeCategory: (category) => stored.push(category),
  };
  const options: EditorHostOptions = {
    core,
    showMessage: (tone, text) => messages.push([tone, text]),
    clearMessage: () => undefined,
    highlightTask: vi.fn(),
    categoryFilter: "all",
    categoryIds: ["工作", "家里"],
    blocked: () => false,
    reloadMeta: vi.fn(),
    smartArrangeAvailable: true,
    ...over,
  };
  const controller = new EditorController(options, page);
  return { controller, core, state, answers, messages, stored, focusedCards, options };
}

describe("EditorController", () => {
  it("opens a new task in the remembered category and saves it, once, with that category kept", async () => {
    const { controller, core, messages, stored, options } = make();
    expect(controller.openNew()).toBe(true);
    expect(controller.getSnapshot()).toMatchObject({ open: true, editingTaskId: null, original: null });
    expect(controller.getSnapshot().draft.category).toBe("工作");
    await controller.save();
    expect(controller.getSnapshot().titleError).toBe(true);
    expect(messages).toEqual([["error", "请输入任务内容"]]);
    controller.change("title", "报价单");
    expect(controller.getSnapshot().titleError).toBe(false);
    await controller.save();
    expect(core.createTask).toHaveBeenCalledTimes(1);
    expect(stored).toEqual(["工作"]);
    expect(messages.at(-1)).toEqual(["success", "任务已保存。"]);
    expect(controller.getSnapshot().open).toBe(false);
    expect(options.highlightTask).toHaveBeenCalledWith("made");
  });

  it("refuses to open while the store or the page is busy", () => {
    const cases: { core?: Partial<TaskDataState>; blocked?: boolean }[] = [
      { core: { saving: true } },
      { core: { recognizing: true } },
      { core: { addingAttachment: true } },
      { blocked: true },
    ];
    for (const c of cases) {
      const { controller } = make({ blocked: () => c.blocked === true }, c.core);
      expect(controller.openNew()).toBe(false);
      expect(controller.openEdit(makeTask({ id: "t" }))).toBe(false);
      expect(controller.getSnapshot().open).toBe(false);
    }
  });

  it("edits a task against the version it was opened from, and gives the focus to its card after", async () => {
    const { controller, core, focusedCards } = make();
    const task = makeTask({ id: "t", title: "旧", updatedAt: "2025-03-01T00:00:00Z" });
    expect(controller.openEdit(task, true)).toBe(true);
    expect(controller.getSnapshot()).toMatchObject({ editingTaskId: "t", remindRequest: 1 });
    controller.change("title", "新");
    await controller.save();
    expect(core.updateTask).toHaveBeenCalledWith(
      "t",
      expect.objectContaining({ title: "新" }),
      "2025-03-01T00:00:00Z",
    );
    expect(focusedCards).toEqual(["t"]);
    expect(controller.getSnapshot()).toMatchObject({ open: false, editingTaskId: null, thumbnails: {} });
  });

  it("drops a recognition that ends after the editor closed, and merges one that ends in time", async () => {
    const { controller, answers, messages } = make();
    controller.openNew();
    const late = controller.smartArrange("clipboard");
    controller.close();
    answers.recognize!({ kind: "ai", draft: { title: "迟到的" } } as RecognizeResult);
    await late;
    expect(controller.getSnapshot().draft.title).toBe("");

    controller.openNew();
    const inTime = controller.smartArrange("clipboard");
    answers.recognize!({ kind: "ai", draft: { title: "整理好的" } } as RecognizeResult);
    await inTime;
    expect(controller.getSnapshot()).toMatchObject({ smartComplete: true, smartError: false });
    expect(controller.getSnapshot().draft.title).toBe("整理好的");
    expect(messages.filter(([tone]) => tone === "error")).toEqual([]);
  });

  it("adds files one by one and stops when the editor is opened anew", async () => {
    let release: (path: string) => void = () => undefined;
    const importAttachment = vi.fn(() => new Promise<string>((resolve) => (release = resolve)));
    const { controller } = make({ importAttachment });
    controller.openNew();
    const files = [new File(["a"], "a.txt"), new File(["b"], "b.txt")];
    const adding = controller.addFiles(files);
    expect(controller.getSnapshot().addingFiles).toBe(true);
    expect(controller.isAddingFiles()).toBe(true);
    expect(controller.openNew()).toBe(false);
    release("a-id.txt");
    await Promise.resolve();
    await Promise.resolve();
    expect(controller.getSnapshot().draft.attachmentPaths).toEqual(["a-id.txt"]);
    expect(importAttachment).toHaveBeenCalledTimes(2);
    release("b-id.txt");
    await adding;
    expect(controller.getSnapshot().draft.attachmentPaths).toEqual(["a-id.txt", "b-id.txt"]);
    expect(controller.getSnapshot().addingFiles).toBe(false);
    expect(controller.keepsPaste()).toBe(true);
  });

  it("puts a file dropped on the ball into the open task, or into a new one", () => {
    const cases: { open: "none" | "new" | "edit"; taskId?: string; accepted: boolean; paths: string[] }[] = [
      { open: "none", accepted: true, paths: ["drop.png"] },
      { open: "new", accepted: true, paths: ["drop.png"] },
      { open: "edit", taskId: "t", accepted: true, paths: ["drop.png"] },
      { open: "edit", taskId: "other", accepted: false, paths: [] },
    ];
    for (const c of cases) {
      const { controller } = make();
      if (c.open === "new") controller.openNew();
      if (c.open === "edit") controller.openEdit(makeTask({ id: "t", attachmentPaths: [] }));
      expect(controller.takeFloatingDrop({ taskId: c.taskId, attachmentPaths: ["drop.png"] })).toBe(
        c.accepted,
      );
      expect(controller.getSnapshot().draft.attachmentPaths).toEqual(c.paths);
    }
  });

  it("fetches the thumbnails of the open draft's pictures and forgets a removed one", async () => {
    vi.useFakeTimers();
    try {
      const { controller, core } = make();
      controller.openNew();
      controller.appendPaths(["a.png", "b.pdf"]);
      controller.fetchThumbnails();
      await vi.runAllTimersAsync();
      expect(core.getAttachmentDataUrl).toHaveBeenCalledTimes(1);
      expect(controller.getSnapshot().thumbnails).toEqual({ "a.png": "data:a.png" });
      controller.fetchThumbnails()();
      expect(core.getAttachmentDataUrl).toHaveBeenCalledTimes(1);
      controller.removeAttachment("a.png");
      expect(controller.getSnapshot().thumbnails).toEqual({});
      expect(controller.getSnapshot().draft.attachmentPaths).toEqual(["b.pdf"]);
    } finally {
      vi.useRealTimers();
    }
  });
});
