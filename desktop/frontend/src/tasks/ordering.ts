import { localMidnight, nextDayStart, nowMs, parseTime } from "../shared/dates";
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

// A page's tab counts: of the whole list, or of a search's hits.
export interface PageCounts {
  today: number;
  waiting: number;
  pending: number;
  "in-progress": number;
  completed: number;
  stopped: number;
}

type SortableTask = Pick<
  TodoTask,
  | "id"
  | "status"
  | "completedAt"
  | "updatedAt"
  | "receivedAt"
  | "urgentAt"
  | "createdAt"
  | "dueAt"
  | "startAt"
  | "archivedAt"
>;

function isSet(value: unknown): boolean {
  return typeof value === "string" && value !== "";
}

// What the comparison reads of a task, parsed once rather than once per comparison. A time the
// comparison never reads of the task is left unread: the urgent time of a task that is not urgent,
// the completion of one not completed, and the creation until the added order asks for it. Beside
// it, what the today page reads (its start and whether it is archived), so that a page's
// membership reads no time text again either.
export interface SortKey {
  id: string;
  status: TodoTask["status"];
  done: boolean;
  urgent: boolean;
  urgentTime: number;
  completion: number;
  lastChange: number;
  createdAt: TodoTask["createdAt"];
  created: number | undefined;
  dueDay: number | null;
  start: number | null;
  archived: boolean;
  // The instant of its last change as written (null when it does not read).
  changed: number | null;
}

// A task record is replaced, never changed, when the task changes: what a sort reads of one is
// kept with it for the next sort (a search sorts its hits at every key).
const readKeys = new WeakMap<object, SortKey>();

// A task of the page's own making is its own sort key: the key's members beside the record's,
// read once (KEY_READ). At 100,000 tasks an object of its own for each, or a weak table's
// entries, cost more than the reading. Its members are few, for the engine of the desktop's web
// view keeps a class's members in storage that grows by doubling: the flags are bits of one
// number, and the instant of its last change is read from its text where it is asked for (a
// dialog's, not a sort's). The search keeps its prepared texts in it the same way (search.ts),
// and the list what its grouping reads.
export const KEY_READ = 1;
const KEY_DONE = 2;
const KEY_URGENT = 4;
const KEY_ARCHIVED = 8;
// The bits from this one up are the subclass's own.
export const KEY_FREE_BIT = 16;

// What few tasks' sort keys hold: kept apart, in an object of a task's own only where it has one.
export class RareKeyMembers {
  urgentTime = 0;
  start: number | null = null;
}

export abstract class KeepsSortKey implements SortKey {
  declare id: string;
  declare status: TodoTask["status"];
  declare createdAt: TodoTask["createdAt"];
  declare updatedAt: TodoTask["updatedAt"];
  // The subclass's shared empty one until the task sets a member of it (ownRare).
  declare rare: RareKeyMembers;
  keyBits = 0;
  // Not a small integer even before they are read: an instant read into a member made as one
  // changes how V8 keeps that member in every task, each moved on its next reading.
  completion = Number.NaN;
  lastChange = Number.NaN;
  created: number | undefined = undefined;
  dueDay: number | null = null;
  searchTextsRead: unknown = undefined;
  groupItemRead: unknown = undefined;

  // The task's own rarely set members, made on the first that is set.
  protected abstract ownRare(): RareKeyMembers;

  get urgentTime(): number {
    return this.rare.urgentTime;
  }

  set urgentTime(time: number) {
    if (time !== this.rare.urgentTime) this.ownRare().urgentTime = time;
  }

  get start(): number | null {
    return this.rare.start;
  }

  set start(time: number | null) {
    if (time !== this.rare.start) this.ownRare().start = time;
  }

  get done(): boolean {
    return (this.keyBits & KEY_DONE) !== 0;
  }

  get urgent(): boolean {
    return (this.keyBits & KEY_URGENT) !== 0;
  }

  get archived(): boolean {
    return (this.keyBits & KEY_ARCHIVED) !== 0;
  }

  get changed(): number | null {
    return parseTime(this.updatedAt);
  }
}

