import { describe, expect, it } from "vitest";
import type { TodoTask, WorkflowDefinition } from "../services/records";
import { cardView } from "./cardView";
import { categoryColour, categoryOptions } from "./categories";
import { completedGroups, groupViews, type TaskGroup } from "./grouping";
import { parseQuickDue, parseQuickDueText } from "./quickDue";
import { localMs, localStamp, makeTask } from "./taskFixtures";
import { workflowInfo, type WorkflowInfo } from "./workflowInfo";

const NOW = localMs(2025, 3, 12, 10);

describe("cardView", () => {
  it("maps the label and tone of an open task due today", () => {
    const view = cardView(
      makeTask({ dueAt: localStamp(2025, 3, 12), receivedAt: localStamp(2025, 3, 2), category: " 工作 " }),
      { now: NOW },
    );
    expect([view.dueLabel, view.dueTone, view.receivedLabel, view.category, view.status]).toEqual([
      "今天交付",
      "warning",
      "3月2日",
      "工作",
      "pending",
    ]);
  });

  it.each<[string, Partial<TodoTask>, string, string]>([
    ["overdue", { dueAt: localStamp(2025, 3, 1) }, "逾期 11 天", "danger"],
    ["tomorrow", { dueAt: localStamp(2025, 3, 13) }, "明天交付", "soon"],
    ["far away", { dueAt: localStamp(2025, 5, 1) }, "5月1日", "muted"],
    [
      "completed on time",
      { status: "completed", dueAt: localStamp(2025, 3, 12), completedAt: localStamp(2025, 3, 12) },
      "按时交付",
      "success",
    ],
    ["open without a date", {}, "", "muted"],
  ])("due pill: %s", (_name, over, label, tone) => {
    const view = cardView(makeTask(over), { now: NOW });
    expect([view.dueLabel, view.dueTone]).toEqual([label, tone]);
  });

  it("shows an archived task without dates, marks or reminders", () => {
    const view = cardView(
      makeTask({
        dueAt: localStamp(2025, 3, 1),
        startAt: localStamp(2025, 3, 12),
        urgentAt: localStamp(2025, 3, 1),
        waitingAt: localStamp(2025, 3, 1),
        reminderAt: localStamp(2025, 3, 13),
      }),
      { archived: true, now: NOW },
    );
    expect([
      view.status,
      view.dueLabel,
      view.dueTone,
      view.startLabel,
      view.urgent,
      view.waiting,
      view.reminderSet,
    ]).toEqual(["stopped", "", "muted", "", false, false, false]);
  });

  it("marks the workflow as in use only when one is given or the task carries a stage", () => {
    expect(cardView(makeTask(), { now: NOW }).workflowEnabled).toBe(false);
    expect(cardView(makeTask(), { now: NOW, workflow: { revision: 1, stages: [] } }).workflowEnabled).toBe(
      true,
    );
    expect(
      cardView(
        makeTask({ workflow: { stageId: "pending", startedAt: localStamp(2025, 3, 1), history: [] } }),
        { now: NOW },
      ).workflowEnabled,
    ).toBe(true);
  });
});

describe("workflowInfo", () => {
  const custom: WorkflowDefinition = {
    revision: 3,
    stages: [
      { id: "pending", name: "未开始", icon: "circle", hidden: false },
      { id: "draft", name: "起草", icon: "star", hidden: false },
      { id: "review", name: "审核", icon: "flag", hidden: false },
      { id: "done", name: "已完成", icon: "circle", hidden: false },
    ],
  };
  const pick = (info: WorkflowInfo) => [
    info.stageId,
    info.label,
    info.advanceKind,
    info.advanceTitle,
    info.canUndo,
    info.undoTitle,
  ];

  it.each<[string, Partial<TodoTask>, WorkflowDefinition | undefined, unknown[]]>([
    [
      "pending, default workflow",
      {},
      undefined,
      ["pending", "未开始", "start", "开始：进行中", false, "暂无可返回状态"],
    ],
    [
      "in progress, default workflow",
      { status: "in_progress" },
      undefined,
      ["progress", "进行中", "complete", "完成：已完成", true, "退回未开始"],
    ],
    [
      "completed after steps moved it on from in progress",
      { status: "completed", stepCompletion: { previousStatus: "in_progress", triggerStepId: "s" } },
      undefined,
      ["done", "已完成", "complete", "完成", true, "退回进行中"],
    ],
    [
      "completed without history",
      { status: "completed" },
      undefined,
      ["done", "已完成", "complete", "完成", true, "退回未开始"],
    ],
    [
      "a middle stage of a custom workflow",
      {
        status: "in_progress",
        workflow: {
          stageId: "draft",
          startedAt: "",
          history: [{ stageId: "pending", startedAt: "", completedAt: "" }],
        },
      },
      custom,
      ["draft", "起草", "next", "下一步：审核", true, "退回未开始"],
    ],
    [
      "the last middle stage",
      {
        status: "in_progress",
        workflow: {
          stageId: "review",
          startedAt: "",
          history: [{ stageId: "draft", startedAt: "", completedAt: "" }],
        },
      },
      custom,
      ["review", "审核", "complete", "完成：已完成", true, "退回起草"],
    ],
    [
      "a stage that no longer exists falls back to the base stage and heads for done",
      { status: "in_progress", workflow: { stageId: "gone", startedAt: "", history: [] } },
      custom,
      ["progress", "进行中", "complete", "完成：已完成", false, "暂无可返回状态"],
    ],
    [
      "back to done after a completion was withdrawn",
      {
        status: "in_progress",
        workflow: {
          stageId: "review",
          startedAt: "",
          history: [{ stageId: "done", startedAt: "", completedAt: "" }],
        },
      },
      custom,
      ["review", "审核", "complete", "完成：已完成", true, "恢复到已完成"],
    ],
  ])("%s", (_name, over, workflow, expected) => {
    expect(pick(workflowInfo(makeTask(over), workflow))).toEqual(expected);
  });
});

