import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { CloseIcon, DotsIcon, DragHandleIcon } from "../../icons/icons";
import { moveDay, WEEKDAY_HEADERS } from "../../pickers/calendarRules";
import type { TodoTask } from "../../services/records";
import { BoardPointerDrag } from "../boards/boardDrag";
import { MonthNavigator } from "../records/MonthNavigator";
import { calendarCells, dayOf, dueDay, monthOf, type CalendarUndo } from "../records/recordRules";
import { WindowedList } from "../list/WindowedList";
import "../records/records.css";

// The room a card of the side panel takes before it is measured, and the gap between two.
const DETAIL_CARD_ESTIMATE = 132;
const DETAIL_CARD_GAP = 8;
const taskKey = (task: TodoTask) => task.id;

// The overview's "日历" tab: a month of due dates. A task without a due date is dragged from the
// side panel onto a day to schedule it there, with one step of undo.

export type CalendarSelection = string | "undated" | null;

export interface DeliveryCalendarProps {
  tasks: readonly TodoTask[];
  month: string;
  onMonthChange: (month: string) => void;
  selectedDay: CalendarSelection;
  onSelectDay: (day: CalendarSelection) => void;
  now: number;
  colorOf: (task: TodoTask) => string;
  onEdit: (task: TodoTask) => void;
  // The card of a task in the side panel, with the handle it is dragged by when it has no date.
  renderCard: (task: TodoTask, handle: ReactNode | null) => ReactNode;
  onSchedule: (taskId: string, day: string) => void;
  // A click on the handle that did not end a drag: the due-date dialog beside it.
  onHandleClick: (task: TodoTask, anchor: DOMRect) => void;
  undo: CalendarUndo | null;
  undoBusy: boolean;
  onUndo: () => void;
  onDismissUndo: () => void;
}

function CalendarHandle({
  task,
  onDragStart,
  onClick,
}: {
  task: TodoTask;
  onDragStart: (task: TodoTask, event: ReactPointerEvent<HTMLButtonElement>) => void;
  onClick: (task: TodoTask, anchor: DOMRect) => void;
}) {
  return (
    <button
      type="button"
      className="overview-drag-handle wr-calendar-handle"
      aria-label={`拖动${task.title}安排日期`}
      title="拖入日期格安排交付日期"
      onPointerDown={(event) => onDragStart(task, event)}
      onClick={(event) => onClick(task, event.currentTarget.getBoundingClientRect())}
      onDragStart={(event) => event.preventDefault()}
    >
      <DragHandleIcon size={16} />
    </button>
  );
}

