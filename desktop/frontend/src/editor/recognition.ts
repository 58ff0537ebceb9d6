// What a recognition (smart arrange, the capture shortcut, a picture dropped on the ball) does to
// the editor: which stage it reached, what the message says, and how its draft is merged into the
// user's draft without overwriting the user's own work.
import type { RecognitionResult, TodoDraft } from "../services/records";
import { normaliseDraftDate, storedDay } from "../pickers/dateText";
import { draftHasContent, setField, type EditorDraft } from "./editorDraft";

export type RecognitionStage = "failure" | "task" | "content" | "attachment";
export type MergeMode = "replace" | "append-attachments";

// A recognition as the core answers it: the command's result, or its failure in words.
export type Recognized = RecognitionResult | { kind: "error"; message: string };

const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");

function cleanPaths(paths: unknown): string[] {
  if (!Array.isArray(paths)) return [];
  return paths.map(text).filter((path) => path !== "");
}

export function distinctPaths(...lists: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const list of lists) for (const path of cleanPaths(list)) if (!out.includes(path)) out.push(path);
  return out;
}

// A result the user can confirm: anything but `empty` whose draft carries some text or a file.
export function hasConfirmableContent(
  result: { kind: string; draft?: Partial<TodoDraft> | null } | null | undefined,
): boolean {
  if (!result || result.kind === "empty" || result.kind === "error") return false;
  const draft = result.draft ?? {};
  return (
    [draft.title, draft.customerName, draft.note, draft.receivedAt, draft.dueAt].some(
      (value) => text(value) !== "",
    ) || cleanPaths(draft.attachmentPaths).length > 0
  );
}

// The stage a recognised draft reached (or the one a floating drop's draft did).
export function stageOf(
  kind: string,
  draft: Partial<TodoDraft> | null | undefined,
  failure?: boolean,
): RecognitionStage {
  if (kind === "local" && failure === true) return "failure";
  if (text(draft?.title) !== "") return "task";
  if (text(draft?.note) !== "") return "content";
  return "attachment";
}

export function stageMessage(stage: RecognitionStage, count: number, own?: string): string {
  const given = text(own);
  if (given !== "") return given;
  switch (stage) {
    case "failure":
      return "整理未完成，可稍后重试或手动填写";
    case "task":
      return "整理完成，请核对后保存";
    case "content":
      return "已读取内容，未识别出待办，请核对备注";
    case "attachment":
      return count > 0
        ? "已保留附件，未整理出待办，可重试或手动填写"
        : "未读取到可整理的内容，请重新复制后重试";
  }
}

export interface SmartFallback {
  onUseOfficial: () => void;
}

export interface RecognitionError {
  text: string;
  actionLabel?: string;
  onAction?: () => void;
}

// A failed recognition in words. While the user's own key serves and the official service could,
// an exhausted or refused key offers the official service instead.
export function recognitionError(message: string, fallback?: SmartFallback | null): RecognitionError {
  const given = message.trim();
  if (fallback) {
    const action = { actionLabel: "先用官方服务", onAction: () => fallback.onUseOfficial() };
    if (given.includes("余额不足")) return { text: "自有 Key 账户余额不足", ...action };
    if (given.includes("API Key 无效") || given.includes("没有该模型的使用权限"))
      return { text: "Key 已失效", ...action };
  }
  return { text: given || "识别失败" };
}

export interface MergeInput {
  draft: EditorDraft;
  // The draft a failed recognition left, which a later one may still replace.
  failureBaseline: EditorDraft | null;
  // The user edited the draft after the recognition began.
  editedSince: boolean;
  mode: MergeMode;
  recognized: Partial<TodoDraft> | null | undefined;
  failure: boolean;
}

export interface MergeOutput {
  draft: EditorDraft;
  full: boolean;
  failureBaseline: EditorDraft | null;
}

// Merges a recognised draft: into an untouched draft in full, else only its attachments.
export function mergeRecognized({
  draft,
  failureBaseline,
  editedSince,
  mode,
  recognized,
  failure,
}: MergeInput): MergeOutput {
  const got = recognized ?? {};
  const full = !(editedSince || mode === "append-attachments" || draftHasContent(draft, failureBaseline));
  const attachmentPaths = distinctPaths(draft.attachmentPaths, got.attachmentPaths);
  let next: EditorDraft;
  if (full) {
    next = {
      ...draft,
      customerName: text(got.customerName),
      title: text(got.title),
      note: text(got.note),
      receivedAt: storedDay(normaliseDraftDate(got.receivedAt)),
      attachmentPaths,
    };
    next = setField(next, "dueDate", storedDay(normaliseDraftDate(got.dueAt)));
  } else {
    next = { ...draft, attachmentPaths };
  }
  const wasBaseline = failureBaseline !== null && JSON.stringify(draft) === JSON.stringify(failureBaseline);
  const baseline = (failure && full) || (!full && wasBaseline) ? next : null;
  return { draft: next, full, failureBaseline: baseline };
}
