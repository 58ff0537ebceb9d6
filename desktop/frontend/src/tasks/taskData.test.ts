import { describe, expect, it, vi } from "vitest";
import type { CommandArgs } from "../services/commandClient";
import type { RepeatRule, TodoTask } from "../services/records";
import { createTaskService } from "../services/taskService";
import { recordingInvoke } from "../services/testInvoke";
import { pageCounts } from "../workspace/page/pageRules";
import { countTasks, leadingByBucket, pageFilter, sortKey, sortTasks } from "./ordering";
import { fillStandIn, firstViewIds, isStandIn, recordOf, standIn } from "./taskHeads";
import { searchPredicate } from "./search";
import { BUSY_MESSAGE, TaskDataCore, type TaskAction, type TaskDataService } from "./taskData";
import { headOf, localMs, localStamp, makeTask } from "./taskFixtures";

const NOW = localMs(2025, 3, 12, 10);

// A back end whose answers the test releases by hand, so that calls can be held in flight.
function heldBackend() {
  const waiting: {
    command: string;
    args: CommandArgs;
    resolve: (v: unknown) => void;
    reject: (e: unknown) => void;
  }[] = [];
  const { invoke, calls } = recordingInvoke(
    (command, args) =>
      new Promise((resolve, reject) => {
        waiting.push({ command, args, resolve, reject });
      }),
  );
  const take = (command: string) => {
    const at = waiting.findIndex((w) => w.command === command);
    if (at < 0)
      throw new Error(`no pending ${command}; pending: ${waiting.map((w) => w.command).join(", ")}`);
    return waiting.splice(at, 1)[0];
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
    // The newest call of the command, where `answer` takes the oldest.
    answerNewest: async (command: string, value: unknown) => {
      const at = waiting.map((w) => w.command).lastIndexOf(command);
      if (at < 0) throw new Error(`no pending ${command}`);
      waiting.splice(at, 1)[0].resolve(value);
      await flush();
    },
    fail: async (command: string, error: unknown) => {
      take(command).reject(error);
      await flush();
    },
  };
}

async function flush() {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
}

async function loaded(tasks: TodoTask[], archived: TodoTask[] = [], clock = () => NOW) {
  const backend = heldBackend();
  const actions: TaskAction[] = [];
  const core = new TaskDataCore(backend.service, (action) => actions.push(action), clock);
  const load = core.loadTasks();
  await backend.answer("larkwell_list_tasks", tasks);
  await load;
  if (archived.length > 0) {
    const loadArchived = core.loadArchived();
    await backend.answer("larkwell_list_archived", archived);
    await loadArchived;
  }
  return { core, backend, actions };
}

describe("TaskDataCore loads", () => {
  it("keeps a status change made while a list load was in flight", async () => {
    const task = makeTask({ id: "t", dueAt: localStamp(2025, 3, 12) });
    const { core, backend } = await loaded([task]);
    const reload = core.loadTasks();
    const change = core.setTaskStatus("t", "in_progress");
    await backend.answer("larkwell_set_status", {
      ...task,
      status: "in_progress",
      updatedAt: localStamp(2025, 3, 12, 10),
    });
    expect(await change).toMatchObject({ ok: true });
    await backend.answer("larkwell_list_tasks", [task]);
    await reload;
    expect(core.getState().tasks.map((t) => t.status)).toEqual(["in_progress"]);
  });

  it("drops the answer of a load that a newer one overtook, and keeps the tasks on failure", async () => {
    const { core, backend } = await loaded([makeTask({ id: "a" })]);
    const first = core.loadTasks();
    const second = core.loadTasks();
    await backend.fail("larkwell_list_tasks", "first failed");
    await first;
    expect(core.getState().loadError).toBeNull();
    await backend.fail("larkwell_list_tasks", "本地数据操作未完成");
    await second;
    expect(core.getState().tasks.map((t) => t.id)).toEqual(["a"]);
    expect(core.getState().loadError).toBe("本地数据操作未完成");
  });

  it("drops an archive answer that arrives after a task was archived", async () => {
    const task = makeTask({ id: "t" });
    const { core, backend } = await loaded([task]);
    const stale = core.loadArchived();
    const hold = core.archiveTask("t");
    await backend.answer("larkwell_archive_task", { ...task, archivedAt: localStamp(2025, 3, 12) });
    await hold;
    await backend.answer("larkwell_list_archived", []);
    await stale;
    expect(core.getState().archivedTasks.map((t) => t.id)).toEqual(["t"]);
    expect(core.getState().tasks).toEqual([]);
  });

  it("follows the new day when recomputed after midnight", async () => {
    let clock = localMs(2025, 3, 12, 23, 59);
    const { core } = await loaded(
      [makeTask({ id: "t", dueAt: localStamp(2025, 3, 13, 9) })],
      [],
      () => clock,
    );
    expect(core.getState().visibleTasks).toEqual([]);
    clock = localMs(2025, 3, 13, 0, 0);
    core.recompute();
    expect(core.getState().visibleTasks.map((t) => t.id)).toEqual(["t"]);
    expect(core.getState().counts.today).toBe(1);
  });
});

describe("TaskDataCore clock", () => {
  it("leaves the lists alone at a new minute of the same day and derives them on a new day", async () => {
    let clock = localMs(2025, 3, 12, 23, 58);
    const { core } = await loaded(
      [makeTask({ id: "t", dueAt: localStamp(2025, 3, 13, 9) })],
      [],
      () => clock,
    );
    const before = core.getState();
    let heard = 0;
    core.subscribe(() => (heard += 1));
    clock = localMs(2025, 3, 12, 23, 59);
    core.recompute();
    expect(core.getState()).toBe(before);
    expect(heard).toBe(0);
    clock = localMs(2025, 3, 13, 0, 0);
    core.recompute();
    expect(heard).toBe(1);
    expect(core.getState().visibleTasks.map((t) => t.id)).toEqual(["t"]);
    expect(core.getState().counts.today).toBe(1);
  });

  it("takes a list answer asked for before it existed", async () => {
    const backend = heldBackend();
    const core = new TaskDataCore(
      backend.service,
      () => undefined,
      () => NOW,
    );
    await core.loadTasks(Promise.resolve([makeTask({ id: "t", urgentAt: localStamp(2025, 3, 12, 9) })]));
    expect(backend.pending()).toEqual([]);
    expect(core.getState().visibleTasks.map((t) => t.id)).toEqual(["t"]);
  });
});

describe("TaskDataCore view", () => {
  it("searches the archive too, ignores the page and leaves the counts alone", async () => {
    const { core } = await loaded(
      [
        makeTask({ id: "open", title: "报价单" }),
        makeTask({ id: "other", title: "合同", status: "completed" }),
      ],
      [makeTask({ id: "held", title: "旧报价", archivedAt: localStamp(2025, 3, 1) })],
    );
    const counts = core.getState().counts;
    core.setSearch("报价");
    expect(
      core
        .getState()
        .visibleTasks.map((t) => t.id)
        .sort(),
    ).toEqual(["held", "open"]);
    expect(core.getState().counts).toEqual(counts);
    core.setSearch("");
    core.setStatus("completed");
    expect(core.getState().visibleTasks.map((t) => t.id)).toEqual(["other"]);
  });
});

