import { describe, expect, it } from "vitest";
import type { RepeatRule } from "../services/records";
import {
  adaptLastRule,
  customRuleError,
  presetRule,
  readLastRule,
  rememberLastRule,
  ruleKey,
  ruleSummary,
  ruleValid,
} from "./repeatRules";

const rule = (over: Partial<RepeatRule>): RepeatRule => ({
  unit: "week",
  interval: 1,
  anchor: "2027-02-07",
  weekdays: [6],
  monthDay: 7,
  until: null,
  mode: "fixed",
  ...over,
});

function memory() {
  const items = new Map<string, string>();
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

describe("repeat rule summary", () => {
  it.each([
    [null, "不重复"],
    [presetRule("weekly", "2027-02-07"), "每周日"],
    [rule({ interval: 2, weekdays: [2, 0, 0] }), "每2周 · 周一、三"],
    [rule({ weekdays: [4, 3, 2, 1, 0] }), "周一至周五"],
    [rule({ interval: 2, weekdays: [0, 1, 2, 3, 4] }), "每2周 · 周一、二、三、四、五"],
    [rule({ unit: "day", interval: 1 }), "每天"],
    [rule({ unit: "day", interval: 3 }), "每3天"],
    [rule({ unit: "month", monthDay: "last" }), "每月最后一天"],
    [rule({ unit: "month", interval: 2, monthDay: 31 }), "每2个月31日"],
    [rule({ unit: "year", anchor: "2028-02-29" }), "每年2月29日"],
    [rule({ unit: "year", interval: 4, anchor: "2028-02-29" }), "每4年2月29日"],
    [rule({ mode: "completion", unit: "month", interval: 2 }), "完成后隔2个月"],
  ])("%j reads %s", (r, text) => {
    expect(ruleSummary(r)).toBe(text);
  });
});

describe("repeat rule validity", () => {
  it.each([
    ["no rule", null, "2027-02-07", true],
    ["weekly preset", presetRule("weekly", "2027-02-07"), "2027-02-07", true],
    ["no weekdays", rule({ weekdays: [] }), "2027-02-07", false],
    ["no weekdays after completion", rule({ weekdays: [], mode: "completion" }), "2027-02-07", true],
    ["weekday 7", rule({ weekdays: [7] }), "2027-02-07", false],
    ["month day 31", rule({ unit: "month", monthDay: 31 }), "2027-02-07", true],
    ["month day 0", rule({ unit: "month", monthDay: 0 }), "2027-02-07", false],
    ["month day 32", rule({ unit: "month", monthDay: 32 }), "2027-02-07", false],
    ["month day last", rule({ unit: "month", monthDay: "last" }), "2027-02-07", true],
    ["interval 0", rule({ interval: 0 }), "2027-02-07", false],
    ["interval 99", rule({ interval: 99 }), "2027-02-07", true],
    ["interval 100", rule({ interval: 100 }), "2027-02-07", false],
    ["interval 1.5", rule({ interval: 1.5 }), "2027-02-07", false],
    ["until before the due day", rule({ until: "2027-02-06" }), "2027-02-07", false],
    ["until on the due day", rule({ until: "2027-02-07" }), "2027-02-07", true],
    ["invalid until", rule({ until: "2027-02-29" }), "2027-02-07", false],
    ["anchor on a missing leap day", rule({ anchor: "2027-02-29" }), "2027-02-07", false],
    ["no due day", rule({}), "", false],
    ["unknown unit", rule({ unit: "hour" as never }), "2027-02-07", false],
  ])("%s", (_name, r, day, valid) => {
    expect(ruleValid(r, day)).toBe(valid);
  });

  it("names what is wrong in the custom form", () => {
    expect(customRuleError(rule({ weekdays: [] }), "2027-02-07")).toBe("请选择至少一天");
    expect(customRuleError(rule({ interval: 0 }), "2027-02-07")).toBe("请检查间隔和截止日期");
    expect(customRuleError(rule({}), "2027-02-07")).toBe("");
  });
});

describe("presets, keys and the last rule", () => {
  it("builds presets for a leap day", () => {
    expect(presetRule("monthly", "2028-02-29")).toEqual(
      rule({ unit: "month", anchor: "2028-02-29", weekdays: [1], monthDay: 29 }),
    );
    expect(presetRule("none", "2028-02-29")).toBeNull();
  });

  it("tells rules apart by meaning", () => {
    expect(ruleKey(rule({ weekdays: [2, 0] }))).toBe(
      ruleKey(rule({ weekdays: [0, 2, 2], anchor: "2030-01-01" })),
    );
    expect(ruleKey(rule({ unit: "year", anchor: "2027-02-07" }))).not.toBe(
      ruleKey(rule({ unit: "year", anchor: "2027-02-08" })),
    );
    expect(ruleKey(rule({ mode: "completion", weekdays: [1] }))).toBe(
      ruleKey(rule({ mode: "completion", weekdays: [3] })),
    );
    expect(ruleKey(null)).toBe("none");
  });

  it("remembers only valid rules, without their end, and adapts them to a day", () => {
    const storage = memory();
    rememberLastRule(rule({ weekdays: [] }), storage);
    expect(readLastRule(storage)).toBeNull();
    rememberLastRule(rule({ unit: "day", interval: 3, until: "2027-12-31" }), storage);
    const last = readLastRule(storage)!;
    expect(last.until).toBeNull();
    expect(ruleSummary(adaptLastRule(last, "2027-03-01"))).toBe("每3天");
    expect(adaptLastRule(last, "2027-03-01")!.anchor).toBe("2027-03-01");
    const yearly = rule({ unit: "year", anchor: "2026-05-04" });
    expect(adaptLastRule(yearly, "2027-03-01")!.anchor).toBe("2026-05-04");
    storage.setItem("larkwell:last-repeat:v1", "{not json");
    expect(readLastRule(storage)).toBeNull();
  });
});
