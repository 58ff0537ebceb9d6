import type { QuickDueOption } from "../services/records";

// The rules of the date-label list: which edit may be saved and what the new list becomes.

export const QUICK_DUE_MAX = 12;
export const QUICK_DUE_LABEL_MAX = 12;

export interface QuickDueDraft {
  label: string;
  days: string;
}

export interface EditMarker {
  index: number;
  originalLabel: string;
}

export type QuickDueCommit =
  { kind: "unchanged" } | { kind: "refused"; message: string } | { kind: "save"; list: QuickDueOption[] };

export interface CommitInput {
  stored: readonly QuickDueOption[];
  draft: QuickDueDraft;
  // The stored row being edited, or null for the new row.
  index: number | null;
  // The marker as it stood while the field had focus.
  marker: EditMarker | null;
  loaded: boolean;
  busy: boolean;
}

const sameLabel = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

export function commitQuickDue({ stored, draft, index, marker, loaded, busy }: CommitInput): QuickDueCommit {
  const label = draft.label.trim();
  const daysText = draft.days.trim();
  if (index !== null) {
    const current = stored[index];
    if (current && label === current.label.trim() && daysText === String(current.days))
      return { kind: "unchanged" };
  }
  const refuse = (message: string): QuickDueCommit => ({ kind: "refused", message });
  if (!loaded) return refuse("保存失败");
  if (busy) return refuse("正在保存，请稍候。");
  if (index !== null) {
    if (!marker || marker.index !== index) return refuse("标签列表刚刚变过，这条没保存，请再改一次。");
    if (stored[index]?.label !== marker.originalLabel) return refuse("标签列表已变化，请取消后重新编辑。");
  }
  if (label === "") return refuse("请输入标签名。");
  if ([...label].length > QUICK_DUE_LABEL_MAX) return refuse("标签名不能超过 12 个字。");
  if (!/^\d+$/.test(daysText) || Number(daysText) > 365) return refuse("请输入 0-365 的整数天数。");
  if (index === null && stored.length >= QUICK_DUE_MAX) return refuse("最多添加 12 个标签。");
  if (stored.some((tag, i) => i !== index && sameLabel(tag.label, label))) return refuse("已存在同名标签。");
  const tag = { label, days: Number(daysText) };
  const list = index === null ? [...stored, tag] : stored.map((old, i) => (i === index ? tag : { ...old }));
  return { kind: "save", list };
}

// The stored list as the pane reads it: a list the back end did not give reads as empty.
export function storedQuickDue(value: unknown): QuickDueOption[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter(
      (item): item is QuickDueOption =>
        typeof item === "object" &&
        item !== null &&
        typeof item.label === "string" &&
        typeof item.days === "number",
    )
    .map((item) => ({ label: item.label, days: item.days }));
}
