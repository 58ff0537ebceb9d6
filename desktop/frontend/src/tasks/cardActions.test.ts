import { describe, expect, it } from "vitest";
import type { TodoTask } from "../services/records";
import {
  attachmentKind,
  attachmentMenuOrder,
  cardMenuItems,
  hitPieces,
  moreMenuItems,
  primaryAction,
  reminderForms,
  sizeText,
  stepRingArcs,
} from "./cardActions";
import { cardView } from "./cardView";
import { listContextLine, searchPlaceholder } from "./ListToolbar";
import { cutGroups } from "./TaskList";
import { localMs, localStamp, makeTask } from "./taskFixtures";
import { DEFAULT_WORKFLOW } from "./workflowInfo";
import type { TaskGroup } from "./grouping";

const NOW = localMs(2025, 3, 12, 10);
const view = (over: Partial<TodoTask>, options: { archived?: boolean; workflow?: boolean } = {}) =>
  cardView(makeTask(over), {
    now: NOW,
    archived: options.archived,
    workflow: options.workflow === false ? null : DEFAULT_WORKFLOW,
  });
const labels = (items: { label: string }[]) => items.map((item) => item.label);

describe("card menus", () => {
  it("offers a pending card of the default workflow its primary button and the rest", () => {
    const card = view({});
    const items = cardMenuItems(card, { canShowSteps: true });
    expect(primaryAction(card)).toMatchObject({ id: "start", label: "开始" });
    expect(labels(moreMenuItems(card, items))).toEqual(["完成", "加急", "步骤", "搁置", "删除"]);
    expect(labels(items)).toEqual(["开始", "完成", "加急", "步骤", "搁置", "删除"]);
    expect(items.find((item) => item.id === "delete")?.separatorBefore).toBe(true);
  });

  it.each<[string, Partial<TodoTask>, { archived?: boolean; workflow?: boolean }, boolean, string[]]>([
    [
      "a waiting task may only stop waiting",
      { waitingAt: localStamp(2025, 3, 1) },
      {},
      false,
      ["开始", "完成", "加急", "取消待回复", "搁置", "删除"],
    ],
    [
      "an urgent task offers no second mark",
      { urgentAt: localStamp(2025, 3, 1) },
      {},
      false,
      ["开始", "完成", "搁置", "删除"],
    ],
    [
      "a task with steps has its ring instead",
      { steps: [{ id: "s", text: "一", completed: false }] },
      {},
      true,
      ["开始", "完成", "加急", "搁置", "删除"],
    ],
    [
      "in progress without a workflow",
      { status: "in_progress" },
      { workflow: false },
      false,
      ["完成", "撤回", "加急", "搁置", "删除"],
    ],
    [
      "in progress in the workflow",
      { status: "in_progress" },
      {},
      false,
      ["完成", "撤回", "加急", "搁置", "删除"],
    ],
    ["completed", { status: "completed" }, {}, false, ["撤回", "删除"]],
    ["an archived card offers only delete", {}, { archived: true }, false, ["删除"]],
  ])("%s", (_name, over, options, steps, expected) => {
    const items = cardMenuItems(view(over, options), { canShowSteps: steps });
    expect(labels(items)).toEqual(expected);
  });

  it("leaves the undo button's item out of the more menu of a card in progress", () => {
    const card = view({ status: "in_progress" });
    expect(primaryAction(card)).toMatchObject({ id: "complete", label: "完成", isCompleteAction: true });
    expect(labels(moreMenuItems(card, cardMenuItems(card, { canShowSteps: false })))).toEqual([
      "加急",
      "搁置",
      "删除",
    ]);
  });

  it("names the primary action of completed and archived cards", () => {
    expect(primaryAction(view({ status: "completed" }))).toMatchObject({
      id: "reopen",
      label: "撤回",
      title: "退回未开始",
    });
    expect(primaryAction(view({}, { archived: true }))).toMatchObject({ id: "restore", label: "撤回" });
  });
});

