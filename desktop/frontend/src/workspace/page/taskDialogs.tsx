// The dialogs and drops that the workspace runs for its cards and the open draft: the steps
// dialog, the due and reminder dialog of a card, and files dropped onto a card.
import { useCallback, useEffect, useRef, useState } from "react";
import { failureReport } from "../../attachments/intake";
import type { useEditorHost } from "../../editor/useEditorHost";
import { DateDialog, type AnchorRect, type DateDraft } from "../../date-dialog/DateDialog";
import { isDayText, isTimeText, storedClock, storedDay, storedTime, todayPlus } from "../../pickers/dateText";
import { copyRule, ruleValid } from "../../repeat/repeatRules";
import type { TodoDraft, TodoTask } from "../../services/records";
import { userMessageOr } from "../../services/userError";
import { monthDayClockText, parseTime } from "../../shared/dates";
import { StepsDialog } from "../../steps/StepsDialog";
import { hasStepText } from "../../steps/stepRules";
import { sortKey } from "../../tasks/ordering";
import type { QuickDueSetting } from "../../tasks/quickDue";
import type { TaskDataCore } from "../../tasks/taskData";
import type { SourceOption } from "../../editor/SourcePicker";

type Tone = "error" | "info" | "success" | "neutral" | "hint";

// Source suggestions: the tasks' sources, newest first, then the names kept in the settings.
export function sourceOptions(tasks: readonly TodoTask[], names: readonly string[]): SourceOption[] {
  // Each name's latest task (the first such task in the list where two changed at the same
  // moment), so that the names come in the order of their latest task, latest first, as a stable
  // sort of the tasks by their change gives them; and how many tasks bear it (a task is listed
  // once). Each task's change as its sort key reads it.
  const byName = new Map<string, { at: number; index: number; count: number }>();
  tasks.forEach((task, index) => {
    const name = (task.customerName ?? "").trim();
    if (name === "") return;
    const at = sortKey(task).changed ?? 0;
    const seen = byName.get(name);
    if (!seen) byName.set(name, { at, index, count: 1 });
    else {
      seen.count += 1;
      if (at > seen.at) [seen.at, seen.index] = [at, index];
    }
  });
  const ordered = [...byName]
    .sort((a, b) => b[1].at - a[1].at || a[1].index - b[1].index)
    .map(([name]) => name);
  const seen = new Set<string>();
  const out: SourceOption[] = [];
  for (const name of [...ordered, ...names.map((n) => n.trim())]) {
    if (name === "" || seen.has(name)) continue;
    seen.add(name);
    out.push({ id: name, label: name, usageCount: byName.get(name)?.count ?? 0 });
  }
  return out;
}

// A full draft of a task with new due or reminder fields, for the card's dialog.
export function rescheduleDraft(task: TodoTask, kind: "due" | "reminder", next: DateDraft): TodoDraft {
  const draft: TodoDraft = {
    customerName: task.customerName,
    category: task.category,
    title: task.title,
    note: task.note,
    receivedAt: task.receivedAt,
    startAt: task.startAt,
    dueAt: task.dueAt,
    reminderAt: task.reminderAt,
    repeat: task.repeat ? copyRule(task.repeat) : null,
    steps: (task.steps ?? []).map((s) => ({ ...s })),
    attachmentPaths: [...(task.attachmentPaths ?? [])],
  };
  if (kind === "due") {
    draft.dueAt = next.date ? storedTime(next.date, next.time) : null;
    draft.repeat = next.date && next.repeat ? copyRule(next.repeat) : null;
  } else {
    draft.reminderAt = next.date && next.time ? storedTime(next.date, next.time) : null;
  }
  return draft;
}

export function scheduleProblem(kind: "due" | "reminder", next: DateDraft): string {
  if (!next.date && !next.time) return "";
  if (!isDayText(next.date)) return "请选择有效日期";
  if (next.time !== "" && !isTimeText(next.time)) return "请输入有效时间";
  if (kind === "reminder" && !next.time) return "请选择具体提醒时间";
  if (kind === "due" && !ruleValid(next.repeat, next.date)) return "请检查交付日期和重复设置";
  return "";
}

type StepsState = null | { kind: "draft" } | { kind: "task"; id: string; editing: boolean };
type DateState = null | { id: string; kind: "due" | "reminder"; anchor: AnchorRect | null };

