// The quick due tags: buttons that set the due date to today plus a number of days.

export interface QuickDueSetting {
  label: string;
  days: number;
}

export const DEFAULT_QUICK_DUE: readonly QuickDueSetting[] = [
  { label: "今天", days: 0 },
  { label: "明天", days: 1 },
  { label: "后天", days: 2 },
  { label: "+3天", days: 3 },
  { label: "+7天", days: 7 },
];

const MAX_TAGS = 8;

function defaults(): QuickDueSetting[] {
  return DEFAULT_QUICK_DUE.map((tag) => ({ ...tag }));
}

export function parseQuickDue(value: unknown): QuickDueSetting[] {
  if (!Array.isArray(value)) return defaults();
  const tags: QuickDueSetting[] = [];
  for (const item of value) {
    if (tags.length >= MAX_TAGS) break;
    if (typeof item !== "object" || item === null || Array.isArray(item)) continue;
    const { label, days } = item as { label?: unknown; days?: unknown };
    if (typeof label !== "string" || label.trim() === "" || typeof days !== "number") continue;
    const whole = Math.trunc(days);
    if (!(whole >= 0 && whole <= 365)) continue;
    tags.push({ label: label.trim(), days: whole === 0 ? 0 : whole });
  }
  return tags.length > 0 ? tags : defaults();
}

export function parseQuickDueText(text: unknown): QuickDueSetting[] {
  if (typeof text !== "string") return defaults();
  try {
    return parseQuickDue(JSON.parse(text));
  } catch {
    return defaults();
  }
}
