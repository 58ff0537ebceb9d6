import { parseTime } from "../shared/dates";
import type { TodoTask } from "../services/records";
import { snoozeWording } from "../mascot/tips";

// What the ball and its panel show: the order of the tasks, the ball's labels and the short
// forms of the date texts on a panel row.

const time = (text: unknown) => parseTime(text);

// What orders a task in the panel, read once for a sort or an insertion.
interface OrderKey {
  urgent: boolean;
  urgentAt: number;
  due: number | null;
  inProgress: boolean;
  updated: number;
}

const orderKey = (task: TodoTask): OrderKey => ({
  urgent: typeof task.urgentAt === "string" && task.urgentAt !== "",
  urgentAt: time(task.urgentAt) ?? 0,
  due: time(task.dueAt),
  inProgress: task.status === "in_progress",
  updated: time(task.updatedAt) ?? 0,
});

function compareKeys(a: OrderKey, b: OrderKey): number {
  if (a.urgent !== b.urgent) return a.urgent ? -1 : 1;
  if (a.urgent && a.urgentAt !== b.urgentAt) return b.urgentAt - a.urgentAt;
  if (a.due !== b.due) {
    if (a.due === null) return 1;
    if (b.due === null) return -1;
    return a.due - b.due;
  }
  if (a.inProgress !== b.inProgress) return a.inProgress ? -1 : 1;
  return b.updated - a.updated;
}

export const isOpenTask = (t: Pick<TodoTask, "archivedAt" | "status">) =>
  !t.archivedAt && (t.status === "pending" || t.status === "in_progress");

// Open tasks, the most pressing first. Exact times, not calendar days.
export function floatingTaskOrder(tasks: readonly TodoTask[]): TodoTask[] {
  const keyed = tasks.filter(isOpenTask).map((task) => ({ task, key: orderKey(task) }));
  keyed.sort((a, b) => compareKeys(a.key, b.key));
  return keyed.map((k) => k.task);
}

// Puts `task` into `ordered` (in panel order) at its place, after those it ties with: the place a
// sort of the whole would give it, found in a few comparisons. A task that is not open stays out.
export function putInOrder(ordered: TodoTask[], task: TodoTask): void {
  if (!isOpenTask(task)) return;
  const key = orderKey(task);
  let low = 0;
  let high = ordered.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (compareKeys(orderKey(ordered[middle]), key) <= 0) low = middle + 1;
    else high = middle;
  }
  ordered.splice(low, 0, task);
}

export interface BallLabelFacts {
  expanded: boolean;
  dueReminders: number;
  // Null until the tasks have been read.
  openTasks: number | null;
  // Minutes left as the dial shows them while a pomodoro runs, else null.
  pomodoro: { inBreak: boolean; minutes: number } | null;
}

export function ballLabel(f: BallLabelFacts): string {
  const parts: string[] = [];
  if (f.dueReminders > 0) parts.push(`有 ${f.dueReminders} 条提醒`);
  else if (f.openTasks !== null) parts.push(`共 ${f.openTasks} 项`);
  if (f.pomodoro)
    parts.push(`番茄钟${f.pomodoro.inBreak ? "休息" : "专注"}中，还剩 ${f.pomodoro.minutes} 分钟`);
  const label = `${f.expanded ? "收起" : "展开"}待办浮球${parts.length > 0 ? `，${parts.join("，")}` : ""}`;
  return `${label}；可以把图片或文件拖到球上；右键更多操作`;
}

// Null until the tasks have been read: the ball then shows no number.
export function classicCount(openTasks: number | null): string {
  if (openTasks === null) return "";
  return openTasks > 99 ? "99+" : String(openTasks);
}

export function classicLabel(openTasks: number | null): string {
  return openTasks === null ? "经典待办浮球" : `经典待办浮球，共 ${openTasks} 项`;
}

export function mascotLabel(dueReminders: number): string {
  return dueReminders > 0 ? "奎芭正在提醒你" : "奎芭待办浮球";
}