// Reads what a sort reads of `task` into `key` (an object for it), or into the task itself.
function readKey(task: SortableTask, key: SortKey | KeepsSortKey): void {
  const changed = parseTime(task.updatedAt);
  const lastChange = changed ?? parseTime(task.receivedAt) ?? 0;
  const done = task.status === "completed";
  const urgent = !done && isSet(task.urgentAt);
  const archived = isSet(task.archivedAt);
  const due = parseTime(task.dueAt);
  const urgentTime = urgent ? (parseTime(task.urgentAt) ?? 0) : 0;
  const start = parseTime(task.startAt);
  key.completion = done ? (parseTime(task.completedAt) ?? lastChange) : lastChange;
  key.lastChange = lastChange;
  key.dueDay = due === null ? null : localMidnight(due);
  // A task of the page's own making keeps them only where they differ from its empty ones.
  key.urgentTime = urgentTime;
  key.start = start;
  if (key instanceof KeepsSortKey) {
    key.keyBits |=
      KEY_READ | (done ? KEY_DONE : 0) | (urgent ? KEY_URGENT : 0) | (archived ? KEY_ARCHIVED : 0);
  } else {
    key.done = done;
    key.urgent = urgent;
    key.archived = archived;
    key.changed = changed;
  }
}

export function sortKey(task: SortableTask): SortKey {
  if (task instanceof KeepsSortKey) {
    if ((task.keyBits & KEY_READ) === 0) readKey(task, task);
    return task;
  }
  let read = readKeys.get(task);
  if (read === undefined) {
    read = {
      id: task.id,
      status: task.status,
      done: false,
      urgent: false,
      urgentTime: 0,
      completion: 0,
      lastChange: 0,
      createdAt: task.createdAt,
      created: undefined,
      dueDay: null,
      start: null,
      archived: false,
      changed: null,
    };
    readKey(task, read);
    readKeys.set(task, read);
  }
  return read;
}

function createdOf(key: SortKey): number {
  key.created ??= parseTime(key.createdAt) ?? 0;
  return key.created;
}

export function compareKeys(a: SortKey, b: SortKey, order: SortOrder): number {
  if (a.done && b.done && a.completion !== b.completion) return b.completion - a.completion;
  if (a.urgent !== b.urgent) return a.urgent ? -1 : 1;
  if (a.urgent && b.urgent && a.urgentTime !== b.urgentTime) return b.urgentTime - a.urgentTime;
  if (!a.done && !b.done) {
    if (order === "added") {
      const aCreated = createdOf(a);
      const bCreated = createdOf(b);
      if (aCreated !== bCreated) return bCreated - aCreated;
      return a.id.localeCompare(b.id);
    }
    if (a.dueDay !== null && b.dueDay === null) return -1;
    if (a.dueDay === null && b.dueDay !== null) return 1;
    if (a.dueDay !== null && b.dueDay !== null) {
      if (a.dueDay !== b.dueDay) return a.dueDay - b.dueDay;
      if (a.status !== b.status) {
        if (a.status === "in_progress") return -1;
        if (b.status === "in_progress") return 1;
      }
    }
    return b.lastChange - a.lastChange;
  }
  if (a.done !== b.done) return a.done ? 1 : -1;
  return 0;
}

// Reads what a sort reads of these tasks ahead of it, so that a later sort only compares.
export function readSortKeys(tasks: readonly SortableTask[]): void {
  for (const task of tasks) sortKey(task);
}

// A stable sort of a copy: urgent open tasks lead, completed tasks follow the open ones. The
// positions are sorted, not records made for the sort: with 100,000 tasks those cost more than
// the comparisons.
export function sortTasks<T extends SortableTask>(tasks: readonly T[], order: SortOrder = "due"): T[] {
  const chosen: SortOrder = order === "added" ? "added" : "due";
  const keys = tasks.map(sortKey);
  const positions = keys.map((_, index) => index);
  positions.sort((a, b) => compareKeys(keys[a], keys[b], chosen) || a - b);
  return positions.map((index) => tasks[index]);
}

