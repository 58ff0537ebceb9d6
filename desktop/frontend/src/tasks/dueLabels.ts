import {
  clockText,
  dayDifference,
  monthDayClockText,
  monthDayText,
  nowMs,
  parseTime,
  yearOf,
} from "../shared/dates";
import type { TodoTask } from "../services/records";

// Every date text a task card shows, worded after the user's label for the source field.

export type Scene = "work" | "life" | "study";

export interface SceneWords {
  todayWord: string;
  dueWord: string;
}

const SCENE_WORDS: Readonly<Record<Scene, SceneWords>> = {
  work: { todayWord: "今日", dueWord: "交付" },
  life: { todayWord: "今天", dueWord: "完成" },
  study: { todayWord: "今天", dueWord: "完成" },
};

export function sceneOf(customerLabel: unknown): Scene {
  const label = typeof customerLabel === "string" ? customerLabel.trim() : "";
  if (label === "事项") return "life";
  if (label === "主题" || label === "科目") return "study";
  return "work";
}

export function sceneWords(customerLabel: unknown): SceneWords {
  return SCENE_WORDS[sceneOf(customerLabel)];
}

export interface DueWords {
  today: string;
  tomorrow: string;
  onTime: string;
  late: (days: number) => string;
  unscheduled: string;
  clear: string;
  expiringToday: string;
}

export function dueWords(dueWord = "交付"): DueWords {
  const todayPrefix = dueWord === "交付" ? "今日" : "今天";
  return {
    today: todayPrefix + dueWord,
    tomorrow: `明天${dueWord}`,
    onTime: `按时${dueWord}`,
    late: (days) => `逾期 ${days} 天${dueWord}`,
    unscheduled: `未设${dueWord}日期`,
    clear: `不设${dueWord}日期`,
    expiringToday: `${todayPrefix}到期`,
  };
}

export const DEFAULT_DUE_WORDS = dueWords();

export type DueTone = "overdue" | "today" | "upcoming" | "completed" | "normal";

export interface DueLabel {
  tone: DueTone;
  label: string;
}

export function dueLabel(
  task: Pick<TodoTask, "dueAt" | "status" | "completedAt">,
  now?: Date | number,
  words: DueWords = DEFAULT_DUE_WORDS,
): DueLabel | null {
  const completed = task.status === "completed";
  if (task.dueAt === null || task.dueAt === undefined || task.dueAt === "") {
    return completed ? { tone: "normal", label: "已完成" } : null;
  }
  const due = parseTime(task.dueAt);
  const at = nowMs(now);
  if (due === null || !Number.isFinite(at)) return null;
  if (completed) {
    const done = parseTime(task.completedAt);
    if (done === null) return { tone: "normal", label: "已完成" };
    const late = dayDifference(done, due);
    return late > 0
      ? { tone: "overdue", label: words.late(late) }
      : { tone: "completed", label: words.onTime };
  }
  const d = dayDifference(due, at);
  if (d < 0) return { tone: "overdue", label: `逾期 ${-d} 天` };
  if (d === 0) return { tone: "today", label: words.today };
  if (d === 1) return { tone: "upcoming", label: words.tomorrow };
  if (d <= 3) return { tone: "upcoming", label: monthDayText(due) };
  return { tone: "normal", label: monthDayText(due) };
}

export type StartTone = "warning" | "soon" | "muted";

function startDays(startAt: string | null | undefined, now?: Date | number): number | null {
  const start = parseTime(startAt);
  return start === null ? null : dayDifference(start, nowMs(now));
}

export function startLabel(startAt: string | null | undefined, now?: Date | number): string {
  const d = startDays(startAt, now);
  if (d === null) return "";
  if (d === 0) return "今天开始";
  if (d === 1) return "明天开始";
  if (d === -1) return "昨天开始";
  return `${monthDayText(parseTime(startAt)!)}开始`;
}

export function startTone(startAt: string | null | undefined, now?: Date | number): StartTone {
  const d = startDays(startAt, now);
  if (d === 0) return "warning";
  if (d !== null && d >= 1 && d <= 3) return "soon";
  return "muted";
}

export function receivedLabel(receivedAt: string | null | undefined): string {
  const at = parseTime(receivedAt);
  return at === null ? "" : monthDayText(at);
}

export function completionLabel(completedAt: string | null | undefined, now?: Date | number): string {
  const done = parseTime(completedAt);
  if (done === null) return "完成时间未知";
  const at = nowMs(now);
  const d = dayDifference(done, at);
  let day: string;
  if (d === 0) day = "今天";
  else if (d === -1) day = "昨天";
  else day = (yearOf(done) !== yearOf(at) ? `${yearOf(done)}年` : "") + monthDayText(done);
  return `完成于 ${day} ${clockText(done)}`;
}

export interface ReminderFields {
  reminderLabel: string;
  reminderSnoozedFrom: string;
  reminderSet: boolean;
}

export function reminderFields(
  task: Pick<TodoTask, "reminderAt" | "reminderNextAt" | "archivedAt" | "status">,
  archived: boolean,
  now?: Date | number,
): ReminderFields {
  const live = !archived && !task.archivedAt && task.status !== "completed";
  const rText = task.reminderAt ?? null;
  const fText = task.reminderNextAt ? task.reminderNextAt : rText;
  const r = parseTime(rText);
  const f = parseTime(fText);
  const moved = f !== r;
  const reminderLabel =
    live && f !== null && f > nowMs(now) ? `${moved ? "改到 " : ""}${monthDayClockText(f)} 提醒` : "";
  const reminderSnoozedFrom = live && moved && r !== null ? monthDayClockText(r) : "";
  return {
    reminderLabel,
    reminderSnoozedFrom,
    reminderSet: live && typeof rText === "string" && rText !== "",
  };
}
