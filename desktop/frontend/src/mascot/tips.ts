// Proactive tips: now and then the mascot points out one task whose due date is near or past.
// Which task, and whether to speak at all, is decided here from the tasks, the clock, the record
// of earlier tips and the daily budget.

import type { TodoTask } from "../services/records";
import { dayDifference, dayText, parseTime } from "../shared/dates";
import { readJson, writeJson } from "../shared/storage";
import { sceneWords } from "../tasks/dueLabels";
import { allow, type BudgetRefusal, type MascotBudget } from "./budget";
import type { FaceId } from "./faces";

export const PROACTIVE_KEY = "larkwell-quibba-proactive";
export const BLOCKS_KEY = "larkwell-quibba-blocks";
export const SCORE_FLOOR = 0.35;
export const IGNORE_PENALTY = 0.15;
export const MIN_GAP_MS = 1_800_000;
export const FRESH_MS = 1_800_000;
export const CHARGE_AFTER_MS = 1_500;
const BLOCKS_KEPT = 40;

export type TipReason = "overdue" | "due-today" | "due-tomorrow";
export type TipAction = "start" | "complete" | "snooze" | "never-this" | "open";

export interface ProactiveTip {
  taskId: string;
  title: string;
  key: string;
  reason: TipReason;
  text: string;
  buttons: Array<"start" | "complete" | "snooze" | "never-this">;
  days: number;
}

export interface ProactiveRecord {
  day: string;
  shown: string[];
  done: string[];
  lastAt: string | null;
  later: Array<{ key: string; at: string }>;
}

export type BlockReason =
  | "quiet-hours"
  | "min-gap"
  | BudgetRefusal
  | "already-handled"
  | "same-reason-today"
  | "no-candidate"
  | "score-floor";

export interface BlockEntry {
  at: string;
  taskId: string | null;
  reason: TipReason | null;
  blockedBy: BlockReason;
}

const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];

export function parseRecord(value: unknown): ProactiveRecord {
  const v =
    typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  const later = Array.isArray(v.later)
    ? v.later.filter(
        (e): e is { key: string; at: string } => typeof e?.key === "string" && typeof e?.at === "string",
      )
    : [];
  return {
    day: typeof v.day === "string" ? v.day : "",
    shown: texts(v.shown),
    done: texts(v.done),
    lastAt: typeof v.lastAt === "string" ? v.lastAt : null,
    later: later.map((e) => ({ key: e.key, at: e.at })),
  };
}

// Records what was done with a tip. A snooze brings it back after the snooze time; starting,
// completing and "不再提示" keep it from coming back on any later day.
export function recordTip(
  record: ProactiveRecord,
  key: string,
  action: TipAction | "shown",
  now: number,
  snoozeMinutes: number,
): ProactiveRecord {
  const today = dayText(now);
  const shown = record.day === today ? [...record.shown] : [];
  if (!shown.includes(key)) shown.push(key);
  const later = record.later.filter((e) => e.key !== key);
  if (action === "snooze") later.push({ key, at: new Date(now + snoozeMinutes * 60_000).toISOString() });
  const done = [...record.done];
  if ((action === "start" || action === "complete" || action === "never-this") && !done.includes(key))
    done.push(key);
  return { day: today, shown, done, lastAt: new Date(now).toISOString(), later };
}

export interface Candidate {
  tip: ProactiveTip;
  rank: number;
  risk: number;
  updatedAt: string;
  index: number;
}

const isOpen = (task: TodoTask) => !task.archivedAt && task.status !== "completed";

export function candidates(tasks: readonly TodoTask[], now: number, customerLabel: unknown): Candidate[] {
  const dueWord = sceneWords(customerLabel).dueWord;
  const out: Candidate[] = [];
  tasks.forEach((task, index) => {
    if (!isOpen(task)) return;
    const due = parseTime(task.dueAt);
    if (due === null) return;
    const received = parseTime(task.receivedAt);
    if (received !== null && now - received < FRESH_MS) return;
    const d = dayDifference(due, now);
    let reason: TipReason;
    let rank: number;
    let risk: number;
    let text: string;
    if (d < 0) {
      reason = "overdue";
      rank = 2;
      risk = Math.min(0.55 + 0.05 * (-d - 1), 0.65);
      text = `逾期${-d}天`;
    } else if (d === 0) {
      reason = "due-today";
      rank = task.status === "in_progress" ? 1 : 0;
      risk = due - now < 6 * 3_600_000 ? 0.9 : 0.8;
      text = `今天${dueWord}`;
    } else if (d === 1 && !task.reminderAt) {
      reason = "due-tomorrow";
      rank = 3;
      risk = 0.5;
      text = `明天${dueWord}`;
    } else return;
    if (task.urgentAt && rank > 0) rank -= 1;
    out.push({
      tip: {
        taskId: task.id,
        title: task.title,
        key: `${task.id}:${reason}`,
        reason,
        text,
        buttons: [task.status === "in_progress" ? "complete" : "start", "snooze", "never-this"],
        days: d < 0 ? -d : 0,
      },
      rank,
      risk,
      updatedAt: task.updatedAt ?? "",
      index,
    });
  });
  return out.sort(
    (a, b) =>
      a.rank - b.rank ||
      b.tip.days - a.tip.days ||
      (a.updatedAt < b.updatedAt ? -1 : a.updatedAt > b.updatedAt ? 1 : 0) ||
      a.index - b.index,
  );
}

export const score = (risk: number, streak: number) => Math.max(0, risk - IGNORE_PENALTY * streak);

