// The workspace's side of the task editor: opening, field changes, saving, archiving, closing,
// smart arrange and the recognised drafts handed over from elsewhere, files added to the draft,
// clipboard pictures and thumbnails. Every change of a step is one new state, read through
// useSyncExternalStore; a step that starts over (opening, closing, a new recognition) makes what
// an earlier one still awaits count for nothing.
import type { MessageRecord } from "../controls/messageText";
import type { TodoDraft, TodoTask } from "../services/records";
import type { TaskDataCore } from "../tasks/taskData";
import { categoryKey } from "../tasks/categories";
import { failureReport } from "../attachments/intake";
import { rememberLastRule } from "../repeat/repeatRules";
import { userMessageOr } from "../services/userError";
import {
  draftFromTask,
  draftHasContent,
  newDraft,
  REPEAT_SAVE_ERROR,
  saveProblem,
  setField,
  todoDraftOf,
  type EditorDraft,
} from "./editorDraft";
import {
  distinctPaths,
  mergeRecognized,
  recognitionError,
  stageMessage,
  stageOf,
  type MergeMode,
  type Recognized,
  type RecognitionStage,
  type SmartFallback,
} from "./recognition";

export const NEW_TASK_CATEGORY_KEY = "larkwell.new-task-category.v1";

type Tone = "error" | "info" | "success" | "neutral" | "hint";
type Extra = Pick<MessageRecord, "actionLabel" | "onAction">;

export type EditorCore = Pick<
  TaskDataCore,
  | "getState"
  | "createTask"
  | "updateTask"
  | "archiveTask"
  | "saveClipboardAttachment"
  | "recognizeAttachment"
  | "recognizeClipboard"
  | "getAttachmentDataUrl"
>;

export interface EditorHostOptions {
  core: EditorCore;
  showMessage: (tone: Tone, text: string, extra?: Extra) => void;
  clearMessage: () => void;
  highlightTask: (id: string) => void;
  categoryFilter: string;
  categoryIds: readonly string[];
  blocked: () => boolean;
  importAttachment?: (file: File) => Promise<string>;
  onCompleted?: (task: TodoTask) => void;
  reloadMeta: () => void;
  smartArrangeAvailable?: boolean;
  smartArrangeFallback?: SmartFallback | null;
  // Gives the keyboard focus back after the editor closed: to the edited task's card, else to the
  // control (by its label) that had the focus when the editor opened.
  returnFocus?: (target: { taskId: string | null; opener: string | null }) => void;
}

// What the editor reads of the page around it.
export interface EditorPage {
  // The label of the control that has the focus, if any.
  focusedLabel: () => string | null;
  // Without returnFocus: the card of a task takes the focus once the editor has gone.
  focusCardSoon: (taskId: string) => void;
  // The category a new task was last saved with.
  readCategory: () => string;
  writeCategory: (category: string) => void;
}

export const browserPage: EditorPage = {
  focusedLabel: () => {
    const active = typeof document === "undefined" ? null : document.activeElement;
    return active instanceof HTMLElement && active !== document.body
      ? active.getAttribute("aria-label")
      : null;
  },
  focusCardSoon: (taskId) => {
    window.setTimeout(() => {
      const card = Array.from(document.querySelectorAll<HTMLElement>("[data-task-id]")).find(
        (el) => el.dataset.taskId === taskId,
      );
      card?.focus();
    }, 80);
  },
  readCategory: () => {
    try {
      return localStorage.getItem(NEW_TASK_CATEGORY_KEY) ?? "";
    } catch {
      return "";
    }
  },
  writeCategory: (category) => {
    try {
      localStorage.setItem(NEW_TASK_CATEGORY_KEY, category);
    } catch {
      // Only the suggestion is lost.
    }
  },
};

// A recognised draft handed over from the capture shortcut or the floating ball.
export interface HandedDraft {
  kind: string;
  draft?: Partial<TodoDraft> | null;
  message?: string;
  failure?: boolean;
}

