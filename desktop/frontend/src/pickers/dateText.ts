// The date texts every picker shares: a day is "YYYY-MM-DD", a time of day "HH:MM", both local.
// Stored times are RFC 3339 texts in the toISOString form.
import { dayText, parseTime } from "../shared/dates";

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;

const two = (n: number) => String(n).padStart(2, "0");

export interface DayParts {
  year: number;
  month: number;
  day: number;
}

// The parts of a real calendar day, or null: the text must round-trip through a calendar date.
export function dayParts(text: unknown): DayParts | null {
  if (typeof text !== "string") return null;
  const m = DAY.exec(text);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return { year, month, day };
}

export function isDayText(text: unknown): text is string {
  return dayParts(text) !== null;
}

export function isTimeText(text: unknown): text is string {
  return typeof text === "string" && TIME.test(text);
}

// The local moment of a day (and a time of day) in milliseconds, or null.
export function localMoment(day: string, time = ""): number | null {
  const parts = dayParts(day);
  if (!parts) return null;
  let hour = 0;
  let minute = 0;
  if (time !== "") {
    if (!isTimeText(time)) return null;
    hour = Number(time.slice(0, 2));
    minute = Number(time.slice(3, 5));
  }
  const date = new Date(2000, 0, 1, hour, minute);
  date.setFullYear(parts.year, parts.month - 1, parts.day);
  return date.getTime();
}

// A day (with an optional time) as its stored form, or null when it does not read.
export function storedTime(day: string, time = ""): string | null {
  const ms = localMoment(day, time);
  return ms === null ? null : new Date(ms).toISOString();
}

// A stored time back to its local day, or empty text.
export function storedDay(stored: unknown): string {
  const ms = parseTime(stored);
  return ms === null ? "" : dayText(ms);
}

// A stored time back to its local time of day "HH:MM", or empty text.
export function storedClock(stored: unknown): string {
  const ms = parseTime(stored);
  if (ms === null) return "";
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

// A stored time back to "YYYY-MM-DDTHH:MM" (local, minutes), or empty text.
export function storedDayTime(stored: unknown): string {
  const day = storedDay(stored);
  return day === "" ? "" : `${day}T${storedClock(stored)}`;
}

export function todayPlus(days: number, now: number = Date.now()): string {
  const d = new Date(now);
  return dayText(new Date(d.getFullYear(), d.getMonth(), d.getDate() + days).getTime());
}

// "M月D日" of a day text, or empty text.
export function monthDayOf(day: string): string {
  const parts = dayParts(day);
  return parts ? `${parts.month}月${parts.day}日` : "";
}

const ZONED = /^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|z|[+-]\d{2}:\d{2})$/;
const LOOSE = /^(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:[T ](\d{1,2}):(\d{1,2}))?$/;

// Date text from outside (recognised drafts): a zoned time becomes its UTC form, a loose local
// day and time becomes "YYYY-MM-DDTHH:MM"; anything else becomes empty text.
export function normaliseDraftDate(text: unknown): string {
  if (typeof text !== "string") return "";
  const trimmed = text.trim();
  if (ZONED.test(trimmed)) {
    const ms = parseTime(trimmed);
    return ms === null ? "" : new Date(ms).toISOString();
  }
  const m = LOOSE.exec(trimmed);
  if (!m) return "";
  const day = `${m[1]}-${two(Number(m[2]))}-${two(Number(m[3]))}`;
  const time = m[4] === undefined ? "00:00" : `${two(Number(m[4]))}:${two(Number(m[5]))}`;
  if (!isDayText(day) || !isTimeText(time)) return "";
  return `${day}T${time}`;
}
