import { nextDayStart } from "../shared/dates";
import type { TaskHead, TodoTask } from "../services/records";
import {
  inTodayBefore,
  KEY_FREE_BIT,
  KeepsSortKey,
  leadingByBucket,
  RareKeyMembers,
  type SortOrder,
} from "./ordering";

// A long list comes in two answers: first each task's head, what orders, filters and counts the
// lists, then the whole records. Until the rest comes a head stands in the list for its task, as
// a record with the head's members and empty texts (a workflow state of its stage alone) that is
// known as a stand-in: the counts, the order and every page's membership read only what it has,
// and no card is drawn of it.

// What the page asked for before its task core existed: the whole list, or its heads.
export type FirstAnswer = { list: Promise<TodoTask[]> } | { heads: Promise<TaskHead[]> };

// One empty list for every task that has none: most tasks have no steps, attachments or stage
// history, and each answer brings an empty array of its own for each (at 100,000 tasks three
// hundred thousand arrays). A task's record is replaced, never changed in place, so nothing adds
// to them.
const NONE: never[] = [];

// Of a class of its own, so that telling a stand-in costs no look-up and making 100,000 of them
// little more than reading their heads.
// Set in a stand-in's key bits once its record is put in.
const FILLED = KEY_FREE_BIT;

// A stand-in holds as its own members only what every task has. The engine of the desktop's web
// view keeps an object's members past the sixth in storage that grows by doubling (21-33 members
// take 320 bytes, 34 and more 672), so the members most tasks leave empty (a repeat, a reminder,
// steps, attachments, the archive, a start, the flags) are kept apart: in one shared empty object,
// and in one of the task's own once it sets any. A task has 19 members (20 with a stage) and one
// layout, which a member added only to the tasks that set it would make dozens.
class RareMembers extends RareKeyMembers {
  repeat: TodoTask["repeat"] = null;
  repeatCompletion: TodoTask["repeatCompletion"] = null;
  repeatSourceId: TodoTask["repeatSourceId"] = null;
  steps: TodoTask["steps"] = NONE;
  reminderAt: TodoTask["reminderAt"] = null;
  reminderRevision: TodoTask["reminderRevision"] = 0;
  reminderNextAt: TodoTask["reminderNextAt"] = null;
  attachmentPaths: TodoTask["attachmentPaths"] = NONE;
  archivedAt: TodoTask["archivedAt"] = null;
  startAt: TodoTask["startAt"] = null;
  urgentAt: TodoTask["urgentAt"] = null;
  waitingAt: TodoTask["waitingAt"] = null;
}

// Frozen: a task that sets a member gets its own (ownRare), never changes what all the others read.
const NO_RARE: RareMembers = Object.freeze(new RareMembers());

class StandIn extends KeepsSortKey implements TodoTask {
  declare rare: RareMembers;
  id: string;
  customerName: string;
  category: string;
  status: TodoTask["status"];
  createdAt: string;
  receivedAt: string;
  dueAt: string | null;
  completedAt: string | null;
  updatedAt: string;
  title = "";
  note = "";
  declare workflow?: TodoTask["workflow"];
  // Left out of a record that has none, as the record leaves it out.
  declare stepCompletion?: TodoTask["stepCompletion"];

  constructor(head: TaskHead) {
    super();
    this.rare = NO_RARE;
    this.id = head[0];
    this.customerName = shared(head[1]);
    this.category = shared(head[2]);
    this.status = shared(head[3]);
    this.createdAt = head[4];
    // A task never changed since it was made carries its creation's time as its last change.
    this.updatedAt = head[11] === head[4] ? head[4] : head[11];
    const received = sameTime(this, head[5]);
    this.receivedAt =
      received === this.createdAt || received === this.updatedAt ? received : shared(received);
    this.dueAt = shared(head[7]);
    this.completedAt = sameTime(this, head[10]);
    this.startAt = sameTime(this, shared(head[6]));
    this.urgentAt = sameTime(this, head[8]);
    this.waitingAt = sameTime(this, head[9]);
    if (head[12]) this.workflow = { stageId: shared(head[12].stageId), startedAt: "", history: NONE };
  }

  protected ownRare(): RareMembers {
    if (this.rare === NO_RARE) this.rare = new RareMembers();
    return this.rare;
  }

