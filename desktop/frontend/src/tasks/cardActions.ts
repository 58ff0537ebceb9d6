import type { TaskCardView } from "./cardView";

// What a card offers: its primary button, the undo button and the items of its menus.

export type CardActionId =
  | "start"
  | "complete"
  | "complete-now"
  | "reopen"
  | "restore"
  | "urgent"
  | "steps"
  | "waiting"
  | "stop"
  | "delete";

export type CardActionIcon =
  "start" | "complete" | "next" | "undo" | "urgent" | "steps" | "waiting" | "stop" | "delete";

export interface CardMenuItem {
  id: CardActionId;
  label: string;
  title?: string;
  icon: CardActionIcon;
  danger?: boolean;
  separatorBefore?: boolean;
}

export interface PrimaryAction {
  id: CardActionId;
  label: string;
  title: string;
  icon: CardActionIcon;
  isCompleteAction: boolean;
}

function hasTextStep(view: TaskCardView): boolean {
  return (
    Array.isArray(view.task.steps) &&
    view.task.steps.some((step) => typeof step.text === "string" && step.text.trim() !== "")
  );
}

export function cardMenuItems(view: TaskCardView, options: { canShowSteps: boolean }): CardMenuItem[] {
  const info = view.workflowInfo;
  const status = view.status;
  const items: CardMenuItem[] = [];
  const open = status === "pending" || status === "in-progress";
  if (open && view.workflowEnabled) {
    items.push({
      id: status === "pending" ? "start" : "complete",
      label: info.advanceLabel,
      title: info.advanceTitle,
      icon: info.advanceKind === "next" ? "next" : status === "pending" ? "start" : "complete",
    });
    if (status === "pending") items.push({ id: "complete-now", label: "完成", icon: "complete" });
    if (status === "in-progress" && info.canUndo)
      items.push({ id: "reopen", label: "撤回", title: info.undoTitle, icon: "undo" });
  } else if (status === "pending") {
    items.push(
      { id: "start", label: "开始", icon: "start" },
      { id: "complete", label: "完成", icon: "complete" },
    );
  } else if (status === "in-progress") {
    items.push(
      { id: "complete", label: "完成", icon: "complete" },
      { id: "reopen", label: "撤回", icon: "undo" },
    );
  } else if (status === "completed" && info.canUndo) {
    items.push({ id: "reopen", label: "撤回", title: info.undoTitle, icon: "undo" });
  }
  if (open) {
    if (!view.urgent) items.push({ id: "urgent", label: "加急", icon: "urgent" });
    if (options.canShowSteps && !hasTextStep(view)) items.push({ id: "steps", label: "步骤", icon: "steps" });
    if (view.waiting) items.push({ id: "waiting", label: "取消待回复", icon: "waiting" });
    items.push({ id: "stop", label: "搁置", icon: "stop" });
  }
  items.push({
    id: "delete",
    label: "删除",
    icon: "delete",
    danger: true,
    separatorBefore: items.length > 0,
  });
  return items;
}

export function primaryAction(view: TaskCardView): PrimaryAction {
  const info = view.workflowInfo;
  if (view.status === "stopped")
    return { id: "restore", label: "撤回", title: "撤回", icon: "undo", isCompleteAction: false };
  if (view.status === "completed") {
    return {
      id: "reopen",
      label: info.undoLabel || "撤回",
      title: info.undoTitle,
      icon: "undo",
      isCompleteAction: false,
    };
  }
  const id: CardActionId = view.status === "pending" ? "start" : "complete";
  const icon: CardActionIcon = info.advanceKind === "next" ? "next" : id === "start" ? "start" : "complete";
  return {
    id,
    label: info.advanceLabel || (id === "start" ? "开始" : "完成"),
    title: info.advanceTitle,
    icon,
    isCompleteAction: id === "complete" && info.advanceKind !== "next",
  };
}

export function showsUndoButton(view: TaskCardView): boolean {
  return view.workflowInfo.canUndo && view.status !== "completed" && view.status !== "stopped";
}

