import "./overview.css";
import {
  memo,
  startTransition,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { DragHandleIcon } from "../../icons/icons";
import type { AttachmentMeta } from "../../services/records";
import { categoryColour, UNCATEGORISED_LABEL } from "../../tasks/categories";
import type { BoardItem, TaskCardView } from "../../tasks/cardView";
import { TaskCard, type TaskCardProps } from "../../tasks/TaskCard";
import { BoardPointerDrag } from "./boardDrag";
import { WindowedList } from "../list/WindowedList";
import {
  boardColumnOf,
  dropAction,
  dropAllowed,
  groupBoardColumns,
  overviewLayout,
  sameLayout,
  type OverviewColumnId,
  type OverviewLayout,
} from "./overviewRules";

// The overview's status board: columns of cards grouped by status, a card dragged by its handle
// to another column, and the board's width report for the sidebar's fold.

export type BoardCardCallbacks = Pick<
  TaskCardProps,
  | "onSelect"
  | "onAction"
  | "onToggleUrgent"
  | "onToggleWaiting"
  | "onDelete"
  | "onOpenAttachment"
  | "onShowReminder"
  | "onShowDue"
  | "onShowSteps"
  | "onDropAttachments"
>;

export interface BoardCardProps {
  card: TaskCardView;
  callbacks: BoardCardCallbacks;
  query: string;
  selected: boolean;
  highlighted: boolean;
  busy: boolean;
  dropBusy: boolean;
  categoryLabel: string;
  categoryColor: string;
  attachmentMeta?: Record<string, AttachmentMeta>;
  dragging: boolean;
  handleTitle: string;
  onHandlePointerDown: (card: TaskCardView, event: ReactPointerEvent<HTMLButtonElement>) => void;
  onHandleKeyDown?: (card: TaskCardView, event: ReactKeyboardEvent<HTMLButtonElement>) => void;
  // In a long column: the shell's measurement and its place in the column.
  measureRef?: (element: HTMLElement | null) => void;
  index?: number;
}

// One card of a board in its shell, with the handle it is dragged by.
export const BoardCard = memo(function BoardCard(props: BoardCardProps) {
  const { card, callbacks, busy } = props;
  const handle = (
    <button
      type="button"
      className="overview-drag-handle"
      aria-label={`拖动${card.title}`}
      title={props.handleTitle}
      disabled={busy}
      onPointerDown={(event) => props.onHandlePointerDown(card, event)}
      onKeyDown={props.onHandleKeyDown ? (event) => props.onHandleKeyDown?.(card, event) : undefined}
      onDragStart={(event) => event.preventDefault()}
    >
      <DragHandleIcon size={16} />
    </button>
  );
  return (
    <div
      ref={props.measureRef}
      data-index={props.index}
      className={`overview-card-shell${props.dragging ? " is-dragging-source" : ""}`}
      role="listitem"
    >
      <TaskCard
        task={card}
        query={props.query}
        selected={props.selected}
        highlighted={props.highlighted}
        busy={busy}
        attachmentDropBusy={props.dropBusy}
        categoryLabel={props.categoryLabel}
        categoryColor={props.categoryColor}
        attachmentMeta={props.attachmentMeta}
        dragHandle={handle}
        {...callbacks}
      />
    </div>
  );
});

// The room a board card takes before it is measured, and the gap between two in a column.
export const BOARD_CARD_ESTIMATE = 132;
export const BOARD_CARD_GAP = 5;
export const boardItemKey = (item: BoardItem) => item.id;

export function categoryLook(
  card: Pick<TaskCardView, "category">,
  colours: Readonly<Record<string, string | null | undefined>>,
  labels?: Readonly<Record<string, string>>,
) {
  return {
    label: card.category === "" ? UNCATEGORISED_LABEL : (labels?.[card.category] ?? card.category),
    color: colours[card.category] || categoryColour(card.category),
  };
}

// Reports the board's layout at mount and on every resize, and keeps the last report for drawing.
export function useBoardLayout(
  ref: React.RefObject<HTMLElement | null>,
  columns: number,
  onLayoutChange?: (layout: OverviewLayout) => void,
) {
  const [layout, setLayout] = useState<OverviewLayout>(() => overviewLayout(0, columns));
  const report = useRef(onLayoutChange);
  report.current = onLayoutChange;
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const style = getComputedStyle(element);
      const padding =
        (Number.parseFloat(style.paddingLeft) || 0) + (Number.parseFloat(style.paddingRight) || 0);
      const next = overviewLayout(Math.max(0, element.clientWidth - padding), columns);
      setLayout((was) => (sameLayout(was, next) ? was : next));
      report.current?.(next);
    };
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, columns]);
  return layout;
}