  // Each rarely set member: read from the task's rare members, and set there only where it
  // differs from what the task has (so an empty one makes no object of the task's own).
  get repeat() {
    return this.rare.repeat;
  }
  set repeat(value) {
    if (value !== this.rare.repeat) this.ownRare().repeat = value;
  }
  get repeatCompletion() {
    return this.rare.repeatCompletion;
  }
  set repeatCompletion(value) {
    if (value !== this.rare.repeatCompletion) this.ownRare().repeatCompletion = value;
  }
  get repeatSourceId() {
    return this.rare.repeatSourceId;
  }
  set repeatSourceId(value) {
    if (value !== this.rare.repeatSourceId) this.ownRare().repeatSourceId = value;
  }
  get steps() {
    return this.rare.steps;
  }
  set steps(value) {
    if (value !== this.rare.steps) this.ownRare().steps = value;
  }
  get reminderAt() {
    return this.rare.reminderAt;
  }
  set reminderAt(value) {
    if (value !== this.rare.reminderAt) this.ownRare().reminderAt = value;
  }
  get reminderRevision() {
    return this.rare.reminderRevision;
  }
  set reminderRevision(value) {
    if (value !== this.rare.reminderRevision) this.ownRare().reminderRevision = value;
  }
  get reminderNextAt() {
    return this.rare.reminderNextAt;
  }
  set reminderNextAt(value) {
    if (value !== this.rare.reminderNextAt) this.ownRare().reminderNextAt = value;
  }
  get attachmentPaths() {
    return this.rare.attachmentPaths;
  }
  set attachmentPaths(value) {
    if (value !== this.rare.attachmentPaths) this.ownRare().attachmentPaths = value;
  }
  get archivedAt() {
    return this.rare.archivedAt;
  }
  set archivedAt(value) {
    if (value !== this.rare.archivedAt) this.ownRare().archivedAt = value;
  }
  get startAt() {
    return this.rare.startAt;
  }
  set startAt(value) {
    if (value !== this.rare.startAt) this.ownRare().startAt = value;
  }
  get urgentAt() {
    return this.rare.urgentAt;
  }
  set urgentAt(value) {
    if (value !== this.rare.urgentAt) this.ownRare().urgentAt = value;
  }
  get waitingAt() {
    return this.rare.waitingAt;
  }
  set waitingAt(value) {
    if (value !== this.rare.waitingAt) this.ownRare().waitingAt = value;
  }

  // What JSON and a reader of the record's members by name see: the whole record, its rarely set
  // members included, and nothing of the sort key.
  toJSON(): TodoTask {
    return recordOf(this);
  }
}

// A plain record of the task's members, as an answer would bring it.
export function recordOf(task: TodoTask): TodoTask {
  const record: TodoTask = {
    repeat: task.repeat,
    repeatCompletion: task.repeatCompletion,
    repeatSourceId: task.repeatSourceId,
    id: task.id,
    steps: task.steps,
    customerName: task.customerName,
    category: task.category,
    title: task.title,
    note: task.note,
    status: task.status,
    createdAt: task.createdAt,
    receivedAt: task.receivedAt,
    startAt: task.startAt,
    dueAt: task.dueAt,
    reminderAt: task.reminderAt,
    reminderRevision: task.reminderRevision,
    reminderNextAt: task.reminderNextAt,
    urgentAt: task.urgentAt,
    waitingAt: task.waitingAt,
    completedAt: task.completedAt,
    attachmentPaths: task.attachmentPaths,
    updatedAt: task.updatedAt,
    archivedAt: task.archivedAt,
  };
  if (task.workflow !== undefined) record.workflow = task.workflow;
  if (task.stepCompletion !== undefined) record.stepCompletion = task.stepCompletion;
  return record;
}

// One copy of a short text that many tasks hold alike (a source, a category, a status, a stage, a
// due day, a note), where each answer brings a copy of its own: at 100,000 tasks the copies were
// tens of megabytes of the page. The table is let go once it holds this many texts, so that it
// never holds many that no task has any longer.
const SHARED_LIMIT = 20_000;
const SHARED_LONGEST = 64;
const sharedTexts = new Map<string, string>();

function shared<T>(text: T): T {
  if (typeof text !== "string" || text.length > SHARED_LONGEST) return text;
  const kept = sharedTexts.get(text);
  if (kept !== undefined) return kept as T;
  if (sharedTexts.size >= SHARED_LIMIT) sharedTexts.clear();
  sharedTexts.set(text, text);
  return text;
}

// The same for another page's copy of a task (the floating ball's).
export const sharedText = shared;

// The list itself, or the one empty list where it is empty.
function kept<T>(list: T[]): T[] {
  return Array.isArray(list) && list.length === 0 ? NONE : list;
}

