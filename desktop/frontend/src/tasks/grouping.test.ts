import { describe, expect, it } from "vitest";
import type { TodoTask } from "../services/records";
import { groupItem } from "./cardView";
import { GroupFollower, groupViews, type TaskGroup } from "./grouping";
import { localMs, localStamp, makeTask } from "./taskFixtures";

const TODAY = localMs(2025, 3, 10, 9);

// One item per record, as the page keeps them: a record grouped again is the same item.
function itemsOf() {
  const items = new WeakMap<TodoTask, ReturnType<typeof groupItem>>();
  return (task: TodoTask) => {
    let item = items.get(task);
    if (!item) {
      item = groupItem(task, !!task.archivedAt);
      items.set(task, item);
    }
    return item;
  };
}

const shape = (groups: readonly TaskGroup<{ task: TodoTask } & ReturnType<typeof groupItem>>[]) =>
  groups.map((group) => ({
    key: group.key,
    label: group.label,
    tone: group.tone,
    ids: group.tasks.map((item) => item.task.id),
  }));

// A page of every kind of task the today page groups (and one it leaves out).
function fixture(): TodoTask[] {
  return [
    makeTask({ id: "urgent", urgentAt: localStamp(2025, 3, 9) }),
    makeTask({ id: "late-1", dueAt: localStamp(2025, 3, 8, 18) }),
    makeTask({ id: "going-1", status: "in_progress" }),
    makeTask({ id: "waiting-1" }),
    makeTask({ id: "late-2", dueAt: localStamp(2025, 3, 9, 18), status: "in_progress" }),
    makeTask({ id: "waiting-2", dueAt: localStamp(2025, 3, 12) }),
    makeTask({ id: "done", status: "completed", completedAt: localStamp(2025, 3, 10, 8) }),
    makeTask({ id: "going-2", status: "in_progress" }),
    makeTask({ id: "waiting-3" }),
  ];
}

const edited = (task: TodoTask, over: Partial<TodoTask>): TodoTask => ({ ...task, ...over });
const at = (list: TodoTask[], id: string) => list.findIndex((task) => task.id === id);
function replaced(list: TodoTask[], id: string, over: Partial<TodoTask>): TodoTask[] {
  const next = list.slice();
  next[at(list, id)] = edited(list[at(list, id)], over);
  return next;
}
function moved(list: TodoTask[], id: string, to: number, over: Partial<TodoTask> = {}): TodoTask[] {
  const next = list.filter((task) => task.id !== id);
  next.splice(to, 0, edited(list[at(list, id)], over));
  return next;
}

describe("the groups following a page's list", () => {
  // Each change, then the groups it leaves as they were (the same objects).
  const cases: [string, (list: TodoTask[]) => TodoTask[], string[]][] = [
    [
      "a title edited in place",
      (l) => replaced(l, "waiting-1", { title: "新标题" }),
      ["urgent", "overdue", "progressing"],
    ],
    [
      "a task started: from pending to in progress",
      (l) => replaced(l, "waiting-3", { status: "in_progress" }),
      ["urgent", "overdue"],
    ],
    [
      "a task marked urgent",
      (l) => replaced(l, "going-2", { urgentAt: localStamp(2025, 3, 10) }),
      ["overdue", "pending"],
    ],
    [
      "a due day moved into the past and the task to its sorted place",
      (l) => moved(l, "waiting-2", 1, { dueAt: localStamp(2025, 3, 1) }),
      ["urgent", "progressing"],
    ],
    ["a task removed", (l) => l.filter((task) => task.id !== "late-1"), ["urgent", "progressing", "pending"]],
    ["a task added at the end", (l) => [...l, makeTask({ id: "new" })], ["urgent", "overdue", "progressing"]],
    [
      "a task added first",
      (l) => [makeTask({ id: "new", status: "in_progress" }), ...l],
      ["urgent", "overdue", "pending"],
    ],
    [
      "the only urgent task no longer urgent",
      (l) => replaced(l, "urgent", { urgentAt: null }),
      ["overdue", "progressing"],
    ],
    [
      "a task completed leaves the page's groups",
      (l) => replaced(l, "going-1", { status: "completed", completedAt: localStamp(2025, 3, 10, 9) }),
      ["urgent", "overdue", "pending"],
    ],
    [
      "a completed task reopened",
      (l) => replaced(l, "done", { status: "pending", completedAt: null }),
      ["urgent", "overdue", "progressing"],
    ],
  ];
  it.each(cases)("%s: as grouped anew, the other groups kept", (_name, change, untouched) => {
    const follower = new GroupFollower(itemsOf());
    const before = fixture();
    const first = follower.of(before, "today", false, TODAY);
    const after = change(before);
    const followed = follower.of(after, "today", false, TODAY);
    expect(shape(followed)).toEqual(shape(groupViews(after.map(itemsOf()), "today", false, TODAY)));
    for (const key of untouched)
      expect(followed.find((group) => group.key === key)).toBe(first.find((group) => group.key === key));
    // The groups it started from are left as they were.
    expect(shape(first)).toEqual(shape(groupViews(before.map(itemsOf()), "today", false, TODAY)));
  });

  it("follows a search's status groups and a page of one group, and groups anew on another day", () => {
    const follower = new GroupFollower(itemsOf());
    let list = fixture();
    for (const [page, byStatus] of [
      ["pending", true],
      ["pending", false],
    ] as const) {
      follower.of(list, page, byStatus, TODAY);
      list = replaced(list, "waiting-1", { status: "completed", completedAt: localStamp(2025, 3, 10) });
      expect(shape(follower.of(list, page, byStatus, TODAY))).toEqual(
        shape(groupViews(list.map(itemsOf()), page, byStatus, TODAY)),
      );
      list = fixture();
    }
    // On a later day a task due before it is overdue: the page is grouped anew, not followed.
    const dayAfter = localMs(2025, 3, 13, 9);
    follower.of(list, "today", false, TODAY);
    expect(shape(follower.of(list, "today", false, dayAfter))).toEqual(
      shape(groupViews(list.map(itemsOf()), "today", false, dayAfter)),
    );
  });

  it("groups the completed page, whose groups come in their first items' order, anew each time", () => {
    const follower = new GroupFollower(itemsOf());
    const list = [
      makeTask({ id: "old", status: "completed", completedAt: localStamp(2025, 1, 1) }),
      makeTask({ id: "now", status: "completed", completedAt: localStamp(2025, 3, 10, 8) }),
    ];
    follower.of(list, "completed", false, TODAY);
    const next = list.slice().reverse();
    expect(shape(follower.of(next, "completed", false, TODAY)).map((group) => group.key)).toEqual([
      "今天",
      "更早",
    ]);
  });
});
