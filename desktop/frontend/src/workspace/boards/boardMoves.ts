import type { TodoTask } from "../../services/records";
import type { MutationResult, TaskDataCore } from "../../tasks/taskData";
import type { OverviewColumnId } from "./overviewRules";

// A card dropped on another column of the overview board, carried out as the status, waiting,
// archive and restore commands that column stands for. Nothing changes here before the back end
// answers; a move that stops half-way says what was done.

export type MoveResult = { ok: true; text?: string; task?: TodoTask } | { ok: false; message: string };

type MoveCore = Pick<
  TaskDataCore,
  "getTaskById" | "archiveTask" | "restoreTask" | "setTaskStatus" | "setTaskWaiting"
>;

const TARGET_WORDS: Readonly<Record<OverviewColumnId, string>> = {
  pending: "未开始",
  "in-progress": "进行中",
  waiting: "待回复",
  completed: "已完成",
  stopped: "已搁置",
};

const REMINDER_CANCELLED = "这条待办的提醒已取消";
const NOT_REFRESHED = "任务已保存，但页面暂时无法刷新，请重试";

function sameList(a: unknown, b: unknown): boolean {
  const x = Array.isArray(a) ? a : [];
  const y = Array.isArray(b) ? b : [];
  return x.length === y.length && x.every((value, i) => value === y[i]);
}

// The card was drawn from `shown`; the store's task must still be that one.
export function cardMatches(shown: TodoTask, stored: TodoTask): boolean {
  const fields: (keyof TodoTask)[] = [
    "id",
    "title",
    "note",
    "customerName",
    "category",
    "status",
    "waitingAt",
    "completedAt",
    "reminderAt",
    "reminderNextAt",
    "dueAt",
    "startAt",
    "archivedAt",
    "updatedAt",
  ];
  return (
    fields.every((field) => (shown[field] ?? null) === (stored[field] ?? null)) &&
    sameList(shown.attachmentPaths, stored.attachmentPaths)
  );
}

export function belongsTo(task: TodoTask, column: OverviewColumnId): boolean {
  const archived = !!task.archivedAt;
  switch (column) {
    case "stopped":
      return archived;
    case "waiting":
      return !archived && task.status !== "completed" && !!task.waitingAt;
    case "completed":
      return !archived && task.status === "completed";
    case "pending":
      return !archived && task.status === "pending";
    case "in-progress":
      return !archived && task.status === "in_progress";
  }
}

const statusOf = (column: "pending" | "in-progress") => (column === "pending" ? "pending" : "in_progress");

export class BoardMoveController {
  private readonly moving = new Set<string>();

  constructor(private readonly core: MoveCore) {}

  isMoving(id: string): boolean {
    return this.moving.has(id);
  }

  async move(shown: TodoTask, from: OverviewColumnId, to: OverviewColumnId): Promise<MoveResult> {
    if (this.moving.has(shown.id)) return { ok: false, message: "这条任务正在保存，请稍候" };
    if (from === to) return { ok: true };
    const stored = this.core.getTaskById(shown.id);
    if (!stored || !cardMatches(shown, stored) || !belongsTo(stored, from))
      return { ok: false, message: "任务已更新，请直接操作当前任务" };
    this.moving.add(shown.id);
    try {
      return await this.carry(stored, from, to);
    } finally {
      this.moving.delete(shown.id);
    }
  }

  private async carry(task: TodoTask, from: OverviewColumnId, to: OverviewColumnId): Promise<MoveResult> {
    const hadReminder = !!task.reminderAt || !!task.reminderNextAt;
    const cancelsReminder = (result: MutationResult) => this.settled(task.id, result, hadReminder);
    if (to === "stopped") {
      if (task.status === "completed") return { ok: false, message: "已完成的待办无需搁置" };
      return cancelsReminder(await this.core.archiveTask(task.id));
    }
    if (from === "stopped") {
      const restored = await this.core.restoreTask(task.id);
      if (!restored.ok) return restored;
      const now = this.core.getTaskById(task.id);
      if (!now || now.archivedAt) return { ok: false, message: "任务已恢复，但页面暂时无法刷新，请重试" };
      // The move goes on from where the restored task now stands: its stage may have given it
      // another status than pending.
      const next: OverviewColumnId =
        now.waitingAt && now.status !== "completed"
          ? "waiting"
          : now.status === "in_progress"
            ? "in-progress"
            : now.status === "completed"
              ? "completed"
              : "pending";
      if (next === to) return this.settled(task.id, restored, false);
      const rest = await this.carry(now, next, to);
      return rest.ok ? rest : { ok: false, message: `任务已恢复，${rest.message}` };
    }
    if (from === "completed" && to === "waiting") return { ok: false, message: "请先重新打开，再标记待回复" };
    if (to === "completed") return cancelsReminder(await this.core.setTaskStatus(task.id, "completed"));
    if (from === "completed" && (to === "pending" || to === "in-progress")) {
      return this.settled(task.id, await this.core.setTaskStatus(task.id, statusOf(to)), false);
    }
    if (from === "waiting") {
      if (to !== "pending" && to !== "in-progress") return { ok: false, message: "内部落点无效，请重试" };
      if (task.status !== statusOf(to)) {
        const status = await this.core.setTaskStatus(task.id, statusOf(to));
        if (!status.ok) return status;
        const waiting = await this.core.setTaskWaiting(task.id, false);
        if (!waiting.ok)
          return { ok: false, message: `进度已改为${TARGET_WORDS[to]}，待回复标记未取消，请重试` };
        return this.settled(task.id, waiting, false);
      }
      return this.settled(task.id, await this.core.setTaskWaiting(task.id, false), false);
    }
    if (to === "waiting") return this.settled(task.id, await this.core.setTaskWaiting(task.id, true), false);
    if ((from === "pending" || from === "in-progress") && (to === "pending" || to === "in-progress")) {
      return this.settled(task.id, await this.core.setTaskStatus(task.id, statusOf(to)), false);
    }
    return { ok: false, message: "内部落点无效，请重试" };
  }

  private settled(id: string, result: MutationResult, reminderCancelled: boolean): MoveResult {
    if (!result.ok) return result;
    const task = this.core.getTaskById(id);
    if (!task) return { ok: true, text: NOT_REFRESHED };
    return reminderCancelled ? { ok: true, text: REMINDER_CANCELLED, task } : { ok: true, task };
  }
}
