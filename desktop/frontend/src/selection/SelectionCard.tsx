import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { keepTabInside } from "../controls/focus";
import { CheckIcon, CloseIcon, PushPinIcon } from "../icons/icons";
import { BrandMark } from "../shared/BrandMark";
import type { SelectionService, SelectionSnapshot } from "../services/selectionService";
import { CardController, cardSpeechOf, type CardMode } from "./cardController";
import { useCardSizing, usePopover, usePopoverPlacement } from "./cardLayout";
import { DraftPopover } from "./CardDrafts";
import {
  AppendBody,
  AppendFooter,
  GenerateBody,
  GenerateFooter,
  TranslateBody,
  TranslateFooter,
} from "./CardModes";
import type { SelectionHost } from "./selectionHost";
import { ACTION_LABELS, heightLimit, LANGUAGES } from "./selectionRules";
import { READ_ALOUD_FAILED } from "./ToolbarView";

// The card beside a selection: turn it into tasks, append it to a task's note, or translate it.
// A new card is made for every capture and action; what an old card still receives is dropped.

interface Props {
  snapshot: SelectionSnapshot;
  service: SelectionService;
  host: SelectionHost;
}

export function SelectionCard({ snapshot, service, host }: Props) {
  const mode = snapshot.mode as CardMode;
  const limit = heightLimit(snapshot);
  const latest = useRef(snapshot);
  latest.current = snapshot;
  const [controller] = useState(
    () =>
      new CardController(snapshot, {
        service,
        invoke: host.invoke,
        now: () => (host.now ?? Date.now)(),
        latest: () => latest.current,
      }),
  );
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const { busy, pinned, error, hint } = state;
  const {
    popover,
    popoverPos,
    setPopoverPos,
    anchor,
    open: openPopover,
    close: closePopover,
  } = usePopover(limit);
  const hostRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);

  useEffect(() => controller.mount(), [controller]);

  // The card is a dialog: it takes the focus when it appears, so that a keyboard user who comes to
  // its window starts inside it.
  useEffect(() => {
    panelRef.current?.focus({ preventScroll: true });
  }, []);

  // A popover takes the focus when it opens (the chosen day, the chosen entry, else its first
  // control) and gives it back to its button when it closes by a key or a choice.
  const popoverKey = popover
    ? popover.kind === "language"
      ? "language"
      : `${popover.kind}:${popover.key}`
    : null;
  useLayoutEffect(() => {
    const element = popoverRef.current;
    if (!popoverKey || !element) return;
    const start =
      element.querySelector<HTMLElement>('.mini-calendar-day[tabindex="0"]') ??
      element.querySelector<HTMLElement>("button.is-chosen") ??
      element.querySelector<HTMLElement>("button:not([disabled])");
    start?.focus({ preventScroll: true });
  }, [popoverKey]);
  const dismissPopover = () => {
    const from = anchor.current;
    const hadFocus = !!popoverRef.current?.contains(document.activeElement);
    closePopover();
    if (hadFocus) from?.focus({ preventScroll: true });
  };

  const cardSpeech = cardSpeechOf(snapshot);
  const speechFailed = cardSpeech?.phase === "error";
  useEffect(() => {
    if (speechFailed) controller.setError(READ_ALOUD_FAILED);
  }, [speechFailed, controller]);

  useEffect(() => controller.open(mode), [controller, mode]);

  const save = () => {
    if (controller.save()) closePopover();
  };

  // Keys of the whole card.
  const keys = useRef({ popover, mode, drafts: state.drafts, save, dismissPopover });
  keys.current = { popover, mode, drafts: state.drafts, save, dismissPopover };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const k = keys.current;
      if (event.key === "Escape") {
        event.preventDefault();
        if (k.popover) return k.dismissPopover();
        controller.escape();
        return;
      }
      if (
        event.key === "Enter" &&
        (event.ctrlKey || event.metaKey) &&
        k.mode === "generate" &&
        k.drafts.length > 0
      ) {
        event.preventDefault();
        k.save();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [controller, closePopover]);

  usePopoverPlacement(popover, popoverRef, anchor, limit, setPopoverPos, closePopover);
  useCardSizing({
    host,
    service,
    latest,
    limit,
    hostRef,
    panelRef,
    popoverRef,
    onError: (e) => controller.showError(e),
  });

  const startDrag = (event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0 || (event.target as Element).closest("button")) return;
    host.startDragging().catch((e) => controller.showError(e));
  };

  const label = ACTION_LABELS[mode] ?? "划词浮窗";
  const footHint =
    hint && mode !== "generate" ? (
      <span className="sc-hint" role="status">
        {hint}
      </span>
    ) : null;

  let body: ReactNode = null;
  let footer: ReactNode = null;
  if (mode === "generate") {
    const draftMode = { state, controller, openPopover, closePopover, onSave: save };
    body = <GenerateBody {...draftMode} />;
    footer = <GenerateFooter {...draftMode} />;
  } else if (mode === "append") {
    body = <AppendBody state={state} controller={controller} />;
    footer = <AppendFooter state={state} controller={controller} footHint={footHint} />;
  } else {
    body = (
      <TranslateBody
        state={state}
        controller={controller}
        languageOpen={popover?.kind === "language"}
        openPopover={openPopover}
      />
    );
    footer = (
      <TranslateFooter state={state} controller={controller} speech={cardSpeech} footHint={footHint} />
    );
  }

  return (
    <div ref={hostRef} className="sc-host" style={{ ["--sc-max-height" as string]: `${limit}px` }}>
      <section ref={panelRef} className="sc-panel" role="dialog" aria-label={label} tabIndex={-1}>
        <header className="sc-header" onPointerDown={startDrag}>
          <h1 className="sc-heading">
            <BrandMark className="sc-brand-mark" size={22} />
            <span>{label}</span>
          </h1>
          <div className="sc-header-buttons">
            <button
              type="button"
              className="sc-icon"
              aria-label={pinned ? "取消置顶" : "置顶"}
              title={pinned ? "取消置顶" : "置顶"}
              aria-pressed={pinned}
              disabled={busy}
              onClick={() => void controller.togglePin()}
            >
              <PushPinIcon size={18} weight={pinned ? "fill" : "regular"} />
            </button>
            <button
              type="button"
              className="sc-icon"
              aria-label="关闭浮窗"
              title="关闭浮窗"
              disabled={busy}
              onClick={() => controller.close()}
            >
              <CloseIcon size={19} />
            </button>
          </div>
        </header>
        <div className="sc-body">
          {body}
          {error ? (
            <p className="sc-error" role="alert">
              {error}
            </p>
          ) : null}
        </div>
        <footer className="sc-footer">{footer}</footer>
      </section>
      {popover && (
        <div
          ref={popoverRef}
          className={popover.kind === "date" ? "sc-popover sc-date-popover" : "sc-popover"}
          role="dialog"
          aria-label={
            popover.kind === "date" ? "选择日期" : popover.kind === "category" ? "选择分类" : "目标语言"
          }
          style={{ left: popoverPos.left, top: popoverPos.top }}
          onKeyDown={(event) => keepTabInside(event.currentTarget, event.nativeEvent)}
        >
          {popover.kind === "language" ? (
            LANGUAGES.map((language) => (
              <button
                key={language.code}
                type="button"
                className={language.code === state.target ? "is-chosen" : undefined}
                onClick={() => {
                  dismissPopover();
                  controller.chooseLanguage(language.code);
                }}
              >
                <span>{language.label}</span>
                {language.code === state.target && <CheckIcon size={14} />}
              </button>
            ))
          ) : (
            <DraftPopover
              kind={popover.kind}
              draft={state.drafts.find((d) => d.key === popover.key)}
              categories={state.categories}
              busy={busy}
              onChange={(change) => controller.editDraft(popover.key, change)}
              onChosen={dismissPopover}
            />
          )}
        </div>
      )}
    </div>
  );
}
