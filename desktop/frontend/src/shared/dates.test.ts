import { describe, expect, it, vi } from "vitest";
import { localMs, localStamp } from "../tasks/taskFixtures";
import {
  addDays,
  dayDifference,
  dayText,
  isoWeekday,
  localMidnight,
  monthBounds,
  monthDayClockText,
  parseTime,
  weekStart,
} from "./dates";

describe("parseTime", () => {
  it.each<[string, unknown, number | null]>([
    ["UTC", "2025-03-01T08:00:00Z", Date.UTC(2025, 2, 1, 8)],
    ["an offset", "2025-03-01T16:00:00.250+08:00", Date.UTC(2025, 2, 1, 8, 0, 0, 250)],
    ["a blank separator and lower-case z", "2025-03-01 08:00:00z", Date.UTC(2025, 2, 1, 8)],
    ["a bare day is local midnight", "2025-03-01", localMs(2025, 3, 1)],
    ["a local time without offset", "2025-03-01T09:30", localMs(2025, 3, 1, 9, 30)],
    ["the 30th of February", "2025-02-30T00:00:00Z", null],
    ["hour 24", "2025-03-01T24:00:00Z", null],
    ["free text", "tomorrow", null],
    ["empty", "", null],
    ["null", null, null],
    ["a number", 1740000000000, null],
  ])("%s", (_name, text, expected) => {
    expect(parseTime(text)).toBe(expected);
  });

  // The back end's own form is read without the pattern: month ends, leap days, fractions of any
  // length and offsets either way read as the pattern reads them.
  it.each<[string, number | null]>([
    ["2024-02-29T23:59:59Z", Date.UTC(2024, 1, 29, 23, 59, 59)],
    ["2025-02-29T00:00:00Z", null],
    ["2025-04-31T00:00:00+08:00", null],
    ["2025-12-31T23:30:00.5-05:30", Date.UTC(2026, 0, 1, 5, 0, 0, 500)],
    ["2025-01-31T00:00:00.123456789+08:00", Date.UTC(2025, 0, 30, 16, 0, 0, 123)],
    ["2025-01-01T00:00:60Z", Date.UTC(2025, 0, 1, 0, 0, 59)],
    ["2025-01-01T00:00:00.Z", null],
    ["2025-01-01T00:00:00+24:00", null],
    ["2025-01-01T00:00:00+0800", Date.UTC(2024, 11, 31, 16)],
    [" 2025-01-01T00:00:00Z", Date.UTC(2025, 0, 1)],
  ])("reads %s", (text, expected) => {
    expect(parseTime(text)).toBe(expected);
  });

  // The back end's form is read afresh each time, any other from what was kept of its first read.
  it.each(["2025-03-01T16:00:00.250+08:00", "2025-01-01T00:00:60Z", "2025-03-01T09:30", "tomorrow"])(
    "reads %s the same again",
    (text) => {
      const first = parseTime(text);
      expect(parseTime(text)).toBe(first);
      expect(parseTime(` ${text}`.slice(1))).toBe(first);
    },
  );

  it("reads the fixtures' local stamps back as the same wall-clock time", () => {
    expect(parseTime(localStamp(2025, 11, 2, 1, 30))).toBe(localMs(2025, 11, 2, 1, 30));
  });
});

describe("local day arithmetic", () => {
  it.each<[string, number, number, number]>([
    ["same day, different hours", localMs(2025, 3, 1, 23, 59), localMs(2025, 3, 1, 0, 1), 0],
    ["one minute across midnight", localMs(2025, 3, 2, 0, 0), localMs(2025, 3, 1, 23, 59), 1],
    ["across the spring change", localMs(2025, 3, 10, 12), localMs(2025, 3, 8, 12), 2],
    ["across the autumn change", localMs(2025, 11, 3, 0), localMs(2025, 11, 2, 0), 1],
    ["backwards", localMs(2025, 2, 27), localMs(2025, 3, 1), -2],
    ["across a year", localMs(2026, 1, 1), localMs(2025, 12, 31, 23), 1],
  ])("%s", (_name, to, from, days) => {
    expect(dayDifference(to, from)).toBe(days);
  });

  it("adds days to local midnights through daylight-saving changes", () => {
    expect(addDays(localMs(2025, 3, 8, 15), 1)).toBe(localMs(2025, 3, 9));
    expect(addDays(localMs(2025, 3, 9, 15), 1)).toBe(localMs(2025, 3, 10));
    expect(addDays(localMs(2025, 11, 2, 15), 1)).toBe(localMs(2025, 11, 3));
    expect(localMidnight(localMs(2025, 11, 2, 23, 30))).toBe(localMs(2025, 11, 2));
  });

  // The midnights are kept per UTC day: in zones whose days begin on a half hour, or are 23 or 25
  // hours long, every instant still finds the midnight its own local date begins with.
  it.each(["America/New_York", "Asia/Kolkata", "Australia/Lord_Howe", "America/St_Johns", "Pacific/Chatham"])(
    "finds the local midnight of every quarter hour around the changes in %s",
    async (zone) => {
      vi.stubEnv("TZ", zone);
      try {
        vi.resetModules();
        const fresh = await import("./dates");
        const expected = (ms: number) => {
          const d = new Date(ms);
          return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
        };
        for (const [from, to] of [
          [Date.UTC(2025, 2, 1), Date.UTC(2025, 4, 1)],
          [Date.UTC(2025, 8, 20), Date.UTC(2025, 10, 10)],
        ]) {
          for (let ms = from; ms < to; ms += 15 * 60_000 + 7_000) {
            if (fresh.localMidnight(ms) !== expected(ms))
              expect([zone, new Date(ms).toISOString(), fresh.localMidnight(ms)]).toEqual([
                zone,
                new Date(ms).toISOString(),
                expected(ms),
              ]);
          }
        }
      } finally {
        vi.unstubAllEnvs();
        vi.resetModules();
      }
    },
  );

  it("finds weeks from Monday and the bounds of months", () => {
    expect(weekStart(localMs(2025, 3, 9, 10))).toBe(localMs(2025, 3, 3)); // a Sunday
    expect(weekStart(localMs(2025, 3, 10, 10))).toBe(localMs(2025, 3, 10)); // a Monday
    expect(isoWeekday(localMs(2025, 3, 9))).toBe(7);
    expect(monthBounds(localMs(2025, 12, 15), 1)).toEqual({
      first: localMs(2026, 1, 1),
      last: localMs(2026, 1, 31),
    });
    expect(monthBounds(localMs(2024, 2, 10))).toEqual({
      first: localMs(2024, 2, 1),
      last: localMs(2024, 2, 29),
    });
  });

  it("formats local days and times", () => {
    expect(dayText(localMs(2025, 3, 9))).toBe("2025-03-09");
    expect(monthDayClockText(localMs(2025, 3, 9, 7, 5))).toBe("3月9日 07:05");
  });
});
