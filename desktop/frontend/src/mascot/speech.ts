// What the mascot says: the speech bubble's rules, the lines for what happens on the ball, and
// the notice of feedback replies.

import type { TodoTask } from "../services/records";
import { parseTime } from "../shared/dates";
import type { FaceId } from "./faces";

export type BubbleLayer = "reply" | "scene" | "hover";
export type SpeechPurpose = "interaction" | "error" | "instruction" | "progress";

export interface SpeechBubble {
  text: string;
  layer: BubbleLayer;
  purpose: SpeechPurpose;
  feedbackKey?: string;
}

export const BUBBLE_PRIORITY: Readonly<Record<BubbleLayer, number>> = { reply: 3, scene: 2, hover: 1 };

// Full stops become commas, a comma before a closing mark goes, and so do trailing commas.
export function normaliseSpeech(text: string): string {
  return text
    .replace(/[。．]+/g, "，")
    .replace(/，(?=[！？!?])/g, "")
    .replace(/，+$/, "")
    .trim();
}

export type TaskAction =
  | "create"
  | "append"
  | "start"
  | "complete"
  | "today-complete"
  | "reopen"
  | "hold"
  | "restore"
  | "waiting"
  | "waiting-cancel";

export const TASK_ACTION_LINES: Readonly<Record<TaskAction, string>> = {
  create: "记下了",
  append: "补上了",
  start: "开整",
  complete: "成了",
  "today-complete": "完活儿！",
  reopen: "看来还有下集",
  hold: "先放放",
  waiting: "等个准话",
  "waiting-cancel": "接着办",
  restore: "接着办",
};

export function isTaskAction(action: unknown): action is TaskAction {
  return typeof action === "string" && Object.prototype.hasOwnProperty.call(TASK_ACTION_LINES, action);
}

export function taskActionFace(action: TaskAction): FaceId {
  switch (action) {
    case "today-complete":
      return "22";
    case "complete":
      return "10";
    case "reopen":
      return "19";
    case "hold":
    case "waiting":
      return "04";
    default:
      return "25";
  }
}

export type DragMoment = "start" | "edge" | "free" | "docked";

export interface DragReaction {
  face: FaceId;
  line: string | null;
}

const DRAG_REACTIONS: Readonly<Record<DragMoment, { faces: FaceId[]; line: string | null }>> = {
  start: { faces: ["25", "10"], line: "又换地儿啊！" },
  edge: { faces: ["10", "25"], line: "战术性贴边" },
  free: { faces: ["04", "10"], line: "就这儿吧" },
  docked: { faces: ["16"], line: null },
};

// The reaction of the drag with sequence number `sequence` at one of its moments.
export function dragReaction(moment: DragMoment, sequence: number): DragReaction {
  const { faces, line } = DRAG_REACTIONS[moment];
  return { face: faces[((sequence % faces.length) + faces.length) % faces.length], line };
}

const isOpen = (task: TodoTask) =>
  !task.archivedAt && (task.status === "pending" || task.status === "in_progress");

export interface SummaryFacts {
  tasks: readonly TodoTask[];
  dueReminders: number;
  pomodoroLine: string | null;
}

export function hoverSummary(facts: SummaryFacts): string {
  if (facts.pomodoroLine) return facts.pomodoroLine;
  if (facts.dueReminders > 0) return "到点了";
  const open = facts.tasks.filter(isOpen);
  if (open.length === 0) return "完活了！";
  const urgent = open.filter((task) => !!task.urgentAt).length;
  return urgent > 0 ? `待办${open.length}条，加急${urgent}条` : `待办${open.length}条`;
}

export function companionLine(facts: {
  tasks: readonly TodoTask[];
  dueReminders: number;
  hour: number;
}): string {
  if (facts.dueReminders > 0) return "到点了";
  if (facts.hour >= 23 || facts.hour < 5) return "记下就早点歇";
  const open = facts.tasks.filter(isOpen);
  if (open.some((task) => !!task.urgentAt)) return "行这件先";
  if (open.length === 0) return "难得清闲";
  return "一件件来";
}

