import type { TodoDraft } from "../services/records";

// Files dropped on the ball: what is taken of a drop, how each item is worded, and what is handed
// to the main window.

export const DROP_MAX_ITEMS = 6;
export const DRAG_STALE_MS = 1_200;
export const ARRANGE_WAIT_MS = 25_000;
export const ACK_WAIT_MS = 5_000;
export const SLIDE_OUT_MS = 170;
export const RECEIPT_GAP_MS = 1_500;
export const RECEIPT_MS = 4_000;
export const RESULT_MS = 6_000;
export const PROGRESS_MS = 25_000;
export const HOVER_LINE_MS = 1_200;

export interface DroppedFile {
  path: string;
  id?: string;
  stored?: string;
  error?: string;
}

export interface DroppedEvent {
  files: DroppedFile[];
  extra: number;
}

export interface DropPlan {
  items: string[];
  dropped: number;
}

export function dropPlan(paths: readonly unknown[]): DropPlan {
  const kept = paths
    .filter((p): p is string => typeof p === "string")
    .map((p) => p.trim())
    .filter((p) => p !== "");
  return { items: kept.slice(0, DROP_MAX_ITEMS), dropped: Math.max(0, kept.length - DROP_MAX_ITEMS) };
}

// The back end's event, read defensively: records without a path are dropped.
export function readDropped(payload: unknown): DroppedEvent {
  const p = (payload ?? {}) as { files?: unknown; extra?: unknown };
  const files = Array.isArray(p.files)
    ? p.files
        .filter(
          (f): f is Record<string, unknown> =>
            !!f && typeof f === "object" && typeof (f as { path?: unknown }).path === "string",
        )
        .map((f) => ({
          path: f.path as string,
          ...(typeof f.id === "string" && f.id !== "" ? { id: f.id } : {}),
          ...(typeof f.stored === "string" ? { stored: f.stored } : {}),
          ...(typeof f.error === "string" && f.error !== "" ? { error: f.error } : {}),
        }))
    : [];
  const extra = typeof p.extra === "number" && Number.isFinite(p.extra) ? p.extra : 0;
  return { files, extra };
}

export function receiptLine(
  plan: DropPlan,
  extra: number,
  files: readonly DroppedFile[],
): { text: string; error: boolean } {
  const k = plan.items.length;
  const r = plan.dropped + Math.max(0, extra);
  if (r > 0) return { text: `已接${k}个，剩余${r}个未接收`, error: true };
  if (k > 1)
    return { text: files.some((f) => f.stored === "image") ? `收到${k}张！` : `收到${k}个！`, error: false };
  return { text: "收到！", error: false };
}

export type DropStatus = "attachment-only" | "unavailable" | "failed" | "arranged" | "local";

export interface DropOutcome {
  status: DropStatus;
  reason?: string;
  notice: string;
  draft: Partial<TodoDraft> | null;
}

export interface ArrangeState {
  preferences?: { enabled?: unknown };
  available?: unknown;
  message?: unknown;
}

// What recognising a picture came to; `result` is undefined when the call failed or timed out.
export type Recognition =
  { kind: "timeout" } | { kind: "error"; message: string } | { kind: "result"; value: unknown };

const text = (v: unknown) => (typeof v === "string" ? v : "");

// Whether a picture is sent to recognition at all: only when smart arrange is on and available.
export function arrangeReady(state: ArrangeState | null): boolean {
  return !!state && state.preferences?.enabled === true && state.available === true;
}

export function pictureOutcome(state: ArrangeState | null, recognition: Recognition | null): DropOutcome {
  if (!state)
    return {
      status: "unavailable",
      reason: "没读到智能整理的状态",
      notice: "整理没开始，图片先落附件",
      draft: null,
    };
  if (state.preferences?.enabled !== true)
    return {
      status: "unavailable",
      reason: "智能整理没开",
      notice: "智能整理没开，图片先落附件",
      draft: null,
    };
  if (state.available !== true) {
    const reason = text(state.message).trim() || "现在没有能用的整理服务";
    return { status: "unavailable", reason, notice: `${reason}，图片先落附件`, draft: null };
  }
  if (!recognition || recognition.kind === "timeout") {
    return {
      status: "failed",
      reason: "整理没在规定时间内回来",
      notice: "整理没成（超时），图片先落附件",
      draft: null,
    };
  }
  if (recognition.kind === "error") {
    return {
      status: "failed",
      reason: recognition.message,
      notice: `整理没成（${recognition.message}），图片先落附件`,
      draft: null,
    };
  }
  const value = recognition.value as
    { kind?: unknown; message?: unknown; draft?: unknown } | null | undefined;
  if (!value || typeof value !== "object")
    return {
      status: "failed",
      reason: "整理没有返回结果",
      notice: "整理没成（没拿到结果），图片先落附件",
      draft: null,
    };
  const draft =
    value.kind !== "empty" && value.draft && typeof value.draft === "object"
      ? (value.draft as Partial<TodoDraft>)
      : null;
  if (value.kind === "ai") return { status: "arranged", notice: "整理完成，请核对后保存", draft };
  if (value.kind === "local")
    return {
      status: "local",
      notice: text(value.message) || "AI 没整理出来，我先把读到的填上。你确认。",
      draft,
    };
  return {
    status: "failed",
    reason: text(value.message) || "这张图里没认出要记的事",
    notice: "整理没成（这张图没认出待办），图片先落附件",
    draft: null,
  };
}

export const FILE_OUTCOME: DropOutcome = {
  status: "attachment-only",
  notice: "文件先落附件，不走整理。",
  draft: null,
};

export interface FloatingDropRequest {
  requestId: number;
  mode: "new-task" | "append-attachment";
  taskId: string | null;
  attachmentPaths: string[];
  draft: Partial<TodoDraft> | null;
  notice: string;
  arranged: boolean;
}

export function dropRequest(
  requestId: number,
  editorTask: string | null,
  id: string,
  outcome: DropOutcome,
): FloatingDropRequest {
  const mode = editorTask ? "append-attachment" : "new-task";
  const withDraft = outcome.status === "arranged" || outcome.status === "local";
  return {
    requestId,
    mode,
    taskId: editorTask,
    attachmentPaths: [id],
    draft: withDraft ? outcome.draft : null,
    notice: mode === "append-attachment" && withDraft ? "附件已添加，请保存" : outcome.notice,
    arranged: outcome.status === "arranged",
  };
}

export const RESULT_LINES: Readonly<
  Record<DropStatus, { text: string; purpose: "interaction" | "instruction" | "error" }>
> = {
  arranged: { text: "好了！", purpose: "interaction" },
  local: { text: "请核对", purpose: "instruction" },
  "attachment-only": { text: "收到！", purpose: "interaction" },
  unavailable: { text: "暂时无法整理", purpose: "error" },
  failed: { text: "整理失败", purpose: "error" },
};

export const resultFace = (status: DropStatus) =>
  status === "unavailable" || status === "failed" ? "19" : "10";

// A random start for this page's request ids, so that a reloaded page is not taken for a repeat
// by the main window's once-only handling of requests it has seen.
export function requestIdBase(random: () => number = Math.random): number {
  return Math.floor(random() * 1_000_000_000) + 1;
}
