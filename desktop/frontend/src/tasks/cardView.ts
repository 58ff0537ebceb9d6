import { nowMs } from "../shared/dates";
import type { TodoTask, WorkflowDefinition } from "../services/records";
import {
  DEFAULT_DUE_WORDS,
  dueLabel,
  receivedLabel,
  reminderFields,
  startLabel,
  startTone,
  type DueWords,
  type StartTone,
} from "./dueLabels";
import { sortKey } from "./ordering";
import { DEFAULT_WORKFLOW, workflowInfo, type WorkflowInfo } from "./workflowInfo";

// The display form of one task, as the card, the list and the boards read it.

export type CardStatus = "pending" | "in-progress" | "completed" | "stopped";
export type CardDueTone = "danger" | "warning" | "soon" | "success" | "muted";

export interface TaskCardView {
  id: string;
  title: string;
  note: string;
  source: string;
  category: string;
  status: CardStatus;
  receivedLabel: string;
  dueLabel: string;
  dueTone: CardDueTone;
  startLabel: string;
  startTone: StartTone;
  urgent: boolean;
  waiting: boolean;
  reminderLabel: string;
  reminderSnoozedFrom: string;
  reminderSet: boolean;
  attachmentCount: number;
  attachmentPaths: string[];
  completedAt: string | null;
  receivedAt: string;
  workflowInfo: WorkflowInfo;
  workflowEnabled: boolean;
  task: TodoTask;
}

export interface CardViewOptions {
  archived?: boolean;
  now?: Date | number;
  words?: DueWords;
  workflow?: WorkflowDefinition | null;
}

const DUE_TONES: Readonly<Record<string, CardDueTone>> = {
  overdue: "danger",
  today: "warning",
  upcoming: "soon",
  completed: "success",
};

function cardStatus(task: TodoTask, archived: boolean): CardStatus {
  if (archived) return "stopped";
  if (task.status === "in_progress") return "in-progress";
  return task.status === "completed" ? "completed" : "pending";
}

// The fields grouping needs, without the date texts of a full view: the due day as its sort key
// has it, read once.
export function groupItem(
  task: TodoTask,
  archived: boolean,
): {
  status: CardStatus;
  urgent: boolean;
  completedAt: string | null;
  dueDay: number | null;
  task: TodoTask;
} {
  const open = !archived && task.status !== "completed";
  return {
    status: cardStatus(task, archived),
    urgent: open && !!task.urgentAt,
    completedAt: task.completedAt,
    dueDay: sortKey(task).dueDay,
    task,
  };
}

// The fields the overview's board sorts a card into its column by, as the card's view has them.
export type BoardItem = Pick<TaskCardView, "id" | "status" | "waiting" | "completedAt" | "task">;

export function boardItem(task: TodoTask): BoardItem {
  const archived = !!task.archivedAt;
  const open = !archived && task.status !== "completed";
  return {
    id: task.id,
    status: cardStatus(task, archived),
    waiting: open && !!task.waitingAt,
    completedAt: task.completedAt,
    task,
  };
}

export function cardView(task: TodoTask, options: CardViewOptions = {}): TaskCardView {
  const archived = options.archived === true;
  const now = nowMs(options.now);
  const words = options.words ?? DEFAULT_DUE_WORDS;
  const due = archived ? null : dueLabel(task, now, words);
  const open = !archived && task.status !== "completed";
  const paths = Array.isArray(task.attachmentPaths) ? task.attachmentPaths.slice() : [];
  return {
    id: task.id,
    title: task.title,
    note: task.note,
    source: task.customerName,
    category: typeof task.category === "string" ? task.category.trim() : "",
    status: cardStatus(task, archived),
    receivedLabel: receivedLabel(task.receivedAt),
    dueLabel: due ? (due.label === "今日交付" ? "今天交付" : due.label) : "",
    dueTone: archived ? "muted" : (due && DUE_TONES[due.tone]) || "muted",
    startLabel: archived ? "" : startLabel(task.startAt, now),
    startTone: archived ? "muted" : startTone(task.startAt, now),
    urgent: open && !!task.urgentAt,
    waiting: open && !!task.waitingAt,
    ...reminderFields(task, archived, now),
    attachmentCount: paths.length,
    attachmentPaths: paths,
    completedAt: task.completedAt,
    receivedAt: task.receivedAt,
    workflowInfo: workflowInfo(task, options.workflow ?? DEFAULT_WORKFLOW),
    workflowEnabled: !!options.workflow || !!task.workflow,
    task,
  };
}
