import { describe, expect, it } from "vitest";
import type { CommandArgs } from "../services/commandClient";
import type { TodoTask } from "../services/records";
import { createTaskService } from "../services/taskService";
import { recordingInvoke } from "../services/testInvoke";
import { TaskDataCore, type TaskDataService } from "./taskData";
import { leadingByBucket, sortTasks } from "./ordering";
import { firstViewIds, isStandIn, standIn } from "./taskHeads";
import { headOf, localMs, localStamp, makeTask } from "./taskFixtures";

const NOW = localMs(2025, 3, 12, 10);

// A back end whose answers the test releases by hand, in any order.
function heldBackend() {
  const waiting: { command: string; args: CommandArgs; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const { invoke, calls } = recordingInvoke((command, args) => new Promise((resolve, reject) => waiting.push({ command, args, resolve, reject })));
  const take = (command: string) => {
    const at = waiting.findIndex((w) => w.command === command);
    if (at < 0) throw new Error(`no pending ${command}; pending: ${waiting.map((w) => w.command).join(", ")}`);
    return waiting.splice(at, 1)[0];
  };
  const flush = async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  };
  return {
    service: createTaskService(invoke) as TaskDataService,
    calls,
    pending: () => waiting.map((w) => w.command),
    argsOf: (command: string) => waiting.find((w) => w.command === command)?.args,
    answer: async (command: string, value: unknown) => {
      take(command).resolve(value);
      await flush();
    },
    fail: async (command: string, error: unknown) => {
      take(command).reject(error);
      await flush();
    },
  };
}

// 60 open tasks due today, the newest first, and 30 completed ones.
function store(): TodoTask[] {
  const open = Array.from({ length: 60 }, (_, i) =>
    makeTask({ id: `open-${i}`, title: `待办${i}`, dueAt: localStamp(2025, 3, 12, 18), updatedAt: localStamp(2025, 3, 11, 0, 59 - i) }),
  );
  const done = Array.from({ length: 30 }, (_, i) =>
    makeTask({ id: `done-${i}`, title: `完成${i}`, status: "completed", completedAt: localStamp(2025, 3, 10, 0, 59 - i), updatedAt: localStamp(2025, 3, 10, 0, 59 - i) }),
  );
  return [...open, ...done];
}

function started(tasks: TodoTask[]) {
  const backend = heldBackend();
  const core = new TaskDataCore(backend.service, () => undefined, () => NOW);
  const load = core.loadTasks({ heads: Promise.resolve(tasks.map(headOf)) });
  return { backend, core, load };
}

async function settle() {
  for (let i = 0; i < 6; i += 1) await Promise.resolve();
}

const ids = (list: readonly TodoTask[]) => list.map((t) => t.id);

