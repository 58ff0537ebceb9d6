import { afterEach, describe, expect, it, vi } from "vitest";
import type { TodoDraft, TodoStep, WorkflowStage } from "./records";
import { createTaskService, type TaskService } from "./taskService";
import { recordingInvoke } from "./testInvoke";

const draft: TodoDraft = {
  customerName: "张三",
  title: "报价",
  note: "",
  receivedAt: "2025-03-01T00:00:00+08:00",
  attachmentPaths: [],
};
const steps: TodoStep[] = [{ id: "s1", text: "一", completed: false }];
const stages: WorkflowStage[] = [{ id: "pending", name: "未开始", icon: "circle", hidden: false }];

type Case = [string, (s: TaskService) => Promise<unknown>, string, Record<string, unknown>];

describe("TaskService arguments", () => {
  const cases: Case[] = [
    ["getWorkflow", (s) => s.getWorkflow(), "larkwell_get_workflow", {}],
    [
      "setWorkflow",
      (s) => s.setWorkflow(stages, 4),
      "larkwell_set_workflow",
      { stages, expectedRevision: 4 },
    ],
    [
      "advanceTask",
      (s) => s.advanceTask("t", "u"),
      "larkwell_advance_task",
      { id: "t", expectedUpdatedAt: "u" },
    ],
    ["undoTask", (s) => s.undoTask("t", "u"), "larkwell_undo_task", { id: "t", expectedUpdatedAt: "u" }],
    [
      "moveTaskStage",
      (s) => s.moveTaskStage("t", "progress", "u"),
      "larkwell_move_task_stage",
      { id: "t", stageId: "progress", expectedUpdatedAt: "u" },
    ],
    ["listTasks", (s) => s.listTasks(), "larkwell_list_tasks", {}],
    ["listArchived", (s) => s.listArchived(), "larkwell_list_archived", {}],
    ["listTaskHeads", (s) => s.listTaskHeads(), "larkwell_list_task_heads", {}],
    ["getTasks", (s) => s.getTasks(["a", "b"]), "larkwell_get_tasks", { ids: ["a", "b"] }],
    ["createTask", (s) => s.createTask(draft), "larkwell_create_task", { draft }],
    [
      "updateTask without a version",
      (s) => s.updateTask("t", draft),
      "larkwell_update_task",
      { id: "t", draft },
    ],
    [
      "updateTask with null",
      (s) => s.updateTask("t", draft, null),
      "larkwell_update_task",
      { id: "t", draft, expectedUpdatedAt: null },
    ],
    [
      "updateTask with a version",
      (s) => s.updateTask("t", draft, "u"),
      "larkwell_update_task",
      { id: "t", draft, expectedUpdatedAt: "u" },
    ],
    [
      "appendTaskAttachments",
      (s) => s.appendTaskAttachments("t", ["a.png"]),
      "larkwell_append_attachments",
      { id: "t", paths: ["a.png"] },
    ],
    [
      "setTaskStatus without a version",
      (s) => s.setTaskStatus("t", "completed"),
      "larkwell_set_status",
      { id: "t", status: "completed" },
    ],
    [
      "setTaskStatus with a version",
      (s) => s.setTaskStatus("t", "pending", "u"),
      "larkwell_set_status",
      { id: "t", status: "pending", expectedUpdatedAt: "u" },
    ],
    [
      "setTaskSteps without a version",
      (s) => s.setTaskSteps("t", steps, null),
      "larkwell_set_steps",
      { id: "t", steps, completedStepId: null, expectedUpdatedAt: null },
    ],
    [
      "setTaskSteps with a version",
      (s) => s.setTaskSteps("t", steps, "s1", "u"),
      "larkwell_set_steps",
      { id: "t", steps, completedStepId: "s1", expectedUpdatedAt: "u" },
    ],
    ["setTaskUrgent", (s) => s.setTaskUrgent("t", true), "larkwell_set_urgent", { id: "t", urgent: true }],
    [
      "setTaskWaiting",
      (s) => s.setTaskWaiting("t", false),
      "larkwell_set_waiting",
      { id: "t", waiting: false },
    ],
    ["archiveTask", (s) => s.archiveTask("t"), "larkwell_archive_task", { id: "t" }],
    ["restoreTask", (s) => s.restoreTask("t"), "larkwell_restore_task", { id: "t" }],
    ["deleteTask", (s) => s.deleteTask("t"), "larkwell_delete_task", { id: "t" }],
    ["recognizeClipboard", (s) => s.recognizeClipboard(), "larkwell_recognize_clipboard", {}],
    [
      "recognizeAttachment",
      (s) => s.recognizeAttachment("a.png"),
      "larkwell_recognize_attachment",
      { id: "a.png" },
    ],
    ["saveClipboardAttachment", (s) => s.saveClipboardAttachment(), "larkwell_save_clipboard_attachment", {}],
    [
      "getAttachmentDataUrl",
      (s) => s.getAttachmentDataUrl("a.png"),
      "larkwell_attachment_data_url",
      { path: "a.png" },
    ],
    [
      "importAttachmentFile",
      (s) => s.importAttachmentFile("报价.pdf", "JVBERi0="),
      "larkwell_import_attachment_file",
      { name: "报价.pdf", data: "JVBERi0=" },
    ],
    ["getAttachmentMeta", (s) => s.getAttachmentMeta(), "larkwell_attachment_meta", {}],
  ];

  it.each(cases)("%s", async (_name, run, command, args) => {
    const { invoke, calls } = recordingInvoke();
    await run(createTaskService(invoke));
    expect(calls).toEqual([{ command, args }]);
    // Key order is part of the shape: fixed keys first, optional ones after.
    expect(Object.keys(calls[0].args)).toEqual(Object.keys(args));
  });

  it("passes results through and rejects with the back end's message unchanged", async () => {
    const task = { id: "t" };
    const service = createTaskService(
      recordingInvoke((command) =>
        command === "larkwell_list_tasks" ? [task] : Promise.reject("任务已更新，请关闭后重试"),
      ).invoke,
    );
    await expect(service.listTasks()).resolves.toEqual([task]);
    await expect(service.archiveTask("t")).rejects.toThrow(new Error("任务已更新，请关闭后重试"));
  });
});

