import { describe, expect, it } from "vitest";
import type { CommandArgs } from "../../services/commandClient";
import type { TodoTask } from "../../services/records";
import { createTaskService } from "../../services/taskService";
import { recordingInvoke } from "../../services/testInvoke";
import { TaskDataCore } from "../../tasks/taskData";
import { localStamp, makeTask } from "../../tasks/taskFixtures";
import {
  calendarCells,
  dayHeading,
  headingsWithYear,
  normaliseCalendarUndo,
  recordDays,
  selectRecords,
  shiftedMonth,
  validDay,
  type RecordFilter,
} from "./recordRules";
import { scheduleOnDay, undoSchedule } from "../calendar/useCalendar";

const done = (id: string, at: string | null) => makeTask({ id, status: "completed", completedAt: at });

describe("choosing and ordering the work records", () => {
  const tasks = [
    done("b", localStamp(2027, 3, 5, 9)),
    done("a", localStamp(2027, 3, 5, 9)),
    done("c", localStamp(2027, 2, 28, 18)),
    done("unknown", null),
    makeTask({ id: "open", createdAt: localStamp(2027, 3, 2) }),
  ];
  const filter = (over: Partial<RecordFilter>): RecordFilter => ({
    basis: "completedAt",
    range: "month",
    month: "2027-03",
    from: "",
    to: "",
    ...over,
  });

  it.each([
    ["the month", filter({}), ["a", "b"]],
    ["all history, completions of unknown time last", filter({ range: "all" }), ["a", "b", "c", "unknown"]],
    ["a chosen range", filter({ range: "custom", from: "2027-02-28", to: "2027-03-01" }), ["c"]],
    [
      "a chosen range whose start is after its end",
      filter({ range: "custom", from: "2027-03-06", to: "2027-03-01" }),
      [],
    ],
    ["a chosen range with an open end", filter({ range: "custom", from: "2027-02-01", to: "" }), []],
    ["by creation", filter({ basis: "createdAt" }), ["open"]],
  ])("%s", (_name, chosen, ids) => {
    expect(selectRecords(tasks, chosen).map((t) => t.id)).toEqual(ids);
  });

  it("groups by day, newest first, with unknown completions in a group of their own at the end", () => {
    const days = recordDays(selectRecords(tasks, filter({ range: "all" })), "completedAt");
    expect(days.map((d) => [d.key, d.tasks.map((t) => t.id)])).toEqual([
      ["2027-03-05", ["a", "b"]],
      ["2027-02-28", ["c"]],
      ["unknown-completion", ["unknown"]],
    ]);
    expect(dayHeading("unknown-completion", true)).toBe("完成时间未知");
    expect(dayHeading("2027-03-05", true)).toBe("2027年3月5日");
    expect(dayHeading("2027-03-05", false)).toBe("3月5日");
    expect(headingsWithYear({ range: "custom", from: "2026-12-30", to: "2027-01-02" })).toBe(true);
    expect(headingsWithYear({ range: "month", from: "", to: "" })).toBe(false);
  });
});

describe("months and days of the calendar", () => {
  it.each([
    ["2025-01", 1, "2025-02"],
    ["2025-03", -1, "2025-02"],
    ["2024-12", 1, "2025-01"],
    ["2025-10", 1, "2025-11"],
    ["nonsense", 1, "nonsense"],
  ])("%s moved by %i is %s", (month, by, next) => {
    expect(shiftedMonth(month, by)).toBe(next);
  });

  it.each([
    ["2024-02-29", true],
    ["2024-02-30", false],
    ["2025-02-29", false],
    ["2024-2-3", false],
    ["2024-13-01", false],
  ])("%s is a day: %s", (day, valid) => {
    expect(validDay(day) !== null).toBe(valid);
  });

  it("puts the first day on its weekday and ends the last week", () => {
    const march = calendarCells("2027-03");
    expect(march.filter((c) => c.kind === "blank").length).toBe(4);
    expect(march[0]).toMatchObject({ kind: "day", day: "2027-03-01" });
    const february = calendarCells("2026-02");
    expect(february.findIndex((c) => c.kind === "day")).toBe(6);
    expect(february.length % 7).toBe(0);
    expect(calendarCells("2026-13")).toEqual([]);
  });

  it.each([
    ["a whole record", { id: "t", beforeDueAt: null, dueAt: localStamp(2027, 3, 5), repeat: "null" }, true],
    ["a due time that is no time", { id: "t", beforeDueAt: null, dueAt: "soon", repeat: "null" }, false],
    [
      "an id too long",
      { id: "x".repeat(101), beforeDueAt: null, dueAt: localStamp(2027, 3, 5), repeat: "null" },
      false,
    ],
    [
      "a repeat rule that is not text",
      { id: "t", beforeDueAt: null, dueAt: localStamp(2027, 3, 5), repeat: null },
      false,
    ],
    ["a list", [], false],
  ])("the stored undo record: %s", (_name, raw, kept) => {
    expect(normaliseCalendarUndo(raw) !== null).toBe(kept);
  });
});

