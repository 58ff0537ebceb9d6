import { useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { ArrowLeftIcon, CloseIcon } from "../icons/icons";
import { Portal } from "../controls/Portal";
import { useModalSurface } from "../controls/modal";
import type { RepeatRule } from "../services/records";
import { RepeatArea } from "../repeat/RepeatArea";
import { RepeatCustom } from "../repeat/RepeatCustom";
import { adaptLastRule, copyRule, customRuleError, DATE_PAGE_RULE_ERROR, presetRule, readLastRule, ruleValid } from "../repeat/repeatRules";
import { cycleTab, isComposingKey } from "../pickers/dialogKeys";
import { isDayText, isTimeText, todayPlus } from "../pickers/dateText";
import { MiniCalendar } from "../pickers/MiniCalendar";
import { TimeEntry } from "../pickers/TimeEntry";
import { TIME_ERROR } from "../pickers/timeRules";
import "./dateDialog.css";

export type DateKind = "start" | "due" | "reminder";

export interface DateDraft {
  date: string;
  time: string;
  repeat: RepeatRule | null;
}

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

type Page = "date" | "custom" | "end";

const TIME_PREFIX: Record<DateKind, string> = { reminder: "提醒时间", start: "开始时间", due: "交付时间" };

export function DateDialog(props: DateDialogProps) {
  const { kind, snoozeNote, overflowDates = [], anchor, saving = false, error = "", onDraft, onClose, onDismiss, onClear } = props;
  const [date, setDate] = useState(props.date);
  const [time, setTime] = useState(props.time);
  const [repeat, setRepeat] = useState<RepeatRule | null>(props.repeat ? copyRule(props.repeat) : null);
  const [timeExpanded, setTimeExpanded] = useState(false);
  const [timeValid, setTimeValid] = useState(true);
  const [page, setPage] = useState<Page>("date");
  const [custom, setCustom] = useState<RepeatRule | null>(null);
  const [customEdited, setCustomEdited] = useState(false);
  const [lastValid, setLastValid] = useState(1);
  const [menuOpen, setMenuOpen] = useState(false);
  const [localError, setLocalError] = useState("");
  const [place, setPlace] = useState<CSSProperties | null>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const noteId = useId();
  const pageChangedByUser = useRef(false);
  const ruleDay = isDayText(date) ? date : todayPlus(0);

  // Declared before the modal surface so that it is gone before the focus is given back.
  useLayoutEffect(() => {
    const pull = (event: FocusEvent) => {
      const dialog = dialogRef.current;
      const target = event.target as Node;
      if (!dialog || dialog.contains(target) || (target as Element).closest?.("[data-editor-overlay=select]")) return;
      dialog.focus();
    };
    document.addEventListener("focusin", pull);
    return () => document.removeEventListener("focusin", pull);
  }, []);
  useModalSurface(dialogRef, () => dialogRef.current);

  const report = (next: DateDraft) => onDraft?.(next);

  // ---- pages ----
  const goPage = (next: Page) => {
    pageChangedByUser.current = true;
    setMenuOpen(false);
    setPage(next);
  };
  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    dialog.scrollTop = 0;
    if (pageChangedByUser.current) {
      pageChangedByUser.current = false;
      (dialog.querySelector<HTMLElement>(".date-dialog-back") ?? dialog.querySelector<HTMLElement>(".repeat-custom-row button"))?.focus();
    }
  }, [page]);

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
      setPlace(up ? { position: "fixed", left, bottom: window.innerHeight - anchor.top + 6, maxHeight } : { position: "fixed", left, top: anchor.bottom + 6, maxHeight });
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

  // ---- changes ----
  const pickDay = (day: string) => {
    if (kind === "due" && day === "") {
      setDate("");
      setTime("");
      setRepeat(null);
      setLocalError("");
      report({ date: "", time: "", repeat: null });
      return;
    }
    setDate(day);
    if ((kind === "reminder" && day && isTimeText(time)) || (kind === "due" && ruleValid(repeat, day))) setLocalError("");
    report({ date: day, time, repeat });
  };
  const changeTime = (value: string) => {
    setTime(value);
    if (date && value) setLocalError("");
    report({ date, time: value, repeat });
  };
  const chooseRule = (rule: RepeatRule | null) => {
    const day = rule ? ruleDay : date;
    setDate(day);
    setRepeat(rule);
    if (ruleValid(rule, day)) setLocalError("");
    report({ date: day, time, repeat: rule });
  };

  const enterCustom = () => {
    const start = repeat ? copyRule(repeat) : (adaptLastRule(readLastRule(), ruleDay) ?? presetRule("weekly", ruleDay)!);
    setCustom(start);
    setCustomEdited(false);
    setLastValid(Number.isInteger(start.interval) && start.interval >= 1 && start.interval <= 99 ? start.interval : 1);
    goPage("custom");
  };
  const applyCustom = (rule: RepeatRule) => {
    if (!ruleValid(rule, ruleDay)) return;
    setDate(ruleDay);
    setRepeat(copyRule(rule));
    setLocalError("");
    report({ date: ruleDay, time, repeat: copyRule(rule) });
  };
  const changeCustom = (patch: Partial<RepeatRule>) => {
    if (!custom) return;
    const next = { ...custom, ...patch };
    setCustom(next);
    setCustomEdited(true);
    if (Number.isInteger(next.interval) && next.interval >= 1 && next.interval <= 99) setLastValid(next.interval);
    applyCustom(next);
  };
  const leaveCustom = (): RepeatRule | null => {
    if (!custom) return repeat;
    const fixed = Number.isInteger(custom.interval) && custom.interval >= 1 && custom.interval <= 99 ? custom : { ...custom, interval: lastValid };
    setCustom(fixed);
    applyCustom(fixed);
    return fixed;
  };
  const back = () => {
    if (page === "end") goPage("custom");
    else if (page === "custom") {
      leaveCustom();
      goPage("date");
    }
  };

  // ---- leaving ----
  const dismiss = () => {
    if (saving) return;
    if (onDismiss) {
      let rule = repeat;
      if (page !== "date" && custom) rule = customEdited ? custom : repeat;
      if (!timeValid) return setLocalError("请输入有效时间后再收起");
      if (kind === "reminder" && ((date && !time) || (!date && time))) return setLocalError("请选择日期和具体提醒时间后再收起");
      if (kind === "due" && !ruleValid(rule, date)) return setLocalError("请检查交付日期和重复设置后再收起");
      setLocalError("");
      onDismiss({ date, time, repeat: rule });
      return;
    }
    if (page !== "date") leaveCustom();
    onClose();
  };
  const remove = () => {
    if (saving) return;
    setDate("");
    setTime("");
    setRepeat(null);
    const empty = { date: "", time: "", repeat: null };
    report(empty);
    if (onClear) onClear();
    else if (onDismiss) onDismiss(empty);
    else onClose();
  };

  const latest = useRef({ dismiss, back, page, menuOpen, saving });
  latest.current = { dismiss, back, page, menuOpen, saving };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Expanded entries and open lists take their own Escape first.
      if ((event.target as Element | null)?.closest?.("[data-self-escape]")) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (isComposingKey(event)) return;
      const now = latest.current;
      if (now.saving) return;
      if (now.menuOpen) {
        setMenuOpen(false);
        dialogRef.current?.querySelector<HTMLElement>(".repeat-entry")?.focus();
      } else if (now.page === "date") now.dismiss();
      else now.back();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  useEffect(() => {
    if (!onDismiss) return;
    const onBlur = () => latest.current.dismiss();
    window.addEventListener("blur", onBlur);
    return () => window.removeEventListener("blur", onBlur);
  }, [onDismiss]);

  // ---- texts ----
  const title = page === "end" ? "重复截止日期" : page === "custom" ? "重复" : kind === "reminder" ? "设置提醒" : `选择${kind === "start" ? "开始" : "交付"}日期`;
  const customError = custom && page !== "date" ? customRuleError(custom, ruleDay) : "";
  let note = "";
  let noteIsError = true;
  if (error) note = error;
  else if (page === "date") {
    note = localError || (!timeValid ? TIME_ERROR : kind === "due" && repeat && !ruleValid(repeat, date) ? DATE_PAGE_RULE_ERROR : "");
  } else note = customError || localError;
  if (!note && kind === "reminder") {
    noteIsError = false;
    note = timeExpanded ? "输入1430，即14:30（下午2:30）" : snoozeNote || (date && !time ? "选择具体时间后生效" : "");
  }

  const dayKey = date ? "set" : "unset";
  return (
    <Portal>
      <div
        className="date-dialog-mask editor-date-mask"
        data-editor-overlay={kind === "reminder" ? "reminder" : "date"}
        role="presentation"
        onPointerDown={(event) => {
          (event.currentTarget as HTMLElement).dataset.pressOnMask = String(event.target === event.currentTarget);
        }}
        onClick={(event) => {
          const pressed = (event.currentTarget as HTMLElement).dataset.pressOnMask === "true";
          if (pressed && event.target === event.currentTarget) dismiss();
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
                <button type="button" className="date-dialog-back" aria-label="返回" onClick={back}>
                  <ArrowLeftIcon size={14} />
                </button>
              )}
              <h3 id={titleId}>{title}</h3>
              {kind === "reminder" && (date || time) && page === "date" && (
                <button type="button" className="date-dialog-remove" onClick={remove}>
                  移除提醒
                </button>
              )}
              <button type="button" className="date-dialog-close" aria-label={kind === "reminder" ? "关闭提醒选择" : "关闭日期选择"} onClick={dismiss}>
                <CloseIcon size={14} />
              </button>
            </div>
            {page === "date" && (
              <>
                {overflowDates.length > 0 && (
                  <div className="quick-date-chips" role="group" aria-label="更多快捷日期">
                    {overflowDates.map((chip) => (
                      <button key={`${chip.label}-${chip.value}`} type="button" className={`quick-date-chip${chip.value === date ? " is-selected" : ""}`} onClick={() => pickDay(chip.value)}>
                        {chip.label}
                      </button>
                    ))}
                  </div>
                )}
                <MiniCalendar value={date} onSelect={pickDay} toggleSelected={kind === "due"} />
                <TimeEntry
                  key={dayKey}
                  value={time}
                  onChange={changeTime}
                  prefix={TIME_PREFIX[kind]}
                  disabled={!date}
                  descriptionId={note ? noteId : undefined}
                  onExpandedChange={setTimeExpanded}
                  onValidityChange={onDismiss ? setTimeValid : undefined}
                  liveDraft={!!onDismiss}
                />
                {kind === "due" && (
                  <RepeatArea day={ruleDay} rule={repeat} open={menuOpen} onOpenChange={setMenuOpen} onChoose={chooseRule} onCustom={enterCustom} />
                )}
              </>
            )}
            {page === "custom" && custom && (
              <RepeatCustom rule={custom} lastValid={lastValid} onChange={changeCustom} onPickEnd={() => goPage("end")} />
            )}
            {page === "end" && custom && (
              <MiniCalendar
                value={custom.until ?? ruleDay}
                minDate={ruleDay}
                onSelect={(day) => {
                  if (!day) return;
                  changeCustom({ until: day });
                  goPage("custom");
                }}
              />
            )}
            {note && (
              <p id={noteId} className={`editor-date-note${noteIsError ? " is-error" : ""}`} role={noteIsError ? "alert" : undefined}>
                {note}
              </p>
            )}
          </fieldset>
        </div>
      </div>
    </Portal>
  );
}
