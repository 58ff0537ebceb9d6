import { useCallback, useEffect, useRef, useState } from "react";
import { subscribe, subscribeHeard, type Listen } from "../services/commandClient";
import { EVENTS } from "../services/events";
import type { SettingsService } from "../services/settingsService";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import { toUserError } from "../services/userError";
import type { SystemMessage } from "../shared/requests";
import { createSafeExitResponder, installInputFreeze, type SafeExitAnswer } from "./safeExit";
import {
  recognitionMessage,
  shortRecognitionText,
  SHORTCUT_TEXTS,
  usableRecognition,
  type RecognitionResult,
} from "./shortcutRecognition";
import {
  createSyncLoop,
  createSyncMessages,
  SYNC_INTERVAL_MS,
  type SyncLoop,
  type SyncResultRecord,
  type SyncStatusRecord,
} from "./syncLoop";

// The shell's three exchanges with the rest of the program: the automatic sync, the installer's
// safe-exit request, and the capture shortcut's recognition and hand-over.

type ShowMessage = (message: SystemMessage | null) => void;

// A back end built without the sync commands has no sync to run: that is no failure to report.
function withoutSync(error: unknown): boolean {
  return /^command larkwell_sync_\w+ not found$/.test(toUserError(error).message);
}

export function useAutoSync(input: {
  enabled: boolean;
  settings: Pick<SettingsService, "syncStatus" | "syncNow">;
  listen: Listen;
  isVisible?: () => Promise<boolean>;
  onFocusChanged?: (handler: (focused: boolean) => void) => Promise<() => void>;
  show: ShowMessage;
}) {
  const { enabled, listen, isVisible, onFocusChanged } = input;
  const ref = useRef(input);
  ref.current = input;
  const loopRef = useRef<SyncLoop | null>(null);

  useEffect(() => {
    if (!enabled) return;
    const messages = createSyncMessages((tone, text) => ref.current.show({ tone, text, persistent: false }));
    const loop = createSyncLoop({
      status: () =>
        (ref.current.settings.syncStatus() as Promise<SyncStatusRecord>).catch((error: unknown) => {
          if (withoutSync(error)) return { enabled: false };
          throw toUserError(error);
        }),
      syncNow: () =>
        (ref.current.settings.syncNow() as Promise<SyncResultRecord>).catch((error: unknown) =>
          Promise.reject(toUserError(error)),
        ),
      onFailure: messages.failure,
      onSuccess: messages.success,
    });
    loopRef.current = loop;
    void loop.request("resume");
    let visible = true;
    let alive = true;
    void isVisible?.()
      .then((value) => {
        if (alive) visible = value !== false;
      })
      .catch(() => undefined);
    const interval = setInterval(() => {
      if (visible) void loop.request("interval");
    }, SYNC_INTERVAL_MS);
    const releases = [
      subscribe<unknown>(
        listen,
        EVENTS.mainVisibility,
        (payload) => {
          visible = payload !== false;
          if (visible) void loop.request("resume");
        },
        () => undefined,
      ),
    ];
    let unfocus: (() => void) | null = null;
    void onFocusChanged?.((focused) => {
      if (focused) void loop.request("resume");
    })
      .then((remove) => {
        if (alive) unfocus = remove;
        else remove();
      })
      .catch(() => undefined);
    return () => {
      alive = false;
      clearInterval(interval);
      for (const release of releases) release();
      unfocus?.();
      loop.dispose();
      if (loopRef.current === loop) loopRef.current = null;
    };
  }, [enabled, listen, isVisible, onFocusChanged]);

  return useCallback((reason: "resume" | "local-change") => void loopRef.current?.request(reason), []);
}

export function useSafeExit(input: {
  listen: Listen;
  pending: () => Promise<unknown>;
  reply: (requestId: string, status: SafeExitAnswer) => Promise<unknown>;
  activity: UnsavedWorkProbe;
  notice: (text: string) => void;
}) {
  const [frozen, setFrozen] = useState(false);
  const frozenRef = useRef(false);
  const ref = useRef(input);
  ref.current = input;
  const responder = useRef<ReturnType<typeof createSafeExitResponder> | null>(null);

  useEffect(() => installInputFreeze(window, () => frozenRef.current), []);
  useEffect(() => {
    const created = createSafeExitResponder({
      listen: (callback) => subscribeHeard(ref.current.listen, EVENTS.safeExitRequest, callback),
      pending: () => ref.current.pending(),
      reply: (requestId, status) => ref.current.reply(requestId, status),
      activity: () => ref.current.activity,
      freeze: (on) => {
        frozenRef.current = on;
        setFrozen(on);
      },
      notice: (text) => ref.current.notice(text),
    });
    responder.current = created;
    void created.start();
    return () => {
      created.dispose();
      responder.current = null;
    };
  }, []);
  const { busy, draftOpen } = input.activity;
  useEffect(() => responder.current?.activityChanged(), [busy, draftOpen]);
  const activityChanged = useCallback(() => responder.current?.activityChanged(), []);
  return { frozen, frozenRef, activityChanged };
}

