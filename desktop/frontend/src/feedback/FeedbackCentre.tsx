import {
  useCallback,
  useId,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { Portal } from "../controls/Portal";
import type { Listen } from "../services/commandClient";
import type { FeedbackService } from "../services/feedbackService";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import {
  centreReducer,
  composerView,
  escapeStep,
  INITIAL_CENTRE,
  watchesUnread,
  type Viewing,
} from "./centreState";
import { FeedbackComposer } from "./FeedbackComposer";
import { FeedbackHeader } from "./FeedbackHeader";
import { FeedbackImageLoader } from "./feedbackImages";
import { FeedbackMessages } from "./FeedbackMessages";
import { conversation } from "./feedbackRules";
import type { FeedbackStore } from "./feedbackStore";
import { ImageViewer } from "./ImageViewer";
import {
  useCentreOpening,
  useDialogKeys,
  useExitActivity,
  useMenuOutsidePress,
  useOpeningFocus,
  useUnreadWatch,
} from "./useCentreDialog";
import "./feedback.css";

// The feedback centre: the conversation with the developers over every ticket of the account, and
// the composer that sends a message with up to three screenshots and the technical diagnostics.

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

const filesOf = (list: FileList | null | undefined) => Array.from(list ?? []);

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
  const [state, dispatch] = useReducer(centreReducer, INITIAL_CENTRE);
  const { viewing, menuOpen } = state;
  const latest = useRef(props);
  latest.current = props;
  const report = useRef(props.onExitActivityChange);
  report.current = props.onExitActivityChange;
  const hasAccount = accountKey !== "";

  useCentreOpening(open, store, services, loader);
  useOpeningFocus(open, fieldRef, dialogRef);
  useExitActivity(open, s.draft !== "" || s.images.length > 0, s.sending || s.preparingImages, report);

  const close = useCallback(() => {
    dispatch({ type: "closeAll" });
    latest.current.onClose();
  }, []);
  const closeViewer = useCallback(() => {
    const opener = viewing?.opener;
    if (opener?.isConnected) requestAnimationFrame(() => opener.focus({ preventScroll: true }));
    dispatch({ type: "closeViewer" });
  }, [viewing]);
  const escape = useCallback(() => {
    const step = escapeStep(state);
    if (step === "viewer") closeViewer();
    else if (step === "menu") {
      dispatch({ type: "closeMenu" });
      moreRef.current?.focus();
    } else close();
  }, [state, closeViewer, close]);
  const escapeRef = useRef(escape);
  escapeRef.current = escape;
  useDialogKeys(open, dialogRef, escapeRef);
  useMenuOutsidePress(menuOpen, dialogRef, moreRef, dispatch);

  // The list keeps its end in view as messages come.
  const entries = useMemo(() => conversation(s.tickets), [s.tickets]);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [s.tickets, s.loading]);

  // The last reply is marked read once it is seen while the window shows.
  useUnreadWatch(open, props.listen, dispatch);
  const watchGenerationRef = useRef(state.watchGeneration);
  watchGenerationRef.current = state.watchGeneration;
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

  // Screenshots come from paste, drop and the file choice.
  const addFiles = (files: File[]) => {
    if (files.length > 0) void store.addImages(files);
  };
  const exportDiagnostics = async () => {
    const run = latest.current.onExportDiagnostics;
    if (!run || state.exporting) return;
    dispatch({ type: "exportStarted" });
    let failed = false;
    try {
      await run();
    } catch {
      failed = true;
    } finally {
      dispatch({ type: "exportEnded", failed });
    }
  };
  const view = (next: Viewing) => dispatch({ type: "view", viewing: next });

  if (!open) return null;

  const shownId = viewing ? viewing.ids[viewing.index] : null;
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
          className={
            props.displayMode === "workbench"
              ? "larkwell-feedback-dialog is-workbench"
              : "larkwell-feedback-dialog"
          }
          role="dialog"
          aria-modal="true"
          aria-labelledby={headingId}
          aria-describedby={hintId}
          tabIndex={-1}
          onPaste={(event) => {
            if (viewing) return;
            const files = filesOf(event.clipboardData?.files);
            if (files.length === 0) return;
            event.preventDefault();
            addFiles(files);
          }}
          onDragOver={(event) => {
            if (Array.from(event.dataTransfer?.types ?? []).includes("Files")) event.preventDefault();
          }}
          onDrop={(event) => {
            if (viewing) return;
            const files = filesOf(event.dataTransfer?.files);
            if (files.length === 0) return;
            event.preventDefault();
            addFiles(files);
          }}
        >
          <FeedbackHeader
            headingId={headingId}
            viewing={viewing !== null}
            hasAccount={hasAccount}
            canExport={!!props.onExportDiagnostics}
            s={s}
            menuOpen={menuOpen}
            exporting={state.exporting}
            moreRef={moreRef}
            onRefresh={() => void store.load()}
            onToggleMenu={() => dispatch({ type: "toggleMenu" })}
            onToggleDiagnostics={() => store.setIncludeDiagnostics(!s.includeDiagnostics)}
            onExport={() => void exportDiagnostics()}
            onClose={() => (viewing ? closeViewer() : close())}
          />
          {viewing && shownId !== null && (
            <div className="larkwell-feedback-image-viewer">
              <ImageViewer
                key={`${viewing.source}:${shownId}`}
                url={
                  viewing.source === "draft"
                    ? `data:image/png;base64,${s.images.find((image) => image.id === shownId)?.dataBase64 ?? ""}`
                    : null
                }
                loader={viewing.source === "history" ? loader : null}
                ticketId={viewing.ticketId}
                imageId={shownId}
                n={viewing.index + 1}
                total={viewing.ids.length}
                onStep={(step) => dispatch({ type: "step", step })}
              />
            </div>
          )}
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
              <FeedbackMessages
                hasAccount={hasAccount}
                entries={entries}
                loading={s.loading}
                loadError={s.loadError}
                loader={loader}
                root={listElement}
                watching={watchesUnread(state, open, s, accountKey)}
                watchGeneration={state.watchGeneration}
                onSeen={(ticketId, messageId) => seeUnread(ticketId, messageId, watchGenerationRef.current)}
                onLogin={() => latest.current.onLogin?.()}
                onRetry={() => void store.load()}
                onView={view}
              />
            </div>
            <FeedbackComposer
              s={s}
              store={store}
              view={composerView(s, hasAccount, state.exportError)}
              hasAccount={hasAccount}
              fieldRef={fieldRef}
              fileRef={fileRef}
              addFiles={addFiles}
              onView={view}
            />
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
