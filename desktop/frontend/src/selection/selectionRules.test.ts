import { describe, expect, it } from "vitest";
import {
  cardDraftFromEntry,
  cardSize,
  dateOptionName,
  dateOptionText,
  firstPopoverPosition,
  initialTarget,
  matchingTasks,
  placedPopoverPosition,
  saveRefusal,
  splitActions,
  splitSpeechText,
  todoDraftFromCard,
  toolbarSize,
} from "./selectionRules";
import type { SelectionActionId } from "../services/selectionService";

const all: SelectionActionId[] = ["generate", "copy", "readAloud", "translate", "append"];

describe("splitActions", () => {
  it.each<[string, { id: SelectionActionId; visible: boolean }[], SelectionActionId[], SelectionActionId[]]>([
    [
      "five visible: four inline, one more",
      all.map((id) => ({ id, visible: true })),
      ["generate", "copy", "readAloud", "translate"],
      ["append"],
    ],
    [
      "hidden ones are left out",
      all.map((id) => ({ id, visible: id !== "copy" })),
      ["generate", "readAloud", "translate", "append"],
      [],
    ],
    [
      "the list order holds",
      [
        { id: "append", visible: true },
        { id: "generate", visible: true },
      ],
      ["append", "generate"],
      [],
    ],
    [
      "six entries with a repeat put two in the menu",
      [...all, "copy"].map((id) => ({ id: id as SelectionActionId, visible: true })),
      ["generate", "copy", "readAloud", "translate"],
      ["append", "copy"],
    ],
  ])("%s", (_name, actions, inline, more) => {
    expect(splitActions({ enabled: true, excludedApps: [], actions })).toEqual({ inline, more });
  });
});

describe("toolbarSize", () => {
  it.each<
    [
      string,
      Parameters<typeof toolbarSize>[0],
      { maxWidth?: number; maxHeight?: number },
      [number, number, number],
    ]
  >([
    ["the bar is its content plus 20", { contentWidth: 300, toolbarHeight: 46 }, {}, [320, 344, 70]],
    [
      "a narrow place cuts the bar",
      { contentWidth: 300, toolbarHeight: 46 },
      { maxWidth: 250 },
      [226, 250, 70],
    ],
    ["an absent width allows 620", { contentWidth: 900, toolbarHeight: 46 }, {}, [596, 620, 70]],
    [
      "the open menu widens and lengthens",
      { contentWidth: 100, toolbarHeight: 46, menu: { width: 170, bottom: 240 } },
      {},
      [120, 194, 252],
    ],
    [
      "a notice lengthens",
      { contentWidth: 100, toolbarHeight: 46, notice: { bottom: 80 } },
      {},
      [120, 144, 92],
    ],
    [
      "the height stops at the limit",
      { contentWidth: 100, toolbarHeight: 46, menu: { width: 170, bottom: 400 } },
      { maxHeight: 200 },
      [120, 194, 200],
    ],
    [
      "a tiny limit still allows 140",
      { contentWidth: 100, toolbarHeight: 46, menu: { width: 170, bottom: 400 } },
      { maxHeight: 60 },
      [120, 194, 140],
    ],
    [
      "a zero limit counts as absent",
      { contentWidth: 100, toolbarHeight: 46, menu: { width: 170, bottom: 900 } },
      { maxHeight: 0 },
      [120, 194, 624],
    ],
  ])("%s", (_name, measure, limits, [barWidth, width, height]) => {
    expect(toolbarSize(measure, limits)).toEqual({ barWidth, width, height });
  });

  it("sizes the card to its panel, an open popover and the limit", () => {
    expect(cardSize(300, null, 624)).toEqual({ width: 438, height: 324 });
    expect(cardSize(300, 500, 624)).toEqual({ width: 438, height: 512 });
    expect(cardSize(700, null, 624)).toEqual({ width: 438, height: 624 });
  });
});

describe("splitSpeechText", () => {
  const fill = (n: number, c = "字") => c.repeat(n);
  it("cuts after the last sentence end when it lies 100 or more in", () => {
    const text = `${fill(350)}。${fill(649)}`;
    const pieces = splitSpeechText(text);
    expect(pieces[0]).toHaveLength(351);
    expect(pieces.map((p) => p.length)).toEqual([351, 400, 249]);
    expect(pieces.join("")).toBe(text);
  });

  it.each<[string, string, number[]]>([
    ["a sentence end before 100 is passed over", `${fill(50)}。${fill(399)}`, [400, 50]],
    [
      "a full stop with a blank counts; the cut falls after the stop",
      `${"a".repeat(200)}. ${"b".repeat(300)}`,
      [201, 301],
    ],
    ["a line break counts", `${fill(150)}\n${fill(300)}`, [151, 300]],
    ["a text of 400 stays whole", fill(400), [400]],
  ])("%s", (_name, text, lengths) => {
    expect(splitSpeechText(text).map((p) => p.length)).toEqual(lengths);
  });

  it("never cuts inside a surrogate pair, and drops blank pieces", () => {
    const text = `${fill(399)}😀${fill(10)}`;
    const pieces = splitSpeechText(text);
    expect(pieces[0]).toHaveLength(399);
    expect(pieces[1].startsWith("😀")).toBe(true);
    expect(splitSpeechText(`${fill(200)}。${" ".repeat(300)}`)).toEqual([`${fill(200)}。`]);
    expect(splitSpeechText("   ")).toEqual([]);
  });
});

