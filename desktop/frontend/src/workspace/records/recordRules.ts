import { parseTime } from "../../shared/dates";
import { readJson, safeStorage, writeJson } from "../../shared/storage";
import type { TodoTask } from "../../services/records";

// The work records (a history of tasks by completion, creation or due date) and the delivery
// calendar (a month of due dates, with one undoable scheduling of an undated task).

export type RecordBasis = "completedAt" | "createdAt" | "dueAt";
export type RecordRange = "month" | "all" | "custom";
export const UNKNOWN_COMPLETION = "unknown-completion";
export const CALENDAR_UNDO_KEY = "larkwell.calendar-undo.v1";

const two = (n: number) => String(n).padStart(2, "0");

export function dayOf(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

export function monthOf(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}`;
}

type Dated = Pick<TodoTask, "id" | "status" | "completedAt" | "createdAt" | "dueAt">;

export function recordTime(task: Dated, basis: RecordBasis): number | null {
  if (basis === "completedAt" && task.status !== "completed") return null;
  return parseTime(task[basis]);
}

export interface RecordFilter {
  basis: RecordBasis;
  range: RecordRange;
  month: string;
  from: string;
  to: string;
}

export function keepsRecord(task: Dated, filter: RecordFilter): boolean {
  const at = recordTime(task, filter.basis);
  if (at === null)
    return filter.basis === "completedAt" && filter.range === "all" && task.status === "completed";
  const day = dayOf(at);
  if (filter.range === "all") return true;
  if (filter.range === "month") return day.slice(0, 7) === filter.month;
  return (
    filter.from !== "" &&
    filter.to !== "" &&
    filter.from <= filter.to &&
    filter.from <= day &&
    day <= filter.to
  );
}

// Newest first; dated before undated; ties by id.
export function selectRecords<T extends Dated>(tasks: readonly T[], filter: RecordFilter): T[] {
  const kept = tasks
    .filter((task) => keepsRecord(task, filter))
    .map((task) => ({ task, at: recordTime(task, filter.basis) }));
  kept.sort((a, b) => {
    if (a.at !== null && b.at !== null && a.at !== b.at) return b.at - a.at;
    if ((a.at === null) !== (b.at === null)) return a.at === null ? 1 : -1;
    return a.task.id < b.task.id ? -1 : a.task.id > b.task.id ? 1 : 0;
  });
  return kept.map((entry) => entry.task);
}

export interface RecordDay<T> {
  key: string;
  tasks: T[];
}

// Groups in record order by day, the newest day first, completions of unknown time last.
export function recordDays<T extends Dated>(records: readonly T[], basis: RecordBasis): RecordDay<T>[] {
  const days: RecordDay<T>[] = [];
  const byKey = new Map<string, RecordDay<T>>();
  for (const task of records) {
    const at = recordTime(task, basis);
    const key = at === null ? UNKNOWN_COMPLETION : dayOf(at);
    let day = byKey.get(key);
    if (!day) {
      day = { key, tasks: [] };
      byKey.set(key, day);
      days.push(day);
    }
    day.tasks.push(task);
  }
  return days.sort((a, b) =>
    a.key === UNKNOWN_COMPLETION
      ? 1
      : b.key === UNKNOWN_COMPLETION
        ? -1
        : a.key < b.key
          ? 1
          : a.key > b.key
            ? -1
            : 0,
  );
}

// The groups cut where the running total reaches the limit; a group with nothing drawn goes.
export function cutRecordDays<T>(days: readonly RecordDay<T>[], limit: number): RecordDay<T>[] {
  let left = limit;
  const cut: RecordDay<T>[] = [];
  for (const day of days) {
    if (left <= 0) break;
    const tasks = day.tasks.slice(0, left);
    left -= tasks.length;
    cut.push(tasks.length === day.tasks.length ? day : { ...day, tasks });
  }
  return cut;
}

export function dayHeading(key: string, withYear: boolean): string {
  if (key === UNKNOWN_COMPLETION) return "完成时间未知";
  const [y, m, d] = key.split("-").map(Number);
  return `${withYear ? `${y}年` : ""}${m}月${d}日`;
}

export function headingsWithYear(filter: Pick<RecordFilter, "range" | "from" | "to">): boolean {
  return (
    filter.range === "all" || (filter.range === "custom" && filter.from.slice(0, 4) !== filter.to.slice(0, 4))
  );
}

// "完成于 MM/DD HH:MM" of a completed task with a completion time.
export function completedDetail(task: Pick<TodoTask, "status" | "completedAt">): string {
  if (task.status !== "completed") return "";
  const at = parseTime(task.completedAt);
  if (at === null) return "";
  const d = new Date(at);
  return `完成于 ${two(d.getMonth() + 1)}/${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function parseMonth(month: string): { year: number; month: number } | null {
  const m = /^(\d{4})-(\d{2})$/.exec(month);
  if (!m) return null;
  const value = { year: Number(m[1]), month: Number(m[2]) };
  return value.month >= 1 && value.month <= 12 ? value : null;
}

// The month `by` months on, counted from noon of the first, so that no month length or clock
// change skips one.
export function shiftedMonth(month: string, by: number): string {
  const at = parseMonth(month);
  if (!at) return month;
  return monthOf(new Date(at.year, at.month - 1 + by, 1, 12).getTime());
}

export function monthLabel(month: string, range: RecordRange = "month"): string {
  if (range === "all") return "全部历史";
  if (range === "custom") return "自选日期";
  const at = parseMonth(month);
  return at ? `${at.year}年${at.month}月` : month;
}

// A real date "YYYY-MM-DD" whose local noon falls on that date, as its local midnight; else null.
export function validDay(day: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const noon = new Date(y, mo - 1, d, 12);
  if (noon.getFullYear() !== y || noon.getMonth() !== mo - 1 || noon.getDate() !== d) return null;
  return new Date(y, mo - 1, d).getTime();
}

export type CalendarCell =
  { kind: "blank"; key: string } | { kind: "day"; key: string; day: string; number: number };

// Monday first: blanks before the first day, the days, blanks to end the last week.
export function calendarCells(month: string): CalendarCell[] {
  const at = parseMonth(month);
  if (!at) return [];
  const days = new Date(at.year, at.month, 0).getDate();
  const lead = (new Date(at.year, at.month - 1, 1).getDay() + 6) % 7;
  const cells: CalendarCell[] = [];
  for (let i = 0; i < lead; i += 1) cells.push({ kind: "blank", key: `b${i}` });
  for (let d = 1; d <= days; d += 1)
    cells.push({ kind: "day", key: `${month}-${two(d)}`, day: `${month}-${two(d)}`, number: d });
  for (let i = 0; cells.length % 7 !== 0; i += 1) cells.push({ kind: "blank", key: `e${i}` });
  return cells;
}

export function dueDay(task: Pick<TodoTask, "dueAt">): string | null {
  const at = parseTime(task.dueAt);
  return at === null ? null : dayOf(at);
}

export interface CalendarUndo {
  id: string;
  beforeDueAt: string | null;
  dueAt: string;
  repeat: string;
}

export function normaliseCalendarUndo(raw: unknown): CalendarUndo | null {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== "string" || r.id.length > 100) return null;
  if (typeof r.dueAt !== "string" || parseTime(r.dueAt) === null) return null;
  if (r.beforeDueAt !== null && typeof r.beforeDueAt !== "string") return null;
  if (typeof r.repeat !== "string" || r.repeat.length > 4000) return null;
  return { id: r.id, beforeDueAt: r.beforeDueAt as string | null, dueAt: r.dueAt, repeat: r.repeat };
}

export function readCalendarUndo(storage: Storage | null = safeStorage()): CalendarUndo | null {
  return normaliseCalendarUndo(readJson(storage, CALENDAR_UNDO_KEY));
}

export function writeCalendarUndo(
  record: CalendarUndo | null,
  storage: Storage | null = safeStorage(),
): void {
  if (record) writeJson(storage, CALENDAR_UNDO_KEY, record);
  else {
    try {
      storage?.removeItem(CALENDAR_UNDO_KEY);
    } catch {
      // The record only lives on in this window then.
    }
  }
}

export function repeatText(task: Pick<TodoTask, "repeat">): string {
  return JSON.stringify(task.repeat ?? null);
}
