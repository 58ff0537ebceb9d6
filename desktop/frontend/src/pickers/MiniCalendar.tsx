import { useEffect, useState } from "react";
import { CaretLeftIcon, CaretRightIcon } from "../icons/icons";
import { todayPlus } from "./dateText";
import { monthGrid, shiftMonth, shownMonth, WEEKDAY_HEADERS } from "./calendarRules";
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
  return (
    <div className="mini-calendar">
      <div className="mini-calendar-head">
        <button type="button" className="mini-calendar-nav" aria-label="上一个月" onClick={() => setMonth(shiftMonth(month, -1))}>
          <CaretLeftIcon size={14} />
        </button>
        <span className="mini-calendar-title">{`${grid.year} 年 ${grid.month} 月`}</span>
        <button type="button" className="mini-calendar-nav" aria-label="下一个月" onClick={() => setMonth(shiftMonth(month, 1))}>
          <CaretRightIcon size={14} />
        </button>
      </div>
      <div className="mini-calendar-grid" role="group" aria-label={`${grid.year}年${grid.month}月`}>
        {WEEKDAY_HEADERS.map((name) => (
          <span key={name} className="mini-calendar-weekday" aria-hidden="true">
            {name}
          </span>
        ))}
        {Array.from({ length: grid.leadingBlanks }, (_, i) => (
          <span key={`blank-${i}`} className="mini-calendar-blank" />
        ))}
        {grid.days.map((day) => {
          const classes = ["mini-calendar-day", day.selected ? "is-selected" : "", day.today ? "is-today" : ""].filter(Boolean).join(" ");
          return (
            <button
              key={day.text}
              type="button"
              className={classes}
              disabled={day.disabled}
              aria-pressed={day.selected}
              aria-label={day.text}
              title={toggleSelected && day.selected ? "再次点击取消交付日期" : undefined}
              onClick={() => onSelect(toggleSelected && day.selected ? "" : day.text)}
            >
              {day.day}
            </button>
          );
        })}
      </div>
    </div>
  );
}
