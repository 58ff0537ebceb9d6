import { nextDayStart, nowMs, parseTime } from "../../shared/dates";
import type { CategoryEntry, TodoTask, WorkflowDefinition } from "../../services/records";
import {
  buildStatusTabs,
  normaliseTabHidden,
  normaliseTabLabels,
  tabKeyOfPage,
  tabName,
  type TabKey,
} from "../../services/statusTabs";
import {
  categoryColour,
  categoryKey,
  categoryOptions,
  UNCATEGORISED_COLOUR,
  UNCATEGORISED_LABEL,
  type CategoryOption,
} from "../../tasks/categories";
import {
  sortTasks,
  taskInTodayBefore,
  waitingTasks,
  type PageCounts,
  type SortOrder,
  type StorePage,
} from "../../tasks/ordering";
import { baseStageId } from "../../tasks/workflowInfo";

// The rules that decide which page the workspace shows, what its tabs count and what its list
// holds. Pure functions of the task lists and settings, so that the component stays thin.

export type PageId = "today" | "waiting" | "pending" | "in-progress" | "completed" | "stopped";

export const PAGE_IDS: readonly PageId[] = [
  "today",
  "waiting",
  "pending",
  "in-progress",
  "completed",
  "stopped",
];

export function storeFilterOf(page: PageId): StorePage {
  switch (page) {
    case "pending":
      return "pending";
    case "in-progress":
      return "in_progress";
    case "completed":
      return "completed";
    default:
      return "today";
  }
}

export function defaultStageOf(page: string): string | null {
  if (page === "pending") return "pending";
  if (page === "in-progress") return "progress";
  if (page === "completed") return "done";
  return null;
}

// A page opened to show a task stays reachable although the user hid its tab; the waiting page
// has no tab of its own to hide.
export function revealedPageOf(page: PageId, revealHiddenTarget: boolean, hidden: unknown): PageId | null {
  if (!revealHiddenTarget || page === "waiting") return null;
  const key = tabKeyOfPage(page);
  return key !== null && normaliseTabHidden(hidden).includes(key) ? page : null;
}

export function sameCategory(task: Pick<TodoTask, "category">, id: string): boolean {
  return categoryKey(task.category) === categoryKey(id);
}

export function filterByCategory<T extends Pick<TodoTask, "category">>(
  tasks: readonly T[],
  filter: string,
): T[] {
  return filter === "all" ? tasks.slice() : tasks.filter((task) => sameCategory(task, filter));
}

// The stage a task stands in: its own when the definition still has it, else the one its status
// implies.
export function taskStageId(
  task: Pick<TodoTask, "status" | "workflow">,
  workflow: WorkflowDefinition,
): string {
  const own = task.workflow?.stageId;
  if (own && workflow.stages.some((stage) => stage.id === own)) return own;
  return baseStageId(task.status);
}

export type { PageCounts };

// Counts per page over the tasks shown (the search results while searching), after the
// category filter; an archived task counts for the archived page only.
export function pageCounts(input: {
  tasks: readonly TodoTask[];
  archivedTasks: readonly TodoTask[];
  searching: boolean;
  searchResults: readonly TodoTask[];
  categoryFilter: string;
  now: number;
}): PageCounts {
  const counts: PageCounts = { today: 0, waiting: 0, pending: 0, "in-progress": 0, completed: 0, stopped: 0 };
  const source = filterByCategory(input.searching ? input.searchResults : input.tasks, input.categoryFilter);
  // Read anew rather than kept per task: a time text reads quickly, and a mark kept for each of
  // 100,000 tasks cost more on the first count than all the readings.
  const end = nextDayStart(nowMs(input.now));
  for (const task of source) {
    if (task.archivedAt) {
      counts.stopped += 1;
      continue;
    }
    if (taskInTodayBefore(task, end)) counts.today += 1;
    if (task.status === "pending") counts.pending += 1;
    else if (task.status === "in_progress") counts["in-progress"] += 1;
    else if (task.status === "completed") counts.completed += 1;
    if (task.status !== "completed" && task.waitingAt) counts.waiting += 1;
  }
  if (!input.searching) counts.stopped = filterByCategory(input.archivedTasks, input.categoryFilter).length;
  return counts;
}