// Cards that just changed column are pointed at for 3.2 s; a busy card keeps its old column so
// that it does not jump while its command runs.
export function useRecentMoves<C extends string>(placed: ReadonlyMap<string, C>, visibleKey: string) {
  const last = useRef<ReadonlyMap<string, C>>(new Map<string, C>());
  const lastVisible = useRef(visibleKey);
  const [recent, setRecent] = useState<string[]>([]);
  // Each mark ends 3.2 s after its move, whatever changes meanwhile.
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  useEffect(() => {
    const moved: string[] = [];
    // Nothing placed before (the board just opened): nothing moved.
    const sameColumns = lastVisible.current === visibleKey && last.current.size > 0;
    if (sameColumns)
      for (const [id, column] of placed) {
        const was = last.current.get(id);
        if (was !== undefined && was !== column) moved.push(id);
      }
    // `placed` is made anew for each change, never changed in place: kept as it is.
    last.current = placed;
    lastVisible.current = visibleKey;
    if (moved.length === 0) return;
    setRecent((list) => [...list.filter((id) => !moved.includes(id)), ...moved]);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setRecent((list) => list.filter((id) => !moved.includes(id)));
    }, 3200);
    timers.current.add(timer);
  }, [placed, visibleKey]);
  return recent;
}

// The board's viewport shows the card's column, and its list shows the card clear of the fade.
export function scrollCardIntoView(board: HTMLElement | null, id: string): boolean {
  const card = board?.querySelector<HTMLElement>(`[data-task-id="${CSS.escape(id)}"]`);
  if (!board || !card) return false;
  const column = card.closest<HTMLElement>(".overview-column");
  const viewport = board.querySelector<HTMLElement>(".overview-board-viewport");
  if (column && viewport) {
    const v = viewport.getBoundingClientRect();
    const c = column.getBoundingClientRect();
    if (c.left < v.left) viewport.scrollLeft -= v.left - c.left;
    else if (c.right > v.right) viewport.scrollLeft += c.right - v.right;
  }
  const list = card.closest<HTMLElement>(".overview-column-list");
  if (list) {
    const fade = Number.parseFloat(getComputedStyle(list).getPropertyValue("--scroll-fade")) || 44;
    const l = list.getBoundingClientRect();
    const r = card.getBoundingClientRect();
    if (r.top < l.top + 8) list.scrollTop -= l.top + 8 - r.top;
    else if (r.bottom > l.bottom - fade - 8) list.scrollTop += r.bottom - (l.bottom - fade - 8);
  }
  return true;
}

export function useScrollIntoView(
  boardRef: React.RefObject<HTMLElement | null>,
  ids: readonly (string | null)[],
) {
  const key = ids.filter(Boolean).join("|");
  useEffect(() => {
    const wanted = key.split("|").filter(Boolean);
    if (wanted.length === 0) return;
    // Cards not in the document yet are tried again after the next layouts: a long column draws
    // a card far down only once it has scrolled near it.
    let missing = wanted.filter((id) => !scrollCardIntoView(boardRef.current, id));
    if (missing.length === 0 || typeof requestAnimationFrame !== "function") return;
    let tries = 0;
    let frame = 0;
    const retry = () => {
      missing = missing.filter((id) => !scrollCardIntoView(boardRef.current, id));
      if (missing.length > 0 && ++tries < 8) frame = requestAnimationFrame(retry);
    };
    frame = requestAnimationFrame(retry);
    return () => cancelAnimationFrame(frame);
  }, [boardRef, key]);
}

