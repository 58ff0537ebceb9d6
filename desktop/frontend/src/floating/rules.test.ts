import { describe, expect, it } from "vitest";
import { makeTask } from "../tasks/taskFixtures";
import {
  arrangeReady,
  dropPlan,
  dropRequest,
  FILE_OUTCOME,
  pictureOutcome,
  readDropped,
  receiptLine,
  requestIdBase,
} from "./drops";
import {
  ballLabel,
  classicCount,
  floatSettings,
  floatingTaskOrder,
  panelRows,
  putInOrder,
  rowDueText,
  rowReminderText,
  snoozeDetail,
  snoozeWording,
} from "./panelRules";

describe("panel order", () => {
  const t = (id: string, fields: Record<string, unknown>) =>
    makeTask({ id, dueAt: null, urgentAt: null, updatedAt: "2026-03-01T08:00:00+08:00", ...fields });

  it("puts urgent first, then the earliest due, in progress before pending, then the latest change", () => {
    const tasks = [
      t("undated-old", { updatedAt: "2026-03-01T08:00:00+08:00" }),
      t("overdue", { dueAt: "2026-02-01T00:00:00+08:00" }),
      t("urgent-next-week", { dueAt: "2026-03-20T00:00:00+08:00", urgentAt: "2026-03-01T09:00:00+08:00" }),
      t("urgent-later", { urgentAt: "2026-03-02T09:00:00+08:00" }),
      t("same-due-pending", { dueAt: "2026-03-05T10:00:00+08:00" }),
      t("same-due-progress", { dueAt: "2026-03-05T10:00:00+08:00", status: "in_progress" }),
      t("earlier-same-day", { dueAt: "2026-03-05T09:00:00+08:00" }),
      t("undated-new", { updatedAt: "2026-03-03T08:00:00+08:00" }),
      t("bad-due", { dueAt: "soon", updatedAt: "2026-03-02T08:00:00+08:00" }),
      t("completed", { status: "completed" }),
      t("archived", { archivedAt: "2026-03-01T08:00:00+08:00" }),
    ];
    expect(floatingTaskOrder(tasks).map((x) => x.id)).toEqual([
      "urgent-later",
      "urgent-next-week",
      "overdue",
      "earlier-same-day",
      "same-due-progress",
      "same-due-pending",
      "undated-new",
      "bad-due",
      "undated-old",
    ]);
  });

  it("puts one task in the place a sort of the whole gives it, after those it ties with", () => {
    const tasks = [
      t("undated-old", { updatedAt: "2026-03-01T08:00:00+08:00" }),
      t("overdue", { dueAt: "2026-02-01T00:00:00+08:00" }),
      t("urgent", { urgentAt: "2026-03-02T09:00:00+08:00" }),
      t("due", { dueAt: "2026-03-05T10:00:00+08:00" }),
      t("due-tie", { dueAt: "2026-03-05T10:00:00+08:00" }),
      t("due-progress", { dueAt: "2026-03-05T10:00:00+08:00", status: "in_progress" }),
      t("undated-new", { updatedAt: "2026-03-03T08:00:00+08:00" }),
    ];
    for (const task of tasks) {
      const others = floatingTaskOrder(tasks.filter((x) => x !== task));
      putInOrder(others, task);
      // The sort keeps ties in their given order: the one put in last comes after its ties.
      const sorted = floatingTaskOrder([...tasks.filter((x) => x !== task), task]);
      expect(others.map((x) => x.id)).toEqual(sorted.map((x) => x.id));
    }
    const open = floatingTaskOrder(tasks);
    putInOrder(open, t("done", { status: "completed" }));
    expect(open).toHaveLength(tasks.length);
  });

  it("leaves out the tasks of shown reminder cards and keeps to the limit", () => {
    const ordered = ["a", "b", "c", "d", "e"].map((id) => t(id, {}));
    expect(panelRows(ordered, new Set(["b"]), 3).map((x) => x.id)).toEqual(["a", "c", "d"]);
    expect(panelRows(ordered, new Set(), 0)).toEqual([]);
  });
});

