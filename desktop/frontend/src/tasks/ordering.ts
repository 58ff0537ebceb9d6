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

// What the comparison reads of a task, parsed once per sort rather than once per comparison.
interface SortKey<T> {
  task: T;
  index: number;
  done: boolean;
  urgent: boolean;
  urgentAt: number;
  completion: number;
  lastChange: number;
  created: number;
  dueDay: number | null;
}

// A task record is replaced, never changed, when the task changes: what a sort reads of one is
// kept with it for the next sort (a search sorts its hits at every key).
const readKeys = new WeakMap<object, Omit<SortKey<SortableTask>, "task" | "index">>();

function sortKey<T extends SortableTask>(task: T, index: number): SortKey<T> {
  let read = readKeys.get(task);
  if (read === undefined) {
    const lastChange = parseTime(task.updatedAt) ?? parseTime(task.receivedAt) ?? 0;
    const done = task.status === "completed";
    const due = parseTime(task.dueAt);
    read = {
      done,
      urgent: !done && isSet(task.urgentAt),
      urgentAt: parseTime(task.urgentAt) ?? 0,
      completion: parseTime(task.completedAt) ?? lastChange,
      lastChange,
      created: parseTime(task.createdAt) ?? 0,
      dueDay: due === null ? null : localMidnight(due),
    };
    readKeys.set(task, read);
  }
  return { ...read, task, index };
}

function compareKeys<T extends SortableTask>(a: SortKey<T>, b: SortKey<T>, order: SortOrder): number {
  if (a.done && b.done && a.completion !== b.completion) return b.completion - a.completion;
  if (a.urgent !== b.urgent) return a.urgent ? -1 : 1;
  if (a.urgent && b.urgent && a.urgentAt !== b.urgentAt) return b.urgentAt - a.urgentAt;
  if (!a.done && !b.done) {
    if (order === "added") {
      if (a.created !== b.created) return b.created - a.created;
      return a.task.id.localeCompare(b.task.id);
    }
    if (a.dueDay !== null && b.dueDay === null) return -1;
    if (a.dueDay === null && b.dueDay !== null) return 1;
    if (a.dueDay !== null && b.dueDay !== null) {
      if (a.dueDay !== b.dueDay) return a.dueDay - b.dueDay;
      if (a.task.status !== b.task.status) {
        if (a.task.status === "in_progress") return -1;
        if (b.task.status === "in_progress") return 1;
      }
    }
    return b.lastChange - a.lastChange;
  }
  if (a.done !== b.done) return a.done ? 1 : -1;
  return 0;
}

// Reads what a sort reads of these tasks ahead of it, so that a later sort only compares.
export function readSortKeys(tasks: readonly SortableTask[]): void {
  tasks.forEach(sortKey);
}

// A stable sort of a copy: urgent open tasks lead, completed tasks follow the open ones.
export function sortTasks<T extends SortableTask>(tasks: readonly T[], order: SortOrder = "due"): T[] {
  const chosen: SortOrder = order === "added" ? "added" : "due";
  const keys = tasks.map(sortKey);
  keys.sort((a, b) => compareKeys(a, b, chosen) || a.index - b.index);
  return keys.map((key) => key.task);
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
