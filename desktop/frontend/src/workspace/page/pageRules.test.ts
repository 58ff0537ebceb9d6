import { describe, expect, it } from "vitest";
import type { TodoTask, WorkflowDefinition } from "../../services/records";
import { headOf, localMs, localStamp, makeTask } from "../../tasks/taskFixtures";
import { standIn } from "../../tasks/taskHeads";
import { DEFAULT_WORKFLOW } from "../../tasks/workflowInfo";
import { ListTally } from "../../tasks/listChanges";
import { nextDayStart } from "../../shared/dates";
import {
  archivedCount,
  categorySources,
  completedHistory,
  correctedPage,
  countPage,
  countStage,
  NO_PAGE_COUNTS,
  pageCounts,
  placeOfTask,
  revealedPageOf,
  stageCountBasis,
  stageCounts,
  stagePageTabs,
  statusPageTabs,
  type PageCountBasis,
  type PageCounts,
  type StageCountBasis,
} from "./pageRules";

const NOW = localMs(2025, 3, 12, 10);
const zero: PageCounts = { today: 0, waiting: 0, pending: 0, "in-progress": 0, completed: 0, stopped: 0 };

describe("page and stage counts followed as tasks change a few at a time", () => {
  const workflow: WorkflowDefinition = {
    revision: 2,
    stages: [
      { id: "pending", name: "未开始", hidden: false },
      { id: "review", name: "待确认", hidden: false },
      { id: "done", name: "已完成", hidden: false },
    ],
  };
  it.each(["all", "工作", ""])("count as a count over the whole list does, category %j", (categoryFilter) => {
    let seed = 3;
    const next = (n: number) => {
      seed = (seed * 48271) % 2147483647;
      return seed % n;
    };
    const make = (i: number) =>
      makeTask({
        id: `c${i}`,
        category: ["工作", "生活", "", " 工作"][next(4)],
        status: (["pending", "in_progress", "completed"] as const)[next(3)],
        dueAt: next(2) === 0 ? localStamp(2025, 3, 10 + next(5)) : null,
        waitingAt: next(5) === 0 ? localStamp(2025, 3, 11) : null,
        workflow:
          next(3) === 0
            ? {
                stageId: ["review", "gone", "pending"][next(3)],
                startedAt: localStamp(2025, 3, 1),
                history: [],
              }
            : undefined,
      });
    const pages = new ListTally<TodoTask, PageCounts, PageCountBasis>(
      () => ({ ...NO_PAGE_COUNTS }),
      (c) => ({ ...c }),
      countPage,
    );
    const stages = new ListTally<TodoTask, Map<string, number>, StageCountBasis>(
      () => new Map(),
      (c) => new Map(c),
      countStage,
    );
    const pageBasis = { categoryFilter, end: nextDayStart(NOW) };
    const stageBasis = stageCountBasis(categoryFilter, workflow);
    let tasks = Array.from({ length: 300 }, (_, i) => make(i));
    for (let step = 0; step < 80; step += 1) {
      const at = next(tasks.length);
      const kind = next(3);
      if (kind === 0) tasks = tasks.map((task, i) => (i === at ? make(1000 + step) : task));
      else if (kind === 1) tasks = tasks.filter((_, i) => i !== at);
      else tasks = [...tasks, make(2000 + step)];
      const whole = pageCounts({
        tasks,
        archivedTasks: [],
        searching: false,
        searchResults: [],
        categoryFilter,
        now: NOW,
      });
      expect(
        { ...pages.of(tasks, pageBasis), stopped: archivedCount([], categoryFilter) },
        `step ${step}`,
      ).toEqual(whole);
      expect(stages.of(tasks, stageBasis), `step ${step}`).toEqual(
        stageCounts(tasks, categoryFilter, workflow),
      );
    }
  });
});

