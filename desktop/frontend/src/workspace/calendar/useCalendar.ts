import { useCallback, useState, type RefObject } from "react";
import { parseTime } from "../../shared/dates";
import type { TodoTask } from "../../services/records";
import { userMessageOr } from "../../services/userError";
import type { TaskDataCore } from "../../tasks/taskData";
import { rescheduleDraft } from "../page/taskDialogs";
import {
  dayOf,
  readCalendarUndo,
  repeatText,
  validDay,
  writeCalendarUndo,
  type CalendarUndo,
} from "../records/recordRules";
import type { ShowMessage } from "../page/useWorkspaceMessage";

// Scheduling a task without a due date by dropping it on a calendar day, and the one-step undo of
// that, kept over a restart. Both read the task afresh and send the time they read, so that a
// task changed elsewhere is refused by the back end rather than overwritten.

export interface CalendarInput {
  core: TaskDataCore;
  listTasks: () => Promise<TodoTask[]>;
  blocked: () => boolean;
  showMessage: ShowMessage;
  live: RefObject<boolean>;
}

export type ScheduleOutcome =
  { ok: true; text: string; record: CalendarUndo } | { ok: false; message: string };

async function freshTask(listTasks: () => Promise<TodoTask[]>, id: string): Promise<TodoTask | null> {
  const list = await listTasks();
  return (Array.isArray(list) ? list : []).find((task) => task.id === id) ?? null;
}

// The scheduling itself, apart from the window: what a drop on `day` does to task `id`.
export async function scheduleOnDay(
  core: Pick<TaskDataCore, "updateTask">,
  listTasks: () => Promise<TodoTask[]>,
  id: string,
  day: string,
): Promise<ScheduleOutcome> {
  try {
    const task = await freshTask(listTasks, id);
    if (!task) return { ok: false, message: "任务已不存在" };
    if (task.dueAt) return { ok: false, message: "任务已有排期，请刷新后重试" };
    const midnight = validDay(day);
    if (midnight === null) return { ok: false, message: "请选择有效日期" };
    if (task.status === "completed" && task.repeat)
      return { ok: false, message: "请先撤回完成，再修改排期和重复规则" };
    const draft = rescheduleDraft(task, "due", { date: day, time: "", repeat: task.repeat });
    const result = await core.updateTask(id, draft, task.updatedAt);
    if (!result.ok) return { ok: false, message: result.message || "排期未保存" };
    const saved = result.task ?? task;
    const d = new Date(midnight);
    return {
      ok: true,
      text: `已安排至${d.getMonth() + 1}月${d.getDate()}日`,
      record: {
        id,
        beforeDueAt: task.dueAt ?? null,
        dueAt: saved.dueAt ?? new Date(midnight).toISOString(),
        repeat: repeatText(saved),
      },
    };
  } catch (error) {
    return { ok: false, message: userMessageOr(error, "排期未保存") };
  }
}

export async function undoSchedule(
  core: Pick<TaskDataCore, "updateTask">,
  listTasks: () => Promise<TodoTask[]>,
  record: CalendarUndo,
): Promise<{ ok: true } | { ok: false; message: string; stale?: boolean }> {
  try {
    const task = await freshTask(listTasks, record.id);
    if (!task) return { ok: false, message: "任务已不存在" };
    if (
      task.id !== record.id ||
      parseTime(task.dueAt) !== parseTime(record.dueAt) ||
      repeatText(task) !== record.repeat
    ) {
      return { ok: false, message: "排期或重复规则已变动，本次撤销已失效", stale: true };
    }
    const draft = rescheduleDraft(task, "due", {
      date: dayOf(parseTime(task.dueAt)!),
      time: "",
      repeat: task.repeat,
    });
    draft.dueAt = record.beforeDueAt;
    draft.repeat = task.repeat ?? null;
    const result = await core.updateTask(record.id, draft, task.updatedAt);
    return result.ok ? { ok: true } : { ok: false, message: result.message || "撤销未保存" };
  } catch (error) {
    return { ok: false, message: userMessageOr(error, "撤销未保存") };
  }
}

export function useCalendar({ core, listTasks, blocked, showMessage, live }: CalendarInput) {
  const [undo, setUndoState] = useState<CalendarUndo | null>(() => readCalendarUndo());
  const setUndo = useCallback((record: CalendarUndo | null) => {
    writeCalendarUndo(record);
    setUndoState(record);
  }, []);

  const schedule = useCallback(
    async (id: string, day: string) => {
      if (blocked()) return;
      const outcome = await scheduleOnDay(core, listTasks, id, day);
      if (!live.current) return;
      if (!outcome.ok) {
        showMessage("error", outcome.message);
        return;
      }
      setUndo(outcome.record);
      showMessage("success", outcome.text);
    },
    [core, listTasks, blocked, showMessage, live, setUndo],
  );

  const undoLast = useCallback(async () => {
    if (!undo) return;
    const outcome = await undoSchedule(core, listTasks, undo);
    if (!live.current) return;
    if (!outcome.ok) {
      showMessage("error", outcome.message);
      return;
    }
    setUndo(null);
    showMessage("success", "已撤销排期");
  }, [core, listTasks, undo, showMessage, live, setUndo]);

  return { undo, schedule, undoLast, dismissUndo: () => setUndo(null) };
}
