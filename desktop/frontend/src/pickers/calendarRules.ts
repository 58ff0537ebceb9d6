// The month grid of the mini calendar: weeks start on Monday.
import { dayParts } from "./dateText";

export const WEEKDAY_HEADERS = ["一", "二", "三", "四", "五", "六", "日"] as const;

export interface CalendarDay {
  day: number;
  text: string;
  disabled: boolean;
  selected: boolean;
  today: boolean;
}

export interface MonthGrid {
  year: number;
  month: number;
  leadingBlanks: number;
  days: CalendarDay[];
}

const two = (n: number) => String(n).padStart(2, "0");

export function dayTextOf(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, "0")}-${two(month)}-${two(day)}`;
}

// The month that the calendar opens on: that of a valid value, else the current one.
export function shownMonth(value: string, today: string): { year: number; month: number } {
  const parts = dayParts(value) ?? dayParts(today)!;
  return { year: parts.year, month: parts.month };
}

export function shiftMonth(at: { year: number; month: number }, by: number): { year: number; month: number } {
  const index = at.year * 12 + (at.month - 1) + by;
  return { year: Math.floor(index / 12), month: (index % 12) + 1 };
}

export function monthGrid(
  year: number,
  month: number,
  value: string,
  today: string,
  minDate?: string,
): MonthGrid {
  const first = new Date(2000, 0, 1);
  first.setFullYear(year, month - 1, 1);
  const leadingBlanks = (first.getDay() + 6) % 7;
  const last = new Date(2000, 0, 1);
  last.setFullYear(year, month, 0);
  const count = last.getDate();
  const days: CalendarDay[] = [];
  for (let day = 1; day <= count; day += 1) {
    const text = dayTextOf(year, month, day);
    days.push({
      day,
      text,
      disabled: minDate !== undefined && minDate !== "" && text < minDate,
      selected: text === value,
      today: text === today,
    });
  }
  return { year, month, leadingBlanks, days };
}

// The day a key of the day grid moves to from `text`: a day back or on with Left and Right, a week
// with Up and Down, the week's Monday or Sunday with Home and End; null for any other key.
export function moveDay(text: string, key: string): string | null {
  const parts = dayParts(text);
  if (!parts) return null;
  const at = new Date(2000, 0, 1);
  at.setFullYear(parts.year, parts.month - 1, parts.day);
  const weekday = (at.getDay() + 6) % 7;
  const by: Record<string, number> = {
    ArrowLeft: -1,
    ArrowRight: 1,
    ArrowUp: -7,
    ArrowDown: 7,
    Home: -weekday,
    End: 6 - weekday,
  };
  if (!(key in by)) return null;
  at.setDate(at.getDate() + by[key]);
  return dayTextOf(at.getFullYear(), at.getMonth() + 1, at.getDate());
}
