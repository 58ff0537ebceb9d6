import {
  startTransition,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import type { AttachmentMeta, WorkflowDefinition } from "../../services/records";
import type { BoardItem, TaskCardView } from "../../tasks/cardView";
import { BoardPointerDrag } from "./boardDrag";
import {
  BOARD_CARD_ESTIMATE,
  BOARD_CARD_GAP,
  BoardCard,
  boardItemKey,
  categoryLook,
  type BoardCardCallbacks,
} from "./OverviewBoard";
import { WindowedList } from "../list/WindowedList";
import { groupStageColumns, neighbourStage, shownStages } from "./workflowBoardRules";

// The stage board of a workflow of the user's own: one column per shown stage; a card is dragged
// or moved with the arrow keys to another stage.

export interface WorkflowBoardProps {
  cards: readonly BoardItem[];
  viewOf: (task: TaskCardView["task"]) => TaskCardView;
  workflow: WorkflowDefinition;
  hiddenStageIds: readonly string[];
  now: number;
  query: string;
  selectedTaskId: string | null;
  highlightedTaskId: string | null;
  busyTaskIds: readonly string[];
  cardDropBusyIds: readonly string[];
  categoryColors: Readonly<Record<string, string | null | undefined>>;
  categoryLabels?: Readonly<Record<string, string>>;
  attachmentMeta?: Record<string, AttachmentMeta>;
  callbacks: BoardCardCallbacks;
  onMoveStage: (card: TaskCardView, stageId: string) => void;
}

const NO_STAGE_ITEMS: readonly BoardItem[] = [];

export function WorkflowBoard(props: WorkflowBoardProps) {
  const { cards, viewOf, workflow, hiddenStageIds, now, busyTaskIds } = props;
  const boardRef = useRef<HTMLDivElement>(null);
  const viewportRef = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const drag = useRef<BoardPointerDrag | null>(null);
  const busy = useMemo(() => new Set(busyTaskIds), [busyTaskIds]);
  const stages = useMemo(() => shownStages(workflow, hiddenStageIds), [workflow, hiddenStageIds]);
  const grouped = useMemo(
    () => groupStageColumns(cards, workflow, hiddenStageIds, now),
    [cards, workflow, hiddenStageIds, now],
  );
  const columnOf = useMemo(() => {
    const map = new Map<string, string>();
    for (const [stage, list] of grouped) for (const card of list) map.set(card.id, stage);
    return map;
  }, [grouped]);

  const dropBusy = useMemo(() => new Set(props.cardDropBusyIds), [props.cardDropBusyIds]);
  const kept = useMemo(() => (dragging ? [dragging] : []), [dragging]);
  // The stages first and their cards in a render of their own, as the status board opens.
  const [cardsDrawn, setCardsDrawn] = useState(false);
  useEffect(() => startTransition(() => setCardsDrawn(true)), []);

  // A new definition ends a running drag; so does leaving the board.
  useEffect(() => () => drag.current?.cancel(), [workflow.revision]);

  const exists = (stageId: string) => workflow.stages.some((stage) => stage.id === stageId);

  const startDrag = (card: TaskCardView, event: ReactPointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || busy.has(card.id)) return;
    const element = event.currentTarget.closest<HTMLElement>(".task-card");
    const board = boardRef.current;
    const from = columnOf.get(card.id);
    if (!element || !board || !from) return;
    drag.current?.cancel();
    drag.current = new BoardPointerDrag({
      event: event.nativeEvent,
      card: element,
      board,
      viewport: viewportRef.current,
      onStart: () => setDragging(card.id),
      onTarget: setTarget,
      onEnd: () => {
        setDragging(null);
        setTarget(null);
      },
      onDrop: (to) => {
        if (to !== null && to !== from && exists(to)) props.onMoveStage(card, to);
      },
    });
  };

  const onHandleKeyDown = (card: TaskCardView, event: ReactKeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    event.stopPropagation();
    const from = columnOf.get(card.id);
    if (!from || busy.has(card.id)) return;
    const to = neighbourStage(
      stages.map((stage) => stage.id),
      from,
      event.key === "ArrowLeft" ? -1 : 1,
    );
    if (to !== null) props.onMoveStage(card, to);
  };

  const style = {
    gridTemplateColumns: `repeat(${Math.max(1, stages.length)}, minmax(220px, 1fr))`,
  } as CSSProperties;
  return (
    <section className="workspace-overview workflow-overview" aria-label="任务总览">
      <div ref={viewportRef} className="overview-board-viewport" role="region" aria-label="总览看板">
        <div ref={boardRef} className="workflow-stage-board" style={style}>
          {stages.map((stage) => {
            const list = grouped.get(stage.id) ?? [];
            const done = stage.id === "done";
            return (
              <section
                key={stage.id}
                className={`overview-column${target === stage.id && dragging !== null ? " is-drop-target" : ""}`}
                aria-label={`${stage.name} ${list.length} 条`}
                data-overview-column={stage.id}
              >
                <header className="overview-column-head">
                  <h2>
                    <span
                      className={`overview-column-dot${done ? " is-completed" : ""}`}
                      aria-hidden="true"
                    />
                    {stage.name}
                    {done && " · 今天"}
                  </h2>
                  <span className="overview-column-count">{list.length}</span>
                </header>
                <WindowedList
                  className="overview-column-list overview-column-cards"
                  role="list"
                  aria-label={`${stage.name}任务`}
                  items={cardsDrawn ? list : NO_STAGE_ITEMS}
                  keyOf={boardItemKey}
                  estimate={BOARD_CARD_ESTIMATE}
                  gap={BOARD_CARD_GAP}
                  keep={kept}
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
                        highlighted={props.highlightedTaskId === card.id}
                        busy={busy.has(card.id)}
                        dropBusy={dropBusy.has(card.id)}
                        categoryLabel={props.categoryLabels?.[card.category] ?? card.category}
                        categoryColor={look.color}
                        attachmentMeta={props.attachmentMeta}
                        dragging={dragging === card.id}
                        handleTitle="拖动更换阶段，或用左右方向键"
                        onHandlePointerDown={startDrag}
                        onHandleKeyDown={onHandleKeyDown}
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
