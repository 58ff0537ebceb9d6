import { describe, expect, it } from "vitest";
import { nextDayStart } from "../shared/dates";
import { listChanges } from "./listChanges";
import { pageFilter, sortTasks, taskInTodayBefore, type SortOrder } from "./ordering";
import {
  FACT_ARCHIVE_LIST,
  FACT_ARCHIVED,
  FACT_COMPLETED,
  FACT_TODAY,
  FACT_WAITING,
  PoolSort,
  SortedPool,
} from "./sortedPool";
import { localMs, localStamp, makeTask } from "./taskFixtures";

const NOW = localMs(2025, 3, 12, 10);
const DAY = localMs(2025, 3, 12);

// Enough tasks for several runs and merges, with many that compare equal.
function generated(count: number) {
  let seed = 5;
  const next = (n: number) => {
    seed = (seed * 48271) % 2147483647;
    return seed % n;
  };
  const stamps = [localStamp(2025, 3, 10, 9), localStamp(2025, 3, 11, 9)];
  return Array.from({ length: count }, (_, i) =>
    makeTask({
      id: `s${i}`,
      status: (["pending", "in_progress", "completed"] as const)[next(3)],
      dueAt: next(3) === 0 ? null : localStamp(2025, 3, 8 + next(8)),
      urgentAt: next(12) === 0 ? stamps[next(2)] : null,
      waitingAt: next(7) === 0 ? stamps[0] : null,
      completedAt: stamps[next(2)],
      updatedAt: stamps[next(2)],
      createdAt: stamps[next(2)],
    }),
  );
}

describe("PoolSort", () => {
  const tasks = generated(9000);
  const archived = generated(300).map((task) => ({
    ...task,
    id: `a${task.id}`,
    archivedAt: localStamp(2025, 3, 1),
  }));

  it.each<SortOrder>(["due", "added"])(
    "sorts in slices as the stable sort does, in the %s order",
    (order) => {
      const sort = new PoolSort(tasks, archived, order);
      let parts = 0;
      while (!sort.step(() => true)) parts += 1;
      expect(parts).toBeGreaterThan(10);
      expect(sort.pool!.list.map((t) => t.id)).toEqual(
        sortTasks([...tasks, ...archived], order).map((t) => t.id),
      );
    },
  );
});

describe("SortedPool", () => {
  it("lists each page and the facts its counts read as the filters over the whole list do", () => {
    const tasks = generated(3000);
    const archived = generated(50).map((task) => ({
      ...task,
      id: `a${task.id}`,
      archivedAt: localStamp(2025, 3, 1),
    }));
    const pool = SortedPool.sorted(tasks, archived, "due");
    for (const [bit, page] of [
      [FACT_TODAY, "today"],
      [4, "pending"],
      [8, "in_progress"],
      [FACT_COMPLETED, "completed"],
    ] as const) {
      expect(
        pool.page(bit, DAY).map((t) => t.id),
        page,
      ).toEqual(sortTasks(pageFilter(tasks, page, NOW), "due").map((t) => t.id));
    }
    const facts = pool.factsFor(DAY);
    const end = nextDayStart(DAY);
    pool.list.forEach((task, i) => {
      const fromArchive = task.id.startsWith("a");
      expect(!!(facts[i] & FACT_ARCHIVE_LIST), task.id).toBe(fromArchive);
      expect(!!(facts[i] & FACT_ARCHIVED), task.id).toBe(fromArchive);
      expect(!!(facts[i] & FACT_TODAY), task.id).toBe(taskInTodayBefore(task, end));
      expect(!!(facts[i] & FACT_WAITING), task.id).toBe(task.status !== "completed" && !!task.waitingAt);
    });
  });

  it("follows a page by the records changed, as a walk of the whole pool lists it", () => {
    let seed = 7;
    const next = (n: number) => {
      seed = (seed * 48271) % 2147483647;
      return seed % n;
    };
    let tasks = generated(2000);
    const archived = generated(40).map((task) => ({
      ...task,
      id: `a${task.id}`,
      archivedAt: localStamp(2025, 3, 1),
    }));
    const pool = SortedPool.sorted(tasks, archived, "due");
    const pages = [FACT_TODAY, 4, 8, FACT_COMPLETED];
    let bit = pages[0];
    let page = pool.page(bit, DAY);
    let followedAtOnce = 0;
    for (let step = 0; step < 60; step += 1) {
      const at = next(tasks.length);
      const kind = next(4);
      // A task edited (moving it in the order and between pages), removed, added, or another page.
      if (kind === 0)
        tasks = tasks.map((task, i) =>
          i === at
            ? {
                ...task,
                status: (["pending", "in_progress", "completed"] as const)[next(3)],
                dueAt: localStamp(2025, 3, 8 + next(8)),
              }
            : task,
        );
      else if (kind === 1) tasks = tasks.filter((_, i) => i !== at);
      else if (kind === 2) tasks = [...tasks, makeTask({ id: `n${step}`, dueAt: localStamp(2025, 3, 12) })];
      else bit = pages[next(pages.length)];
      expect(pool.follow(tasks, archived, "due")).toBe(true);
      const was = page;
      page = pool.page(bit, DAY);
      const whole = SortedPool.sorted(tasks, archived, "due").page(bit, DAY);
      expect(
        page.map((t) => t.id),
        `step ${step}`,
      ).toEqual(whole.map((t) => t.id));
      // What it noted (the same answer each time, where a walk makes a new one) makes the new page
      // of the old: the records gone taken out, those come put in where they stand.
      const told = listChanges(was, page);
      if (told !== null && told === listChanges(was, page)) {
        followedAtOnce += 1;
        const made = was.filter((task) => !told.gone.includes(task));
        told.come.forEach((task, n) => made.splice(told.comeAt[n], 0, task));
        expect(made, `step ${step}`).toEqual(page);
      }
    }
    // Most steps followed the page: a page of another filter, or a step that changed too much, is walked.
    expect(followedAtOnce).toBeGreaterThan(20);
  });

  it("gives up following lists that changed too much or another order, and stays as it was", () => {
    const tasks = generated(600);
    const pool = SortedPool.sorted(tasks, [], "due");
    const before = pool.list.slice();
    expect(
      pool.follow(
        tasks.map((task) => ({ ...task })),
        [],
        "due",
      ),
    ).toBe(false);
    expect(pool.follow(tasks, [], "added")).toBe(false);
    expect(pool.list).toEqual(before);
    const one = tasks.slice();
    one[3] = { ...one[3], dueAt: null };
    expect(pool.follow(one, [], "due")).toBe(true);
    expect(pool.list.map((t) => t.id)).toEqual(sortTasks(one, "due").map((t) => t.id));
  });
});