describe("TaskDataCore search as you type", () => {
  const titles = [
    "季度报价 1",
    "客户回访",
    "任务分配 9",
    "逾期的发票",
    "合同审核",
    "kehu 名单",
    "行长来访",
    "绿化带验收",
  ];
  const customers = ["张三", "客户部", "任总", "", "重庆分公司", "Lee", "银行", "吕工"];
  const tasks = titles.map((title, i) =>
    makeTask({
      id: `t${i}`,
      title,
      customerName: customers[i],
      note: i % 2 ? "记得先确认" : "",
      dueAt: i % 3 ? localStamp(2025, 3, 14 - i, 9) : null,
      ...(i === 3 ? { status: "completed" as const, completedAt: localStamp(2025, 3, 11, 9) } : {}),
      ...(i === 6 ? { urgentAt: localStamp(2025, 3, 11, 8) } : {}),
    }),
  );
  const archived = [
    makeTask({ id: "a", title: "旧报价", customerName: "客户部", archivedAt: localStamp(2025, 3, 1) }),
  ];

  // Each key narrows from the hits of the text before it, taken from the list sorted once; they
  // must be the tasks the whole text finds, sorted as the list sorts them.
  it.each([
    "jidubaojia",
    "kehu9",
    "jdbj",
    "rw9",
    "季度报价",
    "客户 ",
    "逾期",
    "hz",
    "lvhua",
    "xingzhang",
    "kehu名单",
    "Kehu",
  ])("typing %j finds what the whole text finds", async (query) => {
    const { core } = await loaded(tasks, archived);
    for (let end = 1; end <= query.length; end += 1) {
      const text = query.slice(0, end);
      core.setSearch(text);
      const expected = sortTasks([...tasks, ...archived].filter(searchPredicate(text, NOW)));
      expect(
        core.getState().visibleTasks.map((t) => t.id),
        text,
      ).toEqual(expected.map((t) => t.id));
    }
  });

  // The counts kept beside the sorted list stand for the page's own counts of the hits, and for
  // the hits of that search only.
  it("counts a search's hits as the page counts them", async () => {
    const kinds = [
      { status: "in_progress" as const, waitingAt: localStamp(2025, 3, 11, 9) },
      {
        status: "completed" as const,
        waitingAt: localStamp(2025, 3, 11, 9),
        completedAt: localStamp(2025, 3, 11, 10),
      },
      { startAt: localStamp(2025, 3, 12, 8) },
      { waitingAt: localStamp(2025, 3, 10, 9), dueAt: localStamp(2025, 3, 20, 9) },
    ];
    const more = kinds.map((kind, i) =>
      makeTask({ id: `k${i}`, title: `客户报价 ${i}`, customerName: "客户部", ...kind }),
    );
    const { core } = await loaded([...tasks, ...more], archived);
    const today = localMs(2025, 3, 12);
    for (const text of ["k", "kehu", "报价", "逾期", "j"]) {
      core.setSearch(text);
      const { visibleTasks, tasks: all, archivedTasks } = core.getState();
      const expected = pageCounts({
        tasks: all,
        archivedTasks,
        searching: true,
        searchResults: visibleTasks,
        categoryFilter: "all",
        now: today,
      });
      expect(core.searchCounts(visibleTasks, today), text).toEqual(expected);
      expect(core.searchCounts([...visibleTasks], today), text).toBeNull();
    }
  });

  it("makes what the page reads of each hit for the list the hits were found in", async () => {
    const { core, backend } = await loaded(tasks, archived);
    const titleOf = (task: TodoTask) => task.title;
    core.setSearch("kehu");
    const before = core.getState().visibleTasks;
    expect(core.searchHitsOf(before, titleOf)).toEqual(before.map(titleOf));
    const created = core.createTask({ customerName: "", title: "客户名录", note: "" } as never);
    await backend.answer("larkwell_create_task", makeTask({ id: "new", title: "客户名录" }));
    await created;
    const after = core.getState().visibleTasks;
    expect(after.map((t) => t.id)).toContain("new");
    expect(core.searchHitsOf(after, titleOf)).toEqual(after.map(titleOf));
    expect(core.searchHitsOf(before, titleOf)).toBeNull();
  });

  it("searches anew when the text stops extending the last one or the tasks change", async () => {
    const { core, backend } = await loaded(tasks, archived);
    core.setSearch("kehu");
    expect(
      core
        .getState()
        .visibleTasks.map((t) => t.id)
        .sort(),
    ).toEqual(["a", "t1", "t5"]);
    core.setSearch("keh");
    core.setSearch("he");
    expect(
      core
        .getState()
        .visibleTasks.map((t) => t.id)
        .sort(),
    ).toEqual(["t4", "t6"]);
    const created = core.createTask({ customerName: "", title: "合伙人", note: "" } as never);
    await backend.answer("larkwell_create_task", makeTask({ id: "new", title: "合伙人" }));
    await created;
    core.setSearch("hehuo");
    expect(core.getState().visibleTasks.map((t) => t.id)).toEqual(["new"]);
  });
});

// A generated list and edits of the search box as a user makes them: typing key by key,
// backspaces, pasting into the middle or over the whole text, and the order or the tasks changing
// meanwhile. After every edit that leaves a text the shown hits must be exactly what a search of
// the whole text over the whole list finds, in the list's order.
describe("TaskDataCore search as you type over a generated list", () => {
  const TITLES = [
    "季度报价",
    "合同审核",
    "客户回访",
    "任务分配",
    "行长来访",
    "重庆银行对账",
    "绿化带验收",
    "逾期的发票",
    "iPhone 维修",
    "Q3 复盘",
    "kehu 名单",
    "长沙出差",
  ];
  const CUSTOMERS = ["张三", "客户部", "任总", "", "重庆分公司", "Lee", "银行", "吕工", "乐乐", "单于"];
  const NOTES = ["", "记得先确认", "客户要发票", "kehu huifang"];
  // The same list on every run: a small linear congruential generator.
  let seed = 7;
  const next = (n: number) => {
    seed = (seed * 48271) % 2147483647;
    return seed % n;
  };
  const tasks = Array.from({ length: 300 }, (_, i) =>
    makeTask({
      id: `g${i}`,
      title: `${TITLES[next(TITLES.length)]} ${next(100)}`,
      customerName: CUSTOMERS[next(CUSTOMERS.length)],
      note: NOTES[next(NOTES.length)],
      dueAt: next(4) === 0 ? null : localStamp(2025, 3, 1 + next(28), 9),
      createdAt: localStamp(2025, 1, 1 + next(28)),
      ...(next(5) === 0 ? { status: "completed" as const, completedAt: localStamp(2025, 3, 11, 9) } : {}),
      ...(next(9) === 0 ? { urgentAt: localStamp(2025, 3, 11, 8) } : {}),
    }),
  );
  const archived = Array.from({ length: 20 }, (_, i) =>
    makeTask({
      id: `h${i}`,
      title: `${TITLES[next(TITLES.length)]} 旧`,
      customerName: CUSTOMERS[next(CUSTOMERS.length)],
      archivedAt: localStamp(2025, 3, 1),
    }),
  );

  type Edit = string | { order: "due" | "added" } | { create: string };
  // Each string is the box's whole text after one edit.
  const keys = (text: string, from = "") => Array.from(text).map((_, i) => from + text.slice(0, i + 1));
  const back = (text: string, count: number) =>
    Array.from({ length: count }, (_, i) => text.slice(0, text.length - i - 1));
  const cases: [string, Edit[]][] = [
    [
      "typing and backspacing pinyin",
      [...keys("kehu9"), ...back("kehu9", 3), ...keys("ang", "ke"), ...back("keang", 5), ...keys("khhf")],
    ],
    [
      "backspacing to the start and typing other initials",
      [...keys("jdbj"), ...back("jdbj", 4), ...keys("rwfp")],
    ],
    ["pasting into the middle", ["k", "ke", "kehu", "kxehu", "kehu", "ke hu", "kehu名单", "kehu"]],
    [
      "pasting over the whole text",
      ["客户", "客户回访", "jidubaojia", "hang", "xingzhang", "chongqing", "zhongqing"],
    ],
    [
      "mixing Chinese, Latin, digits and blanks",
      [
        ...keys("客户 1"),
        ...keys("Q3 "),
        "q3 复",
        "q3 复盘",
        ...keys("iphone"),
        ...keys("lvhua"),
        ...keys("lue"),
      ],
    ],
    [
      "a phrase filter appearing and going",
      [...keys("逾期"), "逾期的", "逾期的发票", "逾期的发", "逾", "逾期发票", ...keys("没分类")],
    ],
    [
      "the order changing while searching",
      ["k", "ke", { order: "added" }, "keh", "kehu", { order: "due" }, "keh", "ke"],
    ],
    [
      "the tasks changing while searching",
      ["h", "hu", { create: "回访名单" }, "huf", "hu", "h", { create: "合伙人" }, "he", "hehuo"],
    ],
  ];

  it.each(cases)("%s", async (_name, edits) => {
    const { core, backend } = await loaded(tasks, archived);
    let order: "due" | "added" = "due";
    for (const edit of edits) {
      if (typeof edit === "string") {
        core.setSearch(edit);
      } else if ("order" in edit) {
        order = edit.order;
        core.setSortOrder(order);
      } else {
        const created = core.createTask({ customerName: "", title: edit.create, note: "" } as never);
        await backend.answer(
          "larkwell_create_task",
          makeTask({ id: `new-${edit.create}`, title: edit.create }),
        );
        await created;
      }
      const { tasks: now, archivedTasks, search } = core.getState();
      // An empty box shows the page, not hits.
      if (search.trim() === "") continue;
      const expected = sortTasks([...now, ...archivedTasks].filter(searchPredicate(search, NOW)), order);
      expect(
        core.getState().visibleTasks.map((t) => t.id),
        JSON.stringify(edit),
      ).toEqual(expected.map((t) => t.id));
    }
  });
});