describe("page counts", () => {
  const tasks = [
    makeTask({ category: "工作", dueAt: localStamp(2025, 3, 12), waitingAt: localStamp(2025, 3, 11) }),
    makeTask({ category: "生活", status: "in_progress" }),
    makeTask({ category: "工作", status: "completed", waitingAt: localStamp(2025, 3, 11) }),
  ];
  const archived = [makeTask({ category: "工作 ", archivedAt: localStamp(2025, 3, 1) })];

  it("counts pages and the archive after the category filter", () => {
    expect(
      pageCounts({
        tasks,
        archivedTasks: archived,
        searching: false,
        searchResults: [],
        categoryFilter: "工作",
        now: NOW,
      }),
    ).toEqual({
      today: 1,
      waiting: 1,
      pending: 1,
      "in-progress": 0,
      completed: 1,
      stopped: 1,
    });
  });

  it("counts search results, archived ones for the archive only", () => {
    const results = [tasks[0], archived[0]];
    expect(
      pageCounts({
        tasks,
        archivedTasks: archived,
        searching: true,
        searchResults: results,
        categoryFilter: "all",
        now: NOW,
      }),
    ).toEqual({
      ...zero,
      today: 1,
      waiting: 1,
      pending: 1,
      stopped: 1,
    });
  });
});

describe("tabs", () => {
  it("leaves empty status tabs out without a workflow and lists every stage with one", () => {
    const counts = { ...zero, today: 2, pending: 2 };
    expect(
      statusPageTabs({
        order: null,
        labels: null,
        hidden: null,
        counts,
        revealedStatusView: null,
        todayWord: "今日",
      }).map((t) => t.id),
    ).toEqual(["today", "pending"]);
    const custom: WorkflowDefinition = {
      revision: 2,
      stages: [
        { id: "pending", name: "未开始", icon: "circle", hidden: false },
        { id: "progress", name: "进行中", icon: "dots", hidden: true },
        { id: "review", name: "审核", icon: "flag", hidden: false },
        { id: "done", name: "已完成", icon: "circle", hidden: false },
      ],
    };
    const tasks = [
      makeTask({ status: "in_progress", workflow: { stageId: "review", startedAt: "", history: [] } }),
      makeTask({ status: "in_progress" }),
    ];
    const tabs = stagePageTabs({
      workflow: custom,
      tasks,
      categoryFilter: "all",
      revealStageId: null,
      labels: { today: "今天要做" },
      hidden: ["archived"],
      counts,
      todayWord: "今日",
    });
    expect(tabs.map((t) => [t.id, t.label, t.count, t.stageId])).toEqual([
      ["today", "今天要做", 2, undefined],
      ["pending", "未开始", 0, "pending"],
      ["in-progress", "审核", 1, "review"],
      ["completed", "已完成", 0, "done"],
    ]);
    const revealed = stagePageTabs({
      workflow: custom,
      tasks,
      categoryFilter: "all",
      revealStageId: "progress",
      labels: null,
      hidden: [],
      counts,
      todayWord: "今日",
    });
    expect(revealed.map((t) => t.stageId ?? t.id)).toEqual([
      "today",
      "pending",
      "progress",
      "review",
      "done",
      "stopped",
    ]);

    // The heads carry a task's stage alone: until the rest comes the stage tabs count the same.
    const history = [
      { stageId: "pending", startedAt: localStamp(2025, 2, 28), completedAt: localStamp(2025, 3, 1) },
    ];
    const staged = [
      ...tasks,
      makeTask({
        status: "completed",
        workflow: { stageId: "done", startedAt: localStamp(2025, 3, 2), history },
      }),
      makeTask({ status: "pending", workflow: { stageId: "gone", startedAt: "", history } }),
      makeTask({
        status: "in_progress",
        category: "工作",
        workflow: { stageId: "progress", startedAt: "", history: [] },
      }),
    ];
    for (const categoryFilter of ["all", "工作"]) {
      const tabsOf = (list: TodoTask[]) =>
        stagePageTabs({
          workflow: custom,
          tasks: list,
          categoryFilter,
          revealStageId: "progress",
          labels: null,
          hidden: [],
          counts,
          todayWord: "今日",
        });
      expect(tabsOf(staged.map((task) => standIn(headOf(task))))).toEqual(tabsOf(staged));
    }
  });
});

