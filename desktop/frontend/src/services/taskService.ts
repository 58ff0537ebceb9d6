import { call, commandArgs as optional, type Invoke } from "./commandClient";
import { askFullCollection } from "./platform";
import type {
  AttachmentMeta,
  ClipboardSaveAnswer,
  RecognitionResult,
  TaskHead,
  TodoDraft,
  TodoStatus,
  TodoStep,
  TodoTask,
  WorkflowDefinition,
  WorkflowStage,
} from "./records";

export type TaskService = ReturnType<typeof createTaskService>;

// A whole list is in: the one the page held before is garbage now, megabytes at thousands of tasks.
function wholeList<T>(read: Promise<T>): Promise<T> {
  return read.then((list) => {
    askFullCollection("list");
    return list;
  });
}

export function createTaskService(invoke: Invoke) {
  return {
    getWorkflow: () => call<WorkflowDefinition>(invoke, "larkwell_get_workflow"),
    setWorkflow: (stages: WorkflowStage[], expectedRevision: number) =>
      call<WorkflowDefinition>(invoke, "larkwell_set_workflow", { stages, expectedRevision }),
    advanceTask: (id: string, expectedUpdatedAt: string) =>
      call<TodoTask>(invoke, "larkwell_advance_task", { id, expectedUpdatedAt }),
    undoTask: (id: string, expectedUpdatedAt: string) =>
      call<TodoTask>(invoke, "larkwell_undo_task", { id, expectedUpdatedAt }),
    moveTaskStage: (id: string, stageId: string, expectedUpdatedAt: string) =>
      call<TodoTask>(invoke, "larkwell_move_task_stage", { id, stageId, expectedUpdatedAt }),
    listTasks: () => wholeList(call<TodoTask[]>(invoke, "larkwell_list_tasks")),
    listTaskHeads: () => call<TaskHead[]>(invoke, "larkwell_list_task_heads"),
    getTasks: (ids: string[]) => call<TodoTask[]>(invoke, "larkwell_get_tasks", { ids }),
    // The rest of a list read by its heads is in: the answers of its parts are garbage now, as
    // much as a whole list's.
    restTakenIn: () => askFullCollection("list"),
    listArchived: () => wholeList(call<TodoTask[]>(invoke, "larkwell_list_archived")),
    createTask: (draft: TodoDraft) => call<TodoTask>(invoke, "larkwell_create_task", { draft }),
    // Without a third argument the key is left out; an explicit null is sent as null.
    updateTask: (id: string, draft: TodoDraft, expectedUpdatedAt?: string | null) =>
      call<TodoTask>(invoke, "larkwell_update_task", {
        id,
        draft,
        ...optional({ expectedUpdatedAt }),
      }),
    appendTaskAttachments: (id: string, paths: string[]) =>
      call<TodoTask>(invoke, "larkwell_append_attachments", { id, paths }),
    setTaskStatus: (id: string, status: TodoStatus, expectedUpdatedAt?: string | null) =>
      call<TodoTask>(invoke, "larkwell_set_status", { id, status, ...optional({ expectedUpdatedAt }) }),
    setTaskSteps: (
      id: string,
      steps: TodoStep[],
      completedStepId: string | null,
      expectedUpdatedAt?: string | null,
    ) =>
      call<TodoTask>(invoke, "larkwell_set_steps", {
        id,
        steps,
        completedStepId,
        expectedUpdatedAt: expectedUpdatedAt ?? null,
      }),
    setTaskUrgent: (id: string, urgent: boolean) =>
      call<TodoTask>(invoke, "larkwell_set_urgent", { id, urgent }),
    setTaskWaiting: (id: string, waiting: boolean) =>
      call<TodoTask>(invoke, "larkwell_set_waiting", { id, waiting }),
    archiveTask: (id: string) => call<TodoTask>(invoke, "larkwell_archive_task", { id }),
    restoreTask: (id: string) => call<TodoTask>(invoke, "larkwell_restore_task", { id }),
    deleteTask: (id: string) => call<unknown>(invoke, "larkwell_delete_task", { id }),
    recognizeClipboard: () => call<RecognitionResult>(invoke, "larkwell_recognize_clipboard"),
    recognizeAttachment: (id: string) =>
      call<RecognitionResult>(invoke, "larkwell_recognize_attachment", { id }),
    saveClipboardAttachment: () => call<ClipboardSaveAnswer>(invoke, "larkwell_save_clipboard_attachment"),
    getAttachmentDataUrl: (path: string) => call<string>(invoke, "larkwell_attachment_data_url", { path }),
    importAttachmentFile: (name: string, data: string) =>
      call<string>(invoke, "larkwell_import_attachment_file", { name, data }),
    // A picture already converted to PNG, stored under its file's name.
    importPicture: (png: string, name: string) =>
      call<string>(invoke, "larkwell_import_attachment", { png, name }),
    getAttachmentMeta: () => call<Record<string, AttachmentMeta>>(invoke, "larkwell_attachment_meta"),
  };
}
