import { localMidnight, parseTime } from "../../shared/dates";
import { readJson, safeStorage, writeJson } from "../../shared/storage";
import type { TaskCardView } from "../../tasks/cardView";

// The overview board of the workbench: its columns and their stored choice, the board's width
// needs, which column a card stands in and where it may be dropped.

export type OverviewColumnId = "pending" | "in-progress" | "waiting" | "completed" | "stopped";
export type OverviewEntry = "overview" | "list";

export const OVERVIEW_COLUMNS: readonly OverviewColumnId[] = [
  "pending",
  "in-progress",
  "waiting",
  "completed",
  "stopped",
];
export const DEFAULT_VISIBLE_COLUMNS: readonly OverviewColumnId[] = ["pending", "in-progress", "completed"];
export const OVERVIEW_KEY = "larkwell.workbench.overview.v1";

export interface OverviewState {
  columns: OverviewColumnId[];
  order: OverviewColumnId[];
  lastEntry: OverviewEntry;
}

function columnList(value: unknown): OverviewColumnId[] | null {
  if (!Array.isArray(value)) return null;
  const seen = new Set<string>();
  for (const id of value) {
    if (typeof id !== "string" || !(OVERVIEW_COLUMNS as readonly string[]).includes(id) || seen.has(id))
      return null;
    seen.add(id);
  }
  return value as OverviewColumnId[];
}

export function normaliseOverviewState(raw: unknown): OverviewState {
  const record =
    raw && typeof raw === "object" && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const given = columnList(record.order);
  const order = given
    ? [...given, ...OVERVIEW_COLUMNS.filter((id) => !given.includes(id))]
    : OVERVIEW_COLUMNS.slice();
  const visible = columnList(record.columns);
  const chosen = visible && visible.length > 0 ? visible : DEFAULT_VISIBLE_COLUMNS;
  return {
    order,
    // Visible columns always follow the order.
    columns: order.filter((id) => chosen.includes(id)),
    lastEntry: record.lastEntry === "overview" ? "overview" : "list",
  };
}

export function readOverviewState(storage: Storage | null = safeStorage()): OverviewState {
  return normaliseOverviewState(readJson(storage, OVERVIEW_KEY));
}

// Merges the change into the record as stored now, so that another window's change to another
// field is kept.
export function updateOverviewState(
  patch: Partial<OverviewState>,
  storage: Storage | null = safeStorage(),
): OverviewState {
  const next = normaliseOverviewState({ ...readOverviewState(storage), ...patch });
  writeJson(storage, OVERVIEW_KEY, next);
  return next;
}

export function overviewColumnLabels(
  pageLabel: (page: "pending" | "in-progress" | "completed" | "stopped") => string,
): Record<OverviewColumnId, string> {
  return {
    pending: pageLabel("pending"),
    "in-progress": pageLabel("in-progress"),
    waiting: "待回复",
    completed: `${pageLabel("completed")} · 今天`,
    stopped: pageLabel("stopped"),
  };
}

export interface OverviewLayout {
  width: number;
  columns: number;
  compact: boolean;
  preferredColumnWidth: number;
  gap: number;
  columnsRequiredWidth: number;
  editorRequiredWidth: number;
  boardMinimumWidth: number;
}

export function overviewLayout(width: number, columnCount: number): OverviewLayout {
  const n = Math.max(1, Math.floor(columnCount));
  const full = n * 280 + (n - 1) * 14;
  const compact = width > 0 && width < full;
  const preferredColumnWidth = compact ? 240 : 280;
  const gap = compact ? 8 : 14;
  const columnsRequiredWidth = n * preferredColumnWidth + (n - 1) * gap;
  return {
    width,
    columns: n,
    compact,
    preferredColumnWidth,
    gap,
    columnsRequiredWidth,
    editorRequiredWidth: columnsRequiredWidth + 420 + 24,
    boardMinimumWidth: n * 200 + (n - 1) * gap,
  };
}

export function sameLayout(a: OverviewLayout | null, b: OverviewLayout | null): boolean {
  if (a === null || b === null) return a === b;
  return (Object.keys(a) as (keyof OverviewLayout)[]).every((key) => a[key] === b[key]);
}

// The column a card stands in by its state alone, the one its move starts from.
export function currentColumn(
  card: Pick<TaskCardView, "status" | "waiting">,
  waitingVisible: boolean,
): OverviewColumnId {
  if (card.status === "stopped") return "stopped";
  if (card.status === "completed") return "completed";
  if (card.waiting && waitingVisible) return "waiting";
  return card.status === "in-progress" ? "in-progress" : "pending";
}

// The column a card is drawn in, or null when the board leaves it out: a task completed on
// another day than today.
export function boardColumnOf(
  card: Pick<TaskCardView, "status" | "waiting" | "completedAt">,
  waitingVisible: boolean,
  now: number,
): OverviewColumnId | null {
  if (card.status === "completed") {
    const at = parseTime(card.completedAt);
    if (at === null || localMidnight(at) !== localMidnight(now)) return null;
  }
  return currentColumn(card, waitingVisible);
}

export function groupBoardColumns<T extends Pick<TaskCardView, "status" | "waiting" | "completedAt">>(
  cards: readonly T[],
  visible: readonly OverviewColumnId[],
  now: number,
): Map<OverviewColumnId, T[]> {
  const columns = new Map<OverviewColumnId, T[]>(visible.map((id) => [id, []]));
  const waitingVisible = visible.includes("waiting");
  for (const card of cards) {
    const column = boardColumnOf(card, waitingVisible, now);
    if (column !== null) columns.get(column)?.push(card);
  }
  const done = columns.get("completed");
  if (done) {
    // Newest completion first; the sort is stable, so equal times keep the list's order.
    const at = new Map(done.map((card) => [card, parseTime(card.completedAt) ?? 0]));
    done.sort((a, b) => at.get(b)! - at.get(a)!);
  }
  return columns;
}

export function dropAllowed(
  card: Pick<TaskCardView, "status">,
  from: OverviewColumnId,
  to: OverviewColumnId,
  visible: readonly OverviewColumnId[],
): boolean {
  if (from === to || !visible.includes(to)) return false;
  return !(card.status === "completed" && (to === "waiting" || to === "stopped"));
}

export function dropAction(card: Pick<TaskCardView, "status">, to: OverviewColumnId): string {
  if (to === "waiting") return "标记待回复";
  if (to === "completed") return "标记完成";
  if (to === "stopped") return "搁置任务";
  if (card.status === "completed" || card.status === "stopped") return "重新打开";
  if (to === "pending") return "移回未开始";
  if (to === "in-progress") return "开始处理";
  return "放到这里";
}