describe("page corrections", () => {
  const base = {
    active: true,
    searching: false,
    revealedStatusView: null,
    focus: [],
    workflowLoaded: false,
    activeStageId: null,
    archivedCount: 0,
  };

  it("moves off a page whose last task went to the first page that still has tasks", () => {
    const counts = { ...zero, completed: 3 };
    const tabs = [{ id: "completed" as const, label: "已完成", count: 3 }];
    expect(correctedPage({ ...base, view: "pending", tabs, counts })).toBe("completed");
    expect(correctedPage({ ...base, view: "completed", tabs, counts })).toBeNull();
  });

  it("leaves the archive for today or pending once it is empty", () => {
    const counts = { ...zero, pending: 1 };
    const tabs = [
      { id: "pending" as const, label: "未开始", count: 1 },
      { id: "stopped" as const, label: "已搁置", count: 0 },
    ];
    expect(correctedPage({ ...base, view: "stopped", tabs, counts })).toBe("pending");
  });

  it("stays while searching and on a stage the user chose", () => {
    const tabs = [{ id: "today" as const, label: "今日", count: 0 }];
    expect(correctedPage({ ...base, searching: true, view: "pending", tabs, counts: zero })).toBeNull();
    expect(
      correctedPage({
        ...base,
        workflowLoaded: true,
        activeStageId: "review",
        view: "in-progress",
        tabs,
        counts: zero,
      }),
    ).toBeNull();
    expect(correctedPage({ ...base, workflowLoaded: true, view: "waiting", tabs, counts: zero })).toBeNull();
  });
});

describe("list sources", () => {
  it("orders the completed history by completion, unknown times last", () => {
    const list = [
      makeTask({ id: "unknown", status: "completed" }),
      makeTask({ id: "old", status: "completed", completedAt: localStamp(2025, 3, 1) }),
      makeTask({ id: "new", status: "completed", completedAt: localStamp(2025, 3, 11) }),
      makeTask({
        id: "held",
        status: "completed",
        completedAt: localStamp(2025, 3, 12),
        archivedAt: localStamp(2025, 3, 12),
      }),
      makeTask({ id: "open" }),
    ];
    expect(completedHistory(list).map((t) => t.id)).toEqual(["new", "old", "unknown"]);
  });

  it("takes the shown categories of the settings, uncategorised first", () => {
    const sources = categorySources(
      [
        {
          originalName: "工作",
          displayName: "上班",
          hidden: false,
          builtIn: true,
          color: null,
          activeCount: 1,
        },
        {
          originalName: "生活",
          displayName: "生活",
          hidden: true,
          builtIn: true,
          color: null,
          activeCount: 0,
        },
        {
          originalName: "客户",
          displayName: "客户",
          hidden: false,
          builtIn: false,
          color: "#123456",
          activeCount: 2,
        },
      ],
      [],
    );
    expect(sources.map((s) => [s.id, s.label, s.color])).toEqual([
      ["", "未分类", "rgba(0, 0, 0, 0.16)"],
      ["工作", "上班", "#72a2c8"],
      ["客户", "客户", "#123456"],
    ]);
  });
});

describe("pages opened past a hidden tab", () => {
  it.each([
    ["stopped", true, ["archived"], "stopped"],
    ["pending", true, ["pending"], "pending"],
    ["pending", false, ["pending"], null],
    ["pending", true, ["archived"], null],
    ["waiting", true, ["today", "pending", "archived"], null],
    ["completed", true, "not a list", null],
  ] as const)("%s revealed=%s hidden=%j gives %s", (page, reveal, hidden, expected) => {
    expect(revealedPageOf(page, reveal, hidden)).toBe(expected);
  });
});

describe("the place a restored task went back to", () => {
  const custom: WorkflowDefinition = {
    revision: 2,
    stages: [
      { id: "pending", name: "未开始", icon: "circle", hidden: false },
      { id: "quote", name: "报价中", icon: "circle", hidden: false },
      { id: "progress", name: "进行中", icon: "circle", hidden: false },
      { id: "done", name: "已完成", icon: "circle", hidden: false },
    ],
  };
  const staged = { stageId: "quote", startedAt: localStamp(2025, 3, 1), history: [] };
  it.each([
    [
      "an in-progress task, default workflow",
      makeTask({ status: "in_progress" }),
      DEFAULT_WORKFLOW,
      true,
      null,
      "进行中",
    ],
    ["a pending task, default workflow", makeTask(), DEFAULT_WORKFLOW, true, null, "未开始"],
    [
      "a task in a custom stage",
      makeTask({ status: "in_progress", workflow: staged }),
      custom,
      true,
      null,
      "报价中",
    ],
    [
      "no workflow read: the status page's own label",
      makeTask({ status: "in_progress" }),
      DEFAULT_WORKFLOW,
      false,
      { in_progress: "处理中" },
      "处理中",
    ],
  ])("%s", (_name, task, workflow, workflowLoaded, labels, place) => {
    expect(placeOfTask(task, { workflow, workflowLoaded, labels, todayWord: "今日" })).toBe(place);
  });
});