export { snoozeWording };

// The snooze wording as menus show it: "10分钟后", "1小时后".
export function snoozeDetail(minutes: number): string {
  return snoozeWording(minutes).replace("再提醒", "");
}

// The due chip of a row: overdue texts lose their spaces, others write their first M月D日 as M.D.
export function rowDueText(label: string, tone: string): string {
  if (tone === "overdue") return label.replace(/\s+/g, "");
  return label.replace(/(\d{1,2})月(\d{1,2})日/, "$1.$2");
}

// The reminder badge of a row: every M月D日 as M/D, a trailing " 提醒" removed.
export function rowReminderText(label: string): string {
  return label.replace(/(\d{1,2})月(\d{1,2})日/g, "$1/$2").replace(/ 提醒$/, "");
}

// The rows that the list view shows after its reminder cards.
export function panelRows(
  ordered: readonly TodoTask[],
  shownReminderTaskIds: ReadonlySet<string>,
  limit: number,
): TodoTask[] {
  const n = Number.isFinite(limit) && limit >= 0 ? Math.floor(limit) : 3;
  // The first few of a list of many thousands: no pass over the rest.
  const rows: TodoTask[] = [];
  for (const task of ordered) {
    if (rows.length >= n) break;
    if (!shownReminderTaskIds.has(task.id)) rows.push(task);
  }
  return rows;
}

export function taskLimit(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 3;
}

// The settings that the window reads, with the values that count while they are absent.
export interface FloatSettings {
  skin: "quibba" | "classic";
  taskLimit: number;
  ballPalette: unknown;
  panelPalette: unknown;
  sketch: boolean;
  sketchPalette: unknown;
  enabled: boolean;
  edgeHide: boolean;
  talk: boolean;
  drop: boolean;
  doubleClick: boolean;
  opensOnHover: boolean;
  snoozeMinutes: number;
  quietHoursEnabled: boolean;
  quietHoursStart: string;
  quietHoursEnd: string;
  customerLabel: unknown;
}

export const DEFAULT_FLOAT_SETTINGS: FloatSettings = {
  skin: "quibba",
  taskLimit: 3,
  ballPalette: "default",
  panelPalette: "default",
  sketch: false,
  sketchPalette: "blue",
  enabled: true,
  edgeHide: true,
  talk: true,
  drop: true,
  doubleClick: true,
  opensOnHover: true,
  snoozeMinutes: 10,
  quietHoursEnabled: false,
  quietHoursStart: "23:00",
  quietHoursEnd: "07:00",
  customerLabel: "",
};

export function floatSettings(s: Record<string, unknown> | null | undefined): FloatSettings {
  if (!s || typeof s !== "object") return DEFAULT_FLOAT_SETTINGS;
  const on = (v: unknown) => v !== false;
  const text = (v: unknown, fallback: string) => (typeof v === "string" ? v : fallback);
  return {
    skin: s.floatingBallSkin === "classic" ? "classic" : "quibba",
    taskLimit: taskLimit(s.floatingBallTaskLimit),
    ballPalette: s.floatingBallPalette,
    panelPalette: s.panelPalette,
    sketch: s.floatingBallSketch === true,
    sketchPalette: s.floatingBallSketchPalette,
    enabled: on(s.floatingBallEnabled),
    edgeHide: on(s.floatingBallEdgeHide),
    talk: on(s.floatingBallTalk),
    drop: on(s.floatingBallDrop),
    doubleClick: on(s.floatingBallDoubleClick),
    opensOnHover: s.floatingBallOpenOn !== "click",
    snoozeMinutes:
      typeof s.reminderSnoozeMinutes === "number" && s.reminderSnoozeMinutes > 0
        ? s.reminderSnoozeMinutes
        : 10,
    quietHoursEnabled: s.quietHoursEnabled === true,
    quietHoursStart: text(s.quietHoursStart, "23:00"),
    quietHoursEnd: text(s.quietHoursEnd, "07:00"),
    customerLabel: s.customerLabel,
  };
}