export function DeliveryCalendar(props: DeliveryCalendarProps) {
  const { tasks, month, selectedDay, now } = props;
  const gridRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<HTMLElement>(null);
  const scroller = useCallback(() => viewRef.current, []);
  const drag = useRef<BoardPointerDrag | null>(null);
  // Whether the last press became a drag: the click that ends it does not open the dialog.
  const dragged = useRef(false);
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [dropDay, setDropDay] = useState<string | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => () => drag.current?.cancel(), []);

  useEffect(() => {
    if (!menuOpen) return;
    const onPointer = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !menuRef.current?.contains(event.target)) setMenuOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      setMenuOpen(false);
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [menuOpen]);

  const byDay = useMemo(() => {
    const map = new Map<string, TodoTask[]>();
    for (const task of tasks) {
      const day = dueDay(task);
      if (day === null) continue;
      const list = map.get(day);
      if (list) list.push(task);
      else map.set(day, [task]);
    }
    return map;
  }, [tasks]);
  const undated = useMemo(() => tasks.filter((task) => dueDay(task) === null), [tasks]);
  const cells = useMemo(() => calendarCells(month), [month]);
  const today = dayOf(now);

  const changeMonth = (next: string) => {
    props.onMonthChange(next);
    props.onSelectDay(null);
  };

  const startDrag = (task: TodoTask, event: ReactPointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0) return;
    dragged.current = false;
    const card = event.currentTarget.closest<HTMLElement>(".task-card");
    const grid = gridRef.current;
    if (!card || !grid) return;
    drag.current?.cancel();
    drag.current = new BoardPointerDrag({
      event: event.nativeEvent,
      card,
      board: grid,
      captureOn: event.currentTarget,
      targetAttribute: "data-calendar-day",
      layerClass: "larkwell-portal overview-drag-layer wr-calendar-drag-layer",
      autoScroll: false,
      onStart: () => {
        dragged.current = true;
        setDraggingId(task.id);
      },
      onTarget: setDropDay,
      onEnd: () => {
        setDraggingId(null);
        setDropDay(null);
      },
      onDrop: (day) => {
        if (day !== null) props.onSchedule(task.id, day);
      },
    });
  };
  const handleClick = (task: TodoTask, anchor: DOMRect) => {
    if (dragged.current) {
      dragged.current = false;
      return;
    }
    props.onHandleClick(task, anchor);
  };

  const kept = useMemo(() => (draggingId ? [draggingId] : []), [draggingId]);
  // The days are one Tab stop: the day the arrows last reached, else the chosen day, today or the
  // month's first; the arrows move by day and week and turn the month at its edges.
  const [reached, setReached] = useState<string | null>(null);
  const focusReached = useRef(false);
  const days = cells.flatMap((cell) => (cell.kind === "blank" ? [] : [cell.day]));
  const dayStop =
    [reached, typeof selectedDay === "string" ? selectedDay : null, today].find(
      (d) => d !== null && days.includes(d),
    ) ?? days[0];
  useEffect(() => {
    if (!focusReached.current || reached === null) return;
    const button = gridRef.current?.querySelector<HTMLElement>(
      `[data-calendar-day="${reached}"] .wr-date-number`,
    );
    if (!button) return;
    focusReached.current = false;
    button.focus();
  }, [reached, cells]);
  const onDayKey = (day: string, event: ReactKeyboardEvent<HTMLButtonElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const next = moveDay(day, event.key);
    if (!next) return;
    event.preventDefault();
    if (next.slice(0, 7) !== month) props.onMonthChange(next.slice(0, 7));
    focusReached.current = true;
    setReached(next);
  };

  const detailTasks =
    selectedDay === null ? [] : selectedDay === "undated" ? undated : (byDay.get(selectedDay) ?? []);
  const detailHeading =
    selectedDay === "undated"
      ? "未排期任务"
      : selectedDay
        ? `${Number(selectedDay.slice(5, 7))}月${Number(selectedDay.slice(8, 10))}日`
        : "";

  return (
    <section ref={viewRef} className="work-record-views wr-calendar-view" aria-label="交付日历">
      <div className="wr-view-heading">
        <MonthNavigator month={month} onMonthChange={changeMonth} />
        <button
          type="button"
          className="wr-today-button"
          onClick={() => {
            props.onMonthChange(monthOf(now));
            props.onSelectDay(today);
          }}
        >
          今天
        </button>
        <div className="wr-more-wrap" ref={menuRef}>
          <button
            type="button"
            className="wr-more-button"
            aria-label="日历更多"
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen((open) => !open)}
          >
            <DotsIcon size={16} />
          </button>
          {menuOpen && (
            <div className="popover wr-more-menu" role="menu">
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenuOpen(false);
                  props.onSelectDay("undated");
                }}
              >
                安排未排期任务
              </button>
            </div>
          )}
        </div>
      </div>
      <div className={`wr-calendar-layout${selectedDay !== null ? " has-selection" : ""}`}>
        <div className="wr-calendar">
          <div className="wr-week" aria-hidden="true">
            {WEEKDAY_HEADERS.map((name) => (
              <span key={name}>{name}</span>
            ))}
          </div>
          <div ref={gridRef} className="wr-grid">
            {cells.map((cell) => {
              if (cell.kind === "blank")
                return <div key={cell.key} className="wr-cal-blank" aria-hidden="true" />;
              const list = byDay.get(cell.day) ?? [];
              const selected = selectedDay === cell.day;
              const classes = [
                "wr-cal-cell",
                selected ? "is-selected" : "",
                dropDay === cell.day && draggingId !== null ? "is-drop-target" : "",
              ]
                .filter(Boolean)
                .join(" ");
              return (
                <div key={cell.key} className={classes} data-calendar-day={cell.day}>
                  <button
                    type="button"
                    className={`wr-date-number${cell.day === today ? " is-today" : ""}`}
                    aria-pressed={selected}
                    tabIndex={cell.day === dayStop ? 0 : -1}
                    onKeyDown={(event) => onDayKey(cell.day, event)}
                    onClick={() => props.onSelectDay(selected ? null : cell.day)}
                  >
                    {/* Named by the hidden words: a label would have to hold the number it shows. */}
                    <span aria-hidden="true">{cell.number}</span>
                    <span className="visually-hidden">{`查看${cell.day}的任务`}</span>
                  </button>
                  {list.length > 0 && (
                    <div className="wr-cal-tasks">
                      {list.slice(0, 3).map((task) => (
                        <button
                          key={task.id}
                          type="button"
                          className={`wr-cal-task${task.status === "completed" ? " is-done" : ""}`}
                          title={task.title}
                          style={{ "--wr-task-color": props.colorOf(task) } as CSSProperties}
                          onClick={() => props.onEdit(task)}
                        >
                          {task.title}
                        </button>
                      ))}
                      {list.length > 3 && (
                        <button
                          type="button"
                          className="wr-cal-more"
                          onClick={() => props.onSelectDay(cell.day)}
                        >
                          还有 {list.length - 3} 项
                        </button>
                      )}
                    </div>
                  )}
                </div>
              );
            })}
          </div>
        </div>
        {selectedDay !== null && (
          <aside className="wr-date-detail" aria-label="所选日期任务">
            <header className="wr-date-detail-head">
              <h3>{detailHeading}</h3>
              <button
                type="button"
                className="wr-date-detail-close"
                aria-label="收起日期任务"
                onClick={() => props.onSelectDay(null)}
              >
                <CloseIcon size={12} />
              </button>
            </header>
            {detailTasks.length === 0 ? (
              <p className="wr-empty">{selectedDay === "undated" ? "没有未排期任务" : "这一天没有安排"}</p>
            ) : (
              <WindowedList
                className="wr-date-detail-cards"
                items={detailTasks}
                keyOf={taskKey}
                estimate={DETAIL_CARD_ESTIMATE}
                gap={DETAIL_CARD_GAP}
                scroller={scroller}
                keep={kept}
                renderItem={(task, slot) => (
                  <div
                    key={task.id}
                    ref={slot?.ref}
                    data-index={slot?.index}
                    className={`wr-detail-card${draggingId === task.id ? " is-calendar-dragging" : ""}`}
                  >
                    {props.renderCard(
                      task,
                      dueDay(task) === null ? (
                        <CalendarHandle task={task} onDragStart={startDrag} onClick={handleClick} />
                      ) : null,
                    )}
                  </div>
                )}
              />
            )}
          </aside>
        )}
      </div>
      {props.undo && (
        <div className="work-calendar-undo" role="status">
          <span>已安排交付日期</span>
          <button type="button" className="wr-undo-button" disabled={props.undoBusy} onClick={props.onUndo}>
            撤销排期
          </button>
          <button
            type="button"
            className="wr-undo-close"
            aria-label="收起排期提示"
            onClick={props.onDismissUndo}
          >
            ×
          </button>
        </div>
      )}
    </section>
  );
}