describe("labels", () => {
  it.each([
    [
      { expanded: false, dueReminders: 0, openTasks: 4, pomodoro: null },
      "展开待办浮球，共 4 项；可以把图片或文件拖到球上；右键更多操作",
    ],
    [
      { expanded: true, dueReminders: 2, openTasks: 4, pomodoro: null },
      "收起待办浮球，有 2 条提醒；可以把图片或文件拖到球上；右键更多操作",
    ],
    [
      { expanded: false, dueReminders: 0, openTasks: 1, pomodoro: { inBreak: false, minutes: 12 } },
      "展开待办浮球，共 1 项，番茄钟专注中，还剩 12 分钟；可以把图片或文件拖到球上；右键更多操作",
    ],
    [
      { expanded: false, dueReminders: 1, openTasks: 1, pomodoro: { inBreak: true, minutes: 5 } },
      "展开待办浮球，有 1 条提醒，番茄钟休息中，还剩 5 分钟；可以把图片或文件拖到球上；右键更多操作",
    ],
    // The tasks not read yet.
    [
      { expanded: false, dueReminders: 0, openTasks: null, pomodoro: null },
      "展开待办浮球；可以把图片或文件拖到球上；右键更多操作",
    ],
    [
      { expanded: false, dueReminders: 0, openTasks: null, pomodoro: { inBreak: false, minutes: 3 } },
      "展开待办浮球，番茄钟专注中，还剩 3 分钟；可以把图片或文件拖到球上；右键更多操作",
    ],
  ])("%j", (facts, label) => {
    expect(ballLabel(facts)).toBe(label);
  });

  it("counts up to 99 on the classic ball", () => {
    expect([classicCount(0), classicCount(99), classicCount(100), classicCount(null)]).toEqual([
      "0",
      "99",
      "99+",
      "",
    ]);
  });

  it.each([
    [10, "10分钟后再提醒", "10分钟后"],
    [90, "90分钟后再提醒", "90分钟后"],
    [120, "2小时后再提醒", "2小时后"],
    [60, "1小时后再提醒", "1小时后"],
  ])("snooze %d minutes", (m, wording, detail) => {
    expect(snoozeWording(m)).toBe(wording);
    expect(snoozeDetail(m)).toBe(detail);
  });

  it.each([
    ["逾期 3 天", "overdue", "逾期3天"],
    ["3月12日", "upcoming", "3.12"],
    ["今日交付", "today", "今日交付"],
  ])("due chip %s", (label, tone, shown) => {
    expect(rowDueText(label, tone)).toBe(shown);
  });

  it("shortens the reminder badge", () => {
    expect(rowReminderText("改到 3月12日 09:30 提醒")).toBe("改到 3/12 09:30");
  });
});

