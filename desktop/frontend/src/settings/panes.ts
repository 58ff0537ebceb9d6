// The settings page's navigation vocabulary: the panes in their groups, the small summaries under
// their labels, and the rules of the page's frame that need no view.

export type PaneId =
  | "general"
  | "appearance"
  | "floatingBall"
  | "reminder"
  | "smartArrange"
  | "selectionCapture"
  | "dateSource"
  | "categories"
  | "statuses"
  | "dataBackup"
  | "account"
  | "about";

export type NavItemId = PaneId | "feedback";

export interface NavItem {
  id: NavItemId;
  label: string;
}

export interface NavGroup {
  caption: string | null;
  items: NavItem[];
}

const GROUPS: readonly NavGroup[] = [
  {
    caption: null,
    items: [
      { id: "general", label: "通用" },
      { id: "appearance", label: "外观" },
      { id: "floatingBall", label: "浮球" },
      { id: "reminder", label: "提醒" },
    ],
  },
  {
    caption: "任务",
    items: [
      { id: "smartArrange", label: "智能整理" },
      { id: "selectionCapture", label: "划词工具条" },
      { id: "dateSource", label: "日期标签" },
      { id: "categories", label: "分类管理" },
      { id: "statuses", label: "状态管理" },
    ],
  },
  {
    caption: "数据与账户",
    items: [
      { id: "dataBackup", label: "数据与备份" },
      { id: "account", label: "账户与同步" },
    ],
  },
  { caption: null, items: [{ id: "about", label: "关于" }] },
];

export const FEEDBACK_ITEM: NavItem = { id: "feedback", label: "反馈与建议" };

export const PANE_IDS: readonly PaneId[] = GROUPS.flatMap((group) =>
  group.items.map((item) => item.id as PaneId),
);

export function paneLabel(id: string): string | null {
  if (id === "feedback") return FEEDBACK_ITEM.label;
  for (const group of GROUPS) for (const item of group.items) if (item.id === id) return item.label;
  return null;
}

// The account item needs the shell's account element; the feedback centre, when there is one, is
// listed just before "关于" and makes its group one of help and support. Empty groups go away.
export function buildNavGroups({
  hasAccount,
  hasFeedback,
}: {
  hasAccount: boolean;
  hasFeedback: boolean;
}): NavGroup[] {
  return GROUPS.map((group) => {
    let items = group.items.filter((item) => hasAccount || item.id !== "account");
    let caption = group.caption;
    if (hasFeedback && items.some((item) => item.id === "about")) {
      const at = items.findIndex((item) => item.id === "about");
      items = [...items.slice(0, at), FEEDBACK_ITEM, ...items.slice(at)];
      caption = "帮助与支持";
    }
    return { caption, items };
  }).filter((group) => group.items.length > 0);
}

export function isNavTarget(target: unknown): target is NavItemId {
  return (
    target === "feedback" || (typeof target === "string" && (PANE_IDS as readonly string[]).includes(target))
  );
}

export const PROVIDER_LABELS: Readonly<Record<string, string>> = {
  deepseek: "DeepSeek",
  qwen: "千问",
  glm: "智谱",
};

export interface SummaryInput {
  floatingBallEnabled: boolean;
  floatingBallSkin: unknown;
  byokServing: boolean;
  smartArrangeEnabled: boolean;
  aiProvider: unknown;
  smartArrangeSummary?: string | null;
  officialServicesEnabled: boolean;
  autoBackupEnabled: boolean;
  syncEnabled: boolean;
  version: string;
}

export function paneSummary(id: NavItemId, input: SummaryInput): string | null {
  switch (id) {
    case "floatingBall":
      if (!input.floatingBallEnabled) return null;
      return input.floatingBallSkin === "quibba" ? "奎芭" : "经典";
    case "smartArrange": {
      if (input.byokServing) {
        if (!input.smartArrangeEnabled) return "已关闭";
        const provider = typeof input.aiProvider === "string" ? PROVIDER_LABELS[input.aiProvider] : undefined;
        return provider ? `自有 Key · ${provider}` : "自有 Key";
      }
      if (input.smartArrangeSummary) return input.smartArrangeSummary;
      return !input.officialServicesEnabled || !input.smartArrangeEnabled ? "已关闭" : "官方服务";
    }
    case "dataBackup":
      return input.autoBackupEnabled ? "自动备份已开启" : null;
    case "account":
      return input.syncEnabled ? "自动同步已开启" : null;
    case "about":
      return input.version !== "" ? input.version : null;
    default:
      return null;
  }
}

export const WIDE_LAYOUT_MIN_WIDTH = 920;
export const isWideLayout = (width: number) => width >= WIDE_LAYOUT_MIN_WIDTH;

// A stored time counts as written well when it is a real time already in two-digit "HH:mm".
export function isStoredTime(text: unknown): boolean {
  if (typeof text !== "string") return false;
  const match = /^(\d{1,2}):(\d{1,2})$/.exec(text);
  if (!match) return false;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return false;
  return `${String(hours).padStart(2, "0")}:${String(minutes).padStart(2, "0")}` === text;
}

export interface UnsavedInput {
  statusDraft: boolean;
  keyDraft: string;
  quickDueEditing: boolean;
  dailyReminderEnabled: boolean;
  dailyReminderTime: unknown;
}

// What the back action asks about before it leaves the page.
export function hasUnsavedChanges(input: UnsavedInput): boolean {
  return (
    input.statusDraft ||
    input.keyDraft.trim() !== "" ||
    input.quickDueEditing ||
    (input.dailyReminderEnabled && !isStoredTime(input.dailyReminderTime))
  );
}