export interface QuietHours {
  quietHoursEnabled?: boolean;
  quietHoursStart?: string;
  quietHoursEnd?: string;
}

const minuteOf = (text: unknown): number | null => {
  const m = typeof text === "string" ? /^(\d{2}):(\d{2})$/.exec(text) : null;
  if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return null;
  return Number(m[1]) * 60 + Number(m[2]);
};

export function inQuietHours(settings: QuietHours, now: number): boolean {
  if (settings.quietHoursEnabled !== true) return false;
  const start = minuteOf(settings.quietHoursStart);
  const end = minuteOf(settings.quietHoursEnd);
  if (start === null || end === null || start === end) return false;
  const d = new Date(now);
  const minute = d.getHours() * 60 + d.getMinutes();
  return start < end ? minute >= start && minute < end : minute >= start || minute < end;
}

export type TipChoice = { tip: ProactiveTip; snoozed: boolean } | { block: Omit<BlockEntry, "at"> };

export interface TipInputs extends QuietHours {
  tasks: readonly TodoTask[];
  now: number;
  record: ProactiveRecord;
  budget: MascotBudget;
  customerLabel?: unknown;
}

// Steps 2 to 8 of choosing a tip: what to show, or why nothing is shown.
export function chooseTip(input: TipInputs): TipChoice {
  const { now, record, budget } = input;
  const block = (blockedBy: BlockReason, c?: Candidate): TipChoice => ({
    block: { taskId: c?.tip.taskId ?? null, reason: c?.tip.reason ?? null, blockedBy },
  });
  if (inQuietHours(input, now)) return block("quiet-hours");
  const all = candidates(input.tasks, now, input.customerLabel);
  const snoozed = all.find((c) => {
    const entry = record.later.find((e) => e.key === c.tip.key && (parseTime(e.at) ?? Infinity) <= now);
    return entry !== undefined && !record.done.includes(c.tip.key);
  });
  if (snoozed) return { tip: snoozed.tip, snoozed: true };
  const last = parseTime(record.lastAt);
  if (last !== null && now - last < MIN_GAP_MS) return block("min-gap");
  const refusal = allow(budget, "advice", now);
  if (refusal) return block(refusal);
  const noted: Array<[BlockReason, Candidate]> = [];
  const today = dayText(now);
  const remaining = all.filter((c) => {
    if (record.done.includes(c.tip.key)) {
      noted.push(["already-handled", c]);
      return false;
    }
    if (record.day === today && record.shown.includes(c.tip.key)) {
      noted.push(["same-reason-today", c]);
      return false;
    }
    return true;
  });
  if (remaining.length === 0)
    return noted.length > 0 ? block(noted[0][0], noted[0][1]) : block("no-candidate");
  const streak = budget.ignoreStreak;
  const passing = remaining.filter((c) => score(c.risk, streak) >= SCORE_FLOOR - 1e-9);
  if (passing.length === 0) return block("score-floor", remaining[0]);
  return { tip: passing[0].tip, snoozed: false };
}

// The face the mascot makes while a tip is on screen.
export function proactiveFace(tip: ProactiveTip): FaceId {
  if (tip.reason !== "overdue") return "04";
  return tip.days >= 2 ? "07" : "15";
}

// The face after a tip was opened (an ignore), by the new ignore streak.
export function ignoreFace(streak: number): FaceId {
  if (streak >= 4) return "09";
  return ["14", "14", "11", "24"][Math.max(0, streak)];
}

// "{h}小时后再提醒" for whole hours from one hour up, else "{m}分钟后再提醒".
export function snoozeWording(minutes: number): string {
  return minutes >= 60 && minutes % 60 === 0 ? `${minutes / 60}小时后再提醒` : `${minutes}分钟后再提醒`;
}

export interface TipMenuItem {
  id: "start" | "complete" | "snooze" | "never-this";
  label: string;
  detail?: string;
  separate?: boolean;
}

export interface TipCardView {
  tip: ProactiveTip;
  label: string;
  title: string;
  fact: string;
  tone: "overdue" | "today";
  items: TipMenuItem[];
}

// What the tip card shows, for the floating window's notice card: no primary action (so it offers
// "查看"), and the tip's buttons as its menu.
export function tipCardView(tip: ProactiveTip, snoozeMinutes: number): TipCardView {
  const items = tip.buttons.map((id): TipMenuItem => {
    if (id === "start") return { id, label: "开始" };
    if (id === "complete") return { id, label: "完成" };
    if (id === "snooze")
      return { id, label: "稍后提醒", detail: snoozeWording(snoozeMinutes).replace("再提醒", "") };
    return { id, label: "不再提示", separate: true };
  });
  return {
    tip,
    label: `奎芭提醒：${tip.text}`,
    title: tip.title,
    fact: tip.text,
    tone: tip.reason === "overdue" ? "overdue" : "today",
    items,
  };
}

export function readRecord(storage: Storage | null): ProactiveRecord {
  return parseRecord(readJson(storage, PROACTIVE_KEY));
}

export function writeRecord(storage: Storage | null, record: ProactiveRecord): void {
  writeJson(storage, PROACTIVE_KEY, record);
}

export function appendBlock(storage: Storage | null, entry: BlockEntry): void {
  const stored = readJson(storage, BLOCKS_KEY);
  const list = Array.isArray(stored) ? stored : [];
  writeJson(storage, BLOCKS_KEY, [...list, entry].slice(-BLOCKS_KEPT));
}
