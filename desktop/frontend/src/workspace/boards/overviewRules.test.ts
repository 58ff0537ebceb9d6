import { describe, expect, it } from "vitest";
import { cardView } from "../../tasks/cardView";
import { localMs, localStamp, makeTask } from "../../tasks/taskFixtures";
import { DEFAULT_WORKFLOW } from "../../tasks/workflowInfo";
import { toggledColumns } from "./ColumnMenus";
import {
  dropAction,
  dropAllowed,
  groupBoardColumns,
  normaliseOverviewState,
  overviewLayout,
  type OverviewColumnId,
} from "./overviewRules";
import {
  effectiveHidden,
  groupStageColumns,
  isCustomWorkflow,
  neighbourStage,
  normaliseHiddenStages,
  shownStages,
  toggledHidden,
} from "./workflowBoardRules";

const DEFAULT_ORDER = ["pending", "in-progress", "waiting", "completed", "stopped"];

describe("the stored overview state", () => {
  it.each([
    ["nothing stored", undefined, DEFAULT_ORDER, ["pending", "in-progress", "completed"], "list"],
    [
      "an empty columns list",
      { columns: [] },
      DEFAULT_ORDER,
      ["pending", "in-progress", "completed"],
      "list",
    ],
    [
      "a repeated id in the order",
      { order: ["waiting", "waiting"] },
      DEFAULT_ORDER,
      ["pending", "in-progress", "completed"],
      "list",
    ],
    [
      "an unknown column",
      { columns: ["pending", "later"] },
      DEFAULT_ORDER,
      ["pending", "in-progress", "completed"],
      "list",
    ],
    [
      "a partial order takes the rest in default order",
      { order: ["stopped", "pending"] },
      ["stopped", "pending", "in-progress", "waiting", "completed"],
      ["pending", "in-progress", "completed"],
      "list",
    ],
    [
      "visible columns follow the order",
      { order: ["completed", "pending"], columns: ["pending", "completed"], lastEntry: "overview" },
      ["completed", "pending", "in-progress", "waiting", "stopped"],
      ["completed", "pending"],
      "overview",
    ],
    [
      "another entry reads as the list",
      { lastEntry: "board" },
      DEFAULT_ORDER,
      ["pending", "in-progress", "completed"],
      "list",
    ],
    ["not an object", "columns", DEFAULT_ORDER, ["pending", "in-progress", "completed"], "list"],
  ])("%s", (_name, raw, order, columns, lastEntry) => {
    expect(normaliseOverviewState(raw)).toEqual({ order, columns, lastEntry });
  });

  it("keeps the last shown column when it is unchecked", () => {
    const order = DEFAULT_ORDER as OverviewColumnId[];
    expect(toggledColumns(order, ["pending"], "pending")).toEqual(["pending"]);
    expect(toggledColumns(order, ["completed", "pending"], "waiting")).toEqual([
      "pending",
      "waiting",
      "completed",
    ]);
    expect(toggledColumns(order, ["pending", "completed"], "pending")).toEqual(["completed"]);
  });
});

describe("the board's width needs", () => {
  it.each([
    // width, columns: compact, column width, gap, columns' width, editor's width, minimum
    [1000, 3, false, 280, 14, 868, 1312, 628],
    [800, 3, true, 240, 8, 736, 1180, 616],
    [0, 3, false, 280, 14, 868, 1312, 628],
    [500, 0, false, 280, 14, 280, 724, 200],
  ])("%i px for %i columns", (width, n, compact, column, gap, required, editor, minimum) => {
    expect(overviewLayout(width, n)).toMatchObject({
      compact,
      preferredColumnWidth: column,
      gap,
      columnsRequiredWidth: required,
      editorRequiredWidth: editor,
      boardMinimumWidth: minimum,
    });
  });
});

