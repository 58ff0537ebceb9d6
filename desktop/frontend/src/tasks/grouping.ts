import { dayDifference, localMidnight, nowMs, parseTime } from "../shared/dates";
import type { TaskCardView } from "./cardView";
import { listChanges } from "./listChanges";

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

// The fixed groups of a page in their order, and the group an item falls in (null: none, as a
// completed task on the today page that is neither urgent nor overdue); the completed page's
// groups come in the order their first items do, so that page has none fixed.
function fixedKeys(page: string, byStatus: boolean): readonly string[] | null {
  if (byStatus) return STATUS_GROUPS.map(([status]) => status);
  if (page === "today") return TODAY_GROUPS.map(([key]) => key);
  return page === "completed" ? null : [page];
}

function fixedKeyOf(item: GroupItem, page: string, byStatus: boolean, today: number): string | null {
  if (byStatus) return STATUS_GROUPS.some(([status]) => status === item.status) ? item.status : null;
  if (page !== "today") return page;
  if (item.urgent) return "urgent";
  const due = item.dueDay !== undefined ? item.dueDay : parseTime(item.task.dueAt);
  if (due !== null && due < today) return "overdue";
  if (item.status === "in-progress") return "progressing";
  return item.status === "pending" ? "pending" : null;
}

const TODAY_GROUPS: ReadonlyArray<readonly [string, string, GroupTone]> = [
  ["urgent", "加急", "urgent"],
  ["overdue", "已逾期", "overdue"],
  ["progressing", "进行中", "progressing"],
  ["pending", "未开始", "plain"],
];

function fixedGroup<T extends GroupItem>(
  key: string,
  page: string,
  byStatus: boolean,
  tasks: T[],
): TaskGroup<T> {
  if (byStatus) return fixed(key, STATUS_GROUPS.find(([status]) => status === key)![1], "plain", tasks);
  const today = TODAY_GROUPS.find(([k]) => k === key);
  return today && page === "today" ? fixed(key, today[1], today[2], tasks) : fixed(page, "", "plain", tasks);
}

// How far back a record put in looks for the one before it in its group before the page is
// grouped anew.
const MOST_LOOKED_BACK = 4096;

// Where the record at `position` of `list` goes in its group: after the nearest record before it
// that `placeIn` finds there (its place in the group, or -1: not in that group); null when none is
// found within MOST_LOOKED_BACK records and more lie before.
function placeAfter<R>(list: readonly R[], position: number, placeIn: (record: R) => number): number | null {
  const from = Math.max(0, position - MOST_LOOKED_BACK);
  for (let back = position - 1; back >= from; back -= 1) {
    const at = placeIn(list[back]);
    if (at >= 0) return at + 1;
  }
  return from === 0 ? 0 : null;
}

// A page's groups that follow its list a few records at a time: an edit at 100,000 tasks changes
// one record, and grouping the whole list again for it held the page for milliseconds. Each
// record gone leaves its group and each record come joins its group after the record before it
// there, so that every group keeps the list's order; a group nothing touched is the same object.
// Grouped anew when the page, the day or the grouping changes, or the list changed by more.
export class GroupFollower<R, T extends GroupItem> {
  private list: readonly R[] | null = null;
  private basis = "";
  private groups: TaskGroup<T>[] = [];

  constructor(private readonly itemOf: (record: R) => T) {}

  of(list: readonly R[], page: string, byStatus: boolean, now: number): TaskGroup<T>[] {
    const today = localMidnight(nowMs(now));
    const basis = `${page}\u0000${byStatus}\u0000${today}`;
    if (list === this.list && basis === this.basis) return this.groups;
    const followed =
      this.list !== null && basis === this.basis ? this.follow(this.list, list, page, byStatus, today) : null;
    this.groups = followed ?? groupViews(list.map(this.itemOf), page, byStatus, today);
    this.list = list;
    this.basis = basis;
    return this.groups;
  }

  private follow(
    before: readonly R[],
    after: readonly R[],
    page: string,
    byStatus: boolean,
    today: number,
  ): TaskGroup<T>[] | null {
    const keys = fixedKeys(page, byStatus);
    if (keys === null) return null;
    const changes = listChanges(before, after);
    if (!changes) return null;
    const { itemOf } = this;
    const held = new Map(this.groups.map((group) => [group.key, group]));
    const edited = new Map<string, T[]>();
    const tasksOf = (key: string): T[] => {
      let tasks = edited.get(key);
      if (!tasks) {
        tasks = held.get(key)?.tasks.slice() ?? [];
        edited.set(key, tasks);
      }
      return tasks;
    };
    for (const record of changes.gone) {
      const item = itemOf(record);
      const key = fixedKeyOf(item, page, byStatus, today);
      if (key === null) continue;
      const tasks = tasksOf(key);
      const at = tasks.indexOf(item);
      if (at < 0) return null;
      tasks.splice(at, 1);
    }
    // In the list's order, so that a record come finds any come before it in place already.
    for (let n = 0; n < changes.come.length; n += 1) {
      const item = itemOf(changes.come[n]);
      const key = fixedKeyOf(item, page, byStatus, today);
      if (key === null) continue;
      const tasks = tasksOf(key);
      const at = placeAfter(after, changes.comeAt[n], (other) => {
        const was = itemOf(other);
        return fixedKeyOf(was, page, byStatus, today) === key ? tasks.indexOf(was) : -1;
      });
      if (at === null) return null;
      tasks.splice(at, 0, item);
    }
    const groups: TaskGroup<T>[] = [];
    for (const key of keys) {
      const tasks = edited.get(key);
      const group = tasks === undefined ? held.get(key) : fixedGroup(key, page, byStatus, tasks);
      if (group && group.tasks.length > 0) groups.push(group);
    }
    return groups;
  }
}
