import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Viewing } from "./centreState";
import type { FeedbackImageLoader } from "./feedbackImages";
import { messageTime, type ConversationEntry } from "./feedbackRules";

// The conversation's log: every message of every ticket in order, the screenshots sent with them
// loaded once they scroll into view, and the last reply watched until it is seen.

// One element watched until at least 1 % of it shows inside `root`.
// `watched`: what the element shows; a change of it watches the element anew.
function useSeen(root: HTMLElement | null, enabled: boolean, onSeen: () => void, watched: unknown) {
  const ref = useRef<HTMLElement | null>(null);
  const seen = useRef(onSeen);
  seen.current = onSeen;
  useEffect(() => {
    const element = ref.current;
    if (!enabled || !element) return;
    if (typeof IntersectionObserver === "undefined") {
      seen.current();
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) seen.current();
      },
      { root, threshold: 0.01 },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [root, enabled, watched]);
  return ref;
}

function HistoryThumbnail(props: {
  loader: FeedbackImageLoader;
  ticketId: string;
  imageId: string;
  n: number;
  root: HTMLElement | null;
  onOpen: (opener: HTMLElement) => void;
}) {
  const [visible, setVisible] = useState(false);
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const ref = useSeen(props.root, !visible, () => setVisible(true), null);
  useEffect(() => {
    if (!visible || failed) return;
    const abort = new AbortController();
    props.loader.load(props.ticketId, props.imageId, abort.signal).then(
      (loaded) => setUrl(loaded),
      () => {
        if (!abort.signal.aborted) setFailed(true);
      },
    );
    return () => {
      abort.abort();
      setUrl(null);
    };
  }, [visible, failed, attempt, props.loader, props.ticketId, props.imageId]);
  return (
    <button
      ref={ref as React.RefObject<HTMLButtonElement>}
      type="button"
      className="larkwell-feedback-history-thumbnail"
      data-feedback-image-key={`${props.ticketId}:${props.imageId}`}
      aria-label={failed ? `重新加载截图 ${props.n}` : `查看截图 ${props.n}`}
      title={failed ? "点击重试" : "点击放大"}
      onClick={(event) => {
        if (failed) {
          setFailed(false);
          setAttempt((a) => a + 1);
        } else props.onOpen(event.currentTarget);
      }}
    >
      {url && !failed && (
        <img
          src={url}
          alt={`反馈截图缩略图 ${props.n}`}
          onError={() => {
            props.loader.invalidate(props.ticketId, props.imageId);
            setFailed(true);
          }}
        />
      )}
    </button>
  );
}

function UnreadMark(props: {
  root: HTMLElement | null;
  watching: boolean;
  generation: number;
  onSeen: () => void;
  children: (ref: React.RefObject<HTMLElement | null>) => ReactNode;
}) {
  const ref = useSeen(props.root, props.watching, props.onSeen, props.generation);
  return <>{props.children(ref)}</>;
}

export interface FeedbackMessagesProps {
  hasAccount: boolean;
  entries: ConversationEntry[];
  loading: boolean;
  loadError: string | null;
  loader: FeedbackImageLoader;
  // The log's element, the root against which messages and thumbnails count as seen.
  root: HTMLElement | null;
  watching: boolean;
  watchGeneration: number;
  onSeen: (ticketId: string, messageId: string) => void;
  onLogin: () => void;
  onRetry: () => void;
  onView: (viewing: Viewing) => void;
}

export function FeedbackMessages(props: FeedbackMessagesProps) {
  const { entries, loader, root } = props;
  if (!props.hasAccount) {
    return (
      <div className="larkwell-feedback-empty">
        <p>登录后发送反馈、查看回复</p>
        <button type="button" className="larkwell-feedback-login" onClick={props.onLogin}>
          登录
        </button>
      </div>
    );
  }
  if (entries.length === 0) {
    return (
      <div className="larkwell-feedback-empty">
        {props.loading ? (
          <p>正在读取…</p>
        ) : props.loadError ? (
          <>
            <p>{props.loadError}</p>
            <button type="button" onClick={props.onRetry}>
              重试
            </button>
          </>
        ) : (
          <p>暂无反馈记录</p>
        )}
      </div>
    );
  }
  return entries.map(({ ticketId, message, unreadLast }) => {
    const admin = message.senderType === "admin";
    const ids = message.attachments.map((a) => a.id);
    return (
      <UnreadMark
        key={`${ticketId}:${message.id}`}
        root={root}
        watching={props.watching && unreadLast}
        generation={props.watchGeneration}
        onSeen={() => props.onSeen(ticketId, message.id)}
      >
        {(ref) => (
          <article
            ref={ref as React.RefObject<HTMLElement>}
            className={`larkwell-feedback-message ${admin ? "is-admin" : "is-user"}`}
            data-ticket-id={ticketId}
            data-message-id={message.id}
            data-unread-last={unreadLast ? "true" : undefined}
          >
            <div className="larkwell-feedback-message-meta">
              <span>{admin ? "开发者回复" : "我"}</span>
              <time>{messageTime(message.createdAt)}</time>
            </div>
            <div className="larkwell-feedback-bubble">{message.body}</div>
            {ids.length > 0 && (
              <div className="larkwell-feedback-history-images">
                {ids.map((imageId, index) => (
                  <HistoryThumbnail
                    key={imageId}
                    loader={loader}
                    ticketId={ticketId}
                    imageId={imageId}
                    n={index + 1}
                    root={root}
                    onOpen={(opener) => props.onView({ source: "history", ticketId, ids, index, opener })}
                  />
                ))}
              </div>
            )}
          </article>
        )}
      </UnreadMark>
    );
  });
}
