import { describe, expect, it } from "vitest";
import { displayTone, normaliseMessageText } from "./messageText";
import { placeMiniSelectMenu } from "./miniSelectPlacement";
import {
  FALLBACK_ROW_STEP,
  fixedTarget,
  keyboardTarget,
  nearestTarget,
  rowShift,
  slotHeight,
} from "./reorderMath";
import { splitTime } from "./TimeSelect";

describe("message tones", () => {
  it.each<[unknown, string]>([
    ["error", "danger"],
    ["success", "success"],
    ["notice", "info"],
    ["danger", "danger"],
    ["info", "info"],
    ["neutral", "neutral"],
    ["hint", "neutral"],
    [undefined, "neutral"],
  ])("%j", (tone, expected) => {
    expect(displayTone(tone)).toBe(expected);
  });
});

describe("message text", () => {
  it.each<[string, string]>([
    ["已保存。", "已保存"],
    ["名称已保存。请刷新后查看。", "名称已保存，请刷新后查看"],
    ["完成。。．了", "完成，了"],
    ["真的吗。！", "真的吗！"],
    ["好，?", "好?"],
    ["任务和本机附件已备份到 /tmp/a.zip", "任务和本机附件已备份到 /tmp/a.zip"],
    ["结尾，，", "结尾"],
  ])("%s", (text, expected) => {
    expect(normaliseMessageText(text)).toBe(expected);
  });
});

describe("mini-select menu placement", () => {
  const view = { width: 400, height: 700 };
  it.each<[string, { top: number; bottom: number; right: number; width: number }, object]>([
    [
      "opens upwards 100 px above the bottom",
      { top: 570, bottom: 600, right: 300, width: 120 },
      { upward: true, maxHeight: 220, bottom: 134, left: 180 },
    ],
    [
      "opens downwards with room",
      { top: 100, bottom: 130, right: 300, width: 120 },
      { upward: false, maxHeight: 220, top: 134 },
    ],
    [
      "stays down when above is no roomier",
      { top: 40, bottom: 560, right: 300, width: 120 },
      { upward: false, maxHeight: 128 },
    ],
    [
      "never lower than 120 px",
      { top: 0, bottom: 640, right: 300, width: 120 },
      { upward: false, maxHeight: 120 },
    ],
    ["kept 8 px inside the left edge", { top: 100, bottom: 130, right: 50, width: 120 }, { left: 8 }],
    [
      "no wider than the window less 16 px",
      { top: 100, bottom: 130, right: 400, width: 500 },
      { width: 384, left: 8 },
    ],
  ])("%s", (_name, box, expected) => {
    expect(placeMiniSelectMenu(box, view)).toMatchObject(expected);
  });
});

describe("time parts", () => {
  it.each<[string, { hour: string; minute: string }]>([
    ["09:30", { hour: "09", minute: "30" }],
    ["7", { hour: "7", minute: "00" }],
    [":15", { hour: "00", minute: "15" }],
    ["", { hour: "00", minute: "00" }],
    ["10:20:30", { hour: "10", minute: "20:30" }],
  ])("%j", (value, expected) => {
    expect(splitTime(value)).toEqual(expected);
  });
});

describe("reordering", () => {
  it.each<[number, number]>([
    [1.4, 1],
    [1.6, 2],
    [-0.4, 0],
    [-1.6, -2],
    [9, 4],
  ])("fixed rows dragged %d steps from row 1", (steps, moved) => {
    expect(fixedTarget(1, steps * 40, 40, 5)).toBe(Math.max(0, Math.min(4, 1 + moved)));
  });

  it("lands on the nearest centre, the first on a tie, clamped to the list", () => {
    const centres = [20, 70, 150, 200];
    expect(nearestTarget(centres, 0, 100, 4)).toBe(2);
    expect(nearestTarget(centres, 0, 25, 4)).toBe(0);
    expect(nearestTarget(centres, 3, 500, 4)).toBe(3);
  });

  it.each<[number, number]>([
    [0, 50],
    [1, 80],
    [2, 50],
  ])("slot of row %d", (index, expected) => {
    const rows = [
      { top: 0, height: 40 },
      { top: 50, height: 70 },
      { top: 130, height: 40 },
    ];
    expect(slotHeight(rows, index)).toBe(expected);
  });

  it("never counts a negative gap", () => {
    expect(
      slotHeight(
        [
          { top: 0, height: 40 },
          { top: 30, height: 40 },
        ],
        0,
      ),
    ).toBe(40);
    expect(slotHeight([{ top: 0, height: 40 }], 0)).toBe(40);
  });

  it("shifts the rows between the old and new place by one step", () => {
    const down = { from: 1, to: 3, step: 40, offset: 85 };
    expect([0, 1, 2, 3, 4].map((i) => rowShift(i, down))).toEqual([0, 0, -40, -40, 0]);
    const up = { from: 3, to: 1, step: 40, offset: -85 };
    expect([0, 1, 2, 3, 4].map((i) => rowShift(i, up))).toEqual([0, 40, 40, 0, 0]);
    expect(rowShift(2, { from: 1, to: 3, step: Number.NaN, offset: 0 })).toBe(-FALLBACK_ROW_STEP);
    expect(rowShift(2, null)).toBe(0);
  });

  it.each<[string, number, number | null]>([
    ["ArrowUp", 0, null],
    ["ArrowUp", 2, 1],
    ["ArrowDown", 2, 3],
    ["ArrowDown", 3, null],
    ["Enter", 1, null],
  ])("%s on row %d", (key, index, expected) => {
    expect(keyboardTarget(key, index, 4)).toBe(expected);
  });
});