// The first `count` tasks of each of `buckets` buckets in the order sortTasks gives them, without
// sorting the rest: `bucketsOf` gives the buckets a task is in, as bits.
export function leadingByBucket<T extends SortableTask>(
  tasks: readonly T[],
  order: SortOrder,
  count: number,
  buckets: number,
  bucketsOf: (task: T) => number,
): T[][] {
  const chosen: SortOrder = order === "added" ? "added" : "due";
  const lead: { key: SortKey; at: number; task: T }[][] = Array.from({ length: buckets }, () => []);
  // A later task goes after an equal one, as the stable sort puts it.
  const before = (key: SortKey, at: number, other: { key: SortKey; at: number }) =>
    (compareKeys(key, other.key, chosen) || at - other.at) < 0;
  tasks.forEach((task, at) => {
    const bits = bucketsOf(task);
    if (bits === 0) return;
    const key = sortKey(task);
    for (let bucket = 0; bucket < buckets; bucket += 1) {
      if ((bits & (1 << bucket)) === 0) continue;
      const list = lead[bucket];
      if (list.length === count && !before(key, at, list[count - 1])) continue;
      let place = list.length;
      while (place > 0 && before(key, at, list[place - 1])) place -= 1;
      list.splice(place, 0, { key, at, task });
      if (list.length > count) list.pop();
    }
  });
  return lead.map((list) => list.map((entry) => entry.task));
}

// The same of a task's sort key, `end` a local midnight: a task is due before it exactly when its
// due day is.
export function keyInTodayBefore(key: SortKey, end: number): boolean {
  if (key.done || key.archived) return false;
  if (key.urgent) return true;
  if (key.start !== null && key.start < end) return true;
  return key.dueDay !== null && key.dueDay < end;
}

// On the today page: open and urgent, or started or due before `end`, the start of the day after.
export function inTodayBefore(
  task: Pick<TodoTask, "status" | "archivedAt" | "urgentAt" | "startAt" | "dueAt">,
  end: number,
): boolean {
  if (task.status === "completed" || isSet(task.archivedAt)) return false;
  if (isSet(task.urgentAt)) return true;
  const start = parseTime(task.startAt);
  if (start !== null && start < end) return true;
  const due = parseTime(task.dueAt);
  return due !== null && due < end;
}

export function inToday(
  task: Pick<TodoTask, "status" | "archivedAt" | "urgentAt" | "startAt" | "dueAt">,
  now?: Date | number,
): boolean {
  return inTodayBefore(task, nextDayStart(nowMs(now)));
}

// The same of a whole task, from what its sort key keeps: no time text read again.
export function taskInTodayBefore(task: SortableTask, end: number): boolean {
  return keyInTodayBefore(sortKey(task), end);
}

export function pageFilter<T extends TodoTask>(
  tasks: readonly T[],
  page: StorePage,
  now?: Date | number,
): T[] {
  if (page === "today") {
    const end = nextDayStart(nowMs(now));
    return tasks.filter((task) => taskInTodayBefore(task, end));
  }
  return tasks.filter((task) => task.status === page);
}

export function countTasks(tasks: readonly TodoTask[], now?: Date | number): TaskCounts {
  const end = nextDayStart(nowMs(now));
  const counts: TaskCounts = { today: 0, pending: 0, in_progress: 0, completed: 0 };
  for (const task of tasks) countTask(counts, task, 1, end);
  return counts;
}

// Adds one task to the counts as of the day that ends at `end` (`sign` 1), or takes it off (-1).
export function countTask(counts: TaskCounts, task: TodoTask, sign: 1 | -1, end: number): void {
  if (taskInTodayBefore(task, end)) counts.today += sign;
  if (task.status === "pending" || task.status === "in_progress" || task.status === "completed")
    counts[task.status] += sign;
}

export function waitingTasks<T extends Pick<TodoTask, "status" | "waitingAt">>(tasks: readonly T[]): T[] {
  return tasks.filter((task) => task.status !== "completed" && isSet(task.waitingAt));
}