// A generated list with many ties (tasks changed at the same moment, completed at the same
// moment) and a few tasks changing at a time, as edits, status changes, the archive and changes
// read again change them: after every step each page must list exactly what a sort of its filter
// over the whole list gives, with the same counts, once the lists are kept sorted (at once or in
// slices) and before.
describe("TaskDataCore pages over a generated list changing a few tasks at a time", () => {
  let seed = 11;
  const next = (n: number) => {
    seed = (seed * 48271) % 2147483647;
    return seed % n;
  };
  const STAMPS = [localStamp(2025, 3, 10, 9), localStamp(2025, 3, 11, 9), localStamp(2025, 3, 12, 9)];
  const generated = (i: number) =>
    makeTask({
      id: `p${i}`,
      status: (["pending", "in_progress", "completed"] as const)[next(3)],
      dueAt: next(3) === 0 ? null : localStamp(2025, 3, 8 + next(8), next(2) * 9),
      startAt: next(6) === 0 ? localStamp(2025, 3, 12 + next(3)) : null,
      urgentAt: next(10) === 0 ? STAMPS[next(3)] : null,
      waitingAt: next(8) === 0 ? STAMPS[0] : null,
      completedAt: STAMPS[next(3)],
      updatedAt: STAMPS[next(3)],
      createdAt: STAMPS[next(3)],
    });
  const pages = ["today", "pending", "in_progress", "completed"] as const;

  // The list as heads and then the rest, whose tasks keep what the order reads in themselves.
  async function loadedByHeads(tasks: TodoTask[], archived: TodoTask[]) {
    const { backend, core, load } = started(tasks);
    await settle();
    await answerRest(backend, tasks);
    await painted(backend);
    await answerRest(backend, tasks);
    await load;
    expect(core.getState().tasks.some(isStandIn)).toBe(false);
    const loadArchived = core.loadArchived();
    await backend.answer("larkwell_list_archived", archived);
    await loadArchived;
    return { core, backend };
  }
  // A copy of each task as a plain record, whose order is read afresh from its members.
  const plain = (list: readonly TodoTask[]) => list.map(recordOf);

  it.each([
    ["kept sorted at once", "once", "list"],
    ["kept sorted in slices", "slices", "list"],
    ["never kept", "never", "list"],
    ["loaded as heads and the rest, kept sorted at once", "once", "heads"],
    ["loaded as heads and the rest, never kept", "never", "heads"],
  ] as const)("%s", async (_name, keep, load) => {
    const tasks = Array.from({ length: 400 }, (_, i) => generated(i));
    const archived = Array.from({ length: 30 }, (_, i) =>
      makeTask({ id: `q${i}`, archivedAt: STAMPS[next(3)], updatedAt: STAMPS[next(3)] }),
    );
    const { core, backend } =
      load === "heads" ? await loadedByHeads(tasks, archived) : await loaded(tasks, archived);
    if (keep === "once") core.preparePool(() => false);
    if (keep === "slices") while (!core.preparePool(() => true));
    const check = (what: string) => {
      const state = core.getState();
      const expected = sortTasks(pageFilter(plain(state.tasks), state.status, NOW), state.sortOrder);
      expect(
        state.visibleTasks.map((t) => t.id),
        what,
      ).toEqual(expected.map((t) => t.id));
      expect(state.counts, what).toEqual(countTasks(plain(state.tasks), NOW));
    };
    check("loaded");
    for (let step = 0; step < 120; step += 1) {
      const state = core.getState();
      const live = state.tasks[next(state.tasks.length)];
      const kind = next(9);
      if (kind === 0) core.setStatus(pages[next(4)]);
      else if (kind === 1) core.setSortOrder(state.sortOrder === "due" ? "added" : "due");
      else if (kind === 2) {
        const done = core.setTaskStatus(live.id, (["pending", "in_progress", "completed"] as const)[next(3)]);
        await backend.answer("larkwell_set_status", {
          ...live,
          status: pages[1 + next(3)],
          updatedAt: STAMPS[next(3)],
        });
        await done;
      } else if (kind === 3 && live.status !== "completed") {
        const held = core.archiveTask(live.id);
        await backend.answer("larkwell_archive_task", { ...live, archivedAt: STAMPS[2] });
        await held;
      } else if (kind === 4 && state.archivedTasks.length > 0) {
        const back = state.archivedTasks[next(state.archivedTasks.length)];
        const restored = core.restoreTask(back.id);
        await backend.answer("larkwell_restore_task", {
          ...back,
          archivedAt: null,
          updatedAt: STAMPS[next(3)],
        });
        await restored;
      } else if (kind === 5) {
        const created = core.createTask({ title: "新" } as never);
        await backend.answer("larkwell_create_task", generated(1000 + step));
        await created;
      } else if (kind === 6) {
        const gone = core.deleteTask(live.id);
        await backend.answer("larkwell_delete_task", null);
        await gone;
      } else {
        // Two tasks changed elsewhere, read again.
        const other = state.tasks[next(state.tasks.length)];
        const followed = core.followChange({
          kind: "rows",
          taskIds: [live.id, other.id],
          window: "floating",
          answered: null,
        });
        await backend.answer("larkwell_get_tasks", [
          {
            ...live,
            title: next(2) === 0 ? `改过 ${step}` : live.title,
            dueAt: localStamp(2025, 3, 8 + next(8)),
            updatedAt: STAMPS[next(3)],
          },
          { ...other, urgentAt: other.urgentAt ? null : STAMPS[1] },
        ]);
        await followed;
      }
      check(`step ${step}`);
      // A search now and then sorts the lists if nothing did.
      if (next(15) === 0) {
        for (const text of ["任务", "改过", "gg"]) {
          core.setSearch(text);
          const hits = core.getState();
          expect(
            hits.visibleTasks.map((t) => t.id),
            `step ${step}, ${text}`,
          ).toEqual(
            sortTasks(
              plain([...hits.tasks, ...hits.archivedTasks]).filter(searchPredicate(text, NOW)),
              hits.sortOrder,
            ).map((t) => t.id),
          );
        }
        core.setSearch("");
        check(`step ${step}, after a search`);
      }
    }
  });
});

