import { describe, expect, it } from "vitest";
import type { TodoTask } from "../services/records";
import { localMs, localStamp, makeTask } from "../tasks/taskFixtures";
import { emptyBudget, type MascotBudget } from "./budget";
import {
  candidates,
  chooseTip,
  ignoreFace,
  parseRecord,
  proactiveFace,
  recordTip,
  score,
  snoozeWording,
  tipCardView,
  type ProactiveRecord,
} from "./tips";

const NOW = localMs(2025, 6, 10, 14);
const older = localStamp(2025, 6, 1);
const task = (over: Partial<TodoTask>) => makeTask({ receivedAt: older, updatedAt: older, ...over });
const record = (over: Partial<ProactiveRecord> = {}): ProactiveRecord => ({
  ...parseRecord(undefined),
  ...over,
});
const budget = (over: Partial<MascotBudget> = {}): MascotBudget => ({ ...emptyBudget(), ...over });

function choose(
  tasks: TodoTask[],
  over: { record?: ProactiveRecord; budget?: MascotBudget; now?: number } = {},
) {
  return chooseTip({
    tasks,
    now: over.now ?? NOW,
    record: over.record ?? record(),
    budget: over.budget ?? budget(),
    customerLabel: "客户",
  });
}
const shownKey = (choice: ReturnType<typeof choose>) =>
  "tip" in choice ? choice.tip.key : choice.block.blockedBy;

describe("candidates", () => {
  it("ranks today before in-progress today, overdue and tomorrow, and words each tip", () => {
    const list = candidates(
      [
        task({ id: "tomorrow", dueAt: localStamp(2025, 6, 11, 9) }),
        task({ id: "late3", dueAt: localStamp(2025, 6, 7), status: "in_progress" }),
        task({ id: "late1", dueAt: localStamp(2025, 6, 9) }),
        task({ id: "today-going", dueAt: localStamp(2025, 6, 10, 18), status: "in_progress" }),
        task({ id: "today", dueAt: localStamp(2025, 6, 10, 22) }),
        task({ id: "later", dueAt: localStamp(2025, 6, 12) }),
        task({ id: "reminded", dueAt: localStamp(2025, 6, 11), reminderAt: localStamp(2025, 6, 11, 8) }),
        task({
          id: "fresh",
          dueAt: localStamp(2025, 6, 9),
          receivedAt: new Date(NOW - 60_000).toISOString(),
        }),
        task({ id: "done", dueAt: localStamp(2025, 6, 9), status: "completed" }),
        task({ id: "undated" }),
      ],
      NOW,
      "客户",
    );
    expect(list.map((c) => [c.tip.taskId, c.rank, c.risk, c.tip.text])).toEqual([
      ["today", 0, 0.8, "今天交付"],
      ["today-going", 1, 0.9, "今天交付"],
      ["late3", 2, 0.65, "逾期3天"],
      ["late1", 2, 0.55, "逾期1天"],
      ["tomorrow", 3, 0.5, "明天交付"],
    ]);
    expect(list[2].tip.buttons).toEqual(["complete", "snooze", "never-this"]);
    expect(list[0].tip.buttons).toEqual(["start", "snooze", "never-this"]);
    expect(candidates([task({ dueAt: localStamp(2025, 6, 11) })], NOW, "事项")[0].tip.text).toBe("明天完成");
  });

  it("lifts an urgent task by one rank and breaks ties by the older change, then the list", () => {
    const list = candidates(
      [
        task({ id: "b", dueAt: localStamp(2025, 6, 9), updatedAt: localStamp(2025, 6, 5) }),
        task({ id: "a", dueAt: localStamp(2025, 6, 9), updatedAt: localStamp(2025, 6, 3) }),
        task({ id: "c", dueAt: localStamp(2025, 6, 9), updatedAt: localStamp(2025, 6, 3) }),
        task({ id: "u", dueAt: localStamp(2025, 6, 11), urgentAt: older }),
      ],
      NOW,
      "客户",
    );
    expect(list.map((c) => `${c.tip.taskId}${c.rank}`)).toEqual(["a2", "c2", "b2", "u2"]);
  });

  it("scores the risk less a penalty for each ignore", () => {
    expect(score(0.55, 2)).toBeCloseTo(0.25, 6);
    expect(score(0.9, 2)).toBeCloseTo(0.6, 6);
    expect(score(0.5, 4)).toBe(0);
  });
});