describe("card drafts", () => {
  const at = Date.UTC(2027, 0, 2, 3, 4, 5);
  const local = (y: number, m: number, d: number, h = 0, min = 0) =>
    new Date(y, m - 1, d, h, min).toISOString();

  it.each<[string, string | undefined, string, string]>([
    ["a plain day", "2027-03-05", "2027-03-05", ""],
    ["a moment at local midnight", local(2027, 3, 5), "2027-03-05", ""],
    ["a moment at 09:30 local", local(2027, 3, 5, 9, 30), "2027-03-05", "09:30"],
    ["no due time", undefined, "", ""],
    ["an unreadable due time", "soon", "", ""],
  ])("reads %s", (_name, dueAt, date, time) => {
    const draft = cardDraftFromEntry({ title: "t", dueAt }, 2, at);
    expect([draft.key, draft.date, draft.time]).toEqual(["draft-2", date, time]);
  });

  it("fills what the entry leaves out", () => {
    expect(cardDraftFromEntry({}, 0, at)).toEqual({
      key: "draft-0",
      customerName: "",
      title: "",
      note: "",
      receivedAt: "2027-01-02T03:04:05.000Z",
      dueAt: null,
      attachmentPaths: [],
      category: "",
      date: "",
      time: "",
    });
    expect(cardDraftFromEntry({ receivedAt: "2026-01-01T00:00:00Z" }, 0, at).receivedAt).toBe(
      "2026-01-01T00:00:00Z",
    );
  });

  it("saves the day at local midnight, the title trimmed, without the card's own members", () => {
    const draft = {
      ...cardDraftFromEntry({ title: "  交报告 ", dueAt: "2027-03-05", customerName: "甲" }, 0, at),
      category: "work",
    };
    expect(todoDraftFromCard(draft)).toEqual({
      customerName: "甲",
      title: "交报告",
      note: "",
      receivedAt: "2027-01-02T03:04:05.000Z",
      dueAt: local(2027, 3, 5),
      attachmentPaths: [],
      category: "work",
    });
    expect(todoDraftFromCard({ ...draft, time: "18:45" }).dueAt).toBe(local(2027, 3, 5, 18, 45));
    expect(todoDraftFromCard({ ...draft, date: "" }).dueAt).toBeNull();
  });

  it("refuses to save nothing or a blank title", () => {
    const ok = cardDraftFromEntry({ title: "a" }, 0, at);
    expect(saveRefusal([])).toBe("请先填写待办内容");
    expect(saveRefusal([ok, { ...ok, title: "  " }])).toBe("请先填写待办内容");
    expect(saveRefusal([ok])).toBeNull();
  });

  it.each<[string, string, string, string]>([
    ["2027-03-05", "", "3月5日", "日期：2027年3月5日"],
    ["2027-11-25", "09:30", "11月25日 09:30", "日期：2027年11月25日 09:30"],
    ["", "", "", "日期：未设置"],
  ])("labels the date option of %s %s, its name holding its text", (date, time, text, name) => {
    expect(dateOptionText({ date, time })).toBe(text);
    expect(dateOptionName({ date, time })).toBe(name);
  });
});

describe("translation and append", () => {
  it.each([
    ["hello", "zh-CN"],
    ["你好 world", "en-US"],
    ["㐀", "en-US"],
    ["こんにちは", "zh-CN"],
  ])("%s translates into %s first", (text, target) => {
    expect(initialTarget(text)).toBe(target);
  });

  it("matches the title and the customer name, ignoring case", () => {
    const tasks = [
      { id: "1", title: "Report", customerName: "ACME" },
      { id: "2", title: "发票", customerName: "乙方" },
    ];
    expect(matchingTasks(tasks, "acme").map((t) => t.id)).toEqual(["1"]);
    expect(matchingTasks(tasks, "乙").map((t) => t.id)).toEqual(["2"]);
    expect(matchingTasks(tasks, "").map((t) => t.id)).toEqual(["1", "2"]);
  });
});

describe("popover placement", () => {
  it("starts near its button within the card", () => {
    expect(firstPopoverPosition({ left: 300, top: 500, bottom: 529 }, 438, 624, true)).toEqual({
      left: 182,
      top: 334,
    });
    expect(firstPopoverPosition({ left: 5, top: 0, bottom: 2 }, 438, 624, false)).toEqual({
      left: 12,
      top: 12,
    });
  });

  it.each<[string, number, number, { left: number; top: number }]>([
    ["below when it fits", 100, 200, { left: 40, top: 107 }],
    ["above when below does not fit", 560, 200, { left: 40, top: 323 }],
    ["as low as allowed when neither fits", 150, 500, { left: 40, top: 112 }],
  ])("%s", (_name, anchorBottom, height, expected) => {
    const anchor = { left: 40, top: anchorBottom - 30, bottom: anchorBottom };
    expect(placedPopoverPosition(anchor, { width: 244, height }, 438, 624)).toEqual(expected);
  });
});
