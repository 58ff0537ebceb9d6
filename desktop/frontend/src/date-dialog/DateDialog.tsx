import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type CSSProperties,
} from "react";
import { ArrowLeftIcon, CloseIcon } from "../icons/icons";
import { Portal } from "../controls/Portal";
import { useModalSurface } from "../controls/modal";
import type { RepeatRule } from "../services/records";
import { RepeatArea } from "../repeat/RepeatArea";
import { RepeatCustom } from "../repeat/RepeatCustom";
import { cycleTab, isComposingKey } from "../pickers/dialogKeys";
import { MiniCalendar } from "../pickers/MiniCalendar";
import { TimeEntry } from "../pickers/TimeEntry";
import {
  DateDialogController,
  dateDialogNote,
  dateDialogTitle,
  type DateDraft,
  type DateKind,
} from "./dateDialogController";
import "./dateDialog.css";

export type { DateDraft, DateKind } from "./dateDialogController";

export interface AnchorRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface DateDialogProps {
  date: string;
  time: string;
  repeat?: RepeatRule | null;
  kind: DateKind;
  snoozeNote?: string;
  overflowDates?: readonly { label: string; value: string }[];
  anchor?: AnchorRect | null;
  saving?: boolean;
  error?: string;
  onDraft?: (draft: DateDraft) => void;
  onClose: () => void;
  onDismiss?: (draft: DateDraft) => void;
  onClear?: () => void;
}

const TIME_PREFIX: Record<DateKind, string> = { reminder: "提醒时间", start: "开始时间", due: "交付时间" };