describe("TaskDataCore mutations", () => {
  it("refuses a second command for a busy task and sends nothing", async () => {
    const { core, backend } = await loaded([makeTask({ id: "t" })]);
    const first = core.setTaskStatus("t", "in_progress");
    const sent = backend.calls.length;
    expect(await core.setTaskStatus("t", "completed")).toEqual({ ok: false, message: BUSY_MESSAGE });
    expect(await core.archiveTask("t")).toEqual({ ok: false, message: BUSY_MESSAGE });
    expect(backend.calls.length).toBe(sent);
    expect(core.getState().busyTaskIds).toEqual(["t"]);
    await backend.fail("larkwell_set_status", "任务已更新，请关闭后重试");
    expect(await first).toEqual({ ok: false, message: "任务已更新，请关闭后重试" });
    expect(core.getState().busyTaskIds).toEqual([]);
    expect(core.getState().tasks[0].status).toBe("pending");
  });

  it("brings a repeating task's next occurrence from the change's rows, not from a read of the list", async () => {
    const repeat: RepeatRule = {
      unit: "day",
      interval: 1,
      anchor: "2025-03-12",
      weekdays: [],
      monthDay: null,
      until: null,
      mode: "fixed",
    };
    const task = makeTask({ id: "t", repeat });
    const { core, backend } = await loaded([task]);
    const done = core.setTaskStatus("t", "completed");
    await backend.answer("larkwell_set_status", {
      ...task,
      status: "completed",
      completedAt: localStamp(2025, 3, 12, 10),
    });
    await done;
    expect(backend.pending()).toEqual([]);
    const next = makeTask({ id: "next", repeat, repeatSourceId: "t", dueAt: localStamp(2025, 3, 13) });
    const followed = core.followChange({
      kind: "rows",
      taskIds: ["t", "next"],
      window: "main",
      answered: "t",
    });
    expect(backend.argsOf("larkwell_get_tasks")).toEqual({ ids: ["next"] });
    await backend.answer("larkwell_get_tasks", [next]);
    await followed;
    expect(backend.pending()).toEqual([]);
    expect(core.getState().tasks.map((t) => [t.id, t.status])).toEqual([
      ["t", "completed"],
      ["next", "pending"],
    ]);
  });

  it("reads a change named as its own window's when the answer never reached it, or came after the change", async () => {
    const task = makeTask({ id: "t" });
    const { core, backend } = await loaded([task]);
    const roundAbout = core.followChange({ kind: "rows", taskIds: ["t"], window: "main", answered: "t" });
    expect(backend.argsOf("larkwell_get_tasks")).toEqual({ ids: ["t"] });
    await backend.answer("larkwell_get_tasks", [{ ...task, title: "改过" }]);
    await roundAbout;
    expect(core.getState().tasks[0].title).toBe("改过");

    // The answer first: the change that follows it reads nothing, and the answer counts once.
    const done = core.setTaskStatus("t", "in_progress");
    await backend.answer("larkwell_set_status", { ...task, status: "in_progress" });
    await done;
    await core.followChange({ kind: "rows", taskIds: ["t"], window: "main", answered: "t" });
    expect(backend.pending()).toEqual([]);
    const later = core.followChange({ kind: "rows", taskIds: ["t"], window: "main", answered: "t" });
    expect(backend.argsOf("larkwell_get_tasks")).toEqual({ ids: ["t"] });
    await backend.answer("larkwell_get_tasks", [{ ...task, status: "completed" }]);
    await later;
    expect(core.getState().tasks[0].status).toBe("completed");
  });

  it("tells its listeners which states are a command's answer taken in", async () => {
    const t = makeTask({ id: "t", title: "任务" });
    const u = makeTask({ id: "u" });
    const { core, backend } = await loaded([t, u]);
    const heard: [string, boolean][] = [];
    core.subscribe(() => heard.push([core.getState().tasks[0].title, core.isAnswering()]));
    const saved = core.updateTask("t", { ...t, title: "改过" }, t.updatedAt);
    await backend.answer("larkwell_update_task", { ...t, title: "改过" });
    await saved;
    const refused = core.setTaskUrgent("t", true);
    await backend.fail("larkwell_set_urgent", "保存失败");
    await refused;
    const read = core.followChange({ kind: "rows", taskIds: ["t"], window: "floating", answered: null });
    await backend.answer("larkwell_get_tasks", [{ ...t, title: "别处改的" }]);
    await read;
    expect(heard).toEqual([
      ["任务", false],
      ["任务", true],
      ["改过", true],
      ["改过", false],
      ["改过", true],
      ["别处改的", false],
    ]);
  });

  // The back end sends a change before its command's answer.
  it("follows its own command's change heard before the answer by that answer, without a read", async () => {
    const task = makeTask({ id: "t" });
    const { core, backend } = await loaded([task]);
    const saved = core.updateTask("t", { ...task, title: "新标题" }, task.updatedAt);
    const followed = core.followChange({ kind: "rows", taskIds: ["t"], window: "main", answered: "t" });
    await flush();
    expect(backend.pending()).toEqual(["larkwell_update_task"]);
    await backend.answer("larkwell_update_task", {
      ...task,
      title: "新标题",
      updatedAt: "2025-03-12T10:00:01Z",
    });
    await saved;
    await followed;
    expect(backend.pending()).toEqual([]);
    expect(core.getState().tasks.map((t) => t.title)).toEqual(["新标题"]);
  });

  it.each([
    ["answered", true],
    ["refused", false],
  ])(
    "reads its own window's change of a task its command did not carry once a command on its way is %s",
    async (_how, answered) => {
      const t = makeTask({ id: "t" });
      const u = makeTask({ id: "u", title: "另一条" });
      const { core, backend } = await loaded([t, u]);
      const saving = core.setTaskUrgent("t", true);
      // A control of this window changed "u" through the service itself meanwhile.
      const followed = core.followChange({ kind: "rows", taskIds: ["u"], window: "main", answered: "u" });
      await flush();
      expect(backend.pending()).toEqual(["larkwell_set_urgent"]);
      if (answered) await backend.answer("larkwell_set_urgent", { ...t, urgentAt: "2025-03-12T10:00:00Z" });
      else await backend.fail("larkwell_set_urgent", "保存失败");
      await saving;
      expect(backend.argsOf("larkwell_get_tasks")).toEqual({ ids: ["u"] });
      await backend.answer("larkwell_get_tasks", [{ ...u, title: "改过" }]);
      await followed;
      expect(core.getState().tasks.find((task) => task.id === "u")?.title).toBe("改过");
    },
  );

  it.each<[string, TodoTask[], TaskAction]>([
    [
      "the last task of the today page",
      [makeTask({ id: "t", dueAt: localStamp(2025, 3, 12) })],
      "today-complete",
    ],
    [
      "one of two on the today page",
      [makeTask({ id: "t", dueAt: localStamp(2025, 3, 12) }), makeTask({ dueAt: localStamp(2025, 3, 11) })],
      "complete",
    ],
    ["a task not on the today page", [makeTask({ id: "t", dueAt: localStamp(2025, 4, 1) })], "complete"],
  ])("completing %s reports %s", async (_name, tasks, action) => {
    const { core, backend, actions } = await loaded(tasks);
    const done = core.setTaskStatus("t", "completed");
    await backend.answer("larkwell_set_status", { ...tasks[0], status: "completed" });
    await done;
    expect(actions).toEqual([action]);
  });

  it.each<[string, Partial<TodoTask>, Partial<TodoTask>, TaskAction[]]>([
    ["start", {}, { status: "in_progress" }, ["start"]],
    ["reopen from completed", { status: "completed" }, { status: "in_progress" }, ["reopen"]],
    ["back to pending", { status: "in_progress" }, { status: "pending" }, ["reopen"]],
    ["no change", {}, {}, []],
  ])("status change: %s", async (_name, before, after, expected) => {
    const task = makeTask({ id: "t", ...before });
    const { core, backend, actions } = await loaded([task]);
    const run = core.setTaskStatus("t", (after.status ?? task.status) as TodoTask["status"]);
    await backend.answer("larkwell_set_status", { ...task, ...after });
    await run;
    expect(actions).toEqual(expected);
  });

  it("runs workflow steps with the cached version and refuses an unknown task", async () => {
    const task = makeTask({ id: "t", updatedAt: localStamp(2025, 3, 10, 8) });
    const { core, backend, actions } = await loaded([task]);
    expect(await core.runWorkflow("gone", "advance")).toEqual({ ok: false, message: "任务已不存在" });
    const run = core.runWorkflow("t", "advance");
    await backend.answer("larkwell_advance_task", { ...task, status: "in_progress" });
    await run;
    expect(backend.calls.at(-1)).toEqual({
      command: "larkwell_advance_task",
      args: { id: "t", expectedUpdatedAt: task.updatedAt },
    });
    expect(actions).toEqual(["start"]);
  });

  it("refuses workflow, steps and attachments when the service lacks them", async () => {
    const { backend } = await loaded([]);
    const {
      advanceTask: _a,
      undoTask: _u,
      moveTaskStage: _m,
      setTaskSteps: _s,
      appendTaskAttachments: _p,
      ...rest
    } = backend.service;
    const core = new TaskDataCore(rest as TaskDataService);
    (core as unknown as { state: { tasks: TodoTask[] } }).state.tasks = [makeTask({ id: "t" })];
    expect(await core.runWorkflow("t", "undo")).toEqual({ ok: false, message: "当前服务不支持状态流转" });
    expect(await core.setTaskSteps("t", [], null)).toEqual({ ok: false, message: "当前服务不支持任务步骤" });
    expect(await core.appendTaskAttachments("t", ["a.png"])).toEqual({
      ok: false,
      message: "当前客户端暂不支持卡片添加附件",
    });
  });

  it("moves an edited task by its archive mark and keeps create and edit apart", async () => {
    const task = makeTask({ id: "t" });
    const { core, backend } = await loaded([task]);
    const draft = {
      customerName: "",
      title: "x",
      note: "",
      receivedAt: task.receivedAt,
      attachmentPaths: [],
    };
    const edit = core.updateTask("t", draft, task.updatedAt);
    expect(await core.createTask(draft)).toEqual({ ok: false, message: BUSY_MESSAGE });
    await backend.answer("larkwell_update_task", { ...task, archivedAt: localStamp(2025, 3, 12) });
    await edit;
    expect(core.getState().tasks).toEqual([]);
    expect(core.getState().archivedTasks.map((t) => t.id)).toEqual(["t"]);
  });

  it("reports create, hold, restore and the waiting flag", async () => {
    const task = makeTask({ id: "t" });
    const { core, backend, actions } = await loaded([task]);
    const create = core.createTask({
      customerName: "",
      title: "新",
      note: "",
      receivedAt: task.receivedAt,
      attachmentPaths: [],
    });
    await backend.answer("larkwell_create_task", makeTask({ id: "n" }));
    await create;
    const wait = core.setTaskWaiting("t", true);
    await backend.answer("larkwell_set_waiting", { ...task, waitingAt: localStamp(2025, 3, 12) });
    await wait;
    const hold = core.archiveTask("t");
    await backend.answer("larkwell_archive_task", { ...task, archivedAt: localStamp(2025, 3, 12) });
    await hold;
    const restore = core.restoreTask("t");
    await backend.answer("larkwell_restore_task", task);
    await restore;
    expect(actions).toEqual(["create", "waiting", "hold", "restore"]);
    expect(
      core
        .getState()
        .tasks.map((t) => t.id)
        .sort(),
    ).toEqual(["n", "t"]);
  });

  it("deletes from both lists, one deletion at a time", async () => {
    const { core, backend } = await loaded([makeTask({ id: "a" }), makeTask({ id: "b" })]);
    const first = core.deleteTask("a");
    expect(core.getState().deletingTaskId).toBe("a");
    expect(await core.deleteTask("b")).toEqual({ ok: false, message: BUSY_MESSAGE });
    await backend.answer("larkwell_delete_task", null);
    expect(await first).toEqual({ ok: true });
    expect(core.getState().tasks.map((t) => t.id)).toEqual(["b"]);
    expect(core.getState().deletingTaskId).toBeNull();
  });

  it("tells recognition results apart and refuses a second one", async () => {
    const { core, backend } = await loaded([]);
    const first = core.recognizeClipboard();
    expect(await core.recognizeClipboard()).toBeNull();
    await backend.answer("larkwell_recognize_clipboard", { kind: "empty", message: "没有内容" });
    expect(await first).toEqual({ kind: "empty", message: "没有内容" });
    const second = core.recognizeAttachment("a.png");
    await backend.fail("larkwell_recognize_attachment", null);
    expect(await second).toEqual({ kind: "error", message: "操作未完成，请稍后重试" });
  });

  it("uses each operation's own text for a failure without words", async () => {
    const silent = () => Promise.reject(new Error(" "));
    const service = new Proxy({}, { get: () => silent }) as TaskDataService;
    const core = new TaskDataCore(service, undefined, () => NOW);
    await core.loadTasks();
    await core.loadArchived();
    expect([core.getState().loadError, core.getState().archivedLoadError]).toEqual([
      "加载待办失败，请重试。",
      "无法读取已搁置任务",
    ]);
    (core as unknown as { state: { tasks: TodoTask[] } }).state.tasks = [makeTask({ id: "t" })];
    expect(await core.setTaskUrgent("t", true)).toEqual({ ok: false, message: "保存失败" });
    expect(await core.appendTaskAttachments("t", ["a.png"])).toEqual({
      ok: false,
      message: "添加剪贴板内容失败",
    });
    expect(await core.saveClipboardAttachment()).toEqual({ ok: false, message: "添加剪贴板内容失败" });
    expect(await core.recognizeClipboard()).toEqual({ kind: "error", message: "识别失败" });
  });
});