// A file dropped on the floating ball.
export interface FloatingDrop {
  mode?: string;
  taskId?: string | null;
  attachmentPaths?: unknown;
  draft?: Partial<TodoDraft> | null;
  notice?: string;
  arranged?: boolean;
}

export interface EditorState {
  open: boolean;
  draft: EditorDraft;
  original: { draft: EditorDraft; task: TodoTask } | null;
  editingTaskId: string | null;
  titleError: boolean;
  // Counts up for each opening that asks for the reminder field.
  remindRequest: number;
  addingFiles: boolean;
  thumbnails: Record<string, string>;
  smartError: boolean;
  smartComplete: boolean;
  recognitionStage: RecognitionStage | null;
  recognizedCount: number;
}

const NO_RECOGNITION = {
  smartError: false,
  smartComplete: false,
  recognitionStage: null,
  recognizedCount: 0,
} as const;

export class EditorController {
  private state: EditorState = {
    open: false,
    draft: newDraft(),
    original: null,
    editingTaskId: null,
    titleError: false,
    remindRequest: 0,
    addingFiles: false,
    thumbnails: {},
    ...NO_RECOGNITION,
  };
  private readonly listeners = new Set<() => void>();
  // Counts the steps that start over: what an earlier one awaits is dropped when it has moved on.
  private counter = 0;
  private adding = false;
  private focusAfter: string | null = null;
  private opener: string | null = null;
  private failureBaseline: EditorDraft | null = null;
  // Counts the user's own edits: a recognition that ends after one only adds its attachments.
  private editVersion = 0;

  constructor(
    private options: EditorHostOptions,
    private readonly page: EditorPage = browserPage,
  ) {}

  getSnapshot = (): EditorState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // The newest render's options.
  setOptions(options: EditorHostOptions): void {
    this.options = options;
  }

