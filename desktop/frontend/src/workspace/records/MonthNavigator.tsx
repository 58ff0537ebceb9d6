import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { Portal } from "../../controls/Portal";
import { CalendarIcon, CaretLeftIcon, CaretRightIcon } from "../../icons/icons";
import { MiniCalendar } from "../../pickers/MiniCalendar";
import { placeNextTo } from "../../shared/popoverPlacement";
import { monthLabel, parseMonth, shiftedMonth, type RecordRange } from "./recordRules";

// The month of the records and the calendar: the steps to the month before and after, and the
// label that opens a picker of year and month (with the whole history and a chosen range, where
// the owner handles ranges).

function placedStyle(
  anchor: HTMLElement | null,
  width: number,
  minHeight: number,
  maxHeight: number,
): CSSProperties {
  const place = placeNextTo(anchor?.getBoundingClientRect(), {
    align: "start",
    floatingWidth: width,
    minHeight,
    maxHeight,
    padding: 12,
  });
  if (!place) return { position: "fixed", visibility: "hidden" };
  return {
    position: "fixed",
    top: place.top,
    bottom: place.bottom,
    left: place.left,
    right: place.right,
    width,
    maxHeight: place.maxHeight,
  };
}

// Closes a popover on a press outside it and its anchor, on Escape (focus back to the anchor) and
// on a window resize; scrolls outside it close it when asked.
function usePopoverDismiss(
  open: boolean,
  anchor: React.RefObject<HTMLElement | null>,
  popover: React.RefObject<HTMLElement | null>,
  close: (refocus: boolean) => void,
  closeOnScroll: boolean,
) {
  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (anchor.current?.contains(target) || popover.current?.contains(target));
    const onPointer = (event: PointerEvent) => {
      if (!inside(event.target)) close(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      event.stopPropagation();
      close(true);
    };
    const onResize = () => close(false);
    const onScroll = (event: Event) => {
      if (!inside(event.target)) close(false);
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", onResize);
    if (closeOnScroll) window.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", onResize);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, [open, anchor, popover, close, closeOnScroll]);
}

export interface MonthNavigatorProps {
  month: string;
  onMonthChange: (month: string) => void;
  onShift?: (by: number) => void;
  range?: RecordRange;
  // Given: the picker offers the whole history and a chosen range.
  onRangeChange?: (range: RecordRange) => void;
  children?: ReactNode;
}

export function MonthNavigator({
  month,
  onMonthChange,
  onShift,
  range = "month",
  onRangeChange,
  children,
}: MonthNavigatorProps) {
  const labelRef = useRef<HTMLButtonElement>(null);
  const pickerRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [year, setYear] = useState(() => parseMonth(month)?.year ?? new Date().getFullYear());
  const [style, setStyle] = useState<CSSProperties>({});
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) labelRef.current?.focus();
  };
  usePopoverDismiss(open, labelRef, pickerRef, close, true);
  useLayoutEffect(() => {
    if (open) setStyle(placedStyle(labelRef.current, 244, 250, 300));
  }, [open]);
  // Once placed: focused before, the picker still lay at the end of the page, and the scroll that
  // brought it into view closed it again.
  const placed = open && style.position !== undefined;
  useLayoutEffect(() => {
    if (!placed) return;
    const pressed = pickerRef.current?.querySelector<HTMLButtonElement>(
      ".wr-months button[aria-pressed='true']",
    );
    (pressed ?? pickerRef.current?.querySelector<HTMLButtonElement>("button"))?.focus({
      preventScroll: true,
    });
  }, [placed]);
  const shown = parseMonth(month);
  const shift = (by: number) => (onShift ? onShift(by) : onMonthChange(shiftedMonth(month, by)));
  const choose = (action: () => void) => {
    action();
    close(true);
  };
  const two = (n: number) => String(n).padStart(2, "0");

  return (
    <div className="wr-record-period">
      {range === "month" && (
        <button type="button" className="wr-month-step" aria-label="上个月" onClick={() => shift(-1)}>
          <CaretLeftIcon size={14} />
        </button>
      )}
      <span className="wr-month-anchor">
        <button
          ref={labelRef}
          type="button"
          className="wr-month-label"
          aria-haspopup="dialog"
          aria-expanded={open}
          onClick={() => {
            if (open) {
              setOpen(false);
              return;
            }
            setYear(shown?.year ?? new Date().getFullYear());
            setOpen(true);
          }}
        >
          {monthLabel(month, range)}
        </button>
      </span>
      {range === "month" && (
        <button type="button" className="wr-month-step" aria-label="下个月" onClick={() => shift(1)}>
          <CaretRightIcon size={14} />
        </button>
      )}
      {children}
      {open && (
        <Portal>
          <div
            ref={pickerRef}
            className="wr-month-picker"
            role="group"
            aria-label="选择年月"
            style={style}
            onKeyDown={(event) => {
              if (event.key !== "Tab") return;
              const buttons = Array.from(
                pickerRef.current?.querySelectorAll<HTMLButtonElement>("button") ?? [],
              );
              const first = buttons[0];
              const last = buttons[buttons.length - 1];
              if (
                (event.shiftKey && document.activeElement === first) ||
                (!event.shiftKey && document.activeElement === last)
              ) {
                event.preventDefault();
                close(true);
              }
            }}
          >
            <div className="wr-year-nav">
              <button type="button" aria-label="上一年" onClick={() => setYear((y) => y - 1)}>
                <CaretLeftIcon size={14} />
              </button>
              <span className="wr-year-title">{year}年</span>
              <button type="button" aria-label="下一年" onClick={() => setYear((y) => y + 1)}>
                <CaretRightIcon size={14} />
              </button>
            </div>
            <div className="wr-months">
              {Array.from({ length: 12 }, (_, i) => i + 1).map((m) => {
                const pressed = range === "month" && shown?.year === year && shown.month === m;
                return (
                  <button
                    key={m}
                    type="button"
                    aria-pressed={pressed}
                    onClick={() =>
                      choose(() => {
                        onMonthChange(`${year}-${two(m)}`);
                        onRangeChange?.("month");
                      })
                    }
                  >
                    {m}月
                  </button>
                );
              })}
            </div>
            {onRangeChange && (
              <div className="wr-range-options">
                <button
                  type="button"
                  aria-pressed={range === "all"}
                  onClick={() => choose(() => onRangeChange("all"))}
                >
                  全部历史
                </button>
                <button
                  type="button"
                  aria-pressed={range === "custom"}
                  onClick={() => choose(() => onRangeChange("custom"))}
                >
                  自选日期
                </button>
              </div>
            )}
          </div>
        </Portal>
      )}
    </div>
  );
}

// One end of a chosen range: a button that opens a small calendar.
export function RangeDateField({
  name,
  value,
  minDate,
  onChange,
}: {
  name: string;
  value: string;
  minDate?: string;
  onChange: (day: string) => void;
}) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [style, setStyle] = useState<CSSProperties>({});
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) buttonRef.current?.focus();
  };
  usePopoverDismiss(open, buttonRef, popoverRef, close, false);
  useLayoutEffect(() => {
    if (open) setStyle(placedStyle(buttonRef.current, 276, 300, 360));
  }, [open]);
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="wr-range-date-trigger"
        aria-label={name}
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <span>{value.replaceAll("-", " / ")}</span>
        <CalendarIcon size={14} />
      </button>
      {open && (
        <Portal>
          <div
            ref={popoverRef}
            className="wr-range-date-popover"
            role="dialog"
            aria-label={`选择${name}`}
            style={style}
          >
            <MiniCalendar
              value={value}
              minDate={minDate}
              onSelect={(day) => {
                onChange(day);
                close(true);
              }}
            />
          </div>
        </Portal>
      )}
    </>
  );
}