// 60 open tasks due today, the newest first, and 30 completed ones.
function store(): TodoTask[] {
  const open = Array.from({ length: 60 }, (_, i) =>
    makeTask({
      id: `open-${i}`,
      title: `待办${i}`,
      dueAt: localStamp(2025, 3, 12, 18),
      updatedAt: localStamp(2025, 3, 11, 0, 59 - i),
    }),
  );
  const done = Array.from({ length: 30 }, (_, i) =>
    makeTask({
      id: `done-${i}`,
      title: `完成${i}`,
      status: "completed",
      completedAt: localStamp(2025, 3, 10, 0, 59 - i),
      updatedAt: localStamp(2025, 3, 10, 0, 59 - i),
    }),
  );
  return [...open, ...done];
}

function started(tasks: TodoTask[]) {
  const backend = heldBackend();
  const core = new TaskDataCore(
    backend.service,
    () => undefined,
    () => NOW,
  );
  const load = core.loadTasks({ heads: Promise.resolve(tasks.map(headOf)) });
  return { backend, core, load };
}

// Started, with the first view's tasks answered in full.
async function firstViewShown(tasks: TodoTask[]) {
  const started_ = started(tasks);
  await settle();
  const asked = started_.backend.argsOf("larkwell_get_tasks")!.ids as string[];
  await started_.backend.answer(
    "larkwell_get_tasks",
    tasks.filter((t) => asked.includes(t.id)),
  );
  await painted(started_.backend);
  return started_;
}

// Past the paint after which the rest is taken in: once it is asked for (for two seconds at
// most), the paint's wait and a little more.
async function painted(backend: { pending: () => string[] }) {
  for (let waited = 0; waited < 2000 && backend.pending().length === 0; waited += 10) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  await new Promise((resolve) => setTimeout(resolve, 80));
  await settle();
}

// The records of the rest as the back end holds them, for the ids asked.
async function answerRest(backend: ReturnType<typeof heldBackend>, tasks: TodoTask[]) {
  const asked = backend.argsOf("larkwell_get_tasks")!.ids as string[];
  await backend.answer(
    "larkwell_get_tasks",
    tasks.filter((t) => asked.includes(t.id)),
  );
}

async function settle() {
  await flush();
  await Promise.resolve();
}

const ids = (list: readonly TodoTask[]) => list.map((t) => t.id);