export interface LoadScene {
  key: "night-add" | "urgent-add";
  face: FaceId;
  line: string;
}

// The scenes a load may play, given the urgent tasks seen at the load before.
export function loadScenes(
  tasks: readonly TodoTask[],
  urgentBefore: ReadonlySet<string>,
  now: number,
  hour: number,
): LoadScene[] {
  const scenes: LoadScene[] = [];
  if (
    (hour >= 23 || hour < 5) &&
    tasks.some((task) => {
      const at = parseTime(task.updatedAt);
      return at !== null && now - at < 120_000 && now - at >= 0;
    })
  ) {
    scenes.push({ key: "night-add", face: "26", line: "记下就早点歇" });
  }
  if (tasks.some((task) => !task.archivedAt && !!task.urgentAt && !urgentBefore.has(task.id))) {
    scenes.push({ key: "urgent-add", face: "10", line: "置顶了" });
  }
  return scenes;
}

export function urgentIds(tasks: readonly TodoTask[]): Set<string> {
  return new Set(tasks.filter((task) => !task.archivedAt && !!task.urgentAt).map((task) => task.id));
}

export const SILENCE_NOTE = "我先安静会儿，想让我继续说话时，到设置里打开“奎芭互动话语”。";

export interface FeedbackUnreadEvent {
  accountKey?: string | null;
  snapshot?: {
    unreadCount?: number;
    latestUnreadMessageId?: string | null;
    latestReplyAt?: string | null;
  } | null;
  notify?: boolean;
}

export interface FeedbackNotice {
  key: string;
  accountKey: string;
  messageId: string;
}

const unreadOf = (e: FeedbackUnreadEvent | null) => e?.snapshot?.unreadCount ?? 0;
const messageOf = (e: FeedbackUnreadEvent | null) => e?.snapshot?.latestUnreadMessageId ?? null;

// Announces each feedback reply once for as long as the window lives, and only while the ball
// has nothing else going on; a reply that came while it was busy is not announced later.
export class FeedbackReplyNotifier {
  private last: FeedbackUnreadEvent | null = null;
  private notice: FeedbackNotice | null = null;
  private readonly seen = new Set<string>();

  constructor(
    private readonly hooks: {
      canAnnounce(): boolean;
      show(notice: FeedbackNotice): boolean;
      dismiss(notice: FeedbackNotice): void;
    },
  ) {}

  get shown(): FeedbackNotice | null {
    return this.notice;
  }

  receive(event: FeedbackUnreadEvent): void {
    const account = event.accountKey ?? null;
    const message = messageOf(event);
    const key = JSON.stringify([account, message]);
    const last = this.last;
    if (last && event.notify && account === (last.accountKey ?? null) && message && unreadOf(event) > 0) {
      const at = parseTime(event.snapshot?.latestReplyAt);
      const lastAt = parseTime(last.snapshot?.latestReplyAt);
      if (at !== null && lastAt !== null && at < lastAt) return;
      if (this.seen.has(key) && message !== messageOf(last)) return;
    }
    this.last = event;
    const notice = this.notice;
    if (notice && (notice.accountKey !== account || notice.messageId !== message || unreadOf(event) <= 0)) {
      this.notice = null;
      this.hooks.dismiss(notice);
    }
    if (event.notify && account && message && unreadOf(event) > 0 && !this.seen.has(key)) {
      this.seen.add(key);
      if (!this.hooks.canAnnounce()) return;
      const next = { key, accountKey: account, messageId: message };
      this.notice = next;
      if (!this.hooks.show(next)) this.notice = null;
    }
  }

  // The link was clicked: true when the notice still stands for an unread message.
  open(key: string): FeedbackNotice | null {
    const notice = this.notice;
    if (!notice || notice.key !== key) return null;
    if (unreadOf(this.last) <= 0 || messageOf(this.last) !== notice.messageId) return null;
    return notice;
  }

  release(key?: string): void {
    if (!this.notice || (key !== undefined && this.notice.key !== key)) return;
    this.notice = null;
  }
}
