// The workspace's side of the task editor: opening, field changes, saving, archiving, closing,
// smart arrange and the recognised drafts handed over from elsewhere, files added to the draft,
// clipboard pictures and thumbnails.
import { useCallback, useEffect, useRef, useState } from "react";
import type { MessageRecord } from "../controls/messageText";
import type { TodoDraft, TodoTask } from "../services/records";
import type { TaskDataCore } from "../tasks/taskData";
import { categoryKey } from "../tasks/categories";
import { failureReport } from "../attachments/intake";
import { rememberLastRule } from "../repeat/repeatRules";
import { userMessageOr } from "../services/userError";
import { draftFromTask, draftHasContent, newDraft, REPEAT_SAVE_ERROR, saveProblem, setField, todoDraftOf, type EditorDraft } from "./editorDraft";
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

export interface EditorHostOptions {
  core: TaskDataCore;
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

function focusedLabel(): string | null {
  const active = typeof document === "undefined" ? null : document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active.getAttribute("aria-label") : null;
}

// A recognised draft handed over from the capture shortcut or the floating ball.
export interface HandedDraft {
  kind: string;
  draft?: Partial<TodoDraft> | null;
  message?: string;
  failure?: boolean;
}

function readCategory(): string {
  try {
    return localStorage.getItem(NEW_TASK_CATEGORY_KEY) ?? "";
  } catch {
    return "";
  }
}

export function useEditorHost(options: EditorHostOptions) {
  const { core } = options;
  const opts = useRef(options);
  opts.current = options;
  const [open, setOpen] = useState(false);
  const [draft, setDraftState] = useState<EditorDraft>(() => newDraft());
  const [original, setOriginal] = useState<{ draft: EditorDraft; task: TodoTask } | null>(null);
  const [editingTaskId, setEditingTaskId] = useState<string | null>(null);
  const [titleError, setTitleError] = useState(false);
  const [remindRequest, setRemindRequest] = useState(0);
  const [addingFiles, setAddingFiles] = useState(false);
  const [thumbnails, setThumbnails] = useState<Record<string, string>>({});
  const [smartError, setSmartError] = useState(false);
  const [smartComplete, setSmartComplete] = useState(false);
  const [recognitionStage, setRecognitionStage] = useState<RecognitionStage | null>(null);
  const [recognizedCount, setRecognizedCount] = useState(0);
  const counter = useRef(0);
  const addingRef = useRef(false);
  const focusAfter = useRef<string | null>(null);
  const opener = useRef<string | null>(null);
  // The draft as last written: every change goes through putDraft, so that a change made right
  // after another (opening, then merging a handed-over draft) builds on it.
  const draftRef = useRef(draft);
  const openRef = useRef(false);
  const originalRef = useRef(original);
  originalRef.current = original;
  const failureBaseline = useRef<EditorDraft | null>(null);
  const editVersion = useRef(0);

  const putDraft = (next: EditorDraft) => {
    draftRef.current = next;
    setDraftState(next);
  };
  // An edit by the user: a later recognition only adds its attachments.
  const userEdit = (next: EditorDraft) => {
    editVersion.current += 1;
    failureBaseline.current = null;
    putDraft(next);
  };

  const storeBusy = () => {
    const s = core.getState();
    return s.saving || s.recognizing || s.addingAttachment;
  };

  const clearRecognition = () => {
    setSmartError(false);
    setSmartComplete(false);
    setRecognitionStage(null);
    setRecognizedCount(0);
  };

  const openNew = useCallback((): boolean => {
    if (storeBusy() || addingRef.current || opts.current.blocked()) return false;
    counter.current += 1;
    if (!openRef.current) opener.current = focusedLabel();
    opts.current.clearMessage();
    const { categoryFilter, categoryIds } = opts.current;
    const wanted = categoryFilter !== "all" ? categoryFilter : readCategory();
    const match = categoryIds.find((id) => categoryKey(id) === categoryKey(wanted)) ?? "";
    setEditingTaskId(null);
    setOriginal(null);
    originalRef.current = null;
    failureBaseline.current = null;
    putDraft(newDraft(match));
    setTitleError(false);
    clearRecognition();
    openRef.current = true;
    setOpen(true);
    return true;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [core]);

  const openEdit = useCallback(
    (task: TodoTask, remind = false): boolean => {
      if (storeBusy() || addingRef.current || opts.current.blocked()) return false;
      counter.current += 1;
      focusAfter.current = task.id;
      if (!openRef.current) opener.current = focusedLabel();
      const made = draftFromTask(task);
      setEditingTaskId(task.id);
      failureBaseline.current = null;
      putDraft(made);
      setOriginal({ draft: made, task });
      originalRef.current = { draft: made, task };
      setTitleError(false);
      clearRecognition();
      openRef.current = true;
      setOpen(true);
      if (remind) setRemindRequest((n) => n + 1);
      return true;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [core],
  );

  const change = useCallback(<K extends keyof EditorDraft>(field: K, value: EditorDraft[K]) => {
    userEdit(setField(draftRef.current, field, value));
    if (field === "title" && typeof value === "string" && value.trim() !== "") setTitleError(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const close = useCallback((): boolean => {
    if (core.getState().saving) return false;
    counter.current += 1;
    const focusId = focusAfter.current;
    focusAfter.current = null;
    const returnFocus = opts.current.returnFocus;
    if (returnFocus) returnFocus({ taskId: focusId, opener: opener.current });
    else if (focusId) {
      window.setTimeout(() => {
        const card = Array.from(document.querySelectorAll<HTMLElement>("[data-task-id]")).find((el) => el.dataset.taskId === focusId);
        card?.focus();
      }, 80);
    }
    opener.current = null;
    openRef.current = false;
    setOpen(false);
    setTitleError(false);
    clearRecognition();
    failureBaseline.current = null;
    putDraft(newDraft());
    setEditingTaskId(null);
    setOriginal(null);
    originalRef.current = null;
    setThumbnails({});
    return true;
  }, [core]);

  const save = useCallback(async () => {
    const s = core.getState();
    if (addingRef.current || s.addingAttachment || s.recognizing) return;
    const current = draftRef.current;
    const problem = saveProblem(current);
    if (problem === "title") {
      setTitleError(true);
      opts.current.showMessage("error", "请输入任务内容");
      return;
    }
    if (problem === "repeat") {
      opts.current.showMessage("error", REPEAT_SAVE_ERROR);
      return;
    }
    const input = todoDraftOf({ draft: current, original });
    const before = new Set(core.getState().tasks.map((t) => t.id));
    // An edit names the version it was made from, so that a change made meanwhile elsewhere
    // is refused instead of overwritten.
    const result = original ? await core.updateTask(original.task.id, input, original.task.updatedAt) : await core.createTask(input);
    if (!result.ok) {
      opts.current.showMessage("error", result.message);
      return;
    }
    if (current.repeat) rememberLastRule(current.repeat);
    if (!original) {
      try {
        localStorage.setItem(NEW_TASK_CATEGORY_KEY, current.category.trim());
      } catch {
        // Only the suggestion is lost.
      }
    }
    const saved = result.task ?? core.getState().tasks.find((t) => !before.has(t.id));
    opts.current.showMessage("success", "任务已保存。");
    if (saved && saved.status === "completed" && saved.stepCompletion) opts.current.onCompleted?.(saved);
    close();
    if (saved) opts.current.highlightTask(saved.id);
  }, [core, original, close]);

  const archive = useCallback(async () => {
    if (!original || core.getState().saving) return;
    const current = draftRef.current;
    const problem = saveProblem(current);
    if (problem === "title") return setTitleError(true);
    if (problem === "repeat") return opts.current.showMessage("error", REPEAT_SAVE_ERROR);
    const saved = await core.updateTask(original.task.id, todoDraftOf({ draft: current, original, forArchive: true }), original.task.updatedAt);
    if (!saved.ok) return opts.current.showMessage("error", saved.message);
    const archived = await core.archiveTask(original.task.id);
    if (!archived.ok) return opts.current.showMessage("error", archived.message);
    close();
    opts.current.showMessage("info", "已搁置，随时可从顶部菜单找回");
  }, [core, original, close]);

  // Paths added to the draft; answers how many were new.
  const appendPaths = useCallback((paths: readonly string[], byUser = false): number => {
    const was = draftRef.current;
    const next = distinctPaths(was.attachmentPaths, paths);
    const added = next.length - distinctPaths(was.attachmentPaths).length;
    if (added === 0) return 0;
    const made = { ...was, attachmentPaths: next };
    if (byUser) userEdit(made);
    else putDraft(made);
    return added;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const addFiles = useCallback(
    async (files: readonly File[]) => {
      const s = core.getState();
      if (addingRef.current || s.addingAttachment || s.saving || files.length === 0) return;
      const importer = opts.current.importAttachment;
      if (!importer) {
        opts.current.showMessage("error", "请在桌面客户端中添加本地附件");
        return;
      }
      const run = counter.current;
      addingRef.current = true;
      setAddingFiles(true);
      let added = 0;
      const failures: { name: string; message: string }[] = [];
      try {
        for (const file of files) {
          if (counter.current !== run) break;
          try {
            const path = await importer(file);
            if (counter.current !== run) break;
            appendPaths([path], true);
            added += 1;
            opts.current.reloadMeta();
          } catch (error) {
            failures.push({ name: file.name, message: userMessageOr(error, "添加失败") });
          }
        }
        if (counter.current === run && failures.length > 0) opts.current.showMessage("error", failureReport(added, failures));
      } catch (error) {
        opts.current.showMessage("error", userMessageOr(error, "附件添加失败，请重试"));
      } finally {
        addingRef.current = false;
        setAddingFiles(false);
      }
    },
    [core, appendPaths],
  );

  const pasteClipboard = useCallback(async () => {
    const s = core.getState();
    if (addingRef.current || s.saving || s.recognizing) return;
    const run = counter.current;
    const result = await core.saveClipboardAttachment();
    if (counter.current !== run) return;
    if (!result.ok) return opts.current.showMessage("error", result.message);
    if (result.paths.length === 0) return opts.current.showMessage("neutral", "剪贴板中没有可保存的内容");
    const added = appendPaths(result.paths);
    if (added > 0) {
      setRecognitionStage("attachment");
      setRecognizedCount(added);
      setSmartComplete(true);
      opts.current.clearMessage();
    }
    // Part of the clipboard was refused: the stored part is in the draft, the refusal is told.
    if (result.notice) opts.current.showMessage("error", result.notice);
    opts.current.reloadMeta();
  }, [core, appendPaths]);

  const showRecognitionError = (message: string) => {
    const shown = recognitionError(message, opts.current.smartArrangeFallback);
    opts.current.showMessage("error", shown.text, shown.onAction ? { actionLabel: shown.actionLabel, onAction: shown.onAction } : {});
  };

  // Merges a recognised draft into the editor's draft and sets the stage it reached.
  const takeRecognized = (
    result: HandedDraft,
    mode: MergeMode,
    editedSince: boolean,
    count: (before: EditorDraft) => number,
  ): { stage: RecognitionStage; count: number } => {
    const failure = result.kind === "local" && result.failure === true;
    const stage = stageOf(result.kind, result.draft, result.failure);
    const before = draftRef.current;
    const n = count(before);
    const merged = mergeRecognized({ draft: before, failureBaseline: failureBaseline.current, editedSince, mode, recognized: result.draft, failure });
    failureBaseline.current = merged.failureBaseline;
    putDraft(merged.draft);
    setTitleError(false);
    setRecognitionStage(stage);
    setRecognizedCount(n);
    setSmartError(stage === "failure");
    setSmartComplete(stage !== "failure");
    return { stage, count: n };
  };

  const smartArrange = useCallback(
    async (source: "clipboard" | "attachment") => {
      if (!opts.current.smartArrangeAvailable) return;
      const s = core.getState();
      if (addingRef.current || s.addingAttachment || s.recognizing || s.saving) return;
      counter.current += 1;
      const run = counter.current;
      const version = editVersion.current;
      clearRecognition();
      const paths = draftRef.current.attachmentPaths;
      const result: Recognized | null =
        source === "attachment" && paths.length > 0 ? await core.recognizeAttachment(paths[paths.length - 1]) : await core.recognizeClipboard();
      // A busy store answers nothing; a result for an editor closed or reopened meanwhile is dropped.
      if (result === null || counter.current !== run) return;
      if (result.kind === "error") {
        setSmartError(true);
        showRecognitionError(result.message);
        return;
      }
      if (result.kind === "empty") {
        opts.current.showMessage("neutral", (result.message ?? "").trim() || "没有可用内容");
        return;
      }
      const { stage, count } = takeRecognized(
        result,
        source === "attachment" ? "append-attachments" : "replace",
        editVersion.current !== version,
        (before) => distinctPaths(result.draft?.attachmentPaths).filter((p) => !before.attachmentPaths.includes(p)).length,
      );
      const text = stageMessage(stage, count, result.message);
      if (stage === "failure") showRecognitionError(text);
      else if (text !== "") opts.current.showMessage("info", text);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [core],
  );

  // A recognised draft from the capture shortcut, into a new task that was just opened.
  const takeShortcutResult = useCallback((result: HandedDraft) => {
    const { stage, count } = takeRecognized(result, "replace", false, () => distinctPaths(result.draft?.attachmentPaths).length);
    const text = stageMessage(stage, count, result.message);
    if (stage === "failure") showRecognitionError(text);
    else opts.current.showMessage(result.kind === "ai" ? "success" : "info", text);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A file dropped on the floating ball: into the task open in the editor, or a new task.
  const takeFloatingDrop = useCallback(
    (request: {
      mode?: string;
      taskId?: string | null;
      attachmentPaths?: unknown;
      draft?: Partial<TodoDraft> | null;
      notice?: string;
      arranged?: boolean;
    }): boolean => {
      const paths = distinctPaths(request.attachmentPaths);
      const editingId = openRef.current ? (originalRef.current?.task.id ?? null) : null;
      if (request.mode === "append-attachment" || editingId !== null) {
        if (editingId === null || storeBusy()) return false;
        if (request.taskId && request.taskId !== editingId) return false;
        if (paths.length === 0) return false;
        appendPaths(paths);
        // The ball stored the file under an id: its name and size are in the metadata.
        opts.current.reloadMeta();
        if (!request.draft && request.notice) opts.current.showMessage("neutral", request.notice);
        return true;
      }
      const wasOpen = openRef.current;
      if (!wasOpen && (storeBusy() || !openNew())) return false;
      if (paths.length === 0 && !request.draft) return false;
      const previous = wasOpen ? draftRef.current.attachmentPaths : [];
      if (request.draft) {
        takeRecognized({ kind: request.arranged ? "ai" : "local", draft: request.draft }, "replace", false, () => 0);
      } else {
        setRecognitionStage("attachment");
        setSmartError(false);
        setSmartComplete(true);
      }
      appendPaths(paths);
      opts.current.reloadMeta();
      if (request.draft) setSmartComplete(true);
      setRecognizedCount(distinctPaths(previous, request.draft?.attachmentPaths, paths).length);
      if (request.notice) opts.current.showMessage(request.arranged ? "info" : "neutral", request.notice);
      return true;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [openNew, appendPaths],
  );

  const removeAttachment = useCallback((path: string) => {
    userEdit({ ...draftRef.current, attachmentPaths: draftRef.current.attachmentPaths.filter((p) => p !== path) });
    setThumbnails((was) => {
      const next = { ...was };
      delete next[path];
      return next;
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Thumbnails for the draft's pictures, fetched on the next tick.
  useEffect(() => {
    if (!open) return;
    const missing = draft.attachmentPaths.filter((p) => p.toLowerCase().endsWith(".png") && !(p in thumbnails));
    if (missing.length === 0) return;
    const timer = window.setTimeout(() => {
      for (const path of missing) {
        core
          .getAttachmentDataUrl(path)
          .then((url) => {
            if (typeof url === "string") setThumbnails((was) => ({ ...was, [path]: url }));
          })
          .catch((error: unknown) => console.warn("thumbnail", path, error));
      }
    }, 0);
    return () => window.clearTimeout(timer);
  }, [open, draft.attachmentPaths, thumbnails, core]);

  return {
    open,
    draft,
    original,
    editingTaskId,
    titleError,
    remindRequest,
    addingFiles,
    thumbnails,
    smartError,
    smartComplete,
    recognitionStage,
    recognizedCount,
    openNew,
    openEdit,
    change,
    close,
    save,
    archive,
    addFiles,
    appendPaths,
    pasteClipboard,
    smartArrange,
    takeShortcutResult,
    takeFloatingDrop,
    removeAttachment,
    // Whether a paste must go to the draft as an attachment rather than start a recognition.
    keepsPaste: () => openRef.current && (originalRef.current !== null || draftHasContent(draftRef.current, failureBaseline.current)),
    isAddingFiles: () => addingRef.current,
    setDraftSteps: (steps: EditorDraft["steps"], completedStepId: string | null) => {
      userEdit({ ...draftRef.current, steps, completedStepId });
    },
  };
}
