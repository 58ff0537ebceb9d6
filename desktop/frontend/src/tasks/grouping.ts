import { dayDifference, localMidnight, nowMs, parseTime } from "../shared/dates";
import type { TaskCardView } from "./cardView";

// How a page's cards are cut into groups.

export type GroupTone = "plain" | "urgent" | "overdue" | "progressing";

// What grouping reads of a card; a card view has it all, and a long list can be grouped from
// these few fields before the views of the cards actually drawn are made.
export interface GroupItem {
  status: TaskCardView["status"];
  urgent: boolean;
  completedAt: string | null;
  // The local midnight of the due day, where the item carries it read already.
  dueDay?: number | null;
  task: { dueAt: string | null };
}

export interface TaskGroup<T extends GroupItem = TaskCardView> {
  key: string;
  label: string;
  tone: GroupTone;
  collapsible: boolean;
  defaultExpanded: boolean;
  tasks: T[];
}

function fixed<T extends GroupItem>(key: string, label: string, tone: GroupTone, tasks: T[]): TaskGroup<T> {
  return { key, label, tone, collapsible: false, defaultExpanded: true, tasks };
}

const STATUS_GROUPS: ReadonlyArray<readonly [TaskCardView["status"], string]> = [
  ["pending", "未开始"],
  ["in-progress", "进行中"],
  ["completed", "已完成"],
  ["stopped", "已搁置"],
];

const COMPLETION_WORDS = ["今天", "昨天", "前天"] as const;

export function completedGroups<T extends GroupItem>(
  views: readonly T[],
  todayMidnight: number,
): TaskGroup<T>[] {
  const groups = new Map<string, TaskGroup<T>>();
  for (const view of views) {
    const done = parseTime(view.completedAt);
    let word = "更早";
    if (done !== null) {
      const back = -dayDifference(done, todayMidnight);
      if (back <= 0) word = COMPLETION_WORDS[0];
      else if (back < COMPLETION_WORDS.length) word = COMPLETION_WORDS[back];
    }
    let group = groups.get(word);
    if (!group) {
      group = {
        key: word,
        label: word,
        tone: "plain",
        collapsible: true,
        defaultExpanded: word !== "更早",
        tasks: [],
      };
      groups.set(word, group);
    }
    group.tasks.push(view);
  }
  return [...groups.values()];
}

export function groupViews<T extends GroupItem>(
  views: readonly T[],
  page: string,
  byStatus: boolean,
  now?: Date | number,
): TaskGroup<T>[] {
  if (views.length === 0) return [];
  if (byStatus) {
    // One pass over the views: a search groups every hit at each key.
    const byKind = new Map<TaskCardView["status"], T[]>(STATUS_GROUPS.map(([status]) => [status, []]));
    for (const view of views) byKind.get(view.status)?.push(view);
    return STATUS_GROUPS.map(([status, label]) =>
      fixed(status, label, "plain", byKind.get(status) ?? []),
    ).filter((group) => group.tasks.length > 0);
  }
  const at = nowMs(now);
  if (page === "today") {
    const urgent: T[] = [];
    const overdue: T[] = [];
    const progressing: T[] = [];
    const pending: T[] = [];
    // Overdue: due on a day before today, so before today's midnight.
    const today = localMidnight(at);
    for (const view of views) {
      if (view.urgent) {
        urgent.push(view);
        continue;
      }
      // Due before today's midnight exactly when due on a day before it.
      const due = view.dueDay !== undefined ? view.dueDay : parseTime(view.task.dueAt);
      if (due !== null && due < today) overdue.push(view);
      else if (view.status === "in-progress") progressing.push(view);
      else if (view.status === "pending") pending.push(view);
    }
    return [
      fixed("urgent", "加急", "urgent", urgent),
      fixed("overdue", "已逾期", "overdue", overdue),
      fixed("progressing", "进行中", "progressing", progressing),
      fixed("pending", "未开始", "plain", pending),
    ].filter((group) => group.tasks.length > 0);
  }
  if (page === "completed") return completedGroups(views, localMidnight(at));
  return [fixed(page, "", "plain", views.slice())];
}