describe("groupViews", () => {
  const views = (tasks: TodoTask[], archived = false) =>
    tasks.map((task) => cardView(task, { now: NOW, archived }));
  const shape = (groups: TaskGroup[]) =>
    groups.map((g) => [g.key, g.label, g.tone, g.collapsible, g.defaultExpanded, g.tasks.map((t) => t.id)]);

  it("cuts the today page into urgent, overdue, in progress and pending", () => {
    const list = views([
      makeTask({ id: "u", urgentAt: localStamp(2025, 3, 1), dueAt: localStamp(2025, 3, 1) }),
      makeTask({ id: "o", status: "in_progress", dueAt: localStamp(2025, 3, 11) }),
      makeTask({ id: "p", status: "in_progress", dueAt: localStamp(2025, 3, 12) }),
      makeTask({ id: "n", startAt: localStamp(2025, 3, 12) }),
    ]);
    expect(shape(groupViews(list, "today", false, NOW))).toEqual([
      ["urgent", "加急", "urgent", false, true, ["u"]],
      ["overdue", "已逾期", "overdue", false, true, ["o"]],
      ["progressing", "进行中", "progressing", false, true, ["p"]],
      ["pending", "未开始", "plain", false, true, ["n"]],
    ]);
  });

  it("groups search results by status, archived last", () => {
    const list = [
      ...views([makeTask({ id: "c", status: "completed" }), makeTask({ id: "p" })]),
      ...views([makeTask({ id: "s" })], true),
    ];
    expect(shape(groupViews(list, "today", true, NOW)).map((g) => [g[0], g[1], g[5]])).toEqual([
      ["pending", "未开始", ["p"]],
      ["completed", "已完成", ["c"]],
      ["stopped", "已搁置", ["s"]],
    ]);
  });

  it("groups the completed page by completion day in the order met", () => {
    const list = views([
      makeTask({ id: "y", status: "completed", completedAt: localStamp(2025, 3, 11, 23) }),
      makeTask({ id: "t", status: "completed", completedAt: localStamp(2025, 3, 12, 0, 1) }),
      makeTask({ id: "b", status: "completed", completedAt: localStamp(2025, 3, 10) }),
      makeTask({ id: "x", status: "completed", completedAt: "bad" }),
      makeTask({ id: "e", status: "completed", completedAt: localStamp(2025, 3, 9) }),
    ]);
    expect(shape(completedGroups(list, localMs(2025, 3, 12)))).toEqual([
      ["昨天", "昨天", "plain", true, true, ["y"]],
      ["今天", "今天", "plain", true, true, ["t"]],
      ["前天", "前天", "plain", true, true, ["b"]],
      ["更早", "更早", "plain", true, false, ["x", "e"]],
    ]);
  });

  it("gives other pages one unlabelled group and no views no groups", () => {
    const list = views([makeTask({ id: "a" })]);
    expect(shape(groupViews(list, "pending", false, NOW))).toEqual([
      ["pending", "", "plain", false, true, ["a"]],
    ]);
    expect(groupViews([], "today", false, NOW)).toEqual([]);
  });
});

describe("quick due tags", () => {
  const defaults = ["今天", "明天", "后天", "+3天", "+7天"];
  it.each<[string, unknown, [string, number][] | null]>([
    [
      "trims, truncates and drops the invalid",
      [
        { label: " 下周 ", days: 7.9 },
        { label: " ", days: 1 },
        { label: "远", days: 400 },
      ],
      [["下周", 7]],
    ],
    ["an empty list", [], null],
    ["not a list", { label: "a", days: 1 }, null],
    ["days as text", [{ label: "a", days: "1" }], null],
    [
      "at most eight",
      Array.from({ length: 10 }, (_, i) => ({ label: `t${i}`, days: i })),
      Array.from({ length: 8 }, (_, i) => [`t${i}`, i] as [string, number]),
    ],
  ])("%s", (_name, value, expected) => {
    const tags = parseQuickDue(value).map((tag) => [tag.label, tag.days]);
    if (expected === null) expect(tags.map((t) => t[0])).toEqual(defaults);
    else expect(tags).toEqual(expected);
  });

  it("reads the setting's JSON text", () => {
    expect(parseQuickDueText('[{"label":"周末","days":3}]')).toEqual([{ label: "周末", days: 3 }]);
    expect(parseQuickDueText("not json").map((t) => t.label)).toEqual(defaults);
  });
});

describe("category colours and options", () => {
  it.each<[string, string]>([
    ["工作", "#72a2c8"],
    ["生活", "#d78178"],
    ["杂事", "#d4aa62"],
    ["客户对接", "#77b594"],
    ["学习", "#9b82c0"],
    ["", "rgba(0, 0, 0, 0.16)"],
    // h over "ab": (0*31+97)%997 = 97, (97*31+98)%997 = 114; 114 % 6 = 0
    ["AB ", "#72a2c8"],
    // "客户": (0*31+23458)%997 = 527, (527*31+25143)%997 = 41480%997 = 603; 603 % 6 = 3
    ["客户", "#77b594"],
  ])("%s", (name, colour) => {
    expect(categoryColour(name)).toBe(colour);
  });

  it("lists uncategorised first, then extra names, then task categories, each once", () => {
    const tasks = [
      makeTask({ category: "客户" }),
      makeTask({ category: "工作" }),
      makeTask({ category: " " }),
      makeTask({ category: "客户 " }),
    ];
    expect(categoryOptions(tasks, ["工作"]).map((o) => o.id)).toEqual(["", "工作", "客户"]);
  });
});
