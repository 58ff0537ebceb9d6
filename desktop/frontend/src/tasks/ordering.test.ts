import { describe, expect, it } from "vitest";
import type { TodoTask } from "../services/records";
import { countTasks, inToday, pageFilter, sortTasks, waitingTasks } from "./ordering";
import { localMs, localStamp, makeTask } from "./taskFixtures";

const NOW = localMs(2025, 3, 12, 10); // Wednesday

function order(tasks: TodoTask[], sort: "due" | "added" = "due"): string[] {
  return sortTasks(tasks, sort).map((task) => task.id);
}

describe("sortTasks", () => {
  it.each<[string, TodoTask[], string[], ("due" | "added")?]>([
    [
      "an urgent task due next month goes before an overdue one",
      [
        makeTask({ id: "overdue", dueAt: localStamp(2025, 3, 1) }),
        makeTask({ id: "urgent", dueAt: localStamp(2025, 4, 20), urgentAt: localStamp(2025, 3, 11) }),
      ],
      ["urgent", "overdue"],
    ],
    [
      "the later urgent mark first",
      [
        makeTask({ id: "early", urgentAt: localStamp(2025, 3, 1) }),
        makeTask({ id: "late", urgentAt: localStamp(2025, 3, 2) }),
      ],
      ["late", "early"],
    ],
    [
      "a completed task never before an open one, even when urgent",
      [
        makeTask({
          id: "done",
          status: "completed",
          urgentAt: localStamp(2025, 3, 1),
          completedAt: localStamp(2025, 3, 12),
        }),
        makeTask({ id: "open" }),
      ],
      ["open", "done"],
    ],
    [
      "completed tasks by completion, the last change standing in for a missing one",
      [
        makeTask({ id: "first", status: "completed", completedAt: localStamp(2025, 3, 1) }),
        makeTask({
          id: "unknown",
          status: "completed",
          completedAt: null,
          updatedAt: localStamp(2025, 3, 5),
        }),
        makeTask({ id: "last", status: "completed", completedAt: localStamp(2025, 3, 10) }),
      ],
      ["last", "unknown", "first"],
    ],
    [
      "by due day, undated after dated",
      [
        makeTask({ id: "undated" }),
        makeTask({ id: "later", dueAt: localStamp(2025, 3, 20) }),
        makeTask({ id: "sooner", dueAt: localStamp(2025, 3, 13, 23) }),
      ],
      ["sooner", "later", "undated"],
    ],
    [
      "on one due day the task in progress first, whatever changed last",
      [
        makeTask({ id: "pending", dueAt: localStamp(2025, 3, 14, 9), updatedAt: localStamp(2025, 3, 12) }),
        makeTask({
          id: "progress",
          status: "in_progress",
          dueAt: localStamp(2025, 3, 14, 18),
          updatedAt: localStamp(2025, 3, 1),
        }),
      ],
      ["progress", "pending"],
    ],
    [
      "two pending on one day: the one changed last first",
      [
        makeTask({ id: "old", dueAt: localStamp(2025, 3, 14, 9), updatedAt: localStamp(2025, 3, 1) }),
        makeTask({ id: "new", dueAt: localStamp(2025, 3, 14, 20), updatedAt: localStamp(2025, 3, 2) }),
      ],
      ["new", "old"],
    ],
    [
      "two undated: the one changed last first, even across statuses",
      [
        makeTask({ id: "progress", status: "in_progress", updatedAt: localStamp(2025, 3, 1) }),
        makeTask({ id: "pending", updatedAt: localStamp(2025, 3, 2) }),
      ],
      ["pending", "progress"],
    ],
    [
      "an unparsable due date counts as none",
      [makeTask({ id: "bad", dueAt: "soon" }), makeTask({ id: "dated", dueAt: localStamp(2025, 6, 1) })],
      ["dated", "bad"],
    ],
    [
      "added order: the later creation first, ties by id",
      [
        makeTask({ id: "b", createdAt: localStamp(2025, 3, 1) }),
        makeTask({ id: "c", createdAt: localStamp(2025, 2, 1) }),
        makeTask({ id: "a", createdAt: localStamp(2025, 3, 1) }),
      ],
      ["a", "b", "c"],
      "added",
    ],
    [
      "added order still puts urgent first",
      [
        makeTask({ id: "new", createdAt: localStamp(2025, 3, 9) }),
        makeTask({ id: "urgent", urgentAt: localStamp(2025, 3, 1) }),
      ],
      ["urgent", "new"],
      "added",
    ],
  ])("%s", (_name, tasks, expected, sort) => {
    expect(order(tasks, sort)).toEqual(expected);
  });

  it("sorts the same records by either order, whichever it sorted them by first", () => {
    const make = () => [
      makeTask({ id: "old-soon", createdAt: localStamp(2025, 1, 1), dueAt: localStamp(2025, 3, 13) }),
      makeTask({ id: "new-late", createdAt: localStamp(2025, 3, 1), dueAt: localStamp(2025, 5, 1) }),
      makeTask({ id: "mid-none", createdAt: localStamp(2025, 2, 1) }),
    ];
    const dueFirst = make();
    expect(order(dueFirst, "due")).toEqual(["old-soon", "new-late", "mid-none"]);
    expect(order(dueFirst, "added")).toEqual(["new-late", "mid-none", "old-soon"]);
    const addedFirst = make();
    expect(order(addedFirst, "added")).toEqual(["new-late", "mid-none", "old-soon"]);
    expect(order(addedFirst, "due")).toEqual(["old-soon", "new-late", "mid-none"]);
  });

  it("keeps the input untouched and equal tasks in their order", () => {
    const tasks = [makeTask({ id: "x" }), makeTask({ id: "y" })];
    expect(order(tasks)).toEqual(["x", "y"]);
    expect(order([tasks[1], tasks[0]])).toEqual(["y", "x"]);
  });
});

