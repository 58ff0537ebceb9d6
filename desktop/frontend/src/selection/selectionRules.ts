// The pure rules of the selection toolbar and card: which actions show where, how the windows are
// sized, how a long text is cut for speech, and how recognised entries become drafts.
import { isDayText, monthDayOf, storedClock, storedDay, storedTime } from "../pickers/dateText";
import { parseTime } from "../shared/dates";
import type { TodoDraft } from "../services/records";
import type {
  SelectionActionId,
  SelectionPreferences,
  SelectionSnapshot,
} from "../services/selectionService";

export const ACTION_LABELS: Record<SelectionActionId, string> = {
  generate: "生成待办",
  copy: "复制",
  readAloud: "朗读",
  translate: "翻译",
  append: "追加到已有待办",
};

// The toolbar has room for this many actions; the rest go into the more menu.
export const INLINE_ACTIONS = 4;

export function splitActions(preferences: SelectionPreferences | null | undefined): {
  inline: SelectionActionId[];
  more: SelectionActionId[];
} {
  const visible = (preferences?.actions ?? [])
    .filter((a) => a.visible && a.id in ACTION_LABELS)
    .map((a) => a.id);
  return { inline: visible.slice(0, INLINE_ACTIONS), more: visible.slice(INLINE_ACTIONS) };
}

// The most a selection window may grow to at its place, from the snapshot.
export function heightLimit(snapshot: Pick<SelectionSnapshot, "maxHeight">): number {
  return Math.max(140, snapshot.maxHeight || 624);
}

export function sizeKey(width: number, height: number): string {
  return `${Math.ceil(width)}/${Math.ceil(height)}`;
}

export interface ToolbarMeasure {
  contentWidth: number;
  toolbarHeight: number;
  // The bottom edges are measured from the window's top.
  menu?: { width: number; bottom: number } | null;
  notice?: { bottom: number } | null;
}

export interface ToolbarSize {
  barWidth: number;
  width: number;
  height: number;
}

export function toolbarSize(
  m: ToolbarMeasure,
  snapshot: Pick<SelectionSnapshot, "maxHeight" | "maxWidth">,
): ToolbarSize {
  const barWidth = Math.min(m.contentWidth + 20, (snapshot.maxWidth ?? 620) - 24);
  let width = barWidth + 24;
  let height = m.toolbarHeight + 24;
  if (m.menu) {
    height = Math.max(height, m.menu.bottom + 12);
    width = Math.max(width, m.menu.width + 24);
  }
  if (m.notice) height = Math.max(height, m.notice.bottom + 12);
  return { barWidth, width, height: Math.min(height, heightLimit(snapshot)) };
}

export const CARD_WIDTH = 438;

export function cardSize(
  panelHeight: number,
  popoverBottom: number | null,
  limit: number,
): { width: number; height: number } {
  let height = panelHeight + 24;
  if (popoverBottom !== null) height = Math.max(height, popoverBottom + 12);
  return { width: CARD_WIDTH, height: Math.min(height, limit) };
}

// Speech is fetched piece by piece, each at most this many UTF-16 units.
export const SPEECH_PIECE = 400;
const SENTENCE_ENDS = ["。", "！", "？", "\n", ". "];

export function splitSpeechText(text: string): string[] {
  const pieces: string[] = [];
  let rest = text;
  while (rest.length > SPEECH_PIECE) {
    const head = rest.slice(0, SPEECH_PIECE);
    const end = Math.max(...SENTENCE_ENDS.map((mark) => head.lastIndexOf(mark)));
    let cut = end >= 100 ? end + 1 : SPEECH_PIECE;
    const unit = rest.charCodeAt(cut - 1);
    if (unit >= 0xd800 && unit <= 0xdbff) cut -= 1;
    pieces.push(rest.slice(0, cut));
    rest = rest.slice(cut);
  }
  pieces.push(rest);
  return pieces.filter((piece) => piece.trim() !== "");
}

