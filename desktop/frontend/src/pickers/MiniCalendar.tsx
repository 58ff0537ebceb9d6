import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { CaretLeftIcon, CaretRightIcon } from "../icons/icons";
import { dayParts, todayPlus } from "./dateText";
import {
  monthGrid,
  moveDay,
  shiftMonth,
  shownMonth,
  WEEKDAY_HEADERS,
  type CalendarDay,
} from "./calendarRules";
import "./pickers.css";

export interface MiniCalendarProps {
  value: string;
  onSelect: (day: string) => void;
  minDate?: string;
  toggleSelected?: boolean;
}

export function MiniCalendar({ value, onSelect, minDate, toggleSelected = false }: MiniCalendarProps) {
  const today = todayPlus(0);
  const [month, setMonth] = useState(() => shownMonth(value, today));
  useEffect(() => setMonth(shownMonth(value, todayPlus(0))), [value]);
  const grid = monthGrid(month.year, month.month, value, today, minDate);
  // The grid is one Tab stop: the day the arrows last reached, else the chosen day, today or the
  // first day that can be chosen; the arrows turn the month at its edges.
  const [reached, setReached] = useState<string | null>(null);
  const focusReached = useRef(false);
  const gridRef = useRef<HTMLDivElement>(null);
  const open = (day: CalendarDay | undefined) => day && !day.disabled;
  const stop =
    [
      grid.days.find((day) => day.text === reached),
      grid.days.find((day) => day.selected),
      grid.days.find((day) => day.today),
    ].find(open)?.text ?? grid.days.find((day) => !day.disabled)?.text;
  useEffect(() => {
    if (!focusReached.current) return;
    focusReached.current = false;
    gridRef.current?.querySelector<HTMLElement>(`[data-day="${reached}"]`)?.focus();
  }, [reached, month]);
  const onGridKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const from = (event.target as HTMLElement).dataset.day;
    const next = from && !event.altKey && !event.ctrlKey && !event.metaKey ? moveDay(from, event.key) : null;
    if (!next) return;
    event.preventDefault();
    if (minDate && next < minDate) return;
    const parts = dayParts(next)!;
    if (parts.year !== month.year || parts.month !== month.month)
      setMonth({ year: parts.year, month: parts.month });
    focusReached.current = true;
    setReached(next);
  };
  return (
    <div className="mini-calendar">
      <div className="mini-calendar-head">
        <button
          type="button"
          className="mini-calendar-nav"
          aria-label="上一个月"
          onClick={() => setMonth(shiftMonth(month, -1))}
        >
          <CaretLeftIcon size={14} />
        </button>
        <span className="mini-calendar-title">{`${grid.year} 年 ${grid.month} 月`}</span>
        <button
          type="button"
          className="mini-calendar-nav"
          aria-label="下一个月"
          onClick={() => setMonth(shiftMonth(month, 1))}
        >
          <CaretRightIcon size={14} />
        </button>
      </div>
      <div
        ref={gridRef}
        className="mini-calendar-grid"
        role="group"
        aria-label={`${grid.year}年${grid.month}月`}
        onKeyDown={onGridKey}
      >
        {WEEKDAY_HEADERS.map((name) => (
          <span key={name} className="mini-calendar-weekday" aria-hidden="true">
            {name}
          </span>
        ))}
        {Array.from({ length: grid.leadingBlanks }, (_, i) => (
          <span key={`blank-${i}`} className="mini-calendar-blank" />
        ))}
        {grid.days.map((day) => {
          const classes = [
            "mini-calendar-day",
            day.selected ? "is-selected" : "",
            day.today ? "is-today" : "",
          ]
            .filter(Boolean)
            .join(" ");
          return (
            <button
              key={day.text}
              type="button"
              className={classes}
              disabled={day.disabled}
              data-day={day.text}
              tabIndex={day.text === stop ? 0 : -1}
              aria-pressed={day.selected}
              title={toggleSelected && day.selected ? "再次点击取消交付日期" : undefined}
              onClick={() => onSelect(toggleSelected && day.selected ? "" : day.text)}
            >
              {/* Named by the hidden day: a label would have to hold the number it shows. */}
              <span aria-hidden="true">{day.day}</span>
              <span className="visually-hidden">{day.text}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
