import { nextDayStart } from "../shared/dates";
import type { TaskHead, TodoTask } from "../services/records";
import { inTodayBefore, leadingByBucket, type SortOrder } from "./ordering";

// A long list comes in two answers: first each task's head, what orders, filters and counts the
// lists, then the whole records. Until the rest comes a head stands in the list for its task, as
// a record with the head's members and empty texts that is known as a stand-in: the counts, the
// order and every page's membership read only what it has, and no card is drawn of it.

// What the page asked for before its task core existed: the whole list, or its heads.
export type FirstAnswer = { list: Promise<TodoTask[]> } | { heads: Promise<TaskHead[]> };

const standIns = new WeakSet<object>();

export function standIn(head: TaskHead): TodoTask {
  const [id, customerName, category, status, createdAt, receivedAt, startAt, dueAt, urgentAt, waitingAt, completedAt, updatedAt, workflow] = head;
  const task: TodoTask = {
    repeat: null,
    repeatCompletion: null,
    repeatSourceId: null,
    id,
    steps: [],
    customerName,
    category,
    title: "",
    note: "",
    status,
    createdAt,
    receivedAt,
    startAt,
    dueAt,
    reminderAt: null,
    reminderRevision: 0,
    reminderNextAt: null,
    urgentAt,
    waitingAt,
    completedAt,
    attachmentPaths: [],
    updatedAt,
    archivedAt: null,
  };
  if (workflow) task.workflow = workflow;
  standIns.add(task);
  return task;
}

export function isStandIn(task: object): boolean {
  return standIns.has(task);
}

const TODAY = 1;
const WAITING = 2;
const STATUS_BIT = { pending: 4, in_progress: 8, completed: 16 } as const;

// The ids of the first `each` tasks of each store page and of the waiting page, in `order`, as
// of `now`: what the page shows first, whichever of them it opens on.
export function firstViewIds(tasks: readonly TodoTask[], order: SortOrder, now: number, each: number): string[] {
  const end = nextDayStart(now);
  const bucketsOf = (task: TodoTask) =>
    (STATUS_BIT[task.status] ?? 0) | (inTodayBefore(task, end) ? TODAY : 0) | (task.status !== "completed" && task.waitingAt ? WAITING : 0);
  const ids = new Set<string>();
  for (const lead of leadingByBucket(tasks, order, each, 5, bucketsOf)) for (const task of lead) ids.add(task.id);
  return [...ids];
}
