// Calendar arithmetic on local days. Task times are RFC 3339 texts; a day is reduced to its local
// midnight, and two days differ by the whole number of days between their midnights, rounded, so
// that a daylight-saving day still counts as one day.

const DAY_MS = 86_400_000;

const RFC3339 =
  /^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(\.\d+)?)?\s*(Z|z|[+-]\d{2}:?\d{2})?)?$/;

function daysInMonth(year: number, month: number): number {
  return new Date(year, month, 0).getDate();
}

// Every list derivation reads the same few thousand time texts again; their instants are kept.
const parsed = new Map<string, number | null>();
const PARSE_CACHE_LIMIT = 100_000;

// The instant of a time text in milliseconds, or null when it does not parse. A text without an
// offset (a bare day, or a day and time) is read in local time, never as UTC.
export function parseTime(text: unknown): number | null {
  if (typeof text !== "string") return null;
  const known = parsed.get(text);
  if (known !== undefined) return known;
  const value = parseUncached(text);
  if (parsed.size >= PARSE_CACHE_LIMIT) parsed.clear();
  parsed.set(text, value);
  return value;
}

function parseUncached(text: string): number | null {
  const m = RFC3339.exec(text.trim());
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  const hour = m[4] === undefined ? 0 : Number(m[4]);
  const minute = m[5] === undefined ? 0 : Number(m[5]);
  const second = m[6] === undefined ? 0 : Number(m[6]);
  if (hour > 23 || minute > 59 || second > 60) return null;
  const millis = m[7] === undefined ? 0 : Math.floor(Number(`0${m[7]}`) * 1000);
  const zone = m[8];
  if (zone === undefined) {
    const local = new Date(year, month - 1, day, hour, minute, Math.min(second, 59), millis);
    local.setFullYear(year);
    return local.getTime();
  }
  let offsetMinutes = 0;
  if (zone !== "Z" && zone !== "z") {
    const digits = zone.replace(":", "");
    const sign = digits[0] === "-" ? -1 : 1;
    const oh = Number(digits.slice(1, 3));
    const om = Number(digits.slice(3, 5));
    if (oh > 23 || om > 59) return null;
    offsetMinutes = sign * (oh * 60 + om);
  }
  const utc = Date.UTC(year, month - 1, day, hour, minute, Math.min(second, 59), millis);
  const date = new Date(utc);
  date.setUTCFullYear(year);
  return date.getTime() - offsetMinutes * 60_000;
}

export function nowMs(now?: Date | number): number {
  if (now === undefined) return Date.now();
  return typeof now === "number" ? now : now.getTime();
}

// The local midnight that begins the day of an instant. Lists ask it for the same instants over
// and over; the answers are kept.
const midnights = new Map<number, number>();

export function localMidnight(ms: number): number {
  const known = midnights.get(ms);
  if (known !== undefined) return known;
  const d = new Date(ms);
  const midnight = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  if (midnights.size >= PARSE_CACHE_LIMIT) midnights.clear();
  midnights.set(ms, midnight);
  return midnight;
}

// Whole calendar days from the day of `from` to the day of `to`.
export function dayDifference(to: number, from: number): number {
  return Math.round((localMidnight(to) - localMidnight(from)) / DAY_MS);
}

// The local midnight `days` calendar days after the day of `ms`.
export function addDays(ms: number, days: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days).getTime();
}

// Monday of the week that holds the day of `ms` (weeks begin on Monday).
export function weekStart(ms: number): number {
  const d = new Date(ms);
  const weekday = (d.getDay() + 6) % 7;
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - weekday).getTime();
}

// ISO weekday of the day of `ms`: Monday 1 to Sunday 7.
export function isoWeekday(ms: number): number {
  const day = new Date(ms).getDay();
  return day === 0 ? 7 : day;
}

// The first and the last day (local midnights) of the month `offset` months after that of `ms`.
export function monthBounds(ms: number, offset = 0): { first: number; last: number } {
  const d = new Date(ms);
  const first = new Date(d.getFullYear(), d.getMonth() + offset, 1).getTime();
  const last = new Date(d.getFullYear(), d.getMonth() + offset + 1, 0).getTime();
  return { first, last };
}

const two = (n: number) => String(n).padStart(2, "0");

// "M月D日" without leading zeros.
export function monthDayText(ms: number): string {
  const d = new Date(ms);
  return `${d.getMonth() + 1}月${d.getDate()}日`;
}

// "HH:MM".
export function clockText(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

// "M月D日 HH:MM".
export function monthDayClockText(ms: number): string {
  return `${monthDayText(ms)} ${clockText(ms)}`;
}

// "YYYY-MM-DD" of the local day.
export function dayText(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getFullYear()).padStart(4, "0")}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// The full local date and time in 24-hour form, "YYYY-MM-DD HH:MM:SS".
export function fullLocalText(ms: number): string {
  const d = new Date(ms);
  return `${dayText(ms)} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export function yearOf(ms: number): number {
  return new Date(ms).getFullYear();
}
