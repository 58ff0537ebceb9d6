// Calendar arithmetic on local days. Task times are RFC 3339 texts; a day is reduced to its local
// midnight, and two days differ by the whole number of days between their midnights, rounded, so
// that a daylight-saving day still counts as one day.

const DAY_MS = 86_400_000;

const RFC3339 =
  /^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(\.\d+)?)?\s*(Z|z|[+-]\d{2}:?\d{2})?)?$/;

function daysInMonth(year: number, month: number): number {
  return new Date(year, month, 0).getDate();
}

// Every list derivation reads the same time texts again. The back end's own form is read directly:
// that costs about what a look-up of a text met for the first time does, and the first list of
// 100,000 tasks meets every text for the first time. The instants of the other texts, read by the
// pattern, are kept, up to a bound past which the oldest half goes.
const parsed = new Map<string, number | null>();
const PARSE_CACHE_LIMIT = 250_000;

// The instant of a time text in milliseconds, or null when it does not parse. A text without an
// offset (a bare day, or a day and time) is read in local time, never as UTC.
export function parseTime(text: unknown): number | null {
  if (typeof text !== "string") return null;
  const stamp = parseStamp(text);
  if (stamp !== null) return stamp;
  const known = parsed.get(text);
  if (known !== undefined) return known;
  const value = parseUncached(text);
  if (parsed.size >= PARSE_CACHE_LIMIT) dropOldest(parsed);
  parsed.set(text, value);
  return value;
}

function dropOldest<K, V>(map: Map<K, V>): void {
  let left = map.size >> 1;
  for (const key of map.keys()) {
    if (left-- <= 0) break;
    map.delete(key);
  }
}

// The form the back end writes, "YYYY-MM-DDTHH:MM:SS[.fff]" with "Z" or "+HH:MM", read without the
// pattern; any other text (or a field out of range) is left to the full reading.
function parseStamp(text: string): number | null {
  const n = text.length;
  if (n < 20 || text.charCodeAt(4) !== 45 || text.charCodeAt(7) !== 45 || text.charCodeAt(10) !== 84)
    return null;
  if (text.charCodeAt(13) !== 58 || text.charCodeAt(16) !== 58) return null;
  const digits = (from: number, count: number): number => {
    let value = 0;
    for (let i = from; i < from + count; i += 1) {
      const c = text.charCodeAt(i) - 48;
      if (c < 0 || c > 9) return -1;
      value = value * 10 + c;
    }
    return value;
  };
  const year = digits(0, 4);
  const month = digits(5, 2);
  const day = digits(8, 2);
  const hour = digits(11, 2);
  const minute = digits(14, 2);
  const second = digits(17, 2);
  if (
    year < 1000 ||
    month < 1 ||
    month > 12 ||
    day < 1 ||
    (day > 28 && day > daysInMonth(year, month)) ||
    hour < 0 ||
    hour > 23 ||
    minute < 0 ||
    minute > 59 ||
    second < 0 ||
    second > 59
  ) {
    return null;
  }
  let at = 19;
  let millis = 0;
  if (text.charCodeAt(at) === 46) {
    const start = at;
    at += 1;
    while (at < n && text.charCodeAt(at) >= 48 && text.charCodeAt(at) <= 57) at += 1;
    if (at === start + 1) return null;
    millis = Math.floor(Number(`0${text.slice(start, at)}`) * 1000);
  }
  let offsetMinutes = 0;
  if (at === n - 1 && text.charCodeAt(at) === 90) {
    // "Z"
  } else if (
    at === n - 6 &&
    (text.charCodeAt(at) === 43 || text.charCodeAt(at) === 45) &&
    text.charCodeAt(at + 3) === 58
  ) {
    const oh = digits(at + 1, 2);
    const om = digits(at + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59) return null;
    offsetMinutes = (text.charCodeAt(at) === 45 ? -1 : 1) * (oh * 60 + om);
  } else {
    return null;
  }
  return Date.UTC(year, month - 1, day, hour, minute, second, millis) - offsetMinutes * 60_000;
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

// The local midnight that begins the day of an instant. Lists ask it for many instants; for each
// UTC day seen, the local midnights on and after its start are kept, and an instant of that day
// is placed between them (a UTC day meets at most three local days).
const DAY_MS_CACHE_LIMIT = 100_000;
const midnights = new Map<number, number[]>();

function midnightOf(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

function nextMidnight(midnight: number): number {
  const d = new Date(midnight);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
}

// The midnights kept for the UTC day of `ms`: the one on or before its start and the two after.
function midnightsAround(ms: number): number[] {
  const utcDay = Math.floor(ms / DAY_MS);
  let known = midnights.get(utcDay);
  if (known === undefined) {
    const first = midnightOf(utcDay * DAY_MS);
    const second = nextMidnight(first);
    known = [first, second, nextMidnight(second)];
    if (midnights.size >= DAY_MS_CACHE_LIMIT) midnights.clear();
    midnights.set(utcDay, known);
  }
  return known;
}

export function localMidnight(ms: number): number {
  if (!Number.isFinite(ms)) return midnightOf(ms);
  const known = midnightsAround(ms);
  if (ms < known[0]) return midnightOf(ms);
  if (ms < known[1]) return known[0];
  if (ms < known[2]) return known[1];
  return midnightOf(ms);
}

// The local midnight that ends the day of an instant: a time before it falls on that day or an
// earlier one.
export function nextDayStart(ms: number): number {
  if (Number.isFinite(ms)) {
    const known = midnightsAround(ms);
    if (ms >= known[0] && ms < known[1]) return known[1];
  }
  return nextMidnight(localMidnight(ms));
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