// A draft in the card: a TodoDraft in the making with its date and time as the pickers edit them.
export interface CardDraft {
  key: string;
  customerName: string;
  title: string;
  note: string;
  receivedAt: string;
  dueAt: string | null;
  attachmentPaths: string[];
  category: string;
  date: string;
  time: string;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function cardDraftFromEntry(
  entry: Partial<TodoDraft> | null | undefined,
  index: number,
  recognisedAt: number,
): CardDraft {
  const e = entry ?? {};
  const dueAt = typeof e.dueAt === "string" ? e.dueAt : null;
  const dated = dueAt !== null && parseTime(dueAt) !== null;
  const clock = dated && dueAt.includes("T") ? storedClock(dueAt) : "";
  return {
    key: `draft-${index}`,
    customerName: text(e.customerName),
    title: text(e.title),
    note: text(e.note),
    receivedAt:
      typeof e.receivedAt === "string" && e.receivedAt !== ""
        ? e.receivedAt
        : new Date(recognisedAt).toISOString(),
    dueAt,
    attachmentPaths: [],
    category: "",
    date: dueAt !== null && isDayText(dueAt) ? dueAt : dated ? storedDay(dueAt) : "",
    time: clock === "00:00" ? "" : clock,
  };
}

export function todoDraftFromCard(draft: CardDraft): TodoDraft {
  return {
    customerName: draft.customerName,
    title: draft.title.trim(),
    note: draft.note,
    receivedAt: draft.receivedAt,
    dueAt: draft.date ? storedTime(draft.date, draft.time) : null,
    attachmentPaths: draft.attachmentPaths,
    category: draft.category,
  };
}

// The card's own refusal before anything is sent.
export function saveRefusal(drafts: readonly CardDraft[]): string | null {
  return drafts.length === 0 || drafts.some((d) => d.title.trim() === "") ? "请先填写待办内容" : null;
}

export function dateOptionText(draft: Pick<CardDraft, "date" | "time">): string {
  if (!draft.date) return "";
  return draft.time ? `${monthDayOf(draft.date)} ${draft.time}` : monthDayOf(draft.date);
}

// The date button's name: the whole day, in words that hold what the button shows (a reader that
// speaks or a voice command that names the shown text finds it).
export function dateOptionName(draft: Pick<CardDraft, "date" | "time">): string {
  if (!draft.date) return "日期：未设置";
  return `日期：${draft.date.slice(0, 4)}年${dateOptionText(draft)}`;
}

export const LANGUAGES = [
  { code: "zh-CN", label: "中文" },
  { code: "en-US", label: "English" },
  { code: "ja-JP", label: "日本語" },
  { code: "ko-KR", label: "한국어" },
  { code: "fr-FR", label: "Français" },
  { code: "de-DE", label: "Deutsch" },
  { code: "es-ES", label: "Español" },
  { code: "ru-RU", label: "Русский" },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]["code"];

export function initialTarget(selected: string): LanguageCode {
  return /[\u3400-\u9fff]/.test(selected) ? "en-US" : "zh-CN";
}

// Only Chinese and English translations can be read aloud.
export function canReadTranslation(target: string): boolean {
  return target === "zh-CN" || target === "en-US";
}

export interface Box {
  left: number;
  top: number;
  bottom: number;
  width?: number;
  height?: number;
}

export function firstPopoverPosition(
  button: Box,
  windowWidth: number,
  limit: number,
  date: boolean,
): { left: number; top: number } {
  return {
    left: Math.max(12, Math.min(button.left, windowWidth - 256)),
    top: Math.max(12, Math.min(button.bottom + 7, limit - (date ? 290 : 220))),
  };
}

// Below the anchor when it fits, else above it, else as low as the card allows.
export function placedPopoverPosition(
  anchor: Box,
  popover: { width: number; height: number },
  windowWidth: number,
  limit: number,
): { left: number; top: number } {
  const below = anchor.bottom + 7;
  const above = anchor.top - popover.height - 7;
  let top: number;
  if (below + popover.height <= limit - 12) top = below;
  else if (above >= 12) top = above;
  else top = Math.max(12, limit - popover.height - 12);
  return { left: Math.max(12, Math.min(anchor.left, windowWidth - popover.width - 12)), top };
}

export function movedEnough(from: { left: number; top: number }, to: { left: number; top: number }): boolean {
  return Math.abs(from.left - to.left) > 0.5 || Math.abs(from.top - to.top) > 0.5;
}

// The tasks an append can go to, filtered by what the user typed.
export function matchingTasks<T extends { title: string; customerName: string }>(
  tasks: readonly T[],
  search: string,
): T[] {
  const wanted = search.toLowerCase();
  return tasks.filter((task) => `${task.title} ${task.customerName}`.toLowerCase().includes(wanted));
}