// The more menu leaves out what already has a button of its own; the context menu shows all.
export function moreMenuItems(view: TaskCardView, items: CardMenuItem[]): CardMenuItem[] {
  const primary = primaryAction(view).id;
  const undo = showsUndoButton(view);
  const kept = items.filter((item) => item.id !== primary && !(undo && item.id === "reopen"));
  return kept.map((item, i) => (item.id === "delete" ? { ...item, separatorBefore: i > 0 } : item));
}

// ---- attachments ----

export type AttachmentKind =
  "word" | "excel" | "slide" | "pdf" | "archive" | "md" | "text" | "code" | "design" | "media" | "plain";

const KINDS: ReadonlyArray<readonly [AttachmentKind, readonly string[]]> = [
  ["word", ["doc", "docx", "rtf", "pages"]],
  ["excel", ["xls", "xlsx", "csv", "numbers"]],
  ["slide", ["ppt", "pptx", "key"]],
  ["pdf", ["pdf"]],
  ["archive", ["zip", "rar", "7z", "tar", "gz"]],
  ["md", ["md", "markdown"]],
  ["text", ["txt", "log"]],
  ["code", ["json", "js", "ts", "jsx", "tsx", "py", "html", "css"]],
  ["design", ["psd", "ai", "sketch", "cdr", "eps"]],
  ["media", ["mp4", "mov", "mp3", "wav", "avi"]],
];

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function attachmentKind(name: string): AttachmentKind {
  const ext = extensionOf(name);
  for (const [kind, list] of KINDS) if (list.includes(ext)) return kind;
  return "plain";
}

export function isPicturePath(path: string): boolean {
  return path.toLowerCase().endsWith(".png");
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  return `${(bytes / (1024 * 1024 * 1024)).toFixed(1)} GB`;
}

// Pictures first, then the rest, each group in the task's own order.
export function attachmentMenuOrder(paths: readonly string[]): string[] {
  return [...paths.filter(isPicturePath), ...paths.filter((path) => !isPicturePath(path))];
}

export function splitName(name: string): { base: string; ext: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { base: name, ext: "" };
  return { base: name.slice(0, dot), ext: name.slice(dot) };
}

// ---- texts ----

export interface TextPiece {
  text: string;
  hit: boolean;
}

// Occurrences of the trimmed query, left to right and without overlap, regardless of case.
export function hitPieces(text: string, query: string): TextPiece[] {
  const q = query.trim().toLowerCase();
  if (q === "" || text === "") return [{ text, hit: false }];
  const lowered = text.toLowerCase();
  // Lower-casing can change the length of some characters; then marking would misplace hits.
  if (lowered.length !== text.length) return [{ text, hit: false }];
  const pieces: TextPiece[] = [];
  let from = 0;
  for (let at = lowered.indexOf(q); at >= 0; at = lowered.indexOf(q, from)) {
    if (at > from) pieces.push({ text: text.slice(from, at), hit: false });
    pieces.push({ text: text.slice(at, at + q.length), hit: true });
    from = at + q.length;
  }
  if (from < text.length) pieces.push({ text: text.slice(from), hit: false });
  return pieces.length > 0 ? pieces : [{ text, hit: false }];
}

// The reminder label as the narrower forms show it: M月D日 becomes M/D without the trailing
// " 提醒", and the date form also drops the first time of day.
export function reminderForms(label: string): { full: string; compact: string; date: string } {
  const compact = label.replace(/(\d{1,2})月(\d{1,2})日/g, "$1/$2").replace(/ 提醒$/, "");
  const date = compact.replace(/ \d{2}:\d{2}/, "");
  return { full: label, compact, date };
}

// ---- step ring ----

export interface RingArc {
  dash: string;
  rotate: number;
  done: boolean;
}

export const RING_RADIUS = 9;

export function stepRingArcs(count: number, completed: number): RingArc[] {
  if (count <= 0) return [];
  const c = 2 * Math.PI * RING_RADIUS;
  const share = c / count;
  const gap = count === 1 ? 0 : Math.min(2.8, 0.32 * share);
  return Array.from({ length: count }, (_, i) => ({
    dash: `${share - gap} ${c - share + gap}`,
    rotate: -90 + (gap / c) * 180 + (i * 360) / count,
    done: i < completed,
  }));
}