// One task behind the commands; updates check the time they are sent with.
async function calendarBackEnd(task: TodoTask) {
  let current = task;
  const { invoke, calls } = recordingInvoke(async (command, args: CommandArgs) => {
    if (command === "larkwell_list_tasks") return [current];
    if (command === "larkwell_list_archived") return [];
    if (command === "larkwell_update_task") {
      if (args.expectedUpdatedAt !== current.updatedAt) throw "任务已更新，请关闭后重试";
      const draft = args.draft as Partial<TodoTask>;
      current = {
        ...current,
        dueAt: draft.dueAt ?? null,
        repeat: draft.repeat ?? null,
        updatedAt: localStamp(2027, 3, 1, 12),
      };
      return current;
    }
    throw `no handler for command ${command}`;
  });
  const service = createTaskService(invoke);
  const core = new TaskDataCore(service);
  await core.loadTasks();
  return {
    core,
    listTasks: service.listTasks,
    calls,
    now: () => current,
    edit: (patch: Partial<TodoTask>) => (current = { ...current, ...patch }),
  };
}

describe("scheduling a task on a calendar day", () => {
  it.each([
    ["a day that does not exist", makeTask({ id: "t" }), "2024-02-30", "请选择有效日期"],
    [
      "a task that has a due date by now",
      makeTask({ id: "t", dueAt: localStamp(2027, 3, 9) }),
      "2027-03-05",
      "任务已有排期，请刷新后重试",
    ],
    ["a task that went away", makeTask({ id: "other" }), "2027-03-05", "任务已不存在"],
  ])("refuses %s", async (_name, task, day, message) => {
    const { core, listTasks } = await calendarBackEnd(task);
    expect(await scheduleOnDay(core, listTasks, "t", day)).toEqual({ ok: false, message });
  });

  it("schedules at local midnight, and the undo puts the task back", async () => {
    const { core, listTasks, calls, now } = await calendarBackEnd(makeTask({ id: "t", title: "寄样品" }));
    const outcome = await scheduleOnDay(core, listTasks, "t", "2027-03-05");
    expect(outcome).toMatchObject({
      ok: true,
      text: "已安排至3月5日",
      record: { id: "t", beforeDueAt: null, repeat: "null" },
    });
    expect(new Date(now().dueAt!).getTime()).toBe(new Date(2027, 2, 5).getTime());
    if (!outcome.ok) return;
    expect(await undoSchedule(core, listTasks, outcome.record)).toEqual({ ok: true });
    expect(now().dueAt).toBeNull();
    const sent = calls
      .filter((c) => c.command === "larkwell_update_task")
      .map((c) => c.args.expectedUpdatedAt);
    expect(sent).toEqual([localStamp(2025, 1, 1), localStamp(2027, 3, 1, 12)]);
  });

  it("refuses the undo once the repeat rule was edited, and keeps the due date", async () => {
    const { core, listTasks, now, edit } = await calendarBackEnd(makeTask({ id: "t" }));
    const outcome = await scheduleOnDay(core, listTasks, "t", "2027-03-05");
    if (!outcome.ok) throw new Error(outcome.message);
    edit({
      repeat: {
        unit: "week",
        interval: 1,
        anchor: "2027-03-05",
        weekdays: [5],
        monthDay: null,
        until: null,
        mode: "fixed",
      },
    });
    expect(await undoSchedule(core, listTasks, outcome.record)).toMatchObject({
      ok: false,
      message: "排期或重复规则已变动，本次撤销已失效",
    });
    expect(now().dueAt).not.toBeNull();
  });
});
