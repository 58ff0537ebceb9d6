import type { UnsavedWorkProbe } from "../services/unsavedWork";

// The answer to an installer that wants the program to exit: `busy` while something runs (asked
// again when that changes), `blocked` while the user has unsaved input, `ready` otherwise; after
// `ready` the window takes no more input until the program exits.

export interface SafeExitRequest {
  requestId: string;
  deadlineMs: number;
}

export type SafeExitAnswer = "busy" | "blocked" | "ready";

export const SAFE_EXIT_TEXTS = {
  blocked: "还有正在编辑的内容，请先保存或取消编辑，再重新开始安装或卸载。内容会保留。",
  timedOut: "本次安装或卸载等待已结束，程序未退出。请稍后重试。",
  replyFailed: "程序未退出，内容已保留。请重新开始安装或卸载。",
} as const;

const LONGEST_TIMER_MS = 2_147_483_647;

export interface SafeExitResponder {
  start(): Promise<void>;
  activityChanged(): void;
  dispose(): void;
}

export function createSafeExitResponder(options: {
  listen: (callback: (payload: unknown) => void) => Promise<() => void>;
  pending: () => Promise<unknown>;
  reply: (requestId: string, status: SafeExitAnswer) => Promise<unknown>;
  activity: () => UnsavedWorkProbe;
  freeze: (on: boolean) => void;
  notice: (text: string) => void;
  now?: () => number;
}): SafeExitResponder {
  const now = options.now ?? (() => Date.now());
  let alive = true;
  let current: {
    request: SafeExitRequest;
    sentBusy: boolean;
    replying: boolean;
    committing: boolean;
  } | null = null;
  const finished = new Set<string>();
  let received = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let unlisten: (() => void) | null = null;

  const clearTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const finish = () => {
    if (current) finished.add(current.request.requestId);
    clearTimer();
    current = null;
  };
  const timeOut = () => {
    if (!alive || !current || current.committing) return;
    finish();
    options.notice(SAFE_EXIT_TEXTS.timedOut);
  };

  const send = (status: SafeExitAnswer) => {
    const held = current;
    if (!held || held.replying) return;
    held.replying = true;
    if (status === "ready") {
      held.committing = true;
      clearTimer();
      options.freeze(true);
    }
    options.reply(held.request.requestId, status).then(
      () => {
        if (!alive || current !== held) return;
        held.replying = false;
        if (status === "ready") return;
        if (status === "blocked") finish();
        else evaluate();
      },
      () => {
        if (!alive || current !== held) return;
        if (held.committing) options.freeze(false);
        finish();
        options.notice(SAFE_EXIT_TEXTS.replyFailed);
      },
    );
  };

  const evaluate = () => {
    if (!alive || !current || current.replying || current.committing) return;
    if (current.request.deadlineMs <= now()) {
      timeOut();
      return;
    }
    const probe = options.activity();
    if (probe.busy) {
      if (!current.sentBusy) {
        current.sentBusy = true;
        send("busy");
      }
      return;
    }
    if (probe.draftOpen) {
      options.notice(SAFE_EXIT_TEXTS.blocked);
      send("blocked");
      return;
    }
    send("ready");
  };

  const receive = (payload: unknown) => {
    if (!alive || !payload || typeof payload !== "object") return;
    const { requestId, deadlineMs } = payload as { requestId?: unknown; deadlineMs?: unknown };
    if (
      typeof requestId !== "string" ||
      requestId === "" ||
      typeof deadlineMs !== "number" ||
      !Number.isFinite(deadlineMs)
    )
      return;
    received += 1;
    if (finished.has(requestId) || current?.request.requestId === requestId || current?.committing) return;
    if (deadlineMs <= now()) {
      finished.add(requestId);
      return;
    }
    clearTimer();
    current = { request: { requestId, deadlineMs }, sentBusy: false, replying: false, committing: false };
    timer = setTimeout(timeOut, Math.min(deadlineMs - now(), LONGEST_TIMER_MS));
    evaluate();
  };

  return {
    async start() {
      try {
        const remove = await options.listen(receive);
        if (!alive) {
          remove();
          return;
        }
        unlisten = remove;
        const before = received;
        const waiting = await options.pending();
        if (alive && received === before && waiting) receive(waiting);
      } catch {
        // Without the listener the installer's request goes unanswered and its deadline decides.
      }
    },
    activityChanged: () => evaluate(),
    dispose() {
      alive = false;
      clearTimer();
      unlisten?.();
      unlisten = null;
      current = null;
    },
  };
}

const FROZEN_EVENTS = [
  "keydown",
  "keyup",
  "pointerdown",
  "pointerup",
  "mousedown",
  "mouseup",
  "click",
  "dblclick",
  "contextmenu",
  "beforeinput",
  "input",
  "paste",
  "cut",
  "dragenter",
  "dragover",
  "drop",
  "wheel",
] as const;

// Swallows every input event in the capture phase while `isFrozen()` holds.
export function installInputFreeze(target: EventTarget, isFrozen: () => boolean): () => void {
  const swallow = (event: Event) => {
    if (!isFrozen()) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  for (const name of FROZEN_EVENTS) target.addEventListener(name, swallow, { capture: true, passive: false });
  return () => {
    for (const name of FROZEN_EVENTS) target.removeEventListener(name, swallow, { capture: true });
  };
}
