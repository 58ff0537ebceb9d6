import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { Portal } from "../controls/Portal";
import { subscribe, type Listen } from "../services/commandClient";
import type { FeedbackService } from "../services/feedbackService";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import { FeedbackImageLoader } from "./feedbackImages";
import { COUNTER_FROM, conversation, MESSAGE_LIMIT, messageTime, SCREENSHOT_LIMIT, SEND_FALLBACK } from "./feedbackRules";
import type { FeedbackStore } from "./feedbackStore";
import "./feedback.css";

// The feedback centre: the conversation with the developers over every ticket of the account, and
// the composer that sends a message with up to three screenshots and the technical diagnostics.

const ICONS = {
  refresh: "M13.3 6a5.5 5.5 0 1 0 .2 3M13.3 2.7V6H10",
  more: "M3 8h.01M8 8h.01M13 8h.01",
  close: "m4 4 8 8M12 4l-8 8",
  image: "M3 2.5h10a.5.5 0 0 1 .5.5v10a.5.5 0 0 1-.5.5H3a.5.5 0 0 1-.5-.5V3a.5.5 0 0 1 .5-.5ZM2.5 11l3.7-4 3.2 3.2 1.7-1.6 2.4 2.4M10.3 5.2h.01",
  send: "M8 12V4M8 4 4.75 7.25M8 4l3.25 3.25",
  left: "m10 3-5 5 5 5",
  right: "m6 3 5 5-5 5",
  check: "m3 8 3.2 3.2L13 4.5",
} as const;

function Icon({ name, size = 16 }: { name: keyof typeof ICONS; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={ICONS[name]} />
    </svg>
  );
}

const FOCUSABLE = "button:not([disabled]), textarea:not([disabled]), input:not([disabled]):not([type=file]), [tabindex='0']";
const composing = (event: KeyboardEvent) => event.isComposing || event.keyCode === 229;

export interface FeedbackCentreProps {
  open: boolean;
  displayMode?: "quick" | "workbench";
  store: FeedbackStore;
  services: FeedbackService;
  accountKey: string;
  onClose: () => void;
  onLogin?: () => void;
  onExportDiagnostics?: () => Promise<unknown>;
  onRead?: () => void;
  onExitActivityChange?: (probe: UnsavedWorkProbe) => void;
  // Whether the main window shows now; without the framework the page counts as shown.
  isMainVisible?: () => Promise<boolean>;
  listen?: Listen;
}

interface Viewing {
  source: "draft" | "history";
  ticketId: string;
  ids: string[];
  index: number;
  opener: HTMLElement | null;
}

// One element watched until at least 1 % of it shows inside `root`.
function useSeen(root: HTMLElement | null, enabled: boolean, onSeen: () => void, deps: unknown[]) {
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
  }, [root, enabled, ...deps]); // eslint-disable-line react-hooks/exhaustive-deps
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
  const ref = useSeen(props.root, !visible, () => setVisible(true), []);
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

function UnreadMark(props: { root: HTMLElement | null; watching: boolean; generation: number; onSeen: () => void; children: (ref: React.RefObject<HTMLElement | null>) => ReactNode }) {
  const ref = useSeen(props.root, props.watching, props.onSeen, [props.generation]);
  return <>{props.children(ref)}</>;
}

