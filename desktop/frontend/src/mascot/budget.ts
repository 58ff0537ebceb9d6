// The mascot's daily budget of unasked-for lines: tips and companion lines share it, by day and by
// time of day, and a run of ignored tips first weakens and finally silences the tips.

import { dayDifference, dayText, parseTime } from "../shared/dates";
import { readJson, writeJson } from "../shared/storage";

export const BUDGET_KEY = "larkwell-quibba-budget";
export const DAY_CAP = 6;
export const SLOT_CAP = 2;
export const ADVICE_CAP = 3;
export const SILENCE_AFTER = 4;
export const STREAK_LAPSE_DAYS = 3;

export type Slot = "night" | "morning" | "afternoon" | "evening";
export type BudgetKind = "advice" | "companion";
export type BudgetRefusal = "silenced" | "hard-cap" | "budget-slot" | "budget-day";

export interface MascotBudget {
  day: string;
  advice: number;
  total: number;
  slots: Partial<Record<Slot, number>>;
  ignoreStreak: number;
  lastIgnoreAt: string | null;
}

export function slotOf(hour: number): Slot {
  if (hour <= 5 || hour >= 23) return "night";
  if (hour <= 11) return "morning";
  if (hour <= 17) return "afternoon";
  return "evening";
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function emptyBudget(): MascotBudget {
  return { day: "", advice: 0, total: 0, slots: {}, ignoreStreak: 0, lastIgnoreAt: null };
}

export function parseBudget(value: unknown): MascotBudget {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return emptyBudget();
  const v = value as Record<string, unknown>;
  const slots: Partial<Record<Slot, number>> = {};
  if (typeof v.slots === "object" && v.slots !== null && !Array.isArray(v.slots)) {
    for (const [key, n] of Object.entries(v.slots as Record<string, unknown>)) {
      if (key === "night" || key === "morning" || key === "afternoon" || key === "evening")
        slots[key] = count(n);
    }
  }
  return {
    day: typeof v.day === "string" ? v.day : "",
    advice: count(v.advice),
    total: count(v.total),
    slots,
    ignoreStreak: count(v.ignoreStreak),
    lastIgnoreAt: typeof v.lastIgnoreAt === "string" ? v.lastIgnoreAt : null,
  };
}

// The budget as of `now`: the streak lapses 3 calendar days after the last ignore, and a new day
// starts its counters again.
export function roll(budget: MascotBudget, now: number): MascotBudget {
  const next = { ...budget, slots: { ...budget.slots } };
  const last = parseTime(budget.lastIgnoreAt);
  if (last !== null && dayDifference(now, last) >= STREAK_LAPSE_DAYS) next.ignoreStreak = 0;
  const today = dayText(now);
  if (next.day !== today) {
    next.day = today;
    next.advice = 0;
    next.total = 0;
    next.slots = {};
  }
  return next;
}

export function allow(budget: MascotBudget, kind: BudgetKind, now: number): BudgetRefusal | null {
  const b = roll(budget, now);
  if (b.ignoreStreak >= SILENCE_AFTER) return "silenced";
  if (b.total >= DAY_CAP) return "hard-cap";
  if ((b.slots[slotOf(new Date(now).getHours())] ?? 0) >= SLOT_CAP) return "budget-slot";
  if (kind === "advice" && b.advice >= ADVICE_CAP) return "budget-day";
  return null;
}

export function spend(budget: MascotBudget, kind: BudgetKind, now: number): MascotBudget {
  const b = roll(budget, now);
  const slot = slotOf(new Date(now).getHours());
  return {
    ...b,
    total: b.total + 1,
    advice: kind === "advice" ? b.advice + 1 : b.advice,
    slots: { ...b.slots, [slot]: (b.slots[slot] ?? 0) + 1 },
  };
}

export function ignore(budget: MascotBudget, now: number): MascotBudget {
  const b = roll(budget, now);
  return { ...b, ignoreStreak: b.ignoreStreak + 1, lastIgnoreAt: new Date(now).toISOString() };
}

export function engage(budget: MascotBudget, now: number): MascotBudget {
  return { ...roll(budget, now), ignoreStreak: 0, lastIgnoreAt: null };
}

// The budget kept in localStorage; every change is written at once.
export function createBudgetStore(storage: Storage | null, now: () => number = Date.now) {
  const read = () => parseBudget(readJson(storage, BUDGET_KEY));
  const change = (next: MascotBudget) => {
    writeJson(storage, BUDGET_KEY, next);
    return next;
  };
  return {
    read: () => roll(read(), now()),
    allow: (kind: BudgetKind) => allow(read(), kind, now()),
    spend: (kind: BudgetKind) => change(spend(read(), kind, now())),
    ignore: () => change(ignore(read(), now())),
    engage: () => change(engage(read(), now())),
  };
}

export type BudgetStore = ReturnType<typeof createBudgetStore>;