describe("drops", () => {
  it("takes six of eight files and says what was left", () => {
    const paths = ["/a", " ", "/b", "/c", "/d", "/e", "/f", "/g", "/h", ""];
    const plan = dropPlan(paths);
    expect(plan).toEqual({ items: ["/a", "/b", "/c", "/d", "/e", "/f"], dropped: 2 });
    expect(receiptLine(plan, 0, [])).toEqual({ text: "已接6个，剩余2个未接收", error: true });
    expect(receiptLine(dropPlan(["/a"]), 2, [])).toEqual({ text: "已接1个，剩余2个未接收", error: true });
  });

  it.each([
    [
      ["/a.png", "/b.png"],
      [
        { path: "/a.png", stored: "image" },
        { path: "/b.png", stored: "image" },
      ],
      "收到2张！",
    ],
    [["/a.txt", "/b.txt"], [{ path: "/a.txt" }, { path: "/b.txt" }], "收到2个！"],
    [["/a.txt"], [{ path: "/a.txt" }], "收到！"],
  ])("receipt for %j", (paths, files, text) => {
    expect(receiptLine(dropPlan(paths), 0, files)).toEqual({ text, error: false });
  });

  it("reads the back end's records defensively", () => {
    expect(
      readDropped({
        files: [{ path: "/a", id: "x", stored: "image" }, { id: "y" }, { path: "/b", error: "坏了" }, null],
        extra: 2,
      }),
    ).toEqual({
      files: [
        { path: "/a", id: "x", stored: "image" },
        { path: "/b", error: "坏了" },
      ],
      extra: 2,
    });
    expect(readDropped(null)).toEqual({ files: [], extra: 0 });
  });

  const on = { preferences: { enabled: true }, available: true, message: "" };
  it.each([
    ["no state", null, null, { status: "unavailable", notice: "整理没开始，图片先落附件" }],
    [
      "off",
      { preferences: { enabled: false }, available: false },
      null,
      { status: "unavailable", reason: "智能整理没开", notice: "智能整理没开，图片先落附件" },
    ],
    [
      "not available",
      { preferences: { enabled: true }, available: false, message: " 请在设置中保存所选服务商的 API Key " },
      null,
      { status: "unavailable", notice: "请在设置中保存所选服务商的 API Key，图片先落附件" },
    ],
    [
      "not available, no message",
      { preferences: { enabled: true }, available: false },
      null,
      { notice: "现在没有能用的整理服务，图片先落附件" },
    ],
    ["timed out", on, { kind: "timeout" }, { status: "failed", notice: "整理没成（超时），图片先落附件" }],
    [
      "error",
      on,
      { kind: "error", message: "网络不通" },
      { status: "failed", reason: "网络不通", notice: "整理没成（网络不通），图片先落附件" },
    ],
    [
      "ai",
      on,
      { kind: "result", value: { kind: "ai", draft: { title: "改图" } } },
      { status: "arranged", notice: "整理完成，请核对后保存", draft: { title: "改图" } },
    ],
    [
      "local",
      on,
      { kind: "result", value: { kind: "local", message: "", draft: { title: "改图" } } },
      { status: "local", notice: "AI 没整理出来，我先把读到的填上。你确认。" },
    ],
    [
      "empty",
      on,
      { kind: "result", value: { kind: "empty", message: "", draft: { title: "x" } } },
      {
        status: "failed",
        reason: "这张图里没认出要记的事",
        notice: "整理没成（这张图没认出待办），图片先落附件",
        draft: null,
      },
    ],
    [
      "nothing",
      on,
      { kind: "result", value: null },
      { status: "failed", notice: "整理没成（没拿到结果），图片先落附件" },
    ],
  ] as const)("picture outcome: %s", (_name, state, recognition, expected) => {
    expect(pictureOutcome(state, recognition)).toMatchObject(expected);
  });

  it("recognises a picture only when smart arrange is on and available", () => {
    expect(arrangeReady(on)).toBe(true);
    expect(arrangeReady({ preferences: { enabled: true }, available: false })).toBe(false);
    expect(arrangeReady({ preferences: { enabled: false }, available: true })).toBe(false);
    expect(arrangeReady(null)).toBe(false);
  });

  it("builds the hand-over for a new task and for the task open in the editor", () => {
    const ai = pictureOutcome(on, { kind: "result", value: { kind: "ai", draft: { title: "改图" } } });
    expect(dropRequest(7, "task-1", "att.png", ai)).toEqual({
      requestId: 7,
      mode: "append-attachment",
      taskId: "task-1",
      attachmentPaths: ["att.png"],
      draft: { title: "改图" },
      notice: "附件已添加，请保存",
      arranged: true,
    });
    expect(dropRequest(8, "task-1", "a.txt", FILE_OUTCOME)).toMatchObject({
      mode: "append-attachment",
      notice: "文件先落附件，不走整理。",
      draft: null,
      arranged: false,
    });
    expect(dropRequest(9, null, "a.txt", FILE_OUTCOME)).toMatchObject({ mode: "new-task", taskId: null });
  });

  it("starts request ids from a random base", () => {
    expect(requestIdBase(() => 0)).toBe(1);
    expect(requestIdBase(() => 0.5)).toBe(500_000_001);
  });
});

describe("settings as the window reads them", () => {
  it("counts absent values as their defaults", () => {
    expect(floatSettings(null)).toMatchObject({
      skin: "quibba",
      taskLimit: 3,
      edgeHide: true,
      opensOnHover: true,
      snoozeMinutes: 10,
      sketch: false,
      quietHoursStart: "23:00",
    });
    expect(
      floatSettings({
        floatingBallEdgeHide: null,
        floatingBallSketch: "yes",
        floatingBallOpenOn: "press",
        floatingBallTaskLimit: -1,
      }),
    ).toMatchObject({
      edgeHide: true,
      sketch: false,
      opensOnHover: true,
      taskLimit: 3,
    });
    expect(
      floatSettings({
        floatingBallEdgeHide: false,
        floatingBallOpenOn: "click",
        floatingBallSkin: "classic",
        floatingBallTaskLimit: 5,
        reminderSnoozeMinutes: 120,
      }),
    ).toMatchObject({
      edgeHide: false,
      opensOnHover: false,
      skin: "classic",
      taskLimit: 5,
      snoozeMinutes: 120,
    });
  });
});