// What a count of the pages reads besides the tasks: the category filter and the day (the start of
// the day after).
export interface PageCountBasis {
  categoryFilter: string;
  end: number;
}

export const NO_PAGE_COUNTS: PageCounts = {
  today: 0,
  waiting: 0,
  pending: 0,
  "in-progress": 0,
  completed: 0,
  stopped: 0,
};

// Adds one live task to the page counts (`sign` 1) or takes it off (-1), as pageCounts counts it.
export function countPage(counts: PageCounts, task: TodoTask, sign: 1 | -1, basis: PageCountBasis): void {
  if (basis.categoryFilter !== "all" && !sameCategory(task, basis.categoryFilter)) return;
  if (task.archivedAt) {
    counts.stopped += sign;
    return;
  }
  if (taskInTodayBefore(task, basis.end)) counts.today += sign;
  if (task.status === "pending") counts.pending += sign;
  else if (task.status === "in_progress") counts["in-progress"] += sign;
  else if (task.status === "completed") counts.completed += sign;
  if (task.status !== "completed" && task.waitingAt) counts.waiting += sign;
}

// How many archived tasks the archived page counts, after the category filter.
export function archivedCount(archivedTasks: readonly TodoTask[], categoryFilter: string): number {
  if (categoryFilter === "all") return archivedTasks.length;
  let count = 0;
  for (const task of archivedTasks) if (sameCategory(task, categoryFilter)) count += 1;
  return count;
}

// What a count of the stages reads besides the tasks.
export interface StageCountBasis {
  categoryFilter: string;
  stages: ReadonlySet<string>;
}

export function stageCountBasis(categoryFilter: string, workflow: WorkflowDefinition): StageCountBasis {
  return { categoryFilter, stages: new Set(workflow.stages.map((stage) => stage.id)) };
}

// Adds one task to the stage counts (`sign` 1) or takes it off (-1), as stageCounts counts it.
export function countStage(
  counts: Map<string, number>,
  task: TodoTask,
  sign: 1 | -1,
  basis: StageCountBasis,
): void {
  if (task.archivedAt || (basis.categoryFilter !== "all" && !sameCategory(task, basis.categoryFilter)))
    return;
  // As taskStageId reads it.
  const own = task.workflow?.stageId;
  const id = own && basis.stages.has(own) ? own : baseStageId(task.status);
  const count = (counts.get(id) ?? 0) + sign;
  if (count === 0) counts.delete(id);
  else counts.set(id, count);
}

export interface PageTab {
  id: PageId;
  label: string;
  count: number;
  stageId?: string;
  icon?: string;
}

export function pageLabel(page: PageId, labels: unknown, todayWord: string): string {
  if (page === "waiting") return "待回复";
  const key = tabKeyOfPage(page) as TabKey;
  return tabName(key, normaliseTabLabels(labels), todayWord);
}

// Where a task is shown by its status and stage: the stage's name while the workflow is read (the
// store keeps the status that stage stands for), else the label of its status page.
export function placeOfTask(
  task: Pick<TodoTask, "status" | "workflow">,
  input: { workflow: WorkflowDefinition; workflowLoaded: boolean; labels: unknown; todayWord: string },
): string {
  if (input.workflowLoaded) {
    const id = taskStageId(task, input.workflow);
    const stage = input.workflow.stages.find((s) => s.id === id);
    if (stage) return stage.name;
  }
  const page: PageId =
    task.status === "in_progress" ? "in-progress" : task.status === "completed" ? "completed" : "pending";
  return pageLabel(page, input.labels, input.todayWord);
}