export interface TaskDialogOptions {
  core: TaskDataCore;
  editor: ReturnType<typeof useEditorHost>;
  workflowLoaded: boolean;
  showMessage: (tone: Tone, text: string) => void;
  highlightTask: (id: string) => void;
  quickDue: readonly QuickDueSetting[];
  importAttachment?: (file: File) => Promise<string>;
  reloadMeta: () => void;
  setDeleteTaskId: (id: string | null) => void;
  onCompleted: (task: TodoTask) => void;
  undoCompletion: (id: string) => Promise<{ ok: boolean; message?: string }>;
  inProgressLabel: string;
}

export function useTaskDialogs(options: TaskDialogOptions) {
  const { core, editor, showMessage } = options;
  const opts = useRef(options);
  opts.current = options;
  const [steps, setSteps] = useState<StepsState>(null);
  const [date, setDate] = useState<DateState>(null);
  const [dateSaving, setDateSaving] = useState(false);
  const [dateError, setDateError] = useState("");
  const [cardDropTaskIds, setCardDropTaskIds] = useState<string[]>([]);
  const dropping = useRef(new Set<string>());

  const anyOpen = useCallback(() => steps !== null || date !== null, [steps, date]);

  const openDraftSteps = useCallback(() => setSteps({ kind: "draft" }), []);
  const openTaskSteps = useCallback(
    (id: string) => {
      const task = core.getTaskById(id);
      if (!task) return;
      setSteps({ kind: "task", id, editing: !hasStepText(task.steps) });
    },
    [core],
  );

  const openDate = useCallback(
    (id: string, kind: "due" | "reminder", anchor: AnchorRect | null) => {
      const s = core.getState();
      if (editor.open || steps !== null || s.saving || s.recognizing) return;
      const task = core.getTaskById(id);
      if (!task) return;
      if (task.status === "completed" && task.repeat) {
        showMessage("info", "请先撤回完成，再修改排期和重复规则");
        return;
      }
      setDateError("");
      setDate({ id, kind, anchor });
    },
    [core, editor.open, steps, showMessage],
  );

  // The dialog's task going away, or becoming a finished repeating task, closes it.
  const dateTask = date ? core.getTaskById(date.id) : undefined;
  useEffect(() => {
    if (!date) return;
    if (!dateTask) {
      setDate(null);
      showMessage("info", "任务已不存在，日期设置已关闭");
    } else if (dateTask.status === "completed" && dateTask.repeat) {
      setDate(null);
      showMessage("info", "请先撤回完成，再修改排期和重复规则");
    }
  }, [date, dateTask, showMessage]);

  const saveDate = async (next: DateDraft) => {
    if (!date || dateSaving) return;
    const task = core.getTaskById(date.id);
    if (!task) return setDateError("任务已不存在，请关闭后重新查看");
    const problem = scheduleProblem(date.kind, next);
    if (problem) return setDateError(problem);
    const draft = rescheduleDraft(task, date.kind, next);
    const sameInstant = (x: string | null | undefined, y: string | null | undefined) =>
      (parseTime(x) ?? null) === (parseTime(y) ?? null);
    const unchanged =
      date.kind === "due"
        ? sameInstant(draft.dueAt, task.dueAt) &&
          JSON.stringify(draft.repeat ?? null) === JSON.stringify(task.repeat ?? null)
        : sameInstant(draft.reminderAt, task.reminderAt);
    if (unchanged) {
      setDate(null);
      return;
    }
    setDateSaving(true);
    const result = await core.updateTask(task.id, draft, task.updatedAt);
    setDateSaving(false);
    if (!result.ok) return setDateError(result.message);
    setDate(null);
    showMessage("success", date.kind === "due" ? "交付日期已更新" : "提醒已更新");
  };

  const dropOnCard = useCallback(
    async (taskId: string, files: File[]) => {
      if (files.length === 0 || dropping.current.has(taskId)) return;
      if (editor.open && editor.editingTaskId === taskId)
        return showMessage("hint", "请先保存或取消当前任务编辑，再添加附件");
      const importer = opts.current.importAttachment;
      if (!importer) return showMessage("error", "请在桌面客户端中添加本地附件");
      if (!core.getTaskById(taskId)) return showMessage("error", "任务已不存在，未添加附件");
      dropping.current.add(taskId);
      setCardDropTaskIds([...dropping.current]);
      try {
        const paths: string[] = [];
        const failures: { name: string; message: string }[] = [];
        for (const file of files) {
          try {
            paths.push(await importer(file));
          } catch (error) {
            failures.push({ name: file.name, message: userMessageOr(error, "添加失败") });
          }
        }
        if (paths.length === 0) return showMessage("error", failureReport(0, failures));
        const result = await core.appendTaskAttachments(taskId, paths);
        if (!result.ok) return showMessage("error", `附件未添加到任务：${result.message}`);
        opts.current.reloadMeta();
        if (failures.length > 0) showMessage("error", failureReport(paths.length, failures));
        else showMessage("success", paths.length === 1 ? "已添加附件" : `已添加 ${paths.length} 个附件`);
      } finally {
        dropping.current.delete(taskId);
        setCardDropTaskIds([...dropping.current]);
      }
    },
    [core, editor.open, editor.editingTaskId, showMessage],
  );

  const restoreCompletion = (id: string) => opts.current.undoCompletion(id);

  const render = () => {
    const parts = [];
    if (steps?.kind === "draft") {
      parts.push(
        <StepsDialog
          key="steps-draft"
          title={editor.draft.title}
          steps={editor.draft.steps ?? []}
          initialEditing
          onDraft={(list) => editor.setDraftSteps(list, null)}
          onCommit={async (list, completed) => {
            editor.setDraftSteps(list, completed);
            return { ok: true };
          }}
          onClose={() => setSteps(null)}
        />,
      );
    } else if (steps?.kind === "task") {
      const task = core.getTaskById(steps.id);
      if (task) {
        const finished = task.status === "completed";
        parts.push(
          <StepsDialog
            key={`steps-${task.id}`}
            title={task.title || "任务"}
            taskId={task.id}
            steps={task.steps ?? []}
            updatedAt={task.updatedAt}
            initialEditing={steps.editing}
            readOnly={finished || !!task.archivedAt}
            onCommit={async (list, completed, expected) => {
              const wasPending = task.status === "pending";
              const result = await core.setTaskSteps(task.id, list, completed, expected);
              if (!result.ok) return { ok: false, message: result.message };
              if (result.task?.status === "completed") {
                setSteps(null);
                opts.current.onCompleted(result.task);
              } else if (wasPending && result.task?.status === "in_progress")
                showMessage("success", `任务已移至${opts.current.inProgressLabel}`);
              return { ok: true };
            }}
            onRestore={finished ? () => restoreCompletion(task.id) : undefined}
            onClose={() => setSteps(null)}
          />,
        );
      }
    }
    if (date && dateTask) {
      const stored = date.kind === "due" ? dateTask.dueAt : dateTask.reminderAt;
      const next = dateTask.reminderNextAt ? parseTime(dateTask.reminderNextAt) : null;
      const snooze =
        date.kind === "reminder" &&
        next !== null &&
        next > Date.now() &&
        dateTask.reminderNextAt !== dateTask.reminderAt
          ? `这次会响：${monthDayClockText(next)}（你点了「稍后再提醒」）`
          : "";
      parts.push(
        <DateDialog
          key={`date-${date.id}-${date.kind}`}
          kind={date.kind}
          date={storedDay(stored)}
          time={stored ? storedClock(stored) : ""}
          repeat={date.kind === "due" ? dateTask.repeat : null}
          anchor={date.anchor}
          snoozeNote={snooze}
          overflowDates={
            date.kind === "due"
              ? opts.current.quickDue.map((q) => ({ label: q.label, value: todayPlus(q.days) }))
              : []
          }
          saving={dateSaving}
          error={dateError}
          onDismiss={(d) => void saveDate(d)}
          onClear={
            date.kind === "reminder" ? () => void saveDate({ date: "", time: "", repeat: null }) : undefined
          }
          onClose={() => {
            if (!core.getState().saving) setDate(null);
          }}
        />,
      );
    }
    return parts;
  };

  const closeSteps = useCallback(() => setSteps(null), []);

  return {
    anyOpen,
    openDraftSteps,
    openTaskSteps,
    openDate,
    dropOnCard,
    cardDropTaskIds,
    render,
    closeSteps,
  };
}
