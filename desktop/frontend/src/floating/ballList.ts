import type { TaskHead, TodoTask } from "../services/records";
import { sharedText } from "../tasks/taskHeads";
import { floatingTaskOrder, panelRows, putInOrder } from "./panelRules";

// The ball's list: every open task in panel order, each as its head (what the order, the counts,
// the verdicts and the mascot's faces and tips read of it), but for the tasks the panel and the tip
// card show, which are whole records read by id. A whole copy of the list was about 136 MiB of the
// page at 100,000 tasks, and a third of what each full collection of the pages' heap marked.

// A task the ball does not show: the members its rules read are its own, the rest are the same
// empty values for every head, kept once on the class.
class BallHead {
  id: string;
  status: TodoTask["status"];
  receivedAt: string;
  startAt: string | null;
  dueAt: string | null;
  urgentAt: string | null;
  updatedAt: string;
  reminderAt: string | null;
  workflow: TodoTask["workflow"];

  constructor(
    id: string,
    status: TodoTask["status"],
    receivedAt: string,
    startAt: string | null,
    dueAt: string | null,
    urgentAt: string | null,
    updatedAt: string,
    reminderAt: string | null,
    stageId: string | null,
  ) {
    this.id = id;
    this.status = sharedText(status);
    this.receivedAt = sharedText(receivedAt);
    this.startAt = sharedText(startAt);
    this.dueAt = sharedText(dueAt);
    this.urgentAt = urgentAt;
    this.updatedAt = updatedAt;
    this.reminderAt = sharedText(reminderAt);
    this.workflow = stageId === null ? undefined : stageOf(stageId);
  }
}

// One workflow state of each stage for every head in it: what the ball reads of it is its stage.
const stages = new Map<string, NonNullable<TodoTask["workflow"]>>();
function stageOf(stageId: string): NonNullable<TodoTask["workflow"]> {
  let state = stages.get(stageId);
  if (!state) {
    state = Object.freeze({ stageId, startedAt: "", history: [] }) as NonNullable<TodoTask["workflow"]>;
    stages.set(stageId, state);
  }
  return state;
}

const NOTHING: never[] = [];
Object.freeze(NOTHING);
Object.assign(BallHead.prototype, {
  title: "",
  note: "",
  customerName: "",
  category: "",
  createdAt: "",
  steps: NOTHING,
  attachmentPaths: NOTHING,
  repeat: null,
  repeatCompletion: null,
  repeatSourceId: null,
  reminderRevision: 0,
  reminderNextAt: null,
  waitingAt: null,
  completedAt: null,
  archivedAt: null,
});

function fromHead(head: TaskHead): TodoTask {
  return new BallHead(
    head[0],
    head[3],
    head[5],
    head[6],
    head[7],
    head[8],
    head[11],
    head[13] ?? null,
    head[12]?.stageId ?? null,
  ) as unknown as TodoTask;
}

function fromRecord(task: TodoTask): TodoTask {
  return new BallHead(
    task.id,
    task.status,
    task.receivedAt,
    task.startAt,
    task.dueAt,
    task.urgentAt,
    task.updatedAt,
    task.reminderAt,
    task.workflow?.stageId ?? null,
  ) as unknown as TodoTask;
}

// Whether the ball holds only the head of this task: it is not drawn, and its title is not known.
export function isBallHead(task: object): boolean {
  return task instanceof BallHead;
}

// The open tasks of `heads` (the list in its order) in panel order; a record `held` of a task whose
// head is unchanged stays as it is.
export function listFromHeads(heads: readonly TaskHead[], held: readonly TodoTask[]): TodoTask[] {
  const records = new Map<string, TodoTask>();
  for (const task of held) if (!isBallHead(task)) records.set(task.id, task);
  const open: TodoTask[] = [];
  for (const head of heads) {
    if (!Array.isArray(head) || head[3] === "completed") continue;
    const record = records.get(head[0]);
    open.push(record && record.updatedAt === head[11] ? record : fromHead(head));
  }
  return floatingTaskOrder(open);
}

const sameOrder = (a: TodoTask, b: TodoTask) =>
  a.status === b.status && a.urgentAt === b.urgentAt && a.dueAt === b.dueAt && a.updatedAt === b.updatedAt;

// `list` after a read of the tasks `asked` by id: a record read takes its task's place (where it
// stands when what orders it is as before, else where the order puts it), and a task asked for that
// the read did not find (deleted or archived) or that is no longer open leaves.
export function withRecords(
  list: readonly TodoTask[],
  asked: readonly string[],
  records: readonly TodoTask[],
): TodoTask[] {
  const read = new Map<string, TodoTask>();
  for (const record of records) read.set(record.id, record);
  const askedFor = new Set(asked);
  const next: TodoTask[] = [];
  for (const task of list) {
    if (!askedFor.has(task.id) && !read.has(task.id)) {
      next.push(task);
      continue;
    }
    const record = read.get(task.id);
    if (record && sameOrder(task, record)) {
      next.push(record);
      read.delete(task.id);
    }
  }
  for (const record of read.values()) putInOrder(next, record);
  return next;
}

export interface ShownFacts {
  taskLimit: number;
  reminders: readonly { taskId: string }[];
  reminderCard: { taskId: string } | null;
  tipTaskId: string | null;
}

// The tasks of `list` that the panel (its rows and reminder cards, the reminder card on its own)
// and the tip card would show.
export function shownTasks(list: readonly TodoTask[], facts: ShownFacts): TodoTask[] {
  const cards = facts.reminders.slice(0, 3).map((r) => r.taskId);
  const ids = new Set(cards);
  if (facts.reminderCard) ids.add(facts.reminderCard.taskId);
  if (facts.tipTaskId) ids.add(facts.tipTaskId);
  const shown = panelRows(list, new Set(cards), facts.taskLimit);
  for (const task of shown) ids.delete(task.id);
  if (ids.size > 0) for (const task of list) if (ids.has(task.id)) shown.push(task);
  return shown;
}

// `list` with every record that is not `shown` given back as its head (the same list when there is
// none).
export function onlyShownInFull(list: readonly TodoTask[], shown: readonly TodoTask[]): readonly TodoTask[] {
  const keep = new Set(shown);
  let next: TodoTask[] | null = null;
  list.forEach((task, at) => {
    if (isBallHead(task) || keep.has(task)) return;
    next ??= list.slice();
    next[at] = fromRecord(task);
  });
  return next ?? list;
}