// Without a workflow: the configured status tabs, empty ones left out.
export function statusPageTabs(input: {
  order: unknown;
  labels: unknown;
  hidden: unknown;
  counts: PageCounts;
  revealedStatusView: string | null;
  todayWord: string;
}): PageTab[] {
  return buildStatusTabs({
    order: input.order,
    labels: input.labels,
    hidden: input.hidden,
    counts: input.counts,
    revealPage: input.revealedStatusView,
    todayWord: input.todayWord,
  }).map((tab) => ({ id: tab.page, label: tab.name, count: tab.count }));
}

// How many live tasks of the category stand in each stage: a search leaves these alone.
export function stageCounts(
  tasks: readonly TodoTask[],
  categoryFilter: string,
  workflow: WorkflowDefinition,
): Map<string, number> {
  const counts = new Map<string, number>();
  const stages = new Set(workflow.stages.map((stage) => stage.id));
  const key = categoryKey(categoryFilter);
  for (const task of tasks) {
    if (task.archivedAt || (categoryFilter !== "all" && categoryKey(task.category) !== key)) continue;
    // As taskStageId reads it.
    const own = task.workflow?.stageId;
    const id = own && stages.has(own) ? own : baseStageId(task.status);
    counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  return counts;
}

// With a workflow: one tab per stage (even when empty), today first and the archive last.
export function stagePageTabs(input: {
  workflow: WorkflowDefinition;
  tasks: readonly TodoTask[];
  categoryFilter: string;
  revealStageId: string | null;
  labels: unknown;
  hidden: unknown;
  counts: PageCounts;
  todayWord: string;
  // The stage counts of these tasks, when the caller keeps them.
  stageCounts?: ReadonlyMap<string, number>;
}): PageTab[] {
  const hidden = normaliseTabHidden(input.hidden);
  const labels = normaliseTabLabels(input.labels);
  const perStage = input.stageCounts ?? stageCounts(input.tasks, input.categoryFilter, input.workflow);
  const tabs: PageTab[] = [];
  if (!hidden.includes("today"))
    tabs.push({ id: "today", label: tabName("today", labels, input.todayWord), count: input.counts.today });
  for (const stage of input.workflow.stages) {
    if (stage.id === "progress" && stage.hidden && input.revealStageId !== "progress") continue;
    const id: PageId = stage.id === "pending" ? "pending" : stage.id === "done" ? "completed" : "in-progress";
    tabs.push({
      id,
      label: stage.name,
      count: perStage.get(stage.id) ?? 0,
      stageId: stage.id,
      icon: stage.icon,
    });
  }
  if (!hidden.includes("archived"))
    tabs.push({
      id: "stopped",
      label: tabName("archived", labels, input.todayWord),
      count: input.counts.stopped,
    });
  return tabs;
}

export function focusTabs(tabs: readonly PageTab[], counts: PageCounts, view: PageId): PageTab[] {
  const focus: PageTab[] = [];
  const today = tabs.find((tab) => tab.id === "today");
  if (today) focus.push(today);
  if (counts.waiting > 0 || view === "waiting")
    focus.push({ id: "waiting", label: "待回复", count: counts.waiting });
  return focus;
}

// Newest completion first; tasks without a readable completion time last, in their order.
export function completedHistory(tasks: readonly TodoTask[]): TodoTask[] {
  const done = tasks.filter((task) => task.status === "completed" && !task.archivedAt);
  const timed = done
    .map((task, index) => ({ task, index, at: parseTime(task.completedAt) }))
    .sort((a, b) => {
      if (a.at === null && b.at === null) return a.index - b.index;
      if (a.at === null) return 1;
      if (b.at === null) return -1;
      return b.at - a.at || a.index - b.index;
    });
  return timed.map((entry) => entry.task);
}

export function listSource(input: {
  view: PageId;
  searching: boolean;
  quickCompletedHistory: boolean;
  visibleTasks: readonly TodoTask[];
  tasks: readonly TodoTask[];
  archivedTasks: readonly TodoTask[];
  sortOrder: SortOrder;
}): TodoTask[] {
  if (input.quickCompletedHistory)
    return completedHistory(input.searching ? input.visibleTasks : input.tasks);
  if (input.searching) return input.visibleTasks.slice();
  if (input.view === "waiting")
    return sortTasks(waitingTasks(input.tasks.filter((task) => !task.archivedAt)), input.sortOrder);
  if (input.view === "stopped") return input.archivedTasks.slice();
  return input.visibleTasks.slice();
}

// The category filter's choices: the settings' shown categories when there are any, else the
// categories the tasks use; uncategorised always first.
export function categorySources(
  settings: readonly CategoryEntry[] | null | undefined,
  tasks: readonly TodoTask[],
): CategoryOption[] {
  if (settings && settings.length > 0) {
    return [
      { id: "", label: UNCATEGORISED_LABEL, color: UNCATEGORISED_COLOUR },
      ...settings
        .filter((entry) => !entry.hidden)
        .map((entry) => ({
          id: entry.originalName,
          label: entry.displayName,
          color: entry.color || categoryColour(entry.originalName),
        })),
    ];
  }
  return categoryOptions(tasks);
}

// The category choices that some of the tasks are in ("all" when there is any task), from how many
// tasks each category key holds.
export function presentSourcesOfCounts(
  sources: readonly CategoryOption[],
  counts: ReadonlyMap<string, number>,
  total: number,
): CategoryOption[] {
  return sources.filter((option) =>
    option.id === "all" ? total > 0 : (counts.get(categoryKey(option.id)) ?? 0) > 0,
  );
}

// The same from the tasks' category keys; the walk stops once every choice is found.
export function presentSourcesOfKeys(
  sources: readonly CategoryOption[],
  keys: readonly string[],
): CategoryOption[] {
  return presentOf(sources, keys.length, (at) => keys[at]);
}

function presentOf(
  sources: readonly CategoryOption[],
  count: number,
  keyAt: (at: number) => string,
): CategoryOption[] {
  const wanted = new Set(
    sources.filter((option) => option.id !== "all").map((option) => categoryKey(option.id)),
  );
  const present = new Set<string>();
  for (let at = 0; at < count && present.size < wanted.size; at += 1) {
    const key = keyAt(at);
    if (wanted.has(key)) present.add(key);
  }
  return sources.filter((option) => (option.id === "all" ? count > 0 : present.has(categoryKey(option.id))));
}

// The page to move to when the shown one has nothing left, or null to stay.
export function correctedPage(input: {
  active: boolean;
  searching: boolean;
  view: PageId;
  revealedStatusView: string | null;
  tabs: readonly PageTab[];
  focus: readonly PageTab[];
  workflowLoaded: boolean;
  activeStageId: string | null;
  counts: PageCounts;
  archivedCount: number;
}): PageId | null {
  if (!input.active || input.searching) return null;
  const stageChosen = input.workflowLoaded && input.activeStageId !== null;
  if (
    input.tabs.length > 0 &&
    !stageChosen &&
    input.view !== "waiting" &&
    input.view !== input.revealedStatusView
  ) {
    const listed =
      input.tabs.some((tab) => tab.id === input.view) || input.focus.some((tab) => tab.id === input.view);
    if (!listed) return input.tabs[0].id;
  }
  if (!input.workflowLoaded && input.view !== input.revealedStatusView) {
    if (input.view === "stopped") {
      if (input.archivedCount === 0 && input.counts.today + input.counts.pending > 0) {
        return input.counts.today > 0 ? "today" : "pending";
      }
    } else if (input.counts[input.view] === 0) {
      const next = (["today", "pending", "in-progress", "completed", "stopped"] as const).find(
        (page) => input.counts[page] > 0,
      );
      if (next && next !== input.view) return next;
    }
  }
  return null;
}
