import { useCallback, useEffect, useRef, useState } from "react";
import { subscribe, type Listen } from "../services/commandClient";
import { EVENTS } from "../services/events";
import type { FeedbackService, FeedbackUnreadSnapshot } from "../services/feedbackService";

// Whether the developers' replies wait unread for this account: refreshed at once, on focus, when
// the page shows again, when a window reports a reply read and when the main window shows, and
// told directly by the back end's unread checks.

export function validUnread(value: unknown): FeedbackUnreadSnapshot | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const textOrNull = (x: unknown) => x === null || typeof x === "string";
  if (!Number.isSafeInteger(v.unreadCount) || (v.unreadCount as number) < 0) return null;
  if (!textOrNull(v.latestUnreadMessageId) || !textOrNull(v.latestReplyAt)) return null;
  return {
    unreadCount: v.unreadCount as number,
    latestUnreadMessageId: v.latestUnreadMessageId as string | null,
    latestReplyAt: v.latestReplyAt as string | null,
  };
}

const same = (a: FeedbackUnreadSnapshot | null, b: FeedbackUnreadSnapshot) =>
  !!a &&
  a.unreadCount === b.unreadCount &&
  a.latestUnreadMessageId === b.latestUnreadMessageId &&
  a.latestReplyAt === b.latestReplyAt;

export function useFeedbackUnread(input: {
  service: FeedbackService | null;
  listen: Listen;
  emit: (event: string, payload?: unknown) => Promise<unknown>;
}): { unread: boolean; onRead: () => void } {
  const { service, listen } = input;
  const accountKey = service?.accountId ?? "";
  const [snapshot, setSnapshot] = useState<FeedbackUnreadSnapshot | null>(null);
  const refreshRef = useRef<() => Promise<void>>(() => Promise.resolve());
  const emitRef = useRef(input.emit);
  emitRef.current = input.emit;

  useEffect(() => {
    setSnapshot(null);
    if (!service || accountKey === "") return;
    let running = true;
    let current: FeedbackUnreadSnapshot | null = null;
    let inFlight: Promise<void> | null = null;
    let stale = false;
    const take = (next: FeedbackUnreadSnapshot | null) => {
      if (!running || !next || same(current, next)) return;
      current = next;
      setSnapshot(next);
    };
    const refresh = (): Promise<void> => {
      if (inFlight) {
        stale = true;
        return inFlight;
      }
      const ask = async () => {
        do {
          stale = false;
          let answer: FeedbackUnreadSnapshot | null = null;
          try {
            answer = validUnread(await service.unread());
          } catch {
            answer = null;
          }
          if (running && !stale) take(answer);
        } while (running && stale);
      };
      inFlight = ask().finally(() => {
        inFlight = null;
      });
      return inFlight;
    };
    refreshRef.current = refresh;
    void refresh();
    const onFocus = () => void refresh();
    const onVisible = () => {
      if (document.visibilityState === "visible") void refresh();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisible);
    const releases = [
      subscribe<{ accountKey?: unknown; snapshot?: unknown } | null>(
        listen,
        EVENTS.feedbackUnread,
        (payload) => {
          if (payload?.accountKey !== accountKey) return;
          const next = validUnread(payload.snapshot);
          if (!next) return;
          if (inFlight) stale = true;
          take(next);
        },
        () => undefined,
      ),
      subscribe<{ accountKey?: unknown } | null>(
        listen,
        "larkwell-feedback-read",
        (payload) => {
          if (payload?.accountKey === accountKey) void refresh();
        },
        () => undefined,
      ),
      subscribe<unknown>(
        listen,
        EVENTS.mainVisibility,
        (payload) => {
          if (payload === true) void refresh();
        },
        () => undefined,
      ),
    ];
    return () => {
      running = false;
      refreshRef.current = () => Promise.resolve();
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
      for (const release of releases) release();
    };
  }, [service, accountKey, listen]);

  const onRead = useCallback(() => {
    void refreshRef.current();
    if (accountKey !== "")
      void emitRef.current("larkwell-feedback-read", { accountKey }).catch(() => undefined);
  }, [accountKey]);

  return { unread: accountKey !== "" && (snapshot?.unreadCount ?? 0) > 0, onRead };
}