  private set(change: Partial<EditorState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of Array.from(this.listeners)) listener();
  }

  // An edit by the user: a later recognition only adds its attachments.
  private userEdit(next: EditorDraft, change: Partial<EditorState> = {}): void {
    this.editVersion += 1;
    this.failureBaseline = null;
    this.set({ ...change, draft: next });
  }

  private storeBusy(): boolean {
    const s = this.options.core.getState();
    return s.saving || s.recognizing || s.addingAttachment;
  }

  openNew = (): boolean => {
    if (this.storeBusy() || this.adding || this.options.blocked()) return false;
    this.counter += 1;
    if (!this.state.open) this.opener = this.page.focusedLabel();
    this.options.clearMessage();
    const { categoryFilter, categoryIds } = this.options;
    const wanted = categoryFilter !== "all" ? categoryFilter : this.page.readCategory();
    const match = categoryIds.find((id) => categoryKey(id) === categoryKey(wanted)) ?? "";
    this.failureBaseline = null;
    this.set({
      editingTaskId: null,
      original: null,
      draft: newDraft(match),
      titleError: false,
      ...NO_RECOGNITION,
      open: true,
    });
    return true;
  };

  openEdit = (task: TodoTask, remind = false): boolean => {
    if (this.storeBusy() || this.adding || this.options.blocked()) return false;
    this.counter += 1;
    this.focusAfter = task.id;
    if (!this.state.open) this.opener = this.page.focusedLabel();
    const made = draftFromTask(task);
    this.failureBaseline = null;
    this.set({
      editingTaskId: task.id,
      draft: made,
      original: { draft: made, task },
      titleError: false,
      ...NO_RECOGNITION,
      open: true,
      remindRequest: remind ? this.state.remindRequest + 1 : this.state.remindRequest,
    });
    return true;
  };

  change = <K extends keyof EditorDraft>(field: K, value: EditorDraft[K]): void => {
    const clearsTitleError = field === "title" && typeof value === "string" && value.trim() !== "";
    this.userEdit(setField(this.state.draft, field, value), clearsTitleError ? { titleError: false } : {});
  };

  close = (): boolean => {
    if (this.options.core.getState().saving) return false;
    this.counter += 1;
    const focusId = this.focusAfter;
    this.focusAfter = null;
    const returnFocus = this.options.returnFocus;
    if (returnFocus) returnFocus({ taskId: focusId, opener: this.opener });
    else if (focusId) this.page.focusCardSoon(focusId);
    this.opener = null;
    this.failureBaseline = null;
    this.set({
      open: false,
      titleError: false,
      ...NO_RECOGNITION,
      draft: newDraft(),
      editingTaskId: null,
      original: null,
      thumbnails: {},
    });
    return true;
  };

  save = async (): Promise<void> => {
    const { core } = this.options;
    const s = core.getState();
    if (this.adding || s.addingAttachment || s.recognizing) return;
    const current = this.state.draft;
    const original = this.state.original;
    const problem = saveProblem(current);
    if (problem === "title") {
      this.set({ titleError: true });
      this.options.showMessage("error", "请输入任务内容");
      return;
    }
    if (problem === "repeat") {
      this.options.showMessage("error", REPEAT_SAVE_ERROR);
      return;
    }
    const input = todoDraftOf({ draft: current, original });
    // Only a creation looks for the task it added.
    const before = original ? null : new Set(core.getState().tasks.map((t) => t.id));
    // An edit names the version it was made from, so that a change made meanwhile elsewhere
    // is refused instead of overwritten.
    const result = original
      ? await core.updateTask(original.task.id, input, original.task.updatedAt)
      : await core.createTask(input);
    if (!result.ok) {
      this.options.showMessage("error", result.message);
      return;
    }
    if (current.repeat) rememberLastRule(current.repeat);
    if (!original) this.page.writeCategory(current.category.trim());
    const saved = result.task ?? core.getState().tasks.find((t) => before !== null && !before.has(t.id));
    this.options.showMessage("success", "任务已保存。");
    if (saved && saved.status === "completed" && saved.stepCompletion) this.options.onCompleted?.(saved);
    this.close();
    if (saved) this.options.highlightTask(saved.id);
  };

  archive = async (): Promise<void> => {
    const { core } = this.options;
    const original = this.state.original;
    if (!original || core.getState().saving) return;
    const current = this.state.draft;
    const problem = saveProblem(current);
    if (problem === "title") return this.set({ titleError: true });
    if (problem === "repeat") return this.options.showMessage("error", REPEAT_SAVE_ERROR);
    const saved = await core.updateTask(
      original.task.id,
      todoDraftOf({ draft: current, original, forArchive: true }),
      original.task.updatedAt,
    );
    if (!saved.ok) return this.options.showMessage("error", saved.message);
    const archived = await core.archiveTask(original.task.id);
    if (!archived.ok) return this.options.showMessage("error", archived.message);
    this.close();
    this.options.showMessage("info", "已搁置，随时可从顶部菜单找回");
  };

  // Paths added to the draft; answers how many were new.
  appendPaths = (paths: readonly string[], byUser = false): number => {
    const was = this.state.draft;
    const next = distinctPaths(was.attachmentPaths, paths);
    const added = next.length - distinctPaths(was.attachmentPaths).length;
    if (added === 0) return 0;
    const made = { ...was, attachmentPaths: next };
    if (byUser) this.userEdit(made);
    else this.set({ draft: made });
    return added;
  };

  addFiles = async (files: readonly File[]): Promise<void> => {
    const s = this.options.core.getState();
    if (this.adding || s.addingAttachment || s.saving || files.length === 0) return;
    const importer = this.options.importAttachment;
    if (!importer) {
      this.options.showMessage("error", "请在桌面客户端中添加本地附件");
      return;
    }
    const run = this.counter;
    this.adding = true;
    this.set({ addingFiles: true });
    let added = 0;
    const failures: { name: string; message: string }[] = [];
    try {
      for (const file of files) {
        if (this.counter !== run) break;
        try {
          const path = await importer(file);
          if (this.counter !== run) break;
          this.appendPaths([path], true);
          added += 1;
          this.options.reloadMeta();
        } catch (error) {
          failures.push({ name: file.name, message: userMessageOr(error, "添加失败") });
        }
      }
      if (this.counter === run && failures.length > 0)
        this.options.showMessage("error", failureReport(added, failures));
    } catch (error) {
      this.options.showMessage("error", userMessageOr(error, "附件添加失败，请重试"));
    } finally {
      this.adding = false;
      this.set({ addingFiles: false });
    }
  };

  pasteClipboard = async (): Promise<void> => {
    const { core } = this.options;
    const s = core.getState();
    if (this.adding || s.saving || s.recognizing) return;
    const run = this.counter;
    const result = await core.saveClipboardAttachment();
    if (this.counter !== run) return;
    if (!result.ok) return this.options.showMessage("error", result.message);
    if (result.paths.length === 0) return this.options.showMessage("neutral", "剪贴板中没有可保存的内容");
    const added = this.appendPaths(result.paths);
    if (added > 0) {
      this.set({ recognitionStage: "attachment", recognizedCount: added, smartComplete: true });
      this.options.clearMessage();
    }
    // Part of the clipboard was refused: the stored part is in the draft, the refusal is told.
    if (result.notice) this.options.showMessage("error", result.notice);
    this.options.reloadMeta();
  };

  private showRecognitionError(message: string): void {
    const shown = recognitionError(message, this.options.smartArrangeFallback);
    this.options.showMessage(
      "error",
      shown.text,
      shown.onAction ? { actionLabel: shown.actionLabel, onAction: shown.onAction } : {},
    );
  }

  // Merges a recognised draft into the editor's draft and sets the stage it reached.
  private takeRecognized(
    result: HandedDraft,
    mode: MergeMode,
    editedSince: boolean,
    count: (before: EditorDraft) => number,
  ): { stage: RecognitionStage; count: number } {
    const failure = result.kind === "local" && result.failure === true;
    const stage = stageOf(result.kind, result.draft, result.failure);
    const before = this.state.draft;
    const n = count(before);
    const merged = mergeRecognized({
      draft: before,
      failureBaseline: this.failureBaseline,
      editedSince,
      mode,
      recognized: result.draft,
      failure,
    });
    this.failureBaseline = merged.failureBaseline;
    this.set({
      draft: merged.draft,
      titleError: false,
      recognitionStage: stage,
      recognizedCount: n,
      smartError: stage === "failure",
      smartComplete: stage !== "failure",
    });
    return { stage, count: n };
  }

  smartArrange = async (source: "clipboard" | "attachment"): Promise<void> => {
    if (!this.options.smartArrangeAvailable) return;
    const { core } = this.options;
    const s = core.getState();
    if (this.adding || s.addingAttachment || s.recognizing || s.saving) return;
    this.counter += 1;
    const run = this.counter;
    const version = this.editVersion;
    this.set(NO_RECOGNITION);
    const paths = this.state.draft.attachmentPaths;
    const result: Recognized | null =
      source === "attachment" && paths.length > 0
        ? await core.recognizeAttachment(paths[paths.length - 1])
        : await core.recognizeClipboard();
    // A busy store answers nothing; a result for an editor closed or reopened meanwhile is dropped.
    if (result === null || this.counter !== run) return;
    if (result.kind === "error") {
      this.set({ smartError: true });
      this.showRecognitionError(result.message);
      return;
    }
    if (result.kind === "empty") {
      this.options.showMessage("neutral", (result.message ?? "").trim() || "没有可用内容");
      return;
    }
    const { stage, count } = this.takeRecognized(
      result,
      source === "attachment" ? "append-attachments" : "replace",
      this.editVersion !== version,
      (before) =>
        distinctPaths(result.draft?.attachmentPaths).filter((p) => !before.attachmentPaths.includes(p))
          .length,
    );
    const text = stageMessage(stage, count, result.message);
    if (stage === "failure") this.showRecognitionError(text);
    else if (text !== "") this.options.showMessage("info", text);
  };

  // A recognised draft from the capture shortcut, into a new task that was just opened.
  takeShortcutResult = (result: HandedDraft): void => {
    const { stage, count } = this.takeRecognized(
      result,
      "replace",
      false,
      () => distinctPaths(result.draft?.attachmentPaths).length,
    );
    const text = stageMessage(stage, count, result.message);
    if (stage === "failure") this.showRecognitionError(text);
    else this.options.showMessage(result.kind === "ai" ? "success" : "info", text);
  };

  // A file dropped on the floating ball: into the task open in the editor, or a new task.
  takeFloatingDrop = (request: FloatingDrop): boolean => {
    const paths = distinctPaths(request.attachmentPaths);
    const editingId = this.state.open ? (this.state.original?.task.id ?? null) : null;
    if (request.mode === "append-attachment" || editingId !== null) {
      if (editingId === null || this.storeBusy()) return false;
      if (request.taskId && request.taskId !== editingId) return false;
      if (paths.length === 0) return false;
      this.appendPaths(paths);
      // The ball stored the file under an id: its name and size are in the metadata.
      this.options.reloadMeta();
      if (!request.draft && request.notice) this.options.showMessage("neutral", request.notice);
      return true;
    }
    const wasOpen = this.state.open;
    if (!wasOpen && (this.storeBusy() || !this.openNew())) return false;
    if (paths.length === 0 && !request.draft) return false;
    const previous = wasOpen ? this.state.draft.attachmentPaths : [];
    if (request.draft) {
      this.takeRecognized(
        { kind: request.arranged ? "ai" : "local", draft: request.draft },
        "replace",
        false,
        () => 0,
      );
    } else {
      this.set({ recognitionStage: "attachment", smartError: false, smartComplete: true });
    }
    this.appendPaths(paths);
    this.options.reloadMeta();
    if (request.draft) this.set({ smartComplete: true });
    this.set({ recognizedCount: distinctPaths(previous, request.draft?.attachmentPaths, paths).length });
    if (request.notice) this.options.showMessage(request.arranged ? "info" : "neutral", request.notice);
    return true;
  };

  removeAttachment = (path: string): void => {
    const thumbnails = { ...this.state.thumbnails };
    delete thumbnails[path];
    this.userEdit(
      { ...this.state.draft, attachmentPaths: this.state.draft.attachmentPaths.filter((p) => p !== path) },
      { thumbnails },
    );
  };

  // Whether a paste must go to the draft as an attachment rather than start a recognition.
  keepsPaste = (): boolean =>
    this.state.open &&
    (this.state.original !== null || draftHasContent(this.state.draft, this.failureBaseline));

  isAddingFiles = (): boolean => this.adding;

  setDraftSteps = (steps: EditorDraft["steps"], completedStepId: string | null): void => {
    this.userEdit({ ...this.state.draft, steps, completedStepId });
  };

  // Thumbnails for the open draft's pictures that have none yet, fetched on the next tick; the
  // answer is a cancel for a fetch that has not started.
  fetchThumbnails(): () => void {
    const { open, draft, thumbnails } = this.state;
    if (!open) return () => undefined;
    const missing = draft.attachmentPaths.filter(
      (p) => p.toLowerCase().endsWith(".png") && !(p in thumbnails),
    );
    if (missing.length === 0) return () => undefined;
    const timer = setTimeout(() => {
      for (const path of missing) {
        this.options.core
          .getAttachmentDataUrl(path)
          .then((url) => {
            if (typeof url === "string") this.set({ thumbnails: { ...this.state.thumbnails, [path]: url } });
          })
          .catch((error: unknown) => console.warn("thumbnail", path, error));
      }
    }, 0);
    return () => clearTimeout(timer);
  }
}
