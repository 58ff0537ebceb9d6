// Repeat rules as the editor fills them: their checks, their Chinese summary, the presets for a
// due day and the memory of the last rule used.
import type { RepeatRule, RepeatUnit } from "../services/records";
import { dayParts, isDayText, monthDayOf } from "../pickers/dateText";

export const WEEKDAY_NAMES = ["一", "二", "三", "四", "五", "六", "日"] as const;
export const UNIT_WORDS: Record<RepeatUnit, string> = { day: "天", week: "周", month: "个月", year: "年" };
export const LAST_REPEAT_KEY = "larkwell:last-repeat:v1";

const UNITS: readonly string[] = ["day", "week", "month", "year"];
const MODES: readonly string[] = ["fixed", "completion"];

export type PresetId = "none" | "daily" | "weekly" | "monthly" | "yearly";
export const MENU_PRESETS: readonly PresetId[] = ["none", "daily", "weekly", "monthly"];

function isWhole(value: unknown, low: number, high: number): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= low && value <= high;
}

export function ruleValid(rule: RepeatRule | null | undefined, dueDay: string): boolean {
  if (!rule) return true;
  if (!isDayText(dueDay) || !isDayText(rule.anchor)) return false;
  if (!UNITS.includes(rule.unit) || !MODES.includes(rule.mode)) return false;
  if (!isWhole(rule.interval, 1, 99)) return false;
  if (rule.mode === "fixed" && rule.unit === "week") {
    if (!Array.isArray(rule.weekdays) || rule.weekdays.length === 0) return false;
    if (!rule.weekdays.every((day) => isWhole(day, 0, 6))) return false;
  }
  if (rule.unit === "month" && rule.monthDay !== "last" && !isWhole(rule.monthDay, 1, 31)) return false;
  if (rule.until !== null && rule.until !== undefined) {
    if (!isDayText(rule.until) || rule.until < dueDay) return false;
  }
  return true;
}

function sortedDays(days: readonly number[]): number[] {
  return Array.from(new Set(days)).sort((a, b) => a - b);
}

export function ruleSummary(rule: RepeatRule | null | undefined): string {
  if (!rule) return "不重复";
  const n = rule.interval;
  if (rule.mode === "completion") return `完成后隔${n}${UNIT_WORDS[rule.unit] ?? ""}`;
  switch (rule.unit) {
    case "day":
      return n === 1 ? "每天" : `每${n}天`;
    case "week": {
      const days = sortedDays(rule.weekdays ?? []);
      const names = days.map((day) => WEEKDAY_NAMES[day] ?? "").join("、");
      if (n === 1 && days.join(",") === "0,1,2,3,4") return "周一至周五";
      if (n === 1) return `每周${names}`;
      return `每${n}周 · 周${names}`;
    }
    case "month": {
      const head = n === 1 ? "每月" : `每${n}个月`;
      return rule.monthDay === "last" ? `${head}最后一天` : `${head}${rule.monthDay}日`;
    }
    case "year":
      return `${n === 1 ? "每年" : `每${n}年`}${monthDayOf(rule.anchor)}`;
    default:
      return "不重复";
  }
}

// Monday 0 … Sunday 6 of a day text.
export function weekdayIndex(day: string): number {
  const parts = dayParts(day);
  if (!parts) return 0;
  const date = new Date(2000, 0, 1);
  date.setFullYear(parts.year, parts.month - 1, parts.day);
  return (date.getDay() + 6) % 7;
}

export function presetRule(id: PresetId, day: string): RepeatRule | null {
  if (id === "none") return null;
  const unit: RepeatUnit =
    id === "daily" ? "day" : id === "weekly" ? "week" : id === "monthly" ? "month" : "year";
  return {
    unit,
    interval: 1,
    anchor: day,
    mode: "fixed",
    weekdays: [weekdayIndex(day)],
    monthDay: dayParts(day)?.day ?? 1,
    until: null,
  };
}

// Two rules mean the same when their keys are equal.
export function ruleKey(rule: RepeatRule | null | undefined): string {
  if (!rule) return "none";
  let detail: string | number | null = null;
  if (rule.mode === "fixed") {
    if (rule.unit === "week") detail = sortedDays(rule.weekdays ?? []).join(",");
    else if (rule.unit === "month") detail = rule.monthDay ?? null;
    else if (rule.unit === "year") detail = rule.anchor.slice(5, 10);
  }
  return JSON.stringify([rule.mode, rule.unit, rule.interval, detail]);
}

export function copyRule(rule: RepeatRule): RepeatRule {
  return { ...rule, weekdays: [...(rule.weekdays ?? [])] };
}

function asRule(value: unknown): RepeatRule | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.anchor !== "string") return null;
  const rule: RepeatRule = {
    unit: v.unit as RepeatUnit,
    interval: v.interval as number,
    anchor: v.anchor,
    weekdays: Array.isArray(v.weekdays) ? (v.weekdays as number[]) : [],
    monthDay: (v.monthDay ?? null) as RepeatRule["monthDay"],
    until: null,
    mode: v.mode as RepeatRule["mode"],
  };
  return ruleValid(rule, rule.anchor) ? copyRule(rule) : null;
}

export function readLastRule(storage: Pick<Storage, "getItem"> | null = safeStorage()): RepeatRule | null {
  try {
    const text = storage?.getItem(LAST_REPEAT_KEY);
    return text ? asRule(JSON.parse(text)) : null;
  } catch {
    return null;
  }
}

export function rememberLastRule(
  rule: RepeatRule | null,
  storage: Pick<Storage, "setItem"> | null = safeStorage(),
): void {
  if (!rule || !ruleValid(rule, rule.anchor)) return;
  try {
    storage?.setItem(LAST_REPEAT_KEY, JSON.stringify({ ...copyRule(rule), until: null }));
  } catch {
    // A full or blocked storage only loses the suggestion.
  }
}

// The last rule offered for a due day: it takes that day as anchor, except a yearly rule.
export function adaptLastRule(rule: RepeatRule | null, day: string): RepeatRule | null {
  if (!rule) return null;
  return rule.unit === "year" ? copyRule(rule) : { ...copyRule(rule), anchor: day };
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

// The text shown while a rule in the custom form does not hold.
export function customRuleError(rule: RepeatRule, day: string): string {
  if (ruleValid(rule, day)) return "";
  if (rule.mode === "fixed" && rule.unit === "week" && (rule.weekdays ?? []).length === 0)
    return "请选择至少一天";
  return "请检查间隔和截止日期";
}

export const DATE_PAGE_RULE_ERROR = "交付日期晚于重复截止日期，请调整重复设置。";

// The frequency text of the custom form: 每天 … or "每" + n + unit word.
export function frequencyText(rule: Pick<RepeatRule, "unit" | "interval">): string {
  if (rule.interval === 1) return { day: "每天", week: "每周", month: "每月", year: "每年" }[rule.unit] ?? "";
  return `每${rule.interval}${UNIT_WORDS[rule.unit] ?? ""}`;
}