describe("choosing a tip", () => {
  const overdue = task({ id: "late", dueAt: localStamp(2025, 6, 9) });
  const soon = task({ id: "soon", dueAt: localStamp(2025, 6, 10, 17) });
  const tomorrow = task({ id: "tmr", dueAt: localStamp(2025, 6, 11, 10) });
  const fresh = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();

  it.each<[string, TodoTask[], { record?: ProactiveRecord; budget?: MascotBudget }, string]>([
    ["a task due tomorrow without a reminder", [tomorrow], {}, "tmr:due-tomorrow"],
    [
      "a task due tomorrow with a reminder",
      [task({ id: "r", dueAt: localStamp(2025, 6, 11), reminderAt: localStamp(2025, 6, 11, 9) })],
      {},
      "no-candidate",
    ],
    ["no task at all", [], {}, "no-candidate"],
    [
      "after two ignores an overdue task",
      [overdue],
      { budget: budget({ ignoreStreak: 2, lastIgnoreAt: fresh(60) }) },
      "score-floor",
    ],
    [
      "after two ignores a task due in 3 hours",
      [overdue, soon],
      { budget: budget({ ignoreStreak: 2, lastIgnoreAt: fresh(60) }) },
      "soon:due-today",
    ],
    [
      "after four ignores",
      [soon],
      { budget: budget({ ignoreStreak: 4, lastIgnoreAt: fresh(60) }) },
      "silenced",
    ],
    ["a tip 20 minutes ago", [soon], { record: record({ lastAt: fresh(20) }) }, "min-gap"],
    ["a tip 31 minutes ago", [soon], { record: record({ lastAt: fresh(31) }) }, "soon:due-today"],
    [
      "the day's three tips used",
      [soon],
      { budget: budget({ day: "2025-06-10", advice: 3, total: 3 }) },
      "budget-day",
    ],
    [
      "a tip handled on an earlier day",
      [overdue],
      { record: record({ day: "2025-06-01", done: ["late:overdue"] }) },
      "already-handled",
    ],
    [
      "a tip shown today",
      [overdue],
      { record: record({ day: "2025-06-10", shown: ["late:overdue"] }) },
      "same-reason-today",
    ],
    [
      "a tip shown yesterday",
      [overdue],
      { record: record({ day: "2025-06-09", shown: ["late:overdue"] }) },
      "late:overdue",
    ],
    [
      "the next task when the first was handled",
      [soon, overdue],
      { record: record({ done: ["soon:due-today"] }) },
      "late:overdue",
    ],
    [
      "a returning snooze, though the budget is used up and a tip was just shown",
      [soon, overdue],
      {
        record: record({ lastAt: fresh(1), later: [{ key: "late:overdue", at: fresh(5) }] }),
        budget: budget({ day: "2025-06-10", advice: 3, total: 6 }),
      },
      "late:overdue",
    ],
    [
      "a snooze that has not come back yet",
      [overdue],
      {
        record: record({
          lastAt: fresh(5),
          later: [{ key: "late:overdue", at: new Date(NOW + 60_000).toISOString() }],
        }),
      },
      "min-gap",
    ],
    [
      "a snooze of a tip marked done",
      [overdue],
      { record: record({ done: ["late:overdue"], later: [{ key: "late:overdue", at: fresh(5) }] }) },
      "already-handled",
    ],
  ])("%s", (_, tasks, over, expected) => {
    expect(shownKey(choose(tasks, over))).toBe(expected);
  });

  it("names the task a block is about", () => {
    expect(choose([overdue], { budget: budget({ ignoreStreak: 2, lastIgnoreAt: fresh(60) }) })).toEqual({
      block: { taskId: "late", reason: "overdue", blockedBy: "score-floor" },
    });
    expect(choose([soon], { record: record({ lastAt: fresh(1) }) })).toEqual({
      block: { taskId: null, reason: null, blockedBy: "min-gap" },
    });
  });

  it("blocks in quiet hours, also across midnight", () => {
    const night = localMs(2025, 6, 10, 23, 30);
    const input = {
      tasks: [soon],
      now: night,
      record: record(),
      budget: budget(),
      quietHoursEnabled: true,
      quietHoursStart: "23:00",
      quietHoursEnd: "07:00",
    };
    expect(chooseTip(input)).toEqual({ block: { taskId: null, reason: null, blockedBy: "quiet-hours" } });
    expect("tip" in chooseTip({ ...input, quietHoursEnabled: false })).toBe(true);
  });
});