describe("card texts", () => {
  it.each<[string, string, string[]]>([
    ["报价 and 报价单", "报价", ["[报价]", " and ", "[报价]", "单"]],
    ["ABCabc", "bc", ["A", "[BC]", "a", "[bc]"]],
    ["aaaa", "aa", ["[aa]", "[aa]"]],
    ["标题", "  ", ["标题"]],
  ])("marks %s for %s", (text, query, expected) => {
    expect(hitPieces(text, query).map((p) => (p.hit ? `[${p.text}]` : p.text))).toEqual(expected);
  });

  it("shortens reminder labels", () => {
    expect(reminderForms("改到 3月12日 10:30 提醒")).toEqual({
      full: "改到 3月12日 10:30 提醒",
      compact: "改到 3/12 10:30",
      date: "改到 3/12",
    });
  });

  it.each<[string, string]>([
    ["报告.DOCX", "word"],
    ["数据.csv", "excel"],
    ["归档.tar.gz", "archive"],
    ["readme.markdown", "md"],
    [".gitignore", "plain"],
    ["clip.mp3", "media"],
    ["无扩展名", "plain"],
  ])("kind of %s", (name, kind) => {
    expect(attachmentKind(name)).toBe(kind);
  });

  it.each<[number, string]>([
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536 * 1024, "1.5 MB"],
    [3 * 1024 ** 3, "3.0 GB"],
  ])("size %d", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it("lists pictures first", () => {
    expect(attachmentMenuOrder(["a.pdf", "b.png", "c.txt", "d.PNG"])).toEqual([
      "b.png",
      "d.PNG",
      "a.pdf",
      "c.txt",
    ]);
  });

  it("splits the step ring into one arc per step", () => {
    const arcs = stepRingArcs(3, 1);
    expect(arcs.map((arc) => arc.done)).toEqual([true, false, false]);
    const c = 2 * Math.PI * 9;
    const gap = Math.min(2.8, (0.32 * c) / 3);
    expect(arcs[1].dash).toBe(`${c / 3 - gap} ${c - c / 3 + gap}`);
    expect(arcs[1].rotate).toBeCloseTo(-90 + (gap / c) * 180 + 120);
    expect(stepRingArcs(1, 0)[0].dash).toBe(`${c} 0`);
  });
});

describe("list toolbar and paging", () => {
  it.each<[string, Parameters<typeof listContextLine>[0], string]>([
    [
      "today with a category",
      { activeView: "today", label: "今日", count: 3, query: "", categoryLabel: "工作" },
      "今日有 3 项工作待办",
    ],
    [
      "today with nothing",
      { activeView: "today", label: "今日", count: 0, query: "", categoryLabel: "工作" },
      "今日 · 工作",
    ],
    [
      "searching",
      { activeView: "today", label: "今日", count: 2, query: " 报价 ", categoryLabel: "" },
      "找到 2 项包含「报价」的待办",
    ],
    [
      "completed",
      { activeView: "completed", label: "已完成", count: 9, query: "", categoryLabel: "" },
      "累计已完成共 9 项待办",
    ],
    [
      "another page",
      { activeView: "pending", label: "未开始", count: 4, query: "", categoryLabel: "生活" },
      "有 4 项未开始的生活待办",
    ],
    [
      "overview records",
      {
        activeView: "today",
        label: "",
        count: 5,
        query: "",
        categoryLabel: "",
        isOverview: true,
        overviewKind: "record",
      },
      "共有 5 条记录",
    ],
  ])("%s", (_name, input, line) => {
    expect(listContextLine(input)).toBe(line);
  });

  it("words the search placeholder", () => {
    expect([
      searchPlaceholder("", false),
      searchPlaceholder("", true),
      searchPlaceholder("工作", true),
      searchPlaceholder("工作", false),
    ]).toEqual(["搜索待办…", "搜索已完成…", "在「工作」的已完成记录里搜索…", "在「工作」里搜索…"]);
  });

  it("cuts groups to the limit in order", () => {
    const group = (key: string, n: number): TaskGroup => ({
      key,
      label: key,
      tone: "plain",
      collapsible: false,
      defaultExpanded: true,
      tasks: Array.from({ length: n }, () => view({})),
    });
    expect(cutGroups([group("a", 6), group("b", 7)], 10).map((g) => g.tasks.length)).toEqual([6, 4]);
    expect(cutGroups([group("a", 6), group("b", 7)], 6).map((g) => g.key)).toEqual(["a"]);
    expect(cutGroups([group("a", 6)], -3)).toEqual([]);
  });
});