describe("today page and counts", () => {
  it.each<[string, Partial<TodoTask>, boolean]>([
    ["due today, late evening", { dueAt: localStamp(2025, 3, 12, 23, 59) }, true],
    ["overdue", { dueAt: localStamp(2025, 3, 1) }, true],
    ["due tomorrow", { dueAt: localStamp(2025, 3, 13, 0) }, false],
    [
      "started yesterday, due later",
      { startAt: localStamp(2025, 3, 11), dueAt: localStamp(2025, 4, 1) },
      true,
    ],
    ["urgent without dates", { urgentAt: localStamp(2025, 3, 1) }, true],
    ["completed", { status: "completed", dueAt: localStamp(2025, 3, 12) }, false],
    ["archived", { archivedAt: localStamp(2025, 3, 1), urgentAt: localStamp(2025, 3, 1) }, false],
    ["an unparsable due date", { dueAt: "x" }, false],
  ])("%s", (_name, over, expected) => {
    expect(inToday(makeTask(over), NOW)).toBe(expected);
  });

  it("counts pages over the same tasks and keeps waiting ones apart", () => {
    const tasks = [
      makeTask({ dueAt: localStamp(2025, 3, 12), waitingAt: localStamp(2025, 3, 11) }),
      makeTask({ status: "in_progress" }),
      makeTask({ status: "completed", waitingAt: localStamp(2025, 3, 11) }),
    ];
    expect(countTasks(tasks, NOW)).toEqual({ today: 1, pending: 1, in_progress: 1, completed: 1 });
    expect(pageFilter(tasks, "today", NOW)).toEqual([tasks[0]]);
    expect(pageFilter(tasks, "in_progress", NOW)).toEqual([tasks[1]]);
    expect(waitingTasks(tasks)).toEqual([tasks[0]]);
  });

  it("follows the new day at midnight", () => {
    const task = makeTask({ dueAt: localStamp(2025, 3, 13, 9) });
    expect(inToday(task, localMs(2025, 3, 12, 23, 59))).toBe(false);
    expect(inToday(task, localMs(2025, 3, 13, 0, 0))).toBe(true);
  });
});