export interface ShortcutRequestPayload {
  keyCode?: unknown;
  targetWindow?: unknown;
  targetProcessId?: unknown;
}

export function useShortcutRecognition(input: {
  listen: Listen;
  recognize: (args: {
    triggerKey: unknown;
    targetWindow: unknown;
    targetProcessId: unknown;
  }) => Promise<RecognitionResult>;
  revealMain: () => Promise<unknown>;
  emit: (event: string, payload: unknown) => Promise<unknown>;
  frozen: () => boolean;
  workspaceBusy: boolean;
  editorOpen: boolean;
  smartArrangeReady: boolean;
  show: ShowMessage;
  closeSettings: () => void;
  afterRecognition: () => void;
}) {
  const ref = useRef(input);
  ref.current = input;
  const [recognizing, setRecognizing] = useState(false);
  const running = useRef(false);
  const handed = useRef(0);
  const acknowledged = useRef(0);
  const [handedSeq, setHandedSeq] = useState(0);
  const [ackSeq, setAckSeq] = useState(0);
  const [result, setResult] = useState<{ requestId: number; result: RecognitionResult } | null>(null);

  const feedback = (phase: "start" | "complete" | "blocked" | "error", text: string) =>
    void ref.current.emit(EVENTS.selectionShortcutFeedback, { phase, text }).catch(() => undefined);
  const reveal = () => void ref.current.revealMain().catch(() => undefined);

  useEffect(() => {
    const onRequest = async (payload: ShortcutRequestPayload | null) => {
      const now = ref.current;
      if (
        now.frozen() ||
        running.current ||
        !payload ||
        payload.keyCode === undefined ||
        payload.keyCode === null
      )
        return;
      const guard = now.workspaceBusy
        ? SHORTCUT_TEXTS.workspaceBusy
        : now.editorOpen
          ? SHORTCUT_TEXTS.editorOpen
          : !now.smartArrangeReady
            ? SHORTCUT_TEXTS.smartArrangeOff
            : null;
      if (guard) {
        now.show({ tone: "error", text: guard, persistent: false });
        reveal();
        feedback("blocked", guard);
        return;
      }
      running.current = true;
      setRecognizing(true);
      now.show(null);
      feedback("start", SHORTCUT_TEXTS.start);
      try {
        const recognised = await now.recognize({
          triggerKey: payload.keyCode,
          targetWindow: payload.targetWindow,
          targetProcessId: payload.targetProcessId,
        });
        if (!usableRecognition(recognised)) {
          const text = shortRecognitionText(recognised?.message, SHORTCUT_TEXTS.nothingRecognised);
          ref.current.show({ tone: "error", text, persistent: false });
          reveal();
          feedback("error", text);
          return;
        }
        ref.current.show(null);
        ref.current.closeSettings();
        await ref.current.revealMain();
        handed.current += 1;
        setHandedSeq(handed.current);
        setResult({ requestId: handed.current, result: recognised });
      } catch (error) {
        const text = toUserError(error).message;
        const message = recognitionMessage(text);
        ref.current.show({ tone: message.tone, text: message.text, persistent: message.persistent === true });
        reveal();
        feedback("error", shortRecognitionText(text));
      } finally {
        running.current = false;
        setRecognizing(false);
        ref.current.afterRecognition();
      }
    };
    return subscribe<ShortcutRequestPayload | null>(
      input.listen,
      EVENTS.selectionShortcutRequest,
      (payload) => void onRequest(payload),
      () => undefined,
    );
  }, [input.listen]);

  const onOpened = useCallback(
    (requestId: number) => {
      if (requestId !== handed.current || requestId === acknowledged.current) return;
      acknowledged.current = requestId;
      setAckSeq(requestId);
      const opened = result?.requestId === requestId ? result.result : null;
      if (opened?.kind === "local" && opened.failure === true)
        feedback("error", SHORTCUT_TEXTS.keptUnfinished);
      else feedback("complete", SHORTCUT_TEXTS.complete);
    },
    [result],
  );

  return { recognizing, result, onOpened, waiting: handedSeq > ackSeq };
}