export function DateDialog(props: DateDialogProps) {
  const {
    kind,
    snoozeNote,
    overflowDates = [],
    anchor,
    saving = false,
    error = "",
    onDraft,
    onClose,
    onDismiss,
    onClear,
  } = props;
  const callbacks = { kind, saving, onDraft, onClose, onDismiss, onClear };
  const [controller] = useState(() => new DateDialogController(props, callbacks));
  controller.update(callbacks);
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const { date, time, repeat, page, custom, lastValid, menuOpen } = state;
  const [place, setPlace] = useState<CSSProperties | null>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const noteId = useId();
  const ruleDay = controller.ruleDay;

  // Declared before the modal surface so that it is gone before the focus is given back.
  useLayoutEffect(() => {
    const pull = (event: FocusEvent) => {
      const dialog = dialogRef.current;
      const target = event.target as Node;
      if (!dialog || dialog.contains(target) || (target as Element).closest?.("[data-editor-overlay=select]"))
        return;
      dialog.focus();
    };
    document.addEventListener("focusin", pull);
    return () => document.removeEventListener("focusin", pull);
  }, []);
  useModalSurface(dialogRef, () => dialogRef.current);

  // ---- pages ----
  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    dialog.scrollTop = 0;
    if (controller.takePageChange()) {
      (
        dialog.querySelector<HTMLElement>(".date-dialog-back") ??
        dialog.querySelector<HTMLElement>(".repeat-custom-row button")
      )?.focus();
    }
  }, [page, controller]);

  // ---- placement beside the anchor on wide windows ----
  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const placeIt = () => {
      if (!anchor || window.innerWidth < 640) {
        setPlace(null);
        return;
      }
      const height = dialog.scrollHeight;
      const width = dialog.offsetWidth;
      const maxHeight = window.innerHeight - 32;
      const below = window.innerHeight - anchor.bottom - 16;
      const above = anchor.top - 16;
      const up = above > below;
      const room = up ? above : below;
      if (height > room || height > maxHeight) {
        setPlace(null);
        return;
      }
      const left = Math.max(16, Math.min(anchor.left, window.innerWidth - width - 16));
      setPlace(
        up
          ? { position: "fixed", left, bottom: window.innerHeight - anchor.top + 6, maxHeight }
          : { position: "fixed", left, top: anchor.bottom + 6, maxHeight },
      );
    };
    placeIt();
    window.addEventListener("resize", placeIt);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(placeIt) : null;
    observer?.observe(dialog);
    return () => {
      window.removeEventListener("resize", placeIt);
      observer?.disconnect();
    };
  }, [anchor, page]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Expanded entries and open lists take their own Escape first.
      if ((event.target as Element | null)?.closest?.("[data-self-escape]")) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (isComposingKey(event)) return;
      if (controller.escape() === "focus-repeat-entry")
        dialogRef.current?.querySelector<HTMLElement>(".repeat-entry")?.focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [controller]);
  useEffect(() => {
    if (!onDismiss) return;
    const onBlur = () => controller.dismiss();
    window.addEventListener("blur", onBlur);
    return () => window.removeEventListener("blur", onBlur);
  }, [onDismiss, controller]);

  // ---- texts ----
  const title = dateDialogTitle(kind, page);
  const { text: note, isError: noteIsError } = dateDialogNote(state, ruleDay, { kind, error, snoozeNote });

  const dayKey = date ? "set" : "unset";
  return (
    <Portal>
      <div
        className="date-dialog-mask editor-date-mask"
        data-editor-overlay={kind === "reminder" ? "reminder" : "date"}
        role="presentation"
        onPointerDown={(event) => {
          (event.currentTarget as HTMLElement).dataset.pressOnMask = String(
            event.target === event.currentTarget,
          );
        }}
        onClick={(event) => {
          const pressed = (event.currentTarget as HTMLElement).dataset.pressOnMask === "true";
          if (pressed && event.target === event.currentTarget) controller.dismiss();
        }}
      >
        <div
          ref={dialogRef}
          className={`date-dialog quick-date-dialog editor-date-dialog${page === "custom" ? " is-custom" : ""}`}
          role="dialog"
          aria-modal="true"
          aria-labelledby={titleId}
          tabIndex={-1}
          style={place ?? undefined}
          data-placed={place ? "anchor" : "centre"}
          onKeyDown={(event) => cycleTab(event, dialogRef.current)}
        >
          <fieldset className="date-dialog-fields" disabled={saving}>
            <div className="quick-date-dialog-head">
              {page !== "date" && (
                <button
                  type="button"
                  className="date-dialog-back"
                  aria-label="返回"
                  onClick={controller.back}
                >
                  <ArrowLeftIcon size={14} />
                </button>
              )}
              <h3 id={titleId}>{title}</h3>
              {kind === "reminder" && (date || time) && page === "date" && (
                <button type="button" className="date-dialog-remove" onClick={controller.remove}>
                  移除提醒
                </button>
              )}
              <button
                type="button"
                className="date-dialog-close"
                aria-label={kind === "reminder" ? "关闭提醒选择" : "关闭日期选择"}
                onClick={controller.dismiss}
              >
                <CloseIcon size={14} />
              </button>
            </div>
            {page === "date" && (
              <>
                {overflowDates.length > 0 && (
                  <div className="quick-date-chips" role="group" aria-label="更多快捷日期">
                    {overflowDates.map((chip) => (
                      <button
                        key={`${chip.label}-${chip.value}`}
                        type="button"
                        className={`quick-date-chip${chip.value === date ? " is-selected" : ""}`}
                        onClick={() => controller.pickDay(chip.value)}
                      >
                        {chip.label}
                      </button>
                    ))}
                  </div>
                )}
                <MiniCalendar value={date} onSelect={controller.pickDay} toggleSelected={kind === "due"} />
                <TimeEntry
                  key={dayKey}
                  value={time}
                  onChange={controller.changeTime}
                  prefix={TIME_PREFIX[kind]}
                  disabled={!date}
                  descriptionId={note ? noteId : undefined}
                  onExpandedChange={controller.setTimeExpanded}
                  onValidityChange={onDismiss ? controller.setTimeValid : undefined}
                  liveDraft={!!onDismiss}
                />
                {kind === "due" && (
                  <RepeatArea
                    day={ruleDay}
                    rule={repeat}
                    open={menuOpen}
                    onOpenChange={controller.setMenuOpen}
                    onChoose={controller.chooseRule}
                    onCustom={controller.enterCustom}
                  />
                )}
              </>
            )}
            {page === "custom" && custom && (
              <RepeatCustom
                rule={custom}
                lastValid={lastValid}
                onChange={controller.changeCustom}
                onPickEnd={() => controller.goPage("end")}
              />
            )}
            {page === "end" && custom && (
              <MiniCalendar value={custom.until ?? ruleDay} minDate={ruleDay} onSelect={controller.pickEnd} />
            )}
            {note && (
              <p
                id={noteId}
                className={`editor-date-note${noteIsError ? " is-error" : ""}`}
                role={noteIsError ? "alert" : undefined}
              >
                {note}
              </p>
            )}
          </fieldset>
        </div>
      </div>
    </Portal>
  );
}