// A time of a task that is its creation or its last change, as a task's flags and stages often are
// (set by the change that made it), as that one text.
function sameTime<T>(task: Pick<TodoTask, "createdAt" | "updatedAt">, time: T): T {
  if (typeof time !== "string") return time;
  if (time === task.updatedAt) return task.updatedAt as T;
  return time === task.createdAt ? (task.createdAt as T) : time;
}

export function standIn(head: TaskHead): TodoTask {
  return new StandIn(head);
}

// A stand-in that took its record in is the task's record.
export function isStandIn(task: object): boolean {
  return task instanceof StandIn && (task.keyBits & FILLED) === 0;
}

// Puts the task's whole record into its stand-in, which then is that record, when the record has
// what the stand-in had of it (else false, and the stand-in is left as it was): whatever was read of
// the stand-in for the order, the pages and the counts stays true of it. The head's members stay as
// the stand-in holds them (equal, and shared where they can be); only the others are taken from the
// record, each read by name: a copy of the whole record and the head's members read by a list of
// their names took about a third of taking in the rest at 100,000 tasks.
export function fillStandIn(task: TodoTask, record: TodoTask): boolean {
  if (!(task instanceof StandIn) || (task.keyBits & FILLED) !== 0) return false;
  if (
    task.id !== record.id ||
    task.customerName !== record.customerName ||
    task.category !== record.category ||
    task.status !== record.status ||
    task.createdAt !== record.createdAt ||
    task.receivedAt !== record.receivedAt ||
    task.startAt !== record.startAt ||
    task.dueAt !== record.dueAt ||
    task.urgentAt !== record.urgentAt ||
    task.waitingAt !== record.waitingAt ||
    task.completedAt !== record.completedAt ||
    task.updatedAt !== record.updatedAt ||
    (task.workflow?.stageId ?? null) !== (record.workflow?.stageId ?? null)
  )
    return false;
  if (record.workflow !== undefined) task.workflow = record.workflow;
  task.repeat = record.repeat;
  task.repeatCompletion = record.repeatCompletion;
  task.repeatSourceId = record.repeatSourceId;
  const steps = kept(record.steps);
  task.steps = steps;
  // Left out of a record that has none, as the record leaves it out.
  if (record.stepCompletion !== undefined) task.stepCompletion = record.stepCompletion;
  task.title = record.title;
  task.note = shared(record.note);
  task.reminderAt = record.reminderAt;
  task.reminderRevision = record.reminderRevision;
  task.reminderNextAt = record.reminderNextAt;
  task.attachmentPaths = kept(record.attachmentPaths);
  task.archivedAt = record.archivedAt;
  // Step texts repeat across tasks (steps copied from one task to the next) where each answer
  // brings copies of its own.
  if (Array.isArray(steps)) for (const step of steps) step.text = shared(step.text);
  if (task.workflow) {
    const stage = task.workflow;
    stage.stageId = shared(stage.stageId);
    stage.startedAt = sameTime(task, stage.startedAt);
    stage.history = kept(stage.history);
    // Its past stages name the few stages of the workflow, and each ended as the next began: as
    // texts of their own they were 57,000 strings more at 100,000 tasks under a workflow.
    let ended: string | null = null;
    for (const entry of Array.isArray(stage.history) ? stage.history : NONE) {
      entry.stageId = shared(entry.stageId);
      entry.startedAt = entry.startedAt === ended ? ended : sameTime(task, entry.startedAt);
      entry.completedAt =
        entry.completedAt === stage.startedAt ? stage.startedAt : sameTime(task, entry.completedAt);
      ended = entry.completedAt;
    }
  }
  task.keyBits |= FILLED;
  // Its search texts, if any were prepared, were of the stand-in's empty texts.
  task.searchTextsRead = undefined;
  return true;
}

const TODAY = 1;
const WAITING = 2;
const STATUS_BIT = { pending: 4, in_progress: 8, completed: 16 } as const;

// The ids of the first `each` tasks of each store page and of the waiting page, in `order`, as
// of `now`: what the page shows first, whichever of them it opens on.
export function firstViewIds(
  tasks: readonly TodoTask[],
  order: SortOrder,
  now: number,
  each: number,
): string[] {
  const end = nextDayStart(now);
  const bucketsOf = (task: TodoTask) =>
    (STATUS_BIT[task.status] ?? 0) |
    (inTodayBefore(task, end) ? TODAY : 0) |
    (task.status !== "completed" && task.waitingAt ? WAITING : 0);
  const ids = new Set<string>();
  for (const lead of leadingByBucket(tasks, order, each, 5, bucketsOf))
    for (const task of lead) ids.add(task.id);
  return [...ids];
}
