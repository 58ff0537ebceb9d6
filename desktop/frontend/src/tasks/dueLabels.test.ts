import { describe, expect, it } from "vitest";
import type { TodoTask } from "../services/records";
import {
  completionLabel,
  dueLabel,
  dueWords,
  reminderFields,
  sceneWords,
  startLabel,
  startTone,
  type DueLabel,
} from "./dueLabels";
import { localMs, localStamp, makeTask } from "./taskFixtures";

const NOW = localMs(2025, 3, 12, 10); // Wednesday 12 March

describe("scene words", () => {
  it.each<[string, string, string, string]>([
    ["客户", "今日", "交付", "今日交付"],
    ["事项", "今天", "完成", "今天完成"],
    ["主题", "今天", "完成", "今天完成"],
    ["科目", "今天", "完成", "今天完成"],
    ["", "今日", "交付", "今日交付"],
  ])("label %s", (label, todayWord, dueWord, today) => {
    expect(sceneWords(label)).toEqual({ todayWord, dueWord });
    expect(dueWords(dueWord).today).toBe(today);
  });

  it("words every due text after the due word", () => {
    const words = dueWords("完成");
    expect([
      words.tomorrow,
      words.onTime,
      words.late(3),
      words.unscheduled,
      words.clear,
      words.expiringToday,
    ]).toEqual(["明天完成", "按时完成", "逾期 3 天完成", "未设完成日期", "不设完成日期", "今天到期"]);
    expect(dueWords().expiringToday).toBe("今日到期");
  });
});

describe("dueLabel", () => {
  it.each<[string, Partial<TodoTask>, DueLabel | null]>([
    ["open without due date", {}, null],
    ["completed without due date", { status: "completed" }, { tone: "normal", label: "已完成" }],
    ["due two days ago", { dueAt: localStamp(2025, 3, 10, 18) }, { tone: "overdue", label: "逾期 2 天" }],
    ["due today", { dueAt: localStamp(2025, 3, 12, 23, 59) }, { tone: "today", label: "今日交付" }],
    [
      "due tomorrow just after midnight",
      { dueAt: localStamp(2025, 3, 13, 0, 5) },
      { tone: "upcoming", label: "明天交付" },
    ],
    ["due in three days", { dueAt: localStamp(2025, 3, 15) }, { tone: "upcoming", label: "3月15日" }],
    ["due in four days", { dueAt: localStamp(2025, 3, 16) }, { tone: "normal", label: "3月16日" }],
    ["an unparsable due date", { dueAt: "next week" }, null],
    [
      "completed two days late (due Monday, done Wednesday)",
      { status: "completed", dueAt: localStamp(2025, 3, 10), completedAt: localStamp(2025, 3, 12, 9) },
      { tone: "overdue", label: "逾期 2 天交付" },
    ],
    [
      "completed on the due day",
      { status: "completed", dueAt: localStamp(2025, 3, 10), completedAt: localStamp(2025, 3, 10, 23) },
      { tone: "completed", label: "按时交付" },
    ],
    [
      "completed at an unknown time",
      { status: "completed", dueAt: localStamp(2025, 3, 10), completedAt: null },
      { tone: "normal", label: "已完成" },
    ],
  ])("%s", (_name, over, expected) => {
    expect(dueLabel(makeTask(over), NOW)).toEqual(expected);
  });

  it("counts a day across the spring clock change as one day", () => {
    const now = localMs(2025, 3, 8, 23, 30);
    expect(dueLabel(makeTask({ dueAt: localStamp(2025, 3, 9, 23, 30) }), now)?.label).toBe("明天交付");
    expect(dueLabel(makeTask({ dueAt: localStamp(2025, 3, 11, 1) }), now)?.label).toBe("3月11日");
  });

  it("counts a day across the autumn clock change as one day", () => {
    const now = localMs(2025, 11, 1, 23, 30);
    expect(dueLabel(makeTask({ dueAt: localStamp(2025, 11, 2, 23, 30) }), now)?.label).toBe("明天交付");
    expect(
      dueLabel(makeTask({ dueAt: localStamp(2025, 10, 31, 0, 30) }), localMs(2025, 11, 2, 23, 30))?.label,
    ).toBe("逾期 2 天");
  });
});

describe("start, completion and reminder texts", () => {
  it.each<[string | null, string, string]>([
    [localStamp(2025, 3, 12, 8), "今天开始", "warning"],
    [localStamp(2025, 3, 13), "明天开始", "soon"],
    [localStamp(2025, 3, 11), "昨天开始", "muted"],
    [localStamp(2025, 3, 15), "3月15日开始", "soon"],
    [localStamp(2025, 3, 16), "3月16日开始", "muted"],
    [localStamp(2025, 3, 1), "3月1日开始", "muted"],
    [null, "", "muted"],
  ])("start %s", (startAt, label, tone) => {
    expect(startLabel(startAt, NOW)).toBe(label);
    expect(startTone(startAt, NOW)).toBe(tone);
  });

  it.each<[string | null, string]>([
    [localStamp(2025, 3, 12, 8, 5), "完成于 今天 08:05"],
    [localStamp(2025, 3, 11, 23, 59), "完成于 昨天 23:59"],
    [localStamp(2025, 3, 10, 7), "完成于 3月10日 07:00"],
    [localStamp(2024, 12, 31, 18, 30), "完成于 2024年12月31日 18:30"],
    [null, "完成时间未知"],
    ["garbage", "完成时间未知"],
  ])("completion %s", (completedAt, label) => {
    expect(completionLabel(completedAt, NOW)).toBe(label);
  });

  it("labels a snoozed reminder until its new time has passed", () => {
    const task = makeTask({
      reminderAt: localStamp(2025, 3, 12, 9),
      reminderNextAt: localStamp(2025, 3, 12, 10, 30),
    });
    expect(reminderFields(task, false, localMs(2025, 3, 12, 10))).toEqual({
      reminderLabel: "改到 3月12日 10:30 提醒",
      reminderSnoozedFrom: "3月12日 09:00",
      reminderSet: true,
    });
    expect(reminderFields(task, false, localMs(2025, 3, 12, 10, 31))).toEqual({
      reminderLabel: "",
      reminderSnoozedFrom: "3月12日 09:00",
      reminderSet: true,
    });
  });

  it.each<[string, Partial<TodoTask>, boolean, string, boolean]>([
    [
      "a plain future reminder",
      { reminderAt: localStamp(2025, 3, 13, 9) },
      false,
      "3月13日 09:00 提醒",
      true,
    ],
    [
      "the next time equal to the reminder",
      { reminderAt: localStamp(2025, 3, 13, 9), reminderNextAt: localStamp(2025, 3, 13, 9) },
      false,
      "3月13日 09:00 提醒",
      true,
    ],
    ["a completed task", { status: "completed", reminderAt: localStamp(2025, 3, 13, 9) }, false, "", false],
    [
      "an archived task",
      { archivedAt: localStamp(2025, 3, 1), reminderAt: localStamp(2025, 3, 13, 9) },
      false,
      "",
      false,
    ],
    ["shown as archived", { reminderAt: localStamp(2025, 3, 13, 9) }, true, "", false],
  ])("%s", (_name, over, archived, label, set) => {
    const fields = reminderFields(makeTask(over), archived, NOW);
    expect(fields.reminderLabel).toBe(label);
    expect(fields.reminderSet).toBe(set);
  });
});