export interface OverviewBoardProps {
  // What places each card in its column; `viewOf` makes the view of a card being drawn.
  cards: readonly BoardItem[];
  viewOf: (task: TaskCardView["task"]) => TaskCardView;
  columns: readonly OverviewColumnId[];
  labels: Readonly<Record<OverviewColumnId, string>>;
  now: number;
  query: string;
  selectedTaskId: string | null;
  highlightedTaskId: string | null;
  busyTaskIds: readonly string[];
  cardDropBusyIds: readonly string[];
  categoryColors: Readonly<Record<string, string | null | undefined>>;
  categoryLabels?: Readonly<Record<string, string>>;
  attachmentMeta?: Record<string, AttachmentMeta>;
  archivedLoadError: string | null;
  onReloadArchived: () => void;
  callbacks: BoardCardCallbacks;
  onMove: (card: TaskCardView, from: OverviewColumnId, to: OverviewColumnId) => void;
  onLayoutChange?: (layout: OverviewLayout) => void;
}

const NO_BOARD_ITEMS: readonly BoardItem[] = [];

export function OverviewBoard(props: OverviewBoardProps) {
  const { cards, viewOf, columns, labels, now, busyTaskIds } = props;
  const sectionRef = useRef<HTMLElement>(null);
  const boardRef = useRef<HTMLDivElement>(null);
  const viewportRef = useRef<HTMLDivElement>(null);
  const layout = useBoardLayout(sectionRef, columns.length, props.onLayoutChange);
  const [dragging, setDragging] = useState<{ id: string; from: OverviewColumnId } | null>(null);
  const [target, setTarget] = useState<OverviewColumnId | null>(null);
  const drag = useRef<BoardPointerDrag | null>(null);
  useEffect(() => () => drag.current?.cancel(), []);

  const busy = useMemo(() => new Set(busyTaskIds), [busyTaskIds]);
  const lastColumn = useRef<ReadonlyMap<string, OverviewColumnId>>(new Map<string, OverviewColumnId>());
  const grouped = useMemo(() => {
    const groups = groupBoardColumns(cards, columns, now);
    // A busy card stays in the column it was in until its command has answered.
    for (const card of cards) {
      if (!busy.has(card.id)) continue;
      const was = lastColumn.current.get(card.id);
      if (was === undefined || !groups.has(was)) continue;
      const at = boardColumnOf(card, columns.includes("waiting"), now);
      if (at === was) continue;
      if (at !== null)
        groups.set(
          at,
          groups.get(at)!.filter((c) => c.id !== card.id),
        );
      groups.get(was)!.push(card);
    }
    return groups;
  }, [cards, columns, now, busy]);
  const placed = useMemo(() => {
    const map = new Map<string, OverviewColumnId>();
    for (const [column, list] of grouped) for (const card of list) map.set(card.id, column);
    return map;
  }, [grouped]);
  useEffect(() => {
    lastColumn.current = placed;
  }, [placed]);
  const recent = useRecentMoves(placed, columns.join(","));
  const pointedAt = [props.selectedTaskId, props.highlightedTaskId, ...recent];
  useScrollIntoView(sectionRef, pointedAt);
  const dropBusy = useMemo(() => new Set(props.cardDropBusyIds), [props.cardDropBusyIds]);
  const kept = useMemo(() => (dragging ? [dragging.id] : []), [dragging]);
  // As the board opens its columns come first and their cards in a render of their own, which
  // yields between cards: drawn in one go at 10,000 tasks they held the page past 100 ms.
  const [cardsDrawn, setCardsDrawn] = useState(false);
  useEffect(() => startTransition(() => setCardsDrawn(true)), []);

  const startDrag = (card: TaskCardView, event: ReactPointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || busy.has(card.id)) return;
    const element = event.currentTarget.closest<HTMLElement>(".task-card");
    const board = boardRef.current;
    if (!element || !board) return;
    drag.current?.cancel();
    const from = placed.get(card.id);
    if (!from) return;
    const allowed = (to: string | null): OverviewColumnId | null =>
      to !== null && dropAllowed(card, from, to as OverviewColumnId, columns)
        ? (to as OverviewColumnId)
        : null;
    drag.current = new BoardPointerDrag({
      event: event.nativeEvent,
      card: element,
      board,
      viewport: viewportRef.current,
      onStart: () => setDragging({ id: card.id, from }),
      onTarget: (to) => setTarget(allowed(to)),
      onEnd: () => {
        setDragging(null);
        setTarget(null);
      },
      onDrop: (to) => {
        const chosen = allowed(to);
        if (chosen !== null) props.onMove(card, from, chosen);
      },
    });
  };

  const draggedCard = dragging ? cards.find((card) => card.id === dragging.id) : undefined;
  const focusable = layout.width > 0 && layout.width < layout.boardMinimumWidth;
  const style = {
    "--overview-column-count": columns.length,
    "--overview-board-min-width": `${layout.boardMinimumWidth}px`,
  } as CSSProperties;

  return (
    <section
      ref={sectionRef}
      className={`workspace-overview${layout.compact ? " is-compact" : ""}`}
      aria-label="任务总览"
      data-overview-layout="multi"
    >
      <div
        ref={viewportRef}
        className="overview-board-viewport"
        role="region"
        aria-label="总览看板"
        tabIndex={focusable ? 0 : undefined}
      >
        <div ref={boardRef} className="overview-board" role="list" aria-label="任务总览列" style={style}>
          {columns.map((column) => {
            const list = grouped.get(column) ?? [];
            const isTarget = target === column && draggedCard !== undefined;
            const action = isTarget ? dropAction(draggedCard, column) : "";
            const showError = column === "stopped" && props.archivedLoadError !== null;
            return (
              <section
                key={column}
                className={`overview-column${isTarget ? " is-drop-target" : ""}`}
                role="listitem"
                aria-label={`${labels[column]} ${list.length} 条`}
                data-overview-column={column}
              >
                <header className="overview-column-header">
                  <span className="overview-column-dot" aria-hidden="true" />
                  <h2>{labels[column]}</h2>
                  {isTarget ? (
                    <span className="overview-drop-hint" title={`松手后${action}；卡片按列表规则自动排序`}>
                      松手{action}
                    </span>
                  ) : (
                    <span className="overview-column-count">{list.length}</span>
                  )}
                </header>
                {showError && (
                  <div className="overview-load-error" role="alert">
                    <span>已搁置任务读取失败：{props.archivedLoadError}</span>
                    <button type="button" className="text-button" onClick={props.onReloadArchived}>
                      重试
                    </button>
                  </div>
                )}
                <WindowedList
                  className="overview-column-list"
                  role="list"
                  aria-label={`${labels[column]}任务`}
                  items={cardsDrawn ? list : NO_BOARD_ITEMS}
                  keyOf={boardItemKey}
                  estimate={BOARD_CARD_ESTIMATE}
                  gap={BOARD_CARD_GAP}
                  keep={kept}
                  reveal={pointedAt}
                  before={
                    list.length === 0 &&
                    !showError && (
                      <p className="overview-empty-drop" role="listitem" aria-live="polite">
                        暂无任务
                      </p>
                    )
                  }
                  renderItem={(item, slot) => {
                    const card = viewOf(item.task);
                    const look = categoryLook(card, props.categoryColors, props.categoryLabels);
                    return (
                      <BoardCard
                        key={card.id}
                        card={card}
                        callbacks={props.callbacks}
                        query={props.query}
                        selected={props.selectedTaskId === card.id}
                        highlighted={props.highlightedTaskId === card.id || recent.includes(card.id)}
                        busy={busy.has(card.id)}
                        dropBusy={dropBusy.has(card.id)}
                        categoryLabel={look.label}
                        categoryColor={look.color}
                        attachmentMeta={props.attachmentMeta}
                        dragging={dragging?.id === card.id}
                        handleTitle="拖到另一列"
                        onHandlePointerDown={startDrag}
                        measureRef={slot?.ref}
                        index={slot?.index}
                      />
                    );
                  }}
                />
              </section>
            );
          })}
        </div>
      </div>
    </section>
  );
}