describe("TaskDataCore follows the back end's changes", () => {
  const a = makeTask({ id: "a", title: "甲" });
  const b = makeTask({ id: "b", title: "乙" });
  const kept = makeTask({ id: "k", title: "搁置", archivedAt: localStamp(2025, 3, 10) });
  const rows = (taskIds: string[], window: string | null = "floating", answered: string | null = null) => ({
    kind: "rows" as const,
    taskIds,
    window,
    answered,
  });

  it.each<[string, ReturnType<typeof rows>, boolean, string[] | null]>([
    ["this window's own change, whose answer it took", rows(["a"], "main", "a"), true, null],
    ["its own change of one more task", rows(["a", "b"], "main", "a"), true, ["b"]],
    ["its own change, whose answer went round it", rows(["a"], "main", "a"), false, ["a"]],
    [
      "another window's change, with the same task named twice",
      rows(["a", "b", "a"], "floating", "a"),
      true,
      ["a", "b"],
    ],
    ["a change of no window", rows(["b"], null), false, ["b"]],
    ["a change of no task (a setting)", rows([], "main"), false, null],
  ])("reads again by id the tasks of %s", async (_name, change, took, read) => {
    const { core, backend } = await loaded([a, b]);
    if (took) {
      const done = core.setTaskStatus("a", "in_progress");
      await backend.answer("larkwell_set_status", { ...a, status: "in_progress" });
      await done;
    }
    void core.followChange(change);
    expect(backend.pending()).toEqual(read ? ["larkwell_get_tasks"] : []);
    if (read) expect(backend.argsOf("larkwell_get_tasks")).toEqual({ ids: read });
  });

  it("reads both lists again after a change of anything", async () => {
    const { core, backend } = await loaded([a]);
    const followed = core.followChange({ kind: "any" });
    expect(backend.pending()).toEqual(["larkwell_list_tasks", "larkwell_list_archived"]);
    await backend.answer("larkwell_list_tasks", [a, b]);
    await backend.answer("larkwell_list_archived", [kept]);
    await followed;
    expect(core.getState().tasks.map((t) => t.id)).toEqual(["a", "b"]);
    expect(core.getState().archivedTasks.map((t) => t.id)).toEqual(["k"]);
  });

  it("puts each task read in its place, drops one no longer listed and reads the archive then", async () => {
    const { core, backend } = await loaded([a, b], [kept]);
    const followed = core.followChange(rows(["a", "b", "new"]));
    await backend.answer("larkwell_get_tasks", [{ ...a, title: "甲改" }, makeTask({ id: "new" })]);
    expect(core.getState().tasks.map((t) => [t.id, t.title === "甲改"])).toEqual([
      ["a", true],
      ["new", false],
    ]);
    // "b" was archived or deleted elsewhere: the archive says which.
    expect(backend.pending()).toEqual(["larkwell_list_archived"]);
    await backend.answer("larkwell_list_archived", [{ ...b, archivedAt: localStamp(2025, 3, 12) }, kept]);
    await followed;
    expect(core.getState().archivedTasks.map((t) => t.id)).toEqual(["b", "k"]);
  });

  it("takes a task restored elsewhere out of the archive", async () => {
    const { core, backend } = await loaded([a], [kept]);
    const followed = core.followChange(rows(["k"]));
    await backend.answer("larkwell_get_tasks", [{ ...kept, archivedAt: null }]);
    expect(core.getState().tasks.map((t) => t.id)).toEqual(["a", "k"]);
    expect(core.getState().archivedTasks).toEqual([]);
    await backend.answer("larkwell_list_archived", []);
    await followed;
  });

  type Backend = Awaited<ReturnType<typeof loaded>>["backend"];
  type Core = Awaited<ReturnType<typeof loaded>>["core"];
  it.each<[string, (core: Core, backend: Backend) => Promise<void>, string]>([
    [
      "a later read of the same task",
      async (core, backend) => {
        void core.followChange(rows(["a"]));
        void core.followChange(rows(["a"]));
        await backend.answerNewest("larkwell_get_tasks", [{ ...a, title: "新" }]);
        await backend.answer("larkwell_get_tasks", [{ ...a, title: "旧" }]);
      },
      "新",
    ],
    [
      "a change made here meanwhile",
      async (core, backend) => {
        void core.followChange(rows(["a"]));
        const edit = core.updateTask("a", { title: "这里改的" } as never);
        await backend.answer("larkwell_update_task", { ...a, title: "这里改的" });
        await edit;
        await backend.answer("larkwell_get_tasks", [{ ...a, title: "旧" }]);
      },
      "这里改的",
    ],
    [
      "a list load begun since",
      async (core, backend) => {
        void core.followChange(rows(["a"]));
        const load = core.loadTasks();
        await backend.answer("larkwell_get_tasks", [{ ...a, title: "旧" }]);
        await backend.answer("larkwell_list_tasks", [{ ...a, title: "列表的" }, b]);
        await load;
      },
      "列表的",
    ],
    [
      "a list load in flight before it, answered after it",
      async (core, backend) => {
        const load = core.loadTasks();
        void core.followChange(rows(["a"]));
        await backend.answer("larkwell_get_tasks", [{ ...a, title: "新" }]);
        await backend.answer("larkwell_list_tasks", [{ ...a, title: "旧" }, b]);
        await load;
      },
      "新",
    ],
  ])("keeps what %s brought over an older read", async (_name, play, title) => {
    const { core, backend } = await loaded([a, b]);
    await play(core, backend);
    expect(core.getState().tasks.find((t) => t.id === "a")?.title).toBe(title);
    expect(
      core
        .getState()
        .tasks.map((t) => t.id)
        .sort(),
    ).toEqual(["a", "b"]);
  });

  it("falls back to reading the whole list when the rows cannot be read", async () => {
    const { core, backend } = await loaded([a]);
    const followed = core.followChange(rows(["a"]));
    await backend.fail("larkwell_get_tasks", "本地数据操作未完成");
    expect(backend.pending()).toEqual(["larkwell_list_tasks", "larkwell_list_archived"]);
    await backend.answer("larkwell_list_tasks", [a]);
    await backend.answer("larkwell_list_archived", []);
    await followed;
  });
});

