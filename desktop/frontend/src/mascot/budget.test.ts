// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { localMs } from "../tasks/taskFixtures";
import {
  allow,
  BUDGET_KEY,
  createBudgetStore,
  emptyBudget,
  engage,
  ignore,
  parseBudget,
  roll,
  slotOf,
  spend,
  type MascotBudget,
} from "./budget";
import { inQuietHours } from "./tips";

const at = (day: number, hour: number, minute = 0) => localMs(2025, 5, day, hour, minute);
const budget = (over: Partial<MascotBudget> = {}): MascotBudget => ({
  ...emptyBudget(),
  day: "2025-05-10",
  ...over,
});

describe("the daily budget", () => {
  it.each<[string, Partial<MascotBudget>, "advice" | "companion", number, string | null]>([
    ["an empty budget", {}, "advice", at(10, 9), null],
    ["three tips today", { advice: 3, total: 3, slots: { morning: 1 } }, "advice", at(10, 9), "budget-day"],
    [
      "three tips still leave room for a companion line",
      { advice: 3, total: 3, slots: { morning: 1 } },
      "companion",
      at(10, 9),
      null,
    ],
    ["six lines today", { advice: 1, total: 6 }, "companion", at(10, 9), "hard-cap"],
    ["two lines this morning", { total: 2, slots: { morning: 2 } }, "companion", at(10, 9), "budget-slot"],
    [
      "two lines this morning, asked in the afternoon",
      { total: 2, slots: { morning: 2 } },
      "advice",
      at(10, 12),
      null,
    ],
    ["the 23rd hour counts as night", { total: 2, slots: { night: 2 } }, "advice", at(10, 23), "budget-slot"],
    [
      "silenced before the caps",
      { total: 6, ignoreStreak: 4, lastIgnoreAt: new Date(at(10, 8)).toISOString() },
      "advice",
      at(10, 9),
      "silenced",
    ],
    [
      "a new day starts the counters again",
      { advice: 3, total: 6, slots: { morning: 2 } },
      "advice",
      at(11, 9),
      null,
    ],
    [
      "the silence lapses 3 days after the last ignore",
      { ignoreStreak: 5, lastIgnoreAt: new Date(at(7, 22)).toISOString() },
      "advice",
      at(10, 0, 5),
      null,
    ],
    [
      "but not 2 days after",
      { ignoreStreak: 5, lastIgnoreAt: new Date(at(8, 1)).toISOString() },
      "advice",
      at(10, 23, 59),
      "silenced",
    ],
  ])("%s", (_, over, kind, now, refusal) => {
    expect(allow(budget(over), kind, now)).toBe(refusal);
  });

  it.each([
    [0, "night"],
    [5, "night"],
    [6, "morning"],
    [11, "morning"],
    [12, "afternoon"],
    [17, "afternoon"],
    [18, "evening"],
    [22, "evening"],
    [23, "night"],
  ])("hour %i is in the %s slot", (hour, slot) => {
    expect(slotOf(hour)).toBe(slot);
  });

  it("spends, ignores and engages after rolling to today", () => {
    const now = at(11, 13);
    const spent = spend(
      budget({ advice: 2, total: 5, slots: { morning: 2 }, ignoreStreak: 1 }),
      "advice",
      now,
    );
    expect(spent).toMatchObject({
      day: "2025-05-11",
      advice: 1,
      total: 1,
      slots: { afternoon: 1 },
      ignoreStreak: 1,
    });
    expect(spend(spent, "companion", now)).toMatchObject({ advice: 1, total: 2, slots: { afternoon: 2 } });
    const ignored = ignore(spent, now);
    expect([ignored.ignoreStreak, ignored.lastIgnoreAt]).toEqual([2, new Date(now).toISOString()]);
    expect(engage(ignored, now)).toMatchObject({ ignoreStreak: 0, lastIgnoreAt: null });
    expect(roll(ignored, now + 3 * 86_400_000).ignoreStreak).toBe(0);
  });

  it.each([
    ["not JSON", "{", emptyBudget()],
    ["a list", "[1]", emptyBudget()],
    [
      "odd members",
      '{"day":7,"advice":"2","total":null,"slots":[1],"ignoreStreak":2,"lastIgnoreAt":5}',
      { ...emptyBudget(), ignoreStreak: 2 },
    ],
    [
      "a good budget",
      '{"day":"2025-05-10","advice":1,"total":2,"slots":{"evening":2,"noon":1},"ignoreStreak":0,"lastIgnoreAt":"2025-05-09T10:00:00.000Z"}',
      {
        day: "2025-05-10",
        advice: 1,
        total: 2,
        slots: { evening: 2 },
        ignoreStreak: 0,
        lastIgnoreAt: "2025-05-09T10:00:00.000Z",
      },
    ],
  ])("reads %s", (_, text, expected) => {
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      value = undefined;
    }
    expect(parseBudget(value)).toEqual(expected);
  });
});

describe("the budget in storage", () => {
  beforeEach(() => localStorage.clear());

  it("writes every change at once and reads it back", () => {
    let now = at(10, 9);
    const store = createBudgetStore(localStorage, () => now);
    store.spend("advice");
    store.spend("companion");
    expect(JSON.parse(localStorage.getItem(BUDGET_KEY)!)).toMatchObject({
      day: "2025-05-10",
      advice: 1,
      total: 2,
      slots: { morning: 2 },
    });
    expect(store.allow("advice")).toBe("budget-slot");
    for (let i = 0; i < 4; i++) store.ignore();
    expect(store.allow("companion")).toBe("silenced");
    now = at(13, 9);
    expect(store.allow("advice")).toBeNull();
    expect(store.read().ignoreStreak).toBe(0);
  });

  it("ignores a storage that refuses to write", () => {
    const full = {
      getItem: () => null,
      setItem: () => {
        throw new Error("quota");
      },
    } as unknown as Storage;
    const store = createBudgetStore(full, () => at(10, 9));
    expect(() => store.spend("advice")).not.toThrow();
    expect(store.allow("advice")).toBeNull();
  });
});

describe("quiet hours", () => {
  const quiet = (start: string, end: string, enabled = true) => ({
    quietHoursEnabled: enabled,
    quietHoursStart: start,
    quietHoursEnd: end,
  });
  it.each<[string, ReturnType<typeof quiet>, number, boolean]>([
    ["inside hours that cross midnight, late", quiet("23:00", "07:00"), at(10, 23, 30), true],
    ["inside hours that cross midnight, early", quiet("23:00", "07:00"), at(10, 6, 59), true],
    ["at their end", quiet("23:00", "07:00"), at(10, 7, 0), false],
    ["at their start", quiet("23:00", "07:00"), at(10, 23, 0), true],
    ["outside them", quiet("23:00", "07:00"), at(10, 12), false],
    ["inside hours within a day", quiet("12:00", "14:00"), at(10, 13), true],
    ["after hours within a day", quiet("12:00", "14:00"), at(10, 14), false],
    ["when switched off", quiet("00:00", "23:59", false), at(10, 13), false],
    ["with equal times", quiet("09:00", "09:00"), at(10, 9), false],
    ["with a bad time", quiet("25:00", "07:00"), at(10, 1), false],
  ])("%s", (_, settings, now, expected) => {
    expect(inQuietHours(settings, now)).toBe(expected);
  });
});
