import type { TodoDraft } from "../services/records";
import type { ShortcutStatus } from "../services/shellService";

// The capture shortcut in the main window: which recognised drafts are worth opening, and how a
// failure is worded for the floating ball's bubble and for the message bar.

export const SHORTCUT_TEXTS = {
  workspaceBusy: "正在处理，请稍后整理",
  editorOpen: "请先保存或关闭待办",
  smartArrangeOff: "请先启用智能整理",
  nothingRecognised: "没有整理出可确认的待办内容",
  failed: "整理失败，请稍后重试",
  accessibility: "需要辅助功能授权，请查看主面板",
  taken: "快捷键已被占用",
  reserved: "系统快捷键不可用",
  keptUnfinished: "整理未完成，内容已保留",
  setFailed: "快捷键设置失败",
  readFailed: "快捷键读取失败",
  start: "整理中 ..",
  complete: "好了！",
} as const;

const ACCESSIBILITY_MARK = "辅助功能中允许 Larkwell";

export interface RecognitionResult {
  kind?: string;
  draft?: Partial<TodoDraft> | null;
  message?: string | null;
  failure?: boolean;
}

const filled = (value: unknown) => typeof value === "string" && value.trim() !== "";

export function usableRecognition(result: RecognitionResult | null | undefined): boolean {
  if (!result || result.kind === "empty" || !result.draft) return false;
  const d = result.draft;
  return (
    filled(d.title) ||
    filled(d.customerName) ||
    filled(d.note) ||
    filled(d.receivedAt) ||
    filled(d.dueAt) ||
    (Array.isArray(d.attachmentPaths) && d.attachmentPaths.some(filled))
  );
}

export function shortRecognitionText(text: unknown, fallback: string = SHORTCUT_TEXTS.failed): string {
  const plain = (typeof text === "string" ? text : "").replace(/\s+/g, " ").trim();
  if (plain === "") return fallback;
  if (plain.includes(ACCESSIBILITY_MARK)) return SHORTCUT_TEXTS.accessibility;
  if (
    plain.includes("快捷键注册失败") ||
    plain.includes("可能已被系统或其他程序占用") ||
    /already registered/i.test(plain)
  )
    return SHORTCUT_TEXTS.taken;
  if (plain.includes("系统保留组合") || /system reserved/i.test(plain)) return SHORTCUT_TEXTS.reserved;
  const points = [...plain];
  return points.length <= 32 ? plain : `${points.slice(0, 31).join("")}…`;
}

export function recognitionMessage(
  text: unknown,
  fallback: string = SHORTCUT_TEXTS.failed,
): { tone: "error"; text: string; persistent?: boolean } {
  if (typeof text === "string" && text.includes(ACCESSIBILITY_MARK))
    return { tone: "error", text, persistent: true };
  return { tone: "error", text: shortRecognitionText(text, fallback) };
}

// The shortcut status as the back end answers it; anything it does not say is unset.
export function shortcutStatusOf(reply: unknown): ShortcutStatus {
  const r = (reply && typeof reply === "object" ? reply : {}) as {
    shortcut?: unknown;
    active?: unknown;
    error?: unknown;
  };
  return {
    shortcut: typeof r.shortcut === "string" && r.shortcut !== "" ? r.shortcut : null,
    active: r.active === true,
    error: typeof r.error === "string" && r.error !== "" ? r.error : null,
  };
}
