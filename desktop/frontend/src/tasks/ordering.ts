import { dayDifference, localMidnight, nowMs, parseTime } from "../shared/dates";
import type { TodoTask } from "../services/records";

// The order of every task list, the today page's membership and the page counts.

export type SortOrder = "due" | "added";
export type StorePage = "today" | "pending" | "in_progress" | "completed";

export interface TaskCounts {
  today: number;
  pending: number;
  in_progress: number;
  completed: number;
}

type SortableTask = Pick<
  TodoTask,
  "id" | "status" | "completedAt" | "updatedAt" | "receivedAt" | "urgentAt" | "createdAt" | "dueAt"
>;

function isSet(value: unknown): boolean {
  return typeof value === "string" && value !== "";
}

function lastChange(task: SortableTask): number {
  return parseTime(task.updatedAt) ?? parseTime(task.receivedAt) ?? 0;
}

function completionTime(task: SortableTask): number {
  return parseTime(task.completedAt) ?? lastChange(task);
}

function isUrgent(task: SortableTask): boolean {
  return task.status !== "completed" && isSet(task.urgentAt);
}

function dueDay(task: { dueAt?: string | null }): number | null {
  const due = parseTime(task.dueAt);
  return due === null ? null : localMidnight(due);
}

function compareTasks(a: SortableTask, b: SortableTask, order: SortOrder): number {
  const aDone = a.status === "completed";
  const bDone = b.status === "completed";
  if (aDone && bDone) {
    const diff = completionTime(b) - completionTime(a);
    if (diff !== 0) return diff;
  }
  const aUrgent = isUrgent(a);
  const bUrgent = isUrgent(b);
  if (aUrgent !== bUrgent) return aUrgent ? -1 : 1;
  if (aUrgent && bUrgent) {
    const diff = (parseTime(b.urgentAt) ?? 0) - (parseTime(a.urgentAt) ?? 0);
    if (diff !== 0) return diff;
  }
  if (!aDone && !bDone) {
    if (order === "added") {
      const diff = (parseTime(b.createdAt) ?? 0) - (parseTime(a.createdAt) ?? 0);
      if (diff !== 0) return diff;
      return a.id.localeCompare(b.id);
    }
    const aDay = dueDay(a);
    const bDay = dueDay(b);
    if (aDay !== null && bDay === null) return -1;
    if (aDay === null && bDay !== null) return 1;
    if (aDay !== null && bDay !== null && aDay !== bDay) return aDay - bDay;
    if (aDay !== null && bDay !== null && a.status !== b.status) {
      if (a.status === "in_progress") return -1;
      if (b.status === "in_progress") return 1;
    }
    return lastChange(b) - lastChange(a);
  }
  if (aDone !== bDone) return aDone ? 1 : -1;
  return 0;
}

// A stable sort of a copy: urgent open tasks lead, completed tasks follow the open ones.
export function sortTasks<T extends SortableTask>(tasks: readonly T[], order: SortOrder = "due"): T[] {
  const chosen: SortOrder = order === "added" ? "added" : "due";
  return tasks.slice().sort((a, b) => compareTasks(a, b, chosen));
}

export function inToday(
  task: Pick<TodoTask, "status" | "archivedAt" | "urgentAt" | "startAt" | "dueAt">,
  now?: Date | number,
): boolean {
  if (task.status === "completed" || isSet(task.archivedAt)) return false;
  if (isSet(task.urgentAt)) return true;
  const at = nowMs(now);
  for (const text of [task.startAt, task.dueAt]) {
    const time = parseTime(text);
    if (time !== null && dayDifference(time, at) <= 0) return true;
  }
  return false;
}

export function pageFilter<T extends TodoTask>(tasks: readonly T[], page: StorePage, now?: Date | number): T[] {
  if (page === "today") {
    const at = nowMs(now);
    return tasks.filter((task) => inToday(task, at));
  }
  return tasks.filter((task) => task.status === page);
}

export function countTasks(tasks: readonly TodoTask[], now?: Date | number): TaskCounts {
  const at = nowMs(now);
  const counts: TaskCounts = { today: 0, pending: 0, in_progress: 0, completed: 0 };
  for (const task of tasks) {
    if (inToday(task, at)) counts.today += 1;
    if (task.status === "pending" || task.status === "in_progress" || task.status === "completed") {
      counts[task.status] += 1;
    }
  }
  return counts;
}

export function waitingTasks<T extends Pick<TodoTask, "status" | "waitingAt">>(tasks: readonly T[]): T[] {
  return tasks.filter((task) => task.status !== "completed" && isSet(task.waitingAt));
}