export function FeedbackCentre(props: FeedbackCentreProps) {
  const { open, store, services, accountKey } = props;
  const s = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const loader = useMemo(() => new FeedbackImageLoader(services), [services]);
  const headingId = useId();
  const hintId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const moreRef = useRef<HTMLButtonElement>(null);
  const [listElement, setListElement] = useState<HTMLElement | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [viewing, setViewing] = useState<Viewing | null>(null);
  const [exporting, setExporting] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [watchGeneration, setWatchGeneration] = useState(0);
  const [mainShown, setMainShown] = useState(true);
  const latest = useRef(props);
  latest.current = props;
  const hasAccount = accountKey !== "";

  // ---- opening and closing ----
  useEffect(() => {
    if (!open) return;
    loader.reset();
    store.open(services);
    return () => {
      store.close();
      loader.reset();
    };
  }, [open, services, store, loader]);

  useLayoutEffect(() => {
    if (!open) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const field = fieldRef.current;
    if (field && !field.disabled) field.focus({ preventScroll: true });
    else dialogRef.current?.focus({ preventScroll: true });
    return () => {
      if (previous?.isConnected) previous.focus({ preventScroll: true });
    };
  }, [open]);

  // ---- unsaved work ----
  const draftOpen = s.draft !== "" || s.images.length > 0;
  const busy = s.sending || s.preparingImages;
  useEffect(() => {
    latest.current.onExitActivityChange?.(open ? { draftOpen, busy } : { draftOpen: false, busy: false });
  }, [open, draftOpen, busy]);
  useEffect(() => () => latest.current.onExitActivityChange?.({ draftOpen: false, busy: false }), []);

  const close = useCallback(() => {
    setMenuOpen(false);
    setViewing(null);
    latest.current.onClose();
  }, []);

  const closeViewer = useCallback(() => {
    setViewing((was) => {
      const opener = was?.opener;
      if (opener?.isConnected) requestAnimationFrame(() => opener.focus({ preventScroll: true }));
      return null;
    });
  }, []);

  const escape = useCallback(() => {
    if (viewing) closeViewer();
    else if (menuOpen) {
      setMenuOpen(false);
      moreRef.current?.focus();
    } else close();
  }, [viewing, menuOpen, closeViewer, close]);
  const escapeRef = useRef(escape);
  escapeRef.current = escape;

  // Escape and Tab are caught before the page's own handlers hear of them.
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        if (composing(event)) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        escapeRef.current();
        return;
      }
      if (event.key !== "Tab") return;
      const dialog = dialogRef.current;
      if (!dialog) return;
      const stops = Array.from(dialog.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => el.offsetParent !== null || el === document.activeElement);
      if (stops.length === 0) return;
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at === stops.length - 1 ? 0 : at + 1;
      event.preventDefault();
      stops[next].focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);

  // ---- the menu closes on a press outside it ----
  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (event: PointerEvent) => {
      const target = event.target as Node;
      if (dialogRef.current?.querySelector(".larkwell-feedback-menu")?.contains(target) || moreRef.current?.contains(target)) return;
      setMenuOpen(false);
    };
    document.addEventListener("pointerdown", onDown, true);
    requestAnimationFrame(() => dialogRef.current?.querySelector<HTMLElement>(".larkwell-feedback-menu button:not([disabled])")?.focus());
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [menuOpen]);

  // ---- the list keeps its end in view as messages come ----
  const entries = useMemo(() => conversation(s.tickets), [s.tickets]);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [s.tickets, s.loading]);

  // ---- marking the last reply read once it is seen while the window shows ----
  useEffect(() => {
    if (!open) return;
    const restart = () => {
      if (document.visibilityState === "visible") setWatchGeneration((n) => n + 1);
    };
    document.addEventListener("visibilitychange", restart);
    window.addEventListener("focus", restart);
    return () => {
      document.removeEventListener("visibilitychange", restart);
      window.removeEventListener("focus", restart);
    };
  }, [open]);
  const watching = open && !viewing && !s.loading && s.accountKey === accountKey && mainShown;
  const seeUnread = (ticketId: string, messageId: string, generation: number) => {
    if (document.visibilityState !== "visible") return;
    const check = latest.current.isMainVisible ?? (() => Promise.resolve(true));
    void check()
      .catch(() => false)
      .then((shown) => {
        if (!shown || generation !== watchGenerationRef.current || !store.opened) return;
        void store.markDisplayed(ticketId, messageId, latest.current.onRead);
      });
  };
  const watchGenerationRef = useRef(watchGeneration);
  watchGenerationRef.current = watchGeneration;
  const listen = props.listen;
  useEffect(() => {
    if (!open || !listen) return;
    return subscribe<unknown>(
      listen,
      "larkwell-main-visibility",
      (shown) => {
        setMainShown(shown !== false);
        if (shown === true) setWatchGeneration((n) => n + 1);
      },
      () => undefined,
    );
  }, [open, listen]);

  // ---- screenshots from paste, drop and the file choice ----
  const canAddImages = hasAccount && !s.sending && !s.preparingImages && s.images.length < SCREENSHOT_LIMIT;
  const addFiles = (files: File[]) => {
    if (files.length > 0) void store.addImages(files);
  };

  const exportDiagnostics = async () => {
    const run = latest.current.onExportDiagnostics;
    if (!run || exporting) return;
    setMenuOpen(false);
    setExporting(true);
    setExportError(null);
    try {
      await run();
    } catch {
      setExportError("暂时无法导出诊断");
    } finally {
      setExporting(false);
    }
  };

  if (!open) return null;

  const canSend = hasAccount && !s.sending && !s.preparingImages && !s.loading && (s.draft.trim() !== "" || s.includeDiagnostics || s.images.length > 0);
  const statusText = s.imageError ?? s.sendError ?? exportError;
  const shownStatus = statusText === SEND_FALLBACK ? "发送未成功" : statusText;

  let viewer: ReactNode = null;
  if (viewing) {
    const id = viewing.ids[viewing.index];
    viewer = (
      <ImageViewer
        key={`${viewing.source}:${id}`}
        url={viewing.source === "draft" ? `data:image/png;base64,${s.images.find((image) => image.id === id)?.dataBase64 ?? ""}` : null}
        loader={viewing.source === "history" ? loader : null}
        ticketId={viewing.ticketId}
        imageId={id}
        n={viewing.index + 1}
        total={viewing.ids.length}
        onStep={(step) => setViewing((was) => (was ? { ...was, index: Math.min(was.ids.length - 1, Math.max(0, was.index + step)) } : was))}
      />
    );
  }

  let listBody: ReactNode;
  if (!hasAccount) {
    listBody = (
      <div className="larkwell-feedback-empty">
        <p>登录后发送反馈、查看回复</p>
        <button type="button" className="larkwell-feedback-login" onClick={() => latest.current.onLogin?.()}>
          登录
        </button>
      </div>
    );
  } else if (entries.length === 0) {
    listBody = (
      <div className="larkwell-feedback-empty">
        {s.loading ? (
          <p>正在读取…</p>
        ) : s.loadError ? (
          <>
            <p>{s.loadError}</p>
            <button type="button" onClick={() => void store.load()}>
              重试
            </button>
          </>
        ) : (
          <p>暂无反馈记录</p>
        )}
      </div>
    );
  } else {
    listBody = entries.map(({ ticketId, message, unreadLast }) => {
      const admin = message.senderType === "admin";
      const ids = message.attachments.map((a) => a.id);
      return (
        <UnreadMark
          key={`${ticketId}:${message.id}`}
          root={listElement}
          watching={watching && unreadLast}
          generation={watchGeneration}
          onSeen={() => seeUnread(ticketId, message.id, watchGenerationRef.current)}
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
                      root={listElement}
                      onOpen={(opener) => setViewing({ source: "history", ticketId, ids, index, opener })}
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

  return (
    <Portal>
      <div
        className="larkwell-feedback-overlay"
        data-display-mode={props.displayMode ?? "quick"}
        data-settings-escape="self"
        onPointerDown={(event) => {
          if (event.target === event.currentTarget) escape();
        }}
      >
        <div
          ref={dialogRef}
          className={props.displayMode === "workbench" ? "larkwell-feedback-dialog is-workbench" : "larkwell-feedback-dialog"}
          role="dialog"
          aria-modal="true"
          aria-labelledby={headingId}
          aria-describedby={hintId}
          tabIndex={-1}
          onPaste={(event) => {
            if (viewing) return;
            const files = Array.from(event.clipboardData?.files ?? []);
            if (files.length === 0) return;
            event.preventDefault();
            addFiles(files);
          }}
          onDragOver={(event) => {
            if (Array.from(event.dataTransfer?.types ?? []).includes("Files")) event.preventDefault();
          }}
          onDrop={(event) => {
            if (viewing) return;
            const files = Array.from(event.dataTransfer?.files ?? []);
            if (files.length === 0) return;
            event.preventDefault();
            addFiles(files);
          }}
        >
          <header className="larkwell-feedback-header">
            <h2 id={headingId}>{viewing ? "截图预览" : "反馈中心"}</h2>
            <div className="larkwell-feedback-header-actions">
              {hasAccount && !viewing && (
                <button
                  type="button"
                  className="larkwell-feedback-tool larkwell-feedback-refresh"
                  aria-label="刷新反馈"
                  title="刷新反馈"
                  disabled={s.loading || s.sending || s.preparingImages}
                  onClick={() => void store.load()}
                >
                  <Icon name="refresh" />
                </button>
              )}
              {(hasAccount || props.onExportDiagnostics) && !viewing && (
                <div className="larkwell-feedback-menu-host">
                  <button
                    ref={moreRef}
                    type="button"
                    className="larkwell-feedback-tool"
                    aria-label="更多操作"
                    title="更多"
                    aria-haspopup="menu"
                    aria-expanded={menuOpen}
                    onClick={() => setMenuOpen((was) => !was)}
                  >
                    <Icon name="more" />
                  </button>
                  {menuOpen && (
                    <div
                      className="larkwell-feedback-menu"
                      role="menu"
                      onKeyDown={(event) => {
                        const items = Array.from(event.currentTarget.querySelectorAll<HTMLElement>("button:not([disabled])"));
                        const at = items.indexOf(document.activeElement as HTMLElement);
                        let next = -1;
                        if (event.key === "ArrowDown") next = (at + 1) % items.length;
                        else if (event.key === "ArrowUp") next = (at - 1 + items.length) % items.length;
                        else if (event.key === "Home") next = 0;
                        else if (event.key === "End") next = items.length - 1;
                        if (next < 0 || items.length === 0) return;
                        event.preventDefault();
                        items[next].focus();
                      }}
                    >
                      {hasAccount && (
                        <button
                          type="button"
                          role="menuitemcheckbox"
                          aria-checked={s.includeDiagnostics}
                          disabled={s.sending}
                          title="勾选后，仅在点击发送时附带版本、系统、字体和浮球等技术环境。不含待办内容、附件或密钥，不会自动发送。你主动添加的截图会随本条反馈发送。"
                          onClick={() => store.setIncludeDiagnostics(!s.includeDiagnostics)}
                        >
                          <span className="larkwell-feedback-menu-check">{s.includeDiagnostics && <Icon name="check" size={14} />}</span>
                          附带技术诊断
                        </button>
                      )}
                      {props.onExportDiagnostics && (
                        <button type="button" role="menuitem" disabled={exporting} onClick={() => void exportDiagnostics()}>
                          {exporting ? "正在导出…" : "导出诊断"}
                        </button>
                      )}
                    </div>
                  )}
                </div>
              )}
              <button
                type="button"
                className="larkwell-feedback-tool larkwell-feedback-close"
                aria-label={viewing ? "返回聊天" : "关闭反馈中心"}
                title={viewing ? "返回聊天" : "关闭反馈中心"}
                onClick={() => (viewing ? closeViewer() : close())}
              >
                <Icon name="close" />
              </button>
            </div>
          </header>
          {viewer && <div className="larkwell-feedback-image-viewer">{viewer}</div>}
          <div className="larkwell-feedback-chat" hidden={viewing !== null}>
            {s.loadError && entries.length > 0 && !s.sendError && (
              <div className="larkwell-feedback-notice">
                <span>{s.loadError}</span>
                <button type="button" onClick={() => void store.load()}>
                  重试
                </button>
              </div>
            )}
            <div
              ref={(element) => {
                listRef.current = element;
                setListElement(element);
              }}
              className="larkwell-feedback-messages"
              role="log"
              aria-label="反馈记录"
              aria-live="polite"
            >
              {listBody}
            </div>
            <div className="larkwell-feedback-composer">
              {s.images.length > 0 && (
                <div className="larkwell-feedback-draft-images" role="group" aria-label="待发送截图">
                  {s.images.map((image, index) => (
                    <div key={image.id} className="larkwell-feedback-draft-image">
                      <button
                        type="button"
                        className="larkwell-feedback-thumbnail"
                        data-feedback-image-key={`draft:${image.id}`}
                        aria-label={`预览截图 ${index + 1}`}
                        onClick={(event) =>
                          setViewing({ source: "draft", ticketId: "draft", ids: s.images.map((i) => i.id), index, opener: event.currentTarget })
                        }
                      >
                        <img src={`data:image/png;base64,${image.dataBase64}`} alt={`待发送截图 ${index + 1}`} />
                      </button>
                      <button
                        type="button"
                        className="larkwell-feedback-remove-image"
                        aria-label={`删除截图 ${index + 1}`}
                        disabled={s.sending || s.preparingImages}
                        onClick={() => store.removeImage(image.id)}
                      >
                        <Icon name="close" size={10} />
                      </button>
                    </div>
                  ))}
                </div>
              )}
              <div className="larkwell-feedback-input-shell">
                <button
                  type="button"
                  className="larkwell-feedback-tool larkwell-feedback-add-image"
                  aria-label="添加截图"
                  title="添加截图，也可粘贴或拖入（最多 3 张）"
                  disabled={!canAddImages}
                  onClick={() => fileRef.current?.click()}
                >
                  <Icon name="image" />
                </button>
                <input
                  ref={fileRef}
                  type="file"
                  hidden
                  multiple
                  accept="image/png,image/jpeg,image/webp"
                  disabled={!hasAccount || s.sending || s.preparingImages}
                  onChange={(event) => {
                    const files = Array.from(event.currentTarget.files ?? []);
                    event.currentTarget.value = "";
                    addFiles(files);
                  }}
                />
                <textarea
                  ref={fieldRef}
                  rows={1}
                  aria-label="反馈消息"
                  placeholder="反馈或建议…"
                  maxLength={MESSAGE_LIMIT}
                  value={s.draft}
                  disabled={!hasAccount || s.sending}
                  onChange={(event) => {
                    store.setDraft(event.target.value);
                    const field = event.currentTarget;
                    field.style.height = "auto";
                    field.style.height = `${Math.min(88, Math.max(34, field.scrollHeight))}px`;
                  }}
                />
                <button
                  type="button"
                  className="larkwell-feedback-send"
                  aria-label={s.sending ? "正在发送反馈" : "发送反馈"}
                  disabled={!canSend}
                  onClick={() => void store.send()}
                >
                  {s.sending ? <span className="larkwell-feedback-spinner" aria-hidden="true" /> : <Icon name="send" size={18} />}
                </button>
              </div>
              <div className="larkwell-feedback-composer-status">
                <span className="larkwell-feedback-submit-status" role="status" title={statusText === SEND_FALLBACK ? SEND_FALLBACK : undefined}>
                  {shownStatus}
                  {s.sendError && !s.imageError && (
                    <button type="button" aria-label="重试发送" disabled={!canSend} onClick={() => void store.send()}>
                      重试
                    </button>
                  )}
                </span>
                {s.draft.length >= COUNTER_FROM && <span className="larkwell-feedback-count">{`${s.draft.length}/${MESSAGE_LIMIT}`}</span>}
              </div>
            </div>
          </div>
          <p id={hintId} className="larkwell-feedback-sr-only">
            反馈限 500 字纯文字，暂不支持链接。默认附带技术诊断，可在更多菜单取消。
          </p>
          {s.receipt && (
            <p className="larkwell-feedback-sr-only" role="status">
              {s.receipt}
            </p>
          )}
        </div>
      </div>
    </Portal>
  );
}

function ImageViewer(props: {
  url: string | null;
  loader: FeedbackImageLoader | null;
  ticketId: string;
  imageId: string;
  n: number;
  total: number;
  onStep: (step: number) => void;
}) {
  const [url, setUrl] = useState<string | null>(props.url);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const backRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!props.loader) return;
    const abort = new AbortController();
    setFailed(false);
    props.loader.load(props.ticketId, props.imageId, abort.signal).then(setUrl, () => {
      if (!abort.signal.aborted) setFailed(true);
    });
    return () => abort.abort();
  }, [props.loader, props.ticketId, props.imageId, attempt]);
  useEffect(() => {
    document.querySelector<HTMLButtonElement>(".larkwell-feedback-close")?.focus({ preventScroll: true });
  }, []);
  return (
    <>
      <div className="larkwell-feedback-image-stage">
        {failed ? (
          <p className="larkwell-feedback-preview-loading">
            暂时无法读取截图
            <button type="button" onClick={() => setAttempt((a) => a + 1)}>
              重试
            </button>
          </p>
        ) : url ? (
          <img src={url} alt={`反馈截图 ${props.n}`} />
        ) : (
          <p className="larkwell-feedback-preview-loading">正在读取截图…</p>
        )}
      </div>
      {props.total > 1 && (
        <div className="larkwell-feedback-image-navigation">
          <button ref={backRef} type="button" aria-label="上一张截图" disabled={props.n <= 1} onClick={() => props.onStep(-1)}>
            <Icon name="left" />
          </button>
          <span>{`${props.n} / ${props.total}`}</span>
          <button type="button" aria-label="下一张截图" disabled={props.n >= props.total} onClick={() => props.onStep(1)}>
            <Icon name="right" />
          </button>
        </div>
      )}
    </>
  );
}
