import { describe, expect, it } from "vitest";
import {
  buildStatusTabs,
  clearTabLabel,
  namedTabPages,
  normaliseTabHidden,
  normaliseTabLabels,
  normaliseTabOrder,
  setTabLabel,
  tabLabelsEqual,
  tabName,
  tabOrderInput,
  tabShown,
} from "./statusTabs";

describe("order", () => {
  it.each<[unknown, unknown[]]>([
    [
      ["a", 1],
      ["a", 1],
    ],
    [" today , ,completed", ["today", "", "completed"]],
    [null, []],
    [{ 0: "today" }, []],
  ])("input %j", (value, expected) => {
    expect(tabOrderInput(value)).toEqual(expected);
  });

  it.each<[unknown, string[]]>([
    ["completed, today, , mystery", ["completed", "today", "pending", "in_progress"]],
    [
      ["today", "archived", "today", "pending"],
      ["today", "pending", "in_progress", "completed"],
    ],
    [
      ["in_progress", "completed", "pending", "today"],
      ["in_progress", "completed", "pending", "today"],
    ],
    [undefined, ["today", "pending", "in_progress", "completed"]],
    [
      [7, null, "IN_PROGRESS"],
      ["today", "pending", "in_progress", "completed"],
    ],
  ])("normalise %j", (value, expected) => {
    expect(normaliseTabOrder(value)).toEqual(expected);
  });
});

describe("labels", () => {
  it.each<[unknown, object]>([
    [{ today: "   ", pending: "  待开始 ", mystery: "x" }, { pending: "待开始" }],
    [{ archived: "暂停", completed: 5 }, { archived: "暂停" }],
    [null, {}],
    [["今日"], {}],
    ["today", {}],
  ])("normalise %j", (value, expected) => {
    expect(normaliseTabLabels(value)).toEqual(expected);
  });

  it("sets and clears without touching the input", () => {
    const stored = { pending: "待开始" };
    expect(setTabLabel(stored, "today", "今天要做")).toEqual({ pending: "待开始", today: "今天要做" });
    expect(setTabLabel(null, "today", "x")).toEqual({ today: "x" });
    expect(clearTabLabel(stored, "pending")).toEqual({});
    expect(clearTabLabel(null, "pending")).toEqual({});
    expect(stored).toEqual({ pending: "待开始" });
  });

  it.each<[object | null, object | null, boolean]>([
    [{ pending: "a", today: "" }, { pending: "a" }, true],
    [{ pending: "a" }, { pending: "a", today: null as unknown as string }, true],
    [null, {}, true],
    [{ pending: "a" }, { pending: "b" }, false],
    [{ pending: "a" }, {}, false],
  ])("equal %j %j", (a, b, expected) => {
    expect(tabLabelsEqual(a, b)).toBe(expected);
  });

  it("lists named pages in map order", () => {
    expect(namedTabPages({ completed: "完成了", archived: "暂停", in_progress: " ", today: "今" })).toEqual([
      "today",
      "stopped",
      "completed",
    ]);
  });

  it("names today with the caller's word unless labelled", () => {
    expect(tabName("today", {}, "今天")).toBe("今天");
    expect(tabName("today", {}, "今日")).toBe("今日");
    expect(tabName("today", { today: "本日" }, "今日")).toBe("本日");
    expect(tabName("archived", {}, "今日")).toBe("已搁置");
    expect(tabName("in_progress", {}, "今日")).toBe("进行中");
  });
});

describe("hidden and shown", () => {
  it.each<[unknown, string[]]>([
    ["archived", []],
    [
      ["archived", "pending", "archived", 3, "mystery"],
      ["archived", "pending"],
    ],
    [null, []],
  ])("normalise %j", (value, expected) => {
    expect(normaliseTabHidden(value)).toEqual(expected);
  });

  it.each<[string, Parameters<typeof tabShown>, boolean]>([
    ["a hidden tab the user is taken to", ["pending", ["pending"], 0, "pending"], true],
    ["a hidden tab with tasks", ["pending", ["pending"], 4, null], false],
    ["an empty tab", ["completed", [], 0, null], false],
    ["a tab with tasks", ["completed", [], 1, null], true],
    ["the archived tab revealed by its page", ["archived", [], 0, "stopped"], true],
    ["another page revealed", ["today", [], 0, "pending"], false],
  ])("%s", (_name, args, expected) => {
    expect(tabShown(...args)).toBe(expected);
  });
});

describe("building the tab strip", () => {
  const counts = { today: 2, pending: 1, "in-progress": 0, completed: 3, stopped: 1 };
  it.each<[string, Partial<Parameters<typeof buildStatusTabs>[0]>, string[]]>([
    ["stopped sits before completed", {}, ["today", "pending", "stopped", "completed"]],
    ["stopped goes last without a completed tab", { hidden: ["completed"] }, ["today", "pending", "stopped"]],
    ["a hidden archived tab stays hidden", { hidden: ["archived"] }, ["today", "pending", "completed"]],
    ["the user's order", { order: "completed,pending" }, ["stopped", "completed", "pending", "today"]],
    [
      "an empty tab is shown when revealed",
      { revealPage: "in-progress" },
      ["today", "pending", "in-progress", "stopped", "completed"],
    ],
  ])("%s", (_name, extra, pages) => {
    const tabs = buildStatusTabs({
      order: null,
      labels: { archived: " 暂停 " },
      hidden: [],
      counts,
      revealPage: null,
      todayWord: "今日",
      ...extra,
    });
    expect(tabs.map((tab) => tab.page)).toEqual(pages);
    expect(tabs.find((tab) => tab.page === "stopped")?.name ?? "暂停").toBe("暂停");
    expect(tabs.find((tab) => tab.page === "today")?.name ?? "今日").toBe("今日");
  });
});
