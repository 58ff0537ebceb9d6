import { describe, expect, it } from "vitest";
import { monthGrid, moveDay, shiftMonth, shownMonth } from "./calendarRules";
import {
  isDayText,
  normaliseDraftDate,
  storedClock,
  storedDay,
  storedDayTime,
  storedTime,
  todayPlus,
} from "./dateText";
import { caretPart, parseTypedTime, stepTime } from "./timeRules";

describe("day texts", () => {
  it.each([
    ["2027-02-28", true],
    ["2027-02-29", false],
    ["2028-02-29", true],
    ["2100-02-29", false],
    ["2000-02-29", true],
    ["2027-04-31", false],
    ["2027-13-01", false],
    ["2027-2-01", false],
    ["2027-02-01T00:00", false],
  ])("%s is a day: %s", (text, valid) => {
    expect(isDayText(text)).toBe(valid);
  });

  it("stores a day as its local midnight and reads it back in this zone", () => {
    const stored = storedTime("2027-03-14")!;
    expect(stored).toMatch(/Z$/);
    expect(new Date(stored).getHours()).toBe(0);
    expect(storedDay(stored)).toBe("2027-03-14");
    expect(storedDayTime(storedTime("2028-02-29", "23:59"))).toBe("2028-02-29T23:59");
    expect(storedClock(storedTime("2027-11-07", "01:30"))).toBe("01:30");
    expect(storedTime("2027-02-29")).toBeNull();
    expect(storedTime("2027-02-28", "24:00")).toBeNull();
    expect(storedDay("nonsense")).toBe("");
  });

  it("counts today plus n days across a month end and a leap day", () => {
    const feb27 = new Date(2028, 1, 27, 15).getTime();
    expect(todayPlus(2, feb27)).toBe("2028-02-29");
    expect(todayPlus(3, feb27)).toBe("2028-03-01");
    expect(todayPlus(0, new Date(2027, 1, 28, 23, 59).getTime())).toBe("2027-02-28");
  });

  it.each([
    ["2026-03-05T16:00:00+08:00", "2026-03-05T08:00:00.000Z"],
    ["2026-03-05T08:00Z", "2026-03-05T08:00:00.000Z"],
    ["2026/3/5", "2026-03-05T00:00"],
    ["2026-3-5 9:7", "2026-03-05T09:07"],
    ["2026-03-05T14:30", "2026-03-05T14:30"],
    ["2027/2/29", ""],
    ["next friday", ""],
    ["", ""],
  ])("normalises outside date text %s", (text, out) => {
    expect(normaliseDraftDate(text)).toBe(out);
  });
});

describe("typed times", () => {
  it.each([
    ["930", "09:30"],
    ["1430", "14:30"],
    ["9:30", "09:30"],
    ["9：30", "09:30"],
    [" 7 ", "07:00"],
    ["0", "00:00"],
    ["23:59", "23:59"],
    ["", ""],
  ])("%s reads as %s", (text, value) => {
    expect(parseTypedTime(text)).toEqual({ valid: true, value });
  });

  it.each(["24", "0960", "2400", "12:60", "9:5", "12345", "ab", "12:30:00"])("%s is not a time", (text) => {
    expect(parseTypedTime(text).valid).toBe(false);
  });

  it.each([
    ["23:59", 4, 1, false, "00:00"],
    ["00:02", 4, -1, true, "23:57"],
    ["00:02", 1, -1, true, "23:02"],
    ["23:15", 0, 1, false, "00:15"],
    ["", 0, 1, false, "01:00"],
    ["930", 0, 1, false, "10:30"],
    ["930", 2, 1, false, "09:31"],
    ["9", 1, -1, false, "08:00"],
  ] as const)("stepping %s at caret %i by %i (shift %s) gives %s", (text, caret, dir, shift, out) => {
    expect(stepTime(text, caretPart(text, caret), dir, shift)).toBe(out);
  });

  it("does not step an invalid text", () => {
    expect(stepTime("25:00", "hour", 1)).toBeNull();
  });
});

describe("month grid", () => {
  it("opens February 2027 on a Monday with 28 days and honours the earliest day", () => {
    expect(shownMonth("2027-02-14", "2026-06-01")).toEqual({ year: 2027, month: 2 });
    const grid = monthGrid(2027, 2, "2027-02-14", "2027-02-03", "2027-02-10");
    expect(grid.leadingBlanks).toBe(0);
    expect(grid.days).toHaveLength(28);
    expect(grid.days.filter((d) => d.disabled).map((d) => d.day)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(grid.days.find((d) => d.selected)?.text).toBe("2027-02-14");
    expect(grid.days.find((d) => d.today)?.text).toBe("2027-02-03");
  });

  it.each([
    [2028, 2, 29, 1],
    [2027, 3, 31, 0],
    [2027, 8, 31, 6],
    [2100, 2, 28, 0],
  ])("%i-%i has %i days after %i blanks", (year, month, days, blanks) => {
    const grid = monthGrid(year, month, "", "2000-01-01");
    expect(grid.days).toHaveLength(days);
    expect(grid.leadingBlanks).toBe(blanks);
  });

  it("shows the current month for an invalid value and moves across years", () => {
    expect(shownMonth("2027-02-30", "2026-12-05")).toEqual({ year: 2026, month: 12 });
    expect(shiftMonth({ year: 2026, month: 12 }, 1)).toEqual({ year: 2027, month: 1 });
    expect(shiftMonth({ year: 2027, month: 1 }, -1)).toEqual({ year: 2026, month: 12 });
  });
});

describe("day grid keys", () => {
  // 2027-03-17 is a Wednesday.
  it.each([
    ["ArrowRight", "2027-03-17", "2027-03-18"],
    ["ArrowLeft", "2027-03-01", "2027-02-28"],
    ["ArrowDown", "2027-03-29", "2027-04-05"],
    ["ArrowUp", "2027-01-03", "2026-12-27"],
    ["Home", "2027-03-17", "2027-03-15"],
    ["End", "2027-03-17", "2027-03-21"],
    ["End", "2027-03-21", "2027-03-21"],
    ["ArrowRight", "2028-02-28", "2028-02-29"],
  ])("%s from %s reaches %s", (key, from, to) => {
    expect(moveDay(from, key)).toBe(to);
  });

  it.each([
    ["Enter", "2027-03-17"],
    ["ArrowRight", "2027-02-30"],
  ])("%s from %s does not move", (key, from) => {
    expect(moveDay(from, key)).toBeNull();
  });
});
