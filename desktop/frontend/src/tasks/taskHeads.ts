import { nextDayStart } from "../shared/dates";
import type { TaskHead, TodoTask } from "../services/records";
import { inTodayBefore, sortTasks, type SortOrder } from "./ordering";

// A long list comes in two answers: first each task's head, what orders, filters and counts the
// lists, then the whole records. Until the rest comes a head stands in the list for its task, as
// a record with the head's members and empty texts that is known as a stand-in: the counts, the
// order and every page's membership read only what it has, and no card is drawn of it.

// What the page asked for before its task core existed: the whole list, or its heads.
export type FirstAnswer = { list: Promise<TodoTask[]> } | { heads: Promise<TaskHead[]> };

const standIns = new WeakSet<object>();

export function standIn(head: TaskHead): TodoTask {
  const task: TodoTask = {
    repeat: null,
    repeatCompletion: null,
    repeatSourceId: null,
    steps: [],
    title: "",
    note: "",
    reminderAt: null,
    reminderRevision: 0,
    reminderNextAt: null,
    attachmentPaths: [],
    archivedAt: null,
    ...head,
  };
  standIns.add(task);
  return task;
}

export function isStandIn(task: object): boolean {
  return standIns.has(task);
}

// The ids of the first `each` tasks of each store page and of the waiting page, in `order`, as
// of `now`: what the page shows first, whichever of them it opens on.
export function firstViewIds(tasks: readonly TodoTask[], order: SortOrder, now: number, each: number): string[] {
  const end = nextDayStart(now);
  const taken = { today: 0, pending: 0, in_progress: 0, completed: 0, waiting: 0 };
  const ids: string[] = [];
  for (const task of sortTasks(tasks, order)) {
    let wanted = false;
    if (taken[task.status] < each) {
      taken[task.status] += 1;
      wanted = true;
    }
    if (taken.today < each && inTodayBefore(task, end)) {
      taken.today += 1;
      wanted = true;
    }
    if (taken.waiting < each && task.status !== "completed" && !!task.waitingAt) {
      taken.waiting += 1;
      wanted = true;
    }
    if (wanted) ids.push(task.id);
    if (Object.values(taken).every((n) => n >= each)) break;
  }
  return ids;
}
