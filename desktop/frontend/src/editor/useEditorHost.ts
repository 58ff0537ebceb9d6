// The workspace's side of the task editor: opening, field changes, saving, archiving, closing,
// files added to the draft, clipboard pictures and thumbnails.
import { useCallback, useEffect, useRef, useState } from "react";
import type { TodoTask } from "../services/records";
import type { TaskDataCore } from "../tasks/taskData";
import { categoryKey } from "../tasks/categories";
import { failureReport } from "../attachments/intake";
import { rememberLastRule } from "../repeat/repeatRules";
import { userMessageOr } from "../services/userError";
import { draftFromTask, newDraft, REPEAT_SAVE_ERROR, saveProblem, setField, todoDraftOf, type EditorDraft } from "./editorDraft";

export const NEW_TASK_CATEGORY_KEY = "larkwell.new-task-category.v1";

type Tone = "error" | "info" | "success" | "neutral" | "hint";

export interface EditorHostOptions {
  core: TaskDataCore;
  showMessage: (tone: Tone, text: string) => void;
  clearMessage: () => void;
  highlightTask: (id: string) => void;
  categoryFilter: string;
  categoryIds: readonly string[];
  blocked: () => boolean;
  importAttachment?: (file: File) => Promise<string>;
  onCompleted?: (task: TodoTask) => void;
  reloadMeta: () => void;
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
  const [draft, setDraft] = useState<EditorDraft>(() => newDraft());
  const [original, setOriginal] = useState<{ draft: EditorDraft; task: TodoTask } | null>(null);
  const [editingTaskId, setEditingTaskId] = useState<string | null>(null);
  const [titleError, setTitleError] = useState(false);
  const [remindRequest, setRemindRequest] = useState(0);
  const [addingFiles, setAddingFiles] = useState(false);
  const [thumbnails, setThumbnails] = useState<Record<string, string>>({});
  const counter = useRef(0);
  const addingRef = useRef(false);
  const focusAfter = useRef<string | null>(null);
  const draftRef = useRef(draft);
  draftRef.current = draft;

  const storeBusy = () => {
    const s = core.getState();
    return s.saving || s.recognizing || s.addingAttachment;
  };

  const openNew = useCallback((): boolean => {
    if (storeBusy() || addingRef.current || opts.current.blocked()) return false;
    counter.current += 1;
    opts.current.clearMessage();
    const { categoryFilter, categoryIds } = opts.current;
    const wanted = categoryFilter !== "all" ? categoryFilter : readCategory();
    const match = categoryIds.find((id) => categoryKey(id) === categoryKey(wanted)) ?? "";
    setEditingTaskId(null);
    setOriginal(null);
    setDraft(newDraft(match));
    setTitleError(false);
    setOpen(true);
    return true;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [core]);

  const openEdit = useCallback(
    (task: TodoTask, remind = false): boolean => {
      if (storeBusy() || addingRef.current || opts.current.blocked()) return false;
      counter.current += 1;
      focusAfter.current = task.id;
      const made = draftFromTask(task);
      setEditingTaskId(task.id);
      setDraft(made);
      setOriginal({ draft: made, task });
      setTitleError(false);
      setOpen(true);
      if (remind) setRemindRequest((n) => n + 1);
      return true;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [core],
  );

  const change = useCallback(<K extends keyof EditorDraft>(field: K, value: EditorDraft[K]) => {
    setDraft((was) => setField(was, field, value));
    if (field === "title" && typeof value === "string" && value.trim() !== "") setTitleError(false);
  }, []);

  const close = useCallback((): boolean => {
    if (core.getState().saving) return false;
    counter.current += 1;
    const focusId = focusAfter.current;
    focusAfter.current = null;
    if (focusId) {
      window.setTimeout(() => {
        const card = Array.from(document.querySelectorAll<HTMLElement>("[data-task-id]")).find((el) => el.dataset.taskId === focusId);
        card?.focus();
      }, 80);
    }
    setOpen(false);
    setTitleError(false);
    setDraft(newDraft());
    setEditingTaskId(null);
    setOriginal(null);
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
    focusAfter.current = null;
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

  const appendPaths = useCallback((paths: readonly string[]) => {
    setDraft((was) => {
      const next = [...was.attachmentPaths];
      for (const path of paths) if (path.trim() !== "" && !next.includes(path)) next.push(path);
      return { ...was, attachmentPaths: next };
    });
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
            appendPaths([path]);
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
    appendPaths(result.paths);
    opts.current.clearMessage();
    opts.current.reloadMeta();
  }, [core, appendPaths]);

  const removeAttachment = useCallback((path: string) => {
    setDraft((was) => ({ ...was, attachmentPaths: was.attachmentPaths.filter((p) => p !== path) }));
    setThumbnails((was) => {
      const next = { ...was };
      delete next[path];
      return next;
    });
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
    openNew,
    openEdit,
    change,
    close,
    save,
    archive,
    addFiles,
    appendPaths,
    pasteClipboard,
    removeAttachment,
    setDraftSteps: (steps: EditorDraft["steps"], completedStepId: string | null) => {
      setDraft((was) => ({ ...was, steps, completedStepId }));
    },
  };
}
