import { describe, expect, it } from "vitest";
import { ANY_CHANGE, DataChanges, readDataChange, type DataChange } from "./dataChange";

describe("readDataChange", () => {
  it.each<[string, unknown, DataChange]>([
    ["null, a change that may have written any task", null, ANY_CHANGE],
    [
      "the tasks a window's command wrote",
      { taskIds: ["a", "b"], window: "main", answered: "a" },
      { kind: "rows", taskIds: ["a", "b"], window: "main", answered: "a" },
    ],
    [
      "a change of no task and no window",
      { taskIds: [], window: null, answered: null },
      { kind: "rows", taskIds: [], window: null, answered: null },
    ],
    ["ids that are not all texts", { taskIds: ["a", 3], window: "main" }, ANY_CHANGE],
    ["no list of ids", { window: "main" }, ANY_CHANGE],
    ["a text", "changed", ANY_CHANGE],
  ])("reads %s", (_name, payload, change) => {
    expect(readDataChange(payload)).toEqual(change);
  });
});

describe("DataChanges", () => {
  const rows = (id: string): DataChange => ({ kind: "rows", taskIds: [id], window: null, answered: null });

  it("hands each change to its follower at once, and keeps them in order while nobody follows", () => {
    const changes = new DataChanges();
    // Before the first follower, who reads everything as it begins.
    changes.post(rows("before"));
    const heard: DataChange[] = [];
    const stop = changes.follow((change) => heard.push(change));
    changes.post(rows("a"));
    stop();
    changes.post(rows("b"));
    changes.post(rows("c"));
    expect(heard).toEqual([rows("a")]);
    changes.follow((change) => heard.push(change));
    expect(heard).toEqual([rows("a"), rows("b"), rows("c")]);
    changes.post(rows("d"));
    expect(heard.at(-1)).toEqual(rows("d"));
  });

  it("keeps one change of anything for a change of anything or too many changes", () => {
    const changes = new DataChanges();
    changes.follow(() => undefined)();
    changes.post(rows("a"));
    changes.post(ANY_CHANGE);
    changes.post(rows("b"));
    const heard: DataChange[] = [];
    changes.follow((change) => heard.push(change));
    expect(heard).toEqual([ANY_CHANGE]);

    const many = new DataChanges();
    many.follow(() => undefined)();
    for (let i = 0; i < 50; i += 1) many.post(rows(String(i)));
    const later: DataChange[] = [];
    many.follow((change) => later.push(change));
    expect(later).toEqual([ANY_CHANGE]);
  });

  it("an old follower's end leaves a newer follower in place", () => {
    const changes = new DataChanges();
    const first: DataChange[] = [];
    const second: DataChange[] = [];
    const stopFirst = changes.follow((change) => first.push(change));
    changes.follow((change) => second.push(change));
    stopFirst();
    changes.post(rows("a"));
    expect([first, second]).toEqual([[], [rows("a")]]);
  });
});