describe("cards on the status board", () => {
  const now = localMs(2027, 3, 10, 15);
  const view = (over: Parameters<typeof makeTask>[0]) =>
    cardView(makeTask(over), { archived: !!over?.archivedAt, now });

  it("shows today's completions newest first and leaves yesterday's out", () => {
    const cards = [
      view({ title: "早", status: "completed", completedAt: localStamp(2027, 3, 10, 9) }),
      view({ title: "昨天", status: "completed", completedAt: localStamp(2027, 3, 9, 20) }),
      view({ title: "晚", status: "completed", completedAt: localStamp(2027, 3, 10, 14) }),
      view({ title: "等回复", status: "in_progress", waitingAt: localStamp(2027, 3, 10, 8) }),
      view({ title: "搁置", archivedAt: localStamp(2027, 3, 1) }),
    ];
    const titles = (ids: OverviewColumnId[]) =>
      Object.fromEntries(
        [...groupBoardColumns(cards, ids, now)].map(([id, list]) => [id, list.map((c) => c.title)]),
      );
    expect(titles(["pending", "in-progress", "completed"])).toEqual({
      pending: [],
      "in-progress": ["等回复"],
      completed: ["晚", "早"],
    });
    expect(titles(["in-progress", "waiting", "stopped"])).toEqual({
      "in-progress": [],
      waiting: ["等回复"],
      stopped: ["搁置"],
    });
  });

  const visible: OverviewColumnId[] = ["pending", "in-progress", "waiting", "completed", "stopped"];
  it.each([
    ["completed", "completed", "waiting", false, ""],
    ["completed", "completed", "stopped", false, ""],
    ["completed", "completed", "pending", true, "重新打开"],
    ["stopped", "stopped", "in-progress", true, "重新打开"],
    ["pending", "pending", "in-progress", true, "开始处理"],
    ["in-progress", "in-progress", "pending", true, "移回未开始"],
    ["pending", "pending", "waiting", true, "标记待回复"],
    ["pending", "pending", "completed", true, "标记完成"],
    ["pending", "pending", "stopped", true, "搁置任务"],
    ["pending", "pending", "pending", false, ""],
  ] as const)("a %s card from %s onto %s", (status, from, to, allowed, action) => {
    expect(dropAllowed({ status }, from, to, visible)).toBe(allowed);
    if (allowed) expect(dropAction({ status }, to)).toBe(action);
  });

  it("refuses a column that is not shown", () => {
    expect(dropAllowed({ status: "pending" }, "pending", "waiting", ["pending", "completed"])).toBe(false);
  });
});

describe("the stage board", () => {
  const custom = {
    revision: 2,
    stages: [
      { id: "pending", name: "未开始", icon: "circle", hidden: false },
      { id: "review", name: "审核", icon: "flag", hidden: false },
      { id: "progress", name: "进行中", icon: "dots", hidden: false },
      { id: "done", name: "已完成", icon: "circle", hidden: false },
    ],
  } as const;
  const workflow = { revision: custom.revision, stages: custom.stages.map((s) => ({ ...s })) };

  it.each([
    ["the built-in stages", DEFAULT_WORKFLOW, false],
    ["a fourth stage", workflow, true],
    [
      "a renamed stage",
      {
        revision: 1,
        stages: DEFAULT_WORKFLOW.stages.map((s, i) => (i === 1 ? { ...s, name: "处理中" } : s)),
      },
      true,
    ],
  ])("%s is custom: %s", (_name, definition, custom) => {
    expect(isCustomWorkflow(definition)).toBe(custom);
  });

  it("keeps 20 stored ids of at most 80 characters", () => {
    const ids = Array.from({ length: 25 }, (_, i) => `s${i}`);
    expect(normaliseHiddenStages(ids)).toEqual(ids.slice(0, 20));
    expect(normaliseHiddenStages(["a".repeat(81), "review", 3])).toEqual(["review"]);
    expect(normaliseHiddenStages("review")).toEqual([]);
  });

  it("shows the first stage again when every stage is hidden, and keeps the last shown one", () => {
    const all = workflow.stages.map((s) => s.id);
    expect(shownStages(workflow, all).map((s) => s.id)).toEqual(["pending"]);
    expect(effectiveHidden(workflow, all)).toEqual(["review", "progress", "done"]);
    expect(toggledHidden(workflow, ["review", "progress", "done"], "pending")).toEqual([
      "review",
      "progress",
      "done",
    ]);
    expect(toggledHidden(workflow, ["review"], "review")).toEqual([]);
    expect(toggledHidden(workflow, [], "review")).toEqual(["review"]);
  });

  it("groups cards by stage, today's completions only", () => {
    const now = localMs(2027, 3, 10, 15);
    const cards = [
      makeTask({
        title: "审",
        status: "in_progress",
        workflow: { stageId: "review", startedAt: localStamp(2027, 3, 1), history: [] },
      }),
      makeTask({
        title: "旧阶段",
        status: "in_progress",
        workflow: { stageId: "gone", startedAt: localStamp(2027, 3, 1), history: [] },
      }),
      makeTask({ title: "昨天", status: "completed", completedAt: localStamp(2027, 3, 9, 9) }),
      makeTask({ title: "今天", status: "completed", completedAt: localStamp(2027, 3, 10, 9) }),
    ].map((task) => cardView(task, { now, workflow }));
    const grouped = groupStageColumns(cards, workflow, ["pending"], now);
    expect(Object.fromEntries([...grouped].map(([id, list]) => [id, list.map((c) => c.title)]))).toEqual({
      review: ["审"],
      progress: ["旧阶段"],
      done: ["今天"],
    });
  });

  it.each([
    ["review", 1, "progress"],
    ["review", -1, "pending"],
    ["done", 1, null],
    ["pending", -1, null],
  ] as const)("the arrow from %s by %i goes to %s", (from, step, to) => {
    expect(neighbourStage(["pending", "review", "progress", "done"], from, step)).toBe(to);
  });
});