describe("recording a tip", () => {
  it("keeps 不再提示 across days, brings a snooze back, and starts a new day's shown list", () => {
    const snoozed = recordTip(
      record({ day: "2025-06-09", shown: ["x:overdue"] }),
      "late:overdue",
      "snooze",
      NOW,
      30,
    );
    expect(snoozed).toEqual({
      day: "2025-06-10",
      shown: ["late:overdue"],
      done: [],
      lastAt: new Date(NOW).toISOString(),
      later: [{ key: "late:overdue", at: new Date(NOW + 30 * 60_000).toISOString() }],
    });
    const again = recordTip(snoozed, "late:overdue", "snooze", NOW + 1000, 10);
    expect(again.later).toEqual([
      { key: "late:overdue", at: new Date(NOW + 1000 + 10 * 60_000).toISOString() },
    ]);
    const never = recordTip(again, "late:overdue", "never-this", NOW + 2000, 10);
    expect([never.done, never.later]).toEqual([["late:overdue"], []]);
    const opened = recordTip(never, "soon:due-today", "open", NOW + 3000, 10);
    expect(opened.done).toEqual(["late:overdue"]);
    expect(opened.shown).toEqual(["late:overdue", "soon:due-today"]);
    const nextDay = NOW + 86_400_000;
    expect(
      shownKey(
        choose([task({ id: "late", dueAt: localStamp(2025, 6, 9) })], { record: opened, now: nextDay }),
      ),
    ).toBe("already-handled");
  });

  it.each([
    [{}, { day: "", shown: [], done: [], lastAt: null, later: [] }],
    [
      { day: 3, shown: ["a", 1], done: "x", later: [{ key: "a", at: "t" }, { key: 2 }] },
      { day: "", shown: ["a"], done: [], lastAt: null, later: [{ key: "a", at: "t" }] },
    ],
  ])("reads %j with defaults", (stored, expected) => {
    expect(parseRecord(stored)).toEqual(expected);
  });
});

describe("the card", () => {
  it.each([
    [10, "10分钟后"],
    [90, "90分钟后"],
    [120, "2小时后"],
    [60, "1小时后"],
  ])("snoozing %i minutes is offered as %s", (minutes, detail) => {
    const [tip] = candidates([task({ dueAt: localStamp(2025, 6, 9) })], NOW, "客户").map((c) => c.tip);
    const card = tipCardView(tip, minutes);
    expect(card.items).toEqual([
      { id: "start", label: "开始" },
      { id: "snooze", label: "稍后提醒", detail },
      { id: "never-this", label: "不再提示", separate: true },
    ]);
    expect([card.label, card.tone]).toEqual(["奎芭提醒：逾期1天", "overdue"]);
  });

  it("says the snooze wording and picks the faces", () => {
    expect([snoozeWording(90), snoozeWording(120), snoozeWording(10)]).toEqual([
      "90分钟后再提醒",
      "2小时后再提醒",
      "10分钟后再提醒",
    ]);
    const tips = candidates(
      [
        task({ dueAt: localStamp(2025, 6, 8) }),
        task({ dueAt: localStamp(2025, 6, 9) }),
        task({ dueAt: localStamp(2025, 6, 10, 20) }),
      ],
      NOW,
      "客户",
    ).map((c) => proactiveFace(c.tip));
    expect(tips).toEqual(["04", "07", "15"]);
    expect([1, 2, 3, 4, 9].map(ignoreFace)).toEqual(["14", "11", "24", "09", "09"]);
  });
});