describe("the first answers of a long list", () => {
  it("show the first view in full with the list's counts, then the rest without moving a card", async () => {
    const tasks = store();
    const { backend, core, load } = started(tasks);
    await settle();
    // The first view's tasks are asked for, and the list right behind them.
    expect(backend.pending()).toEqual(["larkwell_get_tasks", "larkwell_list_tasks"]);
    const asked = backend.argsOf("larkwell_get_tasks")!.ids as string[];
    expect(asked.slice(0, 20)).toEqual(ids(tasks.slice(0, 20)));
    expect(asked).toContain("done-0");
    await backend.answer("larkwell_get_tasks", tasks.filter((t) => asked.includes(t.id)));

    const early = core.getState();
    expect(early.partial).toBe(true);
    expect(early.loading).toBe(true);
    expect(early.counts).toEqual({ today: 60, pending: 60, in_progress: 0, completed: 30 });
    expect(ids(early.visibleTasks)).toEqual(ids(tasks.slice(0, 60)));
    expect(early.visibleTasks.slice(0, 20).every((t) => !isStandIn(t))).toBe(true);
    expect(early.visibleTasks[0].title).toBe("待办0");
    expect(isStandIn(early.visibleTasks[20])).toBe(true);
    // A stand-in is no task to act on, and a search waits for the rest.
    expect(core.getTaskById("open-30")).toBeUndefined();
    expect(core.getTaskById("open-3")?.title).toBe("待办3");
    core.setSearch("待办");
    expect(core.getState().visibleTasks).toEqual([]);
    core.setSearch("");

    await backend.answer("larkwell_list_tasks", tasks);
    await load;
    const full = core.getState();
    expect(full.partial).toBe(false);
    expect(full.loading).toBe(false);
    expect(full.counts).toEqual(early.counts);
    expect(ids(full.visibleTasks)).toEqual(ids(early.visibleTasks));
    expect(full.visibleTasks.some(isStandIn)).toBe(false);
    core.setSearch("待办5");
    expect(ids(core.getState().visibleTasks)).toEqual(["open-5", "open-50", "open-51", "open-52", "open-53", "open-54", "open-55", "open-56", "open-57", "open-58", "open-59"]);
  });

  it("keep a change made while the rest is coming, and a task asked for waits for the rest", async () => {
    const tasks = store();
    const { backend, core, load } = started(tasks);
    await settle();
    const asked = backend.argsOf("larkwell_get_tasks")!.ids as string[];
    await backend.answer("larkwell_get_tasks", tasks.filter((t) => asked.includes(t.id)));
    const change = core.setTaskStatus("open-0", "completed");
    const changed = { ...tasks[0], status: "completed" as const, completedAt: localStamp(2025, 3, 12, 10), updatedAt: localStamp(2025, 3, 12, 10) };
    await backend.answer("larkwell_set_status", changed);
    expect(await change).toMatchObject({ ok: true });
    expect(core.getState().counts.completed).toBe(31);
    const later = core.ensureTask("open-40");
    // The list was read before the change: the change stands.
    await backend.answer("larkwell_list_tasks", tasks);
    await load;
    expect((await later)?.title).toBe("待办40");
    expect(core.getTaskById("open-0")?.status).toBe("completed");
    expect(core.getState().counts).toMatchObject({ pending: 59, completed: 31 });
  });

  it("leave the list to itself when the heads or the first view fail, and drop the stand-ins when it fails", async () => {
    const tasks = store();
    {
      const backend = heldBackend();
      const core = new TaskDataCore(backend.service, () => undefined, () => NOW);
      const load = core.loadTasks({ heads: Promise.reject("读不出来") });
      await settle();
      expect(backend.pending()).toEqual(["larkwell_list_tasks"]);
      await backend.answer("larkwell_list_tasks", tasks);
      await load;
      expect(core.getState()).toMatchObject({ partial: false, loadError: null });
      expect(core.getState().tasks).toHaveLength(90);
    }
    {
      const { backend, core, load } = started(tasks);
      await settle();
      await backend.fail("larkwell_get_tasks", "忙");
      expect(core.getState().partial).toBe(false);
      await backend.answer("larkwell_list_tasks", tasks);
      await load;
      expect(core.getState().tasks).toHaveLength(90);
    }
    {
      const { backend, core, load } = started(tasks);
      await settle();
      const asked = backend.argsOf("larkwell_get_tasks")!.ids as string[];
      await backend.answer("larkwell_get_tasks", tasks.filter((t) => asked.includes(t.id)));
      await backend.fail("larkwell_list_tasks", "本地数据操作未完成");
      await load;
      expect(core.getState()).toMatchObject({ partial: false, tasks: [], loadError: "本地数据操作未完成" });
    }
  });

  it("give way to a newer load, whose list replaces the stand-ins", async () => {
    const tasks = store();
    const { backend, core, load } = started(tasks);
    await settle();
    const asked = backend.argsOf("larkwell_get_tasks")!.ids as string[];
    await backend.answer("larkwell_get_tasks", tasks.filter((t) => asked.includes(t.id)));
    // The data changed: the page asks anew, and the first load's list is older than that.
    const reload = core.loadTasks();
    const fresh = tasks.slice(1);
    await backend.answer("larkwell_list_tasks", tasks);
    await load;
    expect(core.getState().partial).toBe(true);
    await backend.answer("larkwell_list_tasks", fresh);
    await reload;
    expect(core.getState().partial).toBe(false);
    expect(ids(core.getState().tasks)).toEqual(ids(fresh));
  });
});

describe("firstViewIds", () => {
  it("takes the first of each store page and of the waiting page, in the list's order", () => {
    const tasks = [
      makeTask({ id: "later", dueAt: localStamp(2025, 3, 20) }),
      makeTask({ id: "today", dueAt: localStamp(2025, 3, 12, 9) }),
      makeTask({ id: "started", status: "in_progress" }),
      makeTask({ id: "waits", waitingAt: localStamp(2025, 3, 11) }),
      makeTask({ id: "done", status: "completed", completedAt: localStamp(2025, 3, 11) }),
      makeTask({ id: "later-2", dueAt: localStamp(2025, 3, 21) }),
    ].map((task) => standIn(headOf(task)));
    expect(new Set(firstViewIds(tasks, "due", NOW, 1))).toEqual(new Set(["today", "started", "waits", "done"]));
    expect(new Set(firstViewIds(tasks, "due", NOW, 10))).toEqual(new Set(ids(tasks)));
  });
});

describe("leadingByBucket", () => {
  // Ties on every key, urgent, completed and undated tasks: the lead is the sort's own prefix.
  const tasks = Array.from({ length: 40 }, (_, i) =>
    makeTask({
      id: `t${String(i % 7).padStart(2, "0")}-${i}`,
      status: i % 5 === 0 ? "completed" : i % 3 === 0 ? "in_progress" : "pending",
      completedAt: i % 5 === 0 ? localStamp(2025, 3, 1 + (i % 4)) : null,
      urgentAt: i % 11 === 0 ? localStamp(2025, 3, 2) : null,
      dueAt: i % 4 === 0 ? null : localStamp(2025, 3, 10 + (i % 3)),
      createdAt: localStamp(2025, 2, 1 + (i % 6)),
      updatedAt: localStamp(2025, 3, 1 + (i % 2)),
    }),
  );
  it.each(["due", "added"] as const)("takes the %s order's first tasks of each bucket", (order) => {
    const odd = (task: TodoTask) => Number(task.id.split("-")[1]) % 2;
    const [all, odds] = leadingByBucket(tasks, order, 9, 2, (task) => 1 | (odd(task) ? 2 : 0));
    expect(ids(all)).toEqual(ids(sortTasks(tasks, order).slice(0, 9)));
    expect(ids(odds)).toEqual(ids(sortTasks(tasks.filter(odd), order).slice(0, 9)));
  });
});