describe("the first answers of a long list", () => {
  it("show the first view in full with the list's counts, then the rest in place without moving a card", async () => {
    const tasks = store();
    const { backend, core, load } = started(tasks);
    await settle();
    // The first view's tasks are asked for; the rest once they are painted.
    expect(backend.pending()).toEqual(["larkwell_get_tasks"]);
    const asked = backend.argsOf("larkwell_get_tasks")!.ids as string[];
    expect(asked.slice(0, 20)).toEqual(ids(tasks.slice(0, 20)));
    expect(asked).toContain("done-0");
    await backend.answer(
      "larkwell_get_tasks",
      tasks.filter((t) => asked.includes(t.id)),
    );
    await painted(backend);
    expect(backend.pending()).toEqual(["larkwell_get_tasks"]);
    const early = core.getState();
    // The rest: every stand-in once, the page's own list first.
    const rest = backend.argsOf("larkwell_get_tasks")!.ids as string[];
    expect(rest.slice(0, 40)).toEqual(ids(early.visibleTasks.slice(20)));
    expect([...rest].sort()).toEqual(ids(early.tasks.filter(isStandIn)).sort());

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
    const before = core.getState();

    await answerRest(backend, tasks);
    await load;
    expect(backend.pending()).toEqual([]);
    const full = core.getState();
    expect(full.partial).toBe(false);
    expect(full.loading).toBe(false);
    expect(full.counts).toEqual(early.counts);
    // Each stand-in took its record in where it stands: the lists are the lists they were.
    expect(full.tasks).toBe(before.tasks);
    expect(full.visibleTasks).toBe(before.visibleTasks);
    expect(full.visibleTasks.some(isStandIn)).toBe(false);
    expect(core.getTaskById("open-30")).toMatchObject(tasks[30]);
    core.setSearch("待办5");
    expect(ids(core.getState().visibleTasks)).toEqual([
      "open-5",
      "open-50",
      "open-51",
      "open-52",
      "open-53",
      "open-54",
      "open-55",
      "open-56",
      "open-57",
      "open-58",
      "open-59",
    ]);
  });

  it("ask the desktop's web process for a full collection once the rest is in, not before", async () => {
    // The host's offer of a collection (see services/platform.ts); the parts' answers are
    // garbage once the last is taken in.
    const asked: string[] = [];
    vi.stubGlobal("window", { __LARKWELL_COLLECTOR__: { ask: (reason: string) => asked.push(reason) } });
    try {
      const tasks = Array.from({ length: 4500 }, (_, i) => makeTask({ id: `t${i}`, title: `待办${i}` }));
      const { backend, core, load } = await firstViewShown(tasks);
      let parts = 0;
      while (backend.pending().includes("larkwell_get_tasks")) {
        expect(asked, `before part ${parts}`).toEqual([]);
        await answerRest(backend, tasks);
        parts += 1;
      }
      await load;
      expect(parts).toBeGreaterThan(1);
      expect(core.getState().partial).toBe(false);
      expect(asked).toEqual(["list"]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("follow a rarely set member set and cleared again, and a task deleted, once the rest is in", async () => {
    const tasks = store();
    const { backend, core, load } = await firstViewShown(tasks);
    await answerRest(backend, tasks);
    await load;
    // The page and its counts, against a sort of plain copies of the records.
    const check = (what: string) => {
      const state = core.getState();
      const records = state.tasks.map(recordOf);
      expect(ids(state.visibleTasks), what).toEqual(
        ids(sortTasks(pageFilter(records, state.status, NOW), state.sortOrder)),
      );
      expect(state.counts, what).toEqual(countTasks(records, NOW));
    };
    const follow = async (record: TodoTask) => {
      const followed = core.followChange({
        kind: "rows",
        taskIds: [record.id],
        window: "floating",
        answered: null,
      });
      await backend.answer("larkwell_get_tasks", [record]);
      await followed;
    };
    const reminder = localStamp(2025, 3, 12, 9);
    const rarelySet = {
      ...tasks[40],
      startAt: localStamp(2025, 3, 11),
      urgentAt: localStamp(2025, 3, 11, 8),
      waitingAt: localStamp(2025, 3, 11, 8),
      reminderAt: reminder,
      reminderRevision: 1,
      reminderNextAt: reminder,
      steps: [{ id: "s", text: "第一步", completed: false }],
      attachmentPaths: ["a.png"],
      updatedAt: localStamp(2025, 3, 11, 8),
    };
    const cleared = { ...tasks[40], reminderRevision: 2, updatedAt: localStamp(2025, 3, 11, 9) };
    for (const [what, record] of [
      ["set", rarelySet],
      ["cleared", cleared],
    ] as const) {
      await follow(record);
      expect(recordOf(core.getTaskById("open-40")!), what).toEqual(record);
      check(what);
    }
    // Its neighbours, stand-ins that took their records in, read the defaults throughout.
    for (const index of [39, 41]) expect(recordOf(core.getTaskById(`open-${index}`)!)).toEqual(tasks[index]);

    const gone = core.deleteTask("open-41");
    await backend.answer("larkwell_delete_task", null);
    await gone;
    expect(core.getTaskById("open-41")).toBeUndefined();
    expect(ids(core.getState().tasks)).not.toContain("open-41");
    check("deleted");
  });

  it("keep a change made or read while the rest is coming, a head that changed and a task gone since", async () => {
    const tasks = store();
    const { backend, core, load } = await firstViewShown(tasks);
    const change = core.setTaskStatus("open-0", "completed");
    const changed = {
      ...tasks[0],
      status: "completed" as const,
      completedAt: localStamp(2025, 3, 12, 10),
      updatedAt: localStamp(2025, 3, 12, 10),
    };
    await backend.answer("larkwell_set_status", changed);
    expect(await change).toMatchObject({ ok: true });
    expect(core.getState().counts.completed).toBe(31);
    // Another window changed a task that still stands in: read again, it is its record at once.
    const read = core.followChange({
      kind: "rows",
      taskIds: ["open-40"],
      window: "floating",
      answered: null,
    });
    await backend.answerNewest("larkwell_get_tasks", [{ ...tasks[40], title: "别处改的" }]);
    await read;
    const later = core.ensureTask("open-41");
    // The rest was asked before those changes: they stand. Its record of open-42 was completed
    // after the heads were read, and open-43 is gone.
    const rest = tasks
      .filter((t) => t.id !== "open-43")
      .map((t) => (t.id === "open-42" ? { ...t, status: "completed" as const } : t));
    await answerRest(backend, rest);
    await load;
    expect((await later)?.title).toBe("待办41");
    expect(core.getTaskById("open-0")?.status).toBe("completed");
    expect(core.getTaskById("open-40")?.title).toBe("别处改的");
    expect(core.getTaskById("open-42")?.status).toBe("completed");
    expect(core.getTaskById("open-43")).toBeUndefined();
    expect(core.getState().counts).toMatchObject({ pending: 57, completed: 32 });
    expect(core.getState().tasks.some(isStandIn)).toBe(false);
  });

  it("leave the list to itself when the heads, the first view or the rest fail, and drop the stand-ins when it fails", async () => {
    const tasks = store();
    {
      const backend = heldBackend();
      const core = new TaskDataCore(
        backend.service,
        () => undefined,
        () => NOW,
      );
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
      const { backend, core, load } = await firstViewShown(tasks);
      await backend.fail("larkwell_get_tasks", "忙");
      expect(backend.pending()).toEqual(["larkwell_list_tasks"]);
      await backend.answer("larkwell_list_tasks", tasks);
      await load;
      expect(core.getState()).toMatchObject({ partial: false, loadError: null });
      expect(core.getState().tasks.some(isStandIn)).toBe(false);
    }
    {
      const { backend, core, load } = await firstViewShown(tasks);
      await backend.fail("larkwell_get_tasks", "忙");
      await backend.fail("larkwell_list_tasks", "本地数据操作未完成");
      await load;
      expect(core.getState()).toMatchObject({ partial: false, tasks: [], loadError: "本地数据操作未完成" });
    }
  });

  it("give way to a newer load, whose list replaces the stand-ins", async () => {
    const tasks = store();
    const { backend, core, load } = await firstViewShown(tasks);
    // The data changed: the page asks anew, and the first load's rest is older than that.
    const reload = core.loadTasks();
    const fresh = tasks.slice(1);
    await answerRest(backend, tasks);
    await load;
    expect(core.getState().partial).toBe(true);
    await backend.answer("larkwell_list_tasks", fresh);
    await reload;
    expect(core.getState().partial).toBe(false);
    expect(ids(core.getState().tasks)).toEqual(ids(fresh));
  });

  // The back end answers in the order asked, leaving out a task no longer listed; an answer in
  // another order is taken by id.
  it.each([
    ["in the order asked", (asked: TodoTask[]) => asked],
    ["in another order", (asked: TodoTask[]) => [...asked].reverse()],
  ])("take in the rest answered %s, without a task gone since", async (_order, arrange) => {
    const tasks = store();
    const { backend, core, load } = await firstViewShown(tasks);
    const asked = backend.argsOf("larkwell_get_tasks")!.ids as string[];
    const byId = new Map(tasks.map((t) => [t.id, t]));
    const gone = asked[Math.floor(asked.length / 2)];
    const records = asked.filter((id) => id !== gone).map((id) => ({ ...byId.get(id)!, note: `记录 ${id}` }));
    await backend.answer("larkwell_get_tasks", arrange(records));
    await load;
    expect(core.getTaskById(gone)).toBeUndefined();
    for (const id of asked.filter((each) => each !== gone)) {
      expect(core.getTaskById(id)?.note).toBe(`记录 ${id}`);
    }
    expect(core.getState().tasks.some(isStandIn)).toBe(false);
    expect(core.getState().tasks).toHaveLength(tasks.length - 1);
  });

  it("read the rest a few thousand at a time, three on their way", async () => {
    const open = Array.from({ length: 8500 }, (_, i) =>
      makeTask({ id: `n${i}`, updatedAt: localStamp(2025, 3, 11, 0, 0) }),
    );
    const { backend, core, load } = await firstViewShown(open);
    const chunks = () =>
      backend.calls
        .filter((c) => c.command === "larkwell_get_tasks")
        .slice(1)
        .map((c) => (c.args.ids as string[]).length);
    expect(chunks()).toEqual([2000, 2000, 2000]);
    await answerRest(backend, open);
    expect(chunks()).toEqual([2000, 2000, 2000, 2000]);
    await answerRest(backend, open);
    expect(chunks()).toEqual([2000, 2000, 2000, 2000, 480]);
    for (let left = 3; left > 0; left -= 1) await answerRest(backend, open);
    await load;
    expect(
      new Set(
        backend.calls
          .filter((c) => c.command === "larkwell_get_tasks")
          .slice(1)
          .flatMap((c) => c.args.ids as string[]),
      ).size,
    ).toBe(8480);
    expect(core.getState().tasks.some(isStandIn)).toBe(false);
  });
});

describe("fillStandIn", () => {
  const full = makeTask({
    id: "full",
    workflow: {
      stageId: "s2",
      startedAt: localStamp(2025, 3, 10),
      history: [{ stageId: "s1", startedAt: localStamp(2025, 3, 9), completedAt: localStamp(2025, 3, 10) }],
    },
    repeat: {
      unit: "week",
      interval: 1,
      anchor: "2025-03-10",
      weekdays: [1],
      monthDay: null,
      until: null,
      mode: "fixed",
    },
    repeatCompletion: { childId: "next", childVersion: 1, previousReminderAt: null },
    repeatSourceId: "origin",
    steps: [{ id: "s", text: "第一步", completed: true }],
    stepCompletion: { previousStatus: "pending", triggerStepId: "s" },
    title: "季度报价",
    note: "先确认",
    dueAt: localStamp(2025, 3, 12, 18),
    reminderAt: localStamp(2025, 3, 12, 9),
    reminderRevision: 2,
    reminderNextAt: localStamp(2025, 3, 12, 9),
    urgentAt: localStamp(2025, 3, 11),
    attachmentPaths: ["a.png"],
  });
  const bare = makeTask({ id: "bare", title: "回访" });

  // A filled stand-in is its record, member for member, with no member the record leaves out
  // (beside them it keeps what the page reads of it: its sort key, its search texts).
  const ofTask = (task: object) =>
    JSON.parse(
      JSON.stringify(Object.fromEntries(Object.keys(full).map((name) => [name, Reflect.get(task, name)]))),
    ) as unknown;
  it.each([
    ["every member", full],
    ["no workflow or step completion", bare],
    [
      "a start and a wait, nothing else rarely set",
      makeTask({ id: "flagged", startAt: localStamp(2025, 3, 11), waitingAt: localStamp(2025, 3, 10) }),
    ],
  ])("makes the stand-in its record: %s", (_name, record) => {
    const stand = standIn(headOf(record));
    expect(fillStandIn(stand, record)).toBe(true);
    expect(isStandIn(stand)).toBe(false);
    expect(ofTask(stand)).toEqual(JSON.parse(JSON.stringify(record)));
    expect("stepCompletion" in stand).toBe("stepCompletion" in record);
  });

  // Most tasks leave the rarely set members empty and read them from the stand-ins' defaults: what
  // one task sets stays its own, and every copy by its members (JSON, recordOf) is the record.
  it("keeps a rarely set member to the task that set it", () => {
    const [before, filled, after] = [bare, full, bare].map((record) => {
      const stand = standIn(headOf(record));
      expect(fillStandIn(stand, record)).toBe(true);
      return stand;
    });
    expect(JSON.parse(JSON.stringify(filled))).toEqual(JSON.parse(JSON.stringify(full)));
    expect(recordOf(filled)).toEqual(full);
    // Tasks that set none share one empty object of them, which the one that set them left as it was.
    expect(Reflect.get(before, "rare")).toBe(Reflect.get(after, "rare"));
    expect(Reflect.get(filled, "rare")).not.toBe(Reflect.get(after, "rare"));
    for (const stand of [before, after]) {
      expect(JSON.parse(JSON.stringify(stand))).toEqual(JSON.parse(JSON.stringify(bare)));
      expect(recordOf(stand)).toEqual(bare);
      expect(stand.steps).toEqual([]);
      expect(stand.workflow).toBeUndefined();
    }
    // The desktop's engine keeps up to 20 members in its smallest storage past the first six; a
    // member added to every task moves each into storage of twice the size. A task read for the
    // lists, with a stage as every task has under a workflow, is the most common.
    const staged = makeTask({
      id: "staged",
      workflow: { stageId: "s1", startedAt: bare.createdAt, history: [] },
    });
    const stand = standIn(headOf(staged));
    expect(fillStandIn(stand, staged)).toBe(true);
    sortKey(stand);
    expect(Object.keys(stand).length).toBeLessThanOrEqual(20);
  });

  // A record that differs from its head in anything the lists read stays out.
  it.each<[string, Partial<TodoTask>]>([
    ["status", { status: "completed" }],
    ["customer", { customerName: "别人" }],
    ["category", { category: "生活" }],
    ["due", { dueAt: null }],
    ["waiting", { waitingAt: localStamp(2025, 3, 11) }],
    ["change", { updatedAt: localStamp(2025, 3, 12) }],
    ["stage", { workflow: { ...full.workflow!, stageId: "s3" } }],
  ])("leaves the stand-in as it was for another %s", (_name, changed) => {
    const stand = standIn(headOf(full));
    expect(fillStandIn(stand, { ...full, ...changed })).toBe(false);
    expect(isStandIn(stand)).toBe(true);
    expect(stand.title).toBe("");
  });

  it("makes the stand-in its record, with one empty list for every list a record has empty", () => {
    const stage = { stageId: "review", startedAt: localStamp(2025, 3, 1), history: [] };
    const bare = makeTask({ id: "bare", workflow: stage });
    const full = makeTask({
      id: "full",
      steps: [{ id: "s1", text: "第一步", completed: false }],
      attachmentPaths: ["t-a.png"],
      workflow: {
        ...stage,
        history: [
          { stageId: "start", startedAt: localStamp(2025, 2, 1), completedAt: localStamp(2025, 3, 1) },
        ],
      },
    });
    const [a, b] = [bare, full].map((task) => {
      const stand = standIn(headOf(task));
      expect(fillStandIn(stand, JSON.parse(JSON.stringify(task)) as TodoTask)).toBe(true);
      expect(isStandIn(stand)).toBe(false);
      expect(JSON.parse(JSON.stringify(stand))).toEqual(JSON.parse(JSON.stringify(task)));
      return stand;
    });
    const other = standIn(headOf(makeTask({ id: "other" })));
    fillStandIn(other, makeTask({ id: "other" }));
    expect(a.steps).toBe(other.steps);
    expect(a.attachmentPaths).toBe(a.steps);
    expect(a.workflow?.history).toBe(a.steps);
    expect(b.steps).toEqual(full.steps);
    expect(b.steps).not.toBe(a.steps);
    expect(b.attachmentPaths).toEqual(["t-a.png"]);
    expect(b.workflow?.history).toEqual(full.workflow?.history);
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
    expect(new Set(firstViewIds(tasks, "due", NOW, 1))).toEqual(
      new Set(["today", "started", "waits", "done"]),
    );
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

  // A stand-in keeps what the sort read of it in itself; a second sort, in the other order too,
  // reads it from there.
  it("sorts stand-ins as the records they stand in for, again and in either order", () => {
    const standing = tasks.map((task) => standIn(headOf(task)));
    for (const order of ["due", "added", "due"] as const) {
      expect(ids(sortTasks(standing, order))).toEqual(ids(sortTasks(tasks, order)));
      expect(ids(leadingByBucket(standing, order, 9, 1, () => 1)[0])).toEqual(
        ids(sortTasks(tasks, order).slice(0, 9)),
      );
    }
  });
});