describe("TaskService whole lists", () => {
  afterEach(() => vi.unstubAllGlobals());

  // The desktop host's web process offers the page a full collection of its heap.
  function offer() {
    const asked: string[] = [];
    vi.stubGlobal("window", { __LARKWELL_COLLECTOR__: { ask: (reason: string) => asked.push(reason) } });
    return asked;
  }

  it("asks for a full collection once a whole list is in, and for none after other reads or a failed read", async () => {
    const asked = offer();
    let answered = false;
    const service = createTaskService(
      recordingInvoke((command) => {
        if (command === "larkwell_list_task_heads" || command === "larkwell_get_tasks") return [];
        if (command === "larkwell_list_archived") return Promise.reject("磁盘读不出来");
        answered = true;
        expect(asked).toEqual([]);
        return [];
      }).invoke,
    );
    await service.listTaskHeads();
    await service.getTasks(["a"]);
    await expect(service.listArchived()).rejects.toThrow();
    expect(asked).toEqual([]);
    await service.listTasks();
    expect(answered).toBe(true);
    expect(asked).toEqual(["list"]);
  });

  it("reads as before where no host offers a collection, or where its offer fails", async () => {
    const service = createTaskService(recordingInvoke(() => [{ id: "t" }]).invoke);
    await expect(service.listTasks()).resolves.toEqual([{ id: "t" }]);
    vi.stubGlobal("window", {
      __LARKWELL_COLLECTOR__: {
        ask: () => {
          throw new Error("gone");
        },
      },
    });
    await expect(service.listTasks()).resolves.toEqual([{ id: "t" }]);
  });
});
