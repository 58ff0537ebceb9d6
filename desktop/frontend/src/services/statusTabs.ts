// The rules every view applies to the stored tab settings. Stored values may come from an older
// version, another device or a hand-edited file, so each rule takes any JSON value.

export type TabKey = "today" | "pending" | "in_progress" | "completed" | "archived";
export type OrderableTabKey = Exclude<TabKey, "archived">;
export type TabPageId = "today" | "pending" | "in-progress" | "stopped" | "completed";
export type TabLabels = Partial<Record<TabKey, string>>;

export const TAB_KEYS: readonly TabKey[] = ["today", "pending", "in_progress", "completed", "archived"];
export const DEFAULT_TAB_ORDER: readonly OrderableTabKey[] = ["today", "pending", "in_progress", "completed"];

export const DEFAULT_TAB_NAMES: Readonly<Record<Exclude<TabKey, "today">, string>> = {
  pending: "未开始",
  in_progress: "进行中",
  completed: "已完成",
  archived: "已搁置",
};

// In map order: the order of the named-pages rule.
export const PAGE_TO_TAB_KEY: ReadonlyArray<readonly [TabPageId, TabKey]> = [
  ["today", "today"],
  ["pending", "pending"],
  ["in-progress", "in_progress"],
  ["stopped", "archived"],
  ["completed", "completed"],
];

export function tabKeyOfPage(page: string | null | undefined): TabKey | null {
  const entry = PAGE_TO_TAB_KEY.find(([id]) => id === page);
  return entry ? entry[1] : null;
}

export function pageOfTabKey(key: TabKey): TabPageId {
  return PAGE_TO_TAB_KEY.find(([, k]) => k === key)![0];
}

function isTabKey(value: unknown): value is TabKey {
  return typeof value === "string" && (TAB_KEYS as readonly string[]).includes(value);
}

function isOrderableKey(value: unknown): value is OrderableTabKey {
  return typeof value === "string" && (DEFAULT_TAB_ORDER as readonly string[]).includes(value);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

export function tabOrderInput(value: unknown): unknown[] {
  if (Array.isArray(value)) return [...value];
  if (typeof value === "string") return value.split(",").map((piece) => piece.trim());
  return [];
}

export function normaliseTabOrder(value: unknown): OrderableTabKey[] {
  const order: OrderableTabKey[] = [];
  for (const item of tabOrderInput(value)) {
    if (isOrderableKey(item) && !order.includes(item)) order.push(item);
  }
  for (const key of DEFAULT_TAB_ORDER) {
    if (!order.includes(key)) order.push(key);
  }
  return order;
}

export function normaliseTabLabels(value: unknown): TabLabels {
  const labels: TabLabels = {};
  if (!isPlainObject(value)) return labels;
  for (const key of TAB_KEYS) {
    const name = Object.prototype.hasOwnProperty.call(value, key) ? value[key] : undefined;
    if (typeof name === "string" && name.trim() !== "") labels[key] = name.trim();
  }
  return labels;
}

export function normaliseTabHidden(value: unknown): TabKey[] {
  if (!Array.isArray(value)) return [];
  const hidden: TabKey[] = [];
  for (const item of value) {
    if (isTabKey(item) && !hidden.includes(item)) hidden.push(item);
  }
  return hidden;
}

export function setTabLabel(labels: TabLabels | null, key: TabKey, name: string): TabLabels {
  return { ...(labels ?? {}), [key]: name };
}

export function clearTabLabel(labels: TabLabels | null, key: TabKey): TabLabels {
  const next: TabLabels = { ...(labels ?? {}) };
  delete next[key];
  return next;
}

export function tabLabelsEqual(a: TabLabels | null, b: TabLabels | null): boolean {
  const left: Record<string, unknown> = a ?? {};
  const right: Record<string, unknown> = b ?? {};
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) {
    if ((left[key] ?? "") !== (right[key] ?? "")) return false;
  }
  return true;
}

export function namedTabPages(value: unknown): TabPageId[] {
  const labels = normaliseTabLabels(value);
  return PAGE_TO_TAB_KEY.filter(([, key]) => labels[key] !== undefined).map(([page]) => page);
}

export function tabName(key: TabKey, labels: TabLabels, todayWord: string): string {
  const label = labels[key];
  if (label !== undefined) return label;
  return key === "today" ? todayWord : DEFAULT_TAB_NAMES[key];
}

export function tabShown(
  key: TabKey,
  hidden: readonly TabKey[],
  count: number,
  revealPage: string | null,
): boolean {
  if (revealPage !== null && tabKeyOfPage(revealPage) === key) return true;
  return count > 0 && !hidden.includes(key);
}

export interface StatusTab {
  page: TabPageId;
  name: string;
  count: number;
}

// The tab strip: empty tabs are left out unless the user is being taken to one, hidden tabs stay
// hidden even with tasks, and the archived tab sits just before the completed one.
export function buildStatusTabs(input: {
  order: unknown;
  labels: unknown;
  hidden: unknown;
  counts: Partial<Record<TabPageId, number>>;
  revealPage: string | null;
  todayWord: string;
}): StatusTab[] {
  const labels = normaliseTabLabels(input.labels);
  const hidden = normaliseTabHidden(input.hidden);
  const countOf = (page: TabPageId) => input.counts[page] ?? 0;
  const tabs: StatusTab[] = [];
  for (const key of normaliseTabOrder(input.order)) {
    const page = pageOfTabKey(key);
    if (tabShown(key, hidden, countOf(page), input.revealPage)) {
      tabs.push({ page, name: tabName(key, labels, input.todayWord), count: countOf(page) });
    }
  }
  if (tabShown("archived", hidden, countOf("stopped"), input.revealPage)) {
    const stopped: StatusTab = {
      page: "stopped",
      name: tabName("archived", labels, input.todayWord),
      count: countOf("stopped"),
    };
    const at = tabs.findIndex((tab) => tab.page === "completed");
    if (at >= 0) tabs.splice(at, 0, stopped);
    else tabs.push(stopped);
  }
  return tabs;
}
