import { useCallback, useMemo, type MutableRefObject } from "react";
import { radioMove } from "../controls/focus";
import type { useEditorHost } from "../editor/useEditorHost";
import type { AttachmentMeta, TodoTask, WorkflowDefinition } from "../services/records";
import type { CardActionId } from "../tasks/cardActions";
import type { TaskCardView } from "../tasks/cardView";
import { categoryColour, type CategoryOption } from "../tasks/categories";
import { TaskCard } from "../tasks/TaskCard";
import type { TaskDataCore, TaskDataState } from "../tasks/taskData";
import { OverviewColumnMenu, WorkflowColumnMenu } from "./boards/ColumnMenus";
import { DeliveryCalendar } from "./calendar/DeliveryCalendar";
import { OverviewBoard } from "./boards/OverviewBoard";
import { overviewColumnLabels } from "./boards/overviewRules";
import { pageLabel } from "./page/pageRules";
import type { useTaskDialogs } from "./page/taskDialogs";
import type { useCalendar } from "./calendar/useCalendar";
import type { useCardActions } from "./useCardActions";
import type { useHighlight } from "./useHighlight";
import type { useOverview, useOverviewState, OverviewTab } from "./useOverview";
import type { usePageView } from "./page/usePageView";
import type { useWorkspaceMessage } from "./page/useWorkspaceMessage";
import { WorkflowBoard } from "./boards/WorkflowBoard";
import { RecordActions, WorkRecords } from "./records/WorkRecords";

// The overview of the workbench: its tools beside the list header (the board's column menu and the
// tabs of its three views) and the view the chosen tab shows (board, calendar or records).

const OVERVIEW_TABS: readonly (readonly [OverviewTab, string])[] = [
  ["board", "看板"],
  ["calendar", "日历"],
  ["records", "记录"],
];

export interface OverviewViewProps {
  core: TaskDataCore;
  state: TaskDataState;
  board: ReturnType<typeof useOverview>;
  overview: ReturnType<typeof useOverviewState>["overview"];
  workflow: WorkflowDefinition;
  workflowLoaded: boolean;
  tabLabels: unknown;
  todayWord: string;
  editor: ReturnType<typeof useEditorHost>;
  dialogs: ReturnType<typeof useTaskDialogs>;
  dialogsRef: MutableRefObject<ReturnType<typeof useTaskDialogs>>;
  shown: ReturnType<typeof usePageView>;
  sources: CategoryOption[];
  actions: ReturnType<typeof useCardActions>;
  calendar: ReturnType<typeof useCalendar>;
  attachmentMeta: Record<string, AttachmentMeta>;
  highlight: ReturnType<typeof useHighlight>["highlight"];
  showMessage: ReturnType<typeof useWorkspaceMessage>["showMessage"];
  live: MutableRefObject<boolean>;
}

function useColumnLabels(tabLabels: unknown, todayWord: string) {
  return useMemo(
    () => overviewColumnLabels((id) => pageLabel(id, tabLabels, todayWord)),
    [tabLabels, todayWord],
  );
}

export function OverviewTools({
  board,
  overview,
  workflow,
  workflowLoaded,
  tabLabels,
  todayWord,
}: Pick<
  OverviewViewProps,
  "board" | "overview" | "workflow" | "workflowLoaded" | "tabLabels" | "todayWord"
>) {
  const columnLabels = useColumnLabels(tabLabels, todayWord);
  return (
    <>
      {board.tab === "board" && workflowLoaded && !board.customWorkflow && (
        <OverviewColumnMenu
          visible={overview.columns}
          order={overview.order}
          labels={columnLabels}
          open={board.columnMenuOpen}
          onOpenChange={board.setColumnMenuOpen}
          onChange={board.changeColumns}
        />
      )}
      {board.tab === "board" && board.customWorkflow && (
        <WorkflowColumnMenu
          stages={workflow.stages}
          hidden={board.hiddenStageIds}
          open={board.columnMenuOpen}
          onOpenChange={board.setColumnMenuOpen}
          onToggle={board.toggleStage}
        />
      )}
      <div
        className="work-record-tabs"
        role="tablist"
        aria-label="总览视图"
        onKeyDown={(event) => {
          // One Tab stop, the chosen tab; the arrows, Home and End choose another and focus it.
          const ids = OVERVIEW_TABS.map(([id]) => id);
          const at = ids.indexOf(board.tab);
          const to =
            event.key === "Home"
              ? 0
              : event.key === "End"
                ? ids.length - 1
                : radioMove(event.key, at, ids.length);
          if (to < 0 || event.key === "ArrowUp" || event.key === "ArrowDown") return;
          event.preventDefault();
          board.chooseTab(ids[to]);
          event.currentTarget.querySelectorAll<HTMLElement>("[role=tab]")[to]?.focus();
        }}
      >
        {OVERVIEW_TABS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={board.tab === id}
            tabIndex={board.tab === id ? 0 : -1}
            onClick={() => board.chooseTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
    </>
  );
}

export function OverviewView(props: OverviewViewProps) {
  const {
    core,
    state,
    board,
    overview,
    workflow,
    workflowLoaded,
    tabLabels,
    todayWord,
    editor,
    dialogs,
    dialogsRef,
    shown,
    sources,
    actions,
    calendar,
    attachmentMeta,
    highlight,
    showMessage,
    live,
  } = props;
  const columnLabels = useColumnLabels(tabLabels, todayWord);
  const { moveCard, columnOfCard } = board;
  const { onAction: cardAction } = actions.cardCallbacks;
  // On the status board a card's stop and restore are moves, so that they read as the drop would.
  const boardCallbacks = useMemo(
    () => ({
      ...actions.cardCallbacks,
      onAction: (card: TaskCardView, action: CardActionId) => {
        if (action === "stop") void moveCard(card, columnOfCard(card), "stopped");
        else if (action === "restore") void moveCard(card, "stopped", "pending");
        else cardAction(card, action);
      },
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the other callbacks keep their identity; the action is the one that changes
    [cardAction, moveCard, columnOfCard],
  );
  const boardBusy = useMemo(
    () => [...state.busyTaskIds, ...board.movingTaskIds],
    [state.busyTaskIds, board.movingTaskIds],
  );
  const categoryLabels = useMemo(
    () => Object.fromEntries(sources.map((option) => [option.id, option.label])),
    [sources],
  );
  const colorOfTask = useCallback(
    (task: TodoTask) => shown.colours[task.category?.trim() ?? ""] || categoryColour(task.category),
    [shown.colours],
  );
  const categoryLabelOf = useCallback(
    (task: TodoTask) => (task.category ? (categoryLabels[task.category.trim()] ?? task.category) : ""),
    [categoryLabels],
  );

  const editTask = (task: TodoTask) => void editor.openEdit(task);
  const recordBusy = workflowLoaded ? state.busyTaskIds : board.viewTasks.map((task) => task.id);
  return board.tab === "records" ? (
    <WorkRecords
      tasks={board.viewTasks}
      month={board.records.month}
      basis={board.records.basis}
      range={board.records.range}
      from={board.records.from}
      to={board.records.to}
      onMonthChange={board.records.setMonth}
      onBasisChange={board.records.setBasis}
      onRangeChange={board.records.setRange}
      onFromChange={board.records.setFrom}
      onToChange={board.records.setTo}
      selectedTaskId={editor.open ? editor.editingTaskId : null}
      busyTaskIds={recordBusy}
      allBusy={!workflowLoaded}
      colorOf={colorOfTask}
      categoryLabelOf={categoryLabelOf}
      stageLabelOf={(task) => (workflowLoaded ? shown.cachedView(task).workflowInfo.label : "")}
      renderActions={(task, busy) => (
        <RecordActions
          task={task}
          info={shown.cachedView(task).workflowInfo}
          busy={busy || !workflowLoaded}
          onAction={(action) => actions.cardCallbacks.onAction(shown.cachedView(task), action)}
          onUndoStage={() =>
            void core.runWorkflow(task.id, "undo").then((result) => {
              if (!result.ok && live.current) showMessage("error", result.message);
            })
          }
        />
      )}
      onEdit={editTask}
    />
  ) : board.tab === "calendar" ? (
    <DeliveryCalendar
      tasks={board.viewTasks}
      month={board.records.month}
      onMonthChange={board.records.setMonth}
      selectedDay={board.selectedDay}
      onSelectDay={board.setSelectedDay}
      now={shown.now}
      colorOf={colorOfTask}
      onEdit={editTask}
      renderCard={(task, handle) => {
        const view = shown.cachedView(task);
        return (
          <TaskCard
            task={view}
            selected={editor.open && editor.editingTaskId === task.id}
            highlighted={highlight?.id === task.id}
            busy={!workflowLoaded || state.busyTaskIds.includes(task.id)}
            attachmentDropBusy={dialogs.cardDropTaskIds.includes(task.id)}
            categoryLabel={categoryLabelOf(task)}
            categoryColor={colorOfTask(task)}
            attachmentMeta={attachmentMeta}
            dragHandle={handle ?? undefined}
            {...actions.cardCallbacks}
          />
        );
      }}
      onSchedule={(id, day) => void calendar.schedule(id, day)}
      onHandleClick={(task, anchor) => dialogsRef.current.openDate(task.id, "due", anchor)}
      undo={calendar.undo}
      undoBusy={state.saving}
      onUndo={() => void calendar.undoLast()}
      onDismissUndo={calendar.dismissUndo}
    />
  ) : !workflowLoaded ? (
    <div className="empty-state" role="status">
      <p>正在读取状态流转…</p>
    </div>
  ) : board.customWorkflow ? (
    <WorkflowBoard
      cards={board.cards}
      viewOf={shown.cachedView}
      workflow={workflow}
      hiddenStageIds={board.hiddenStageIds}
      now={shown.now}
      query={state.search}
      selectedTaskId={editor.open ? editor.editingTaskId : null}
      highlightedTaskId={highlight?.id ?? null}
      busyTaskIds={boardBusy}
      cardDropBusyIds={dialogs.cardDropTaskIds}
      categoryColors={shown.colours}
      attachmentMeta={attachmentMeta}
      callbacks={actions.cardCallbacks}
      onMoveStage={(card, stageId) => void board.moveStage(card, stageId)}
    />
  ) : (
    <OverviewBoard
      cards={board.cards}
      viewOf={shown.cachedView}
      columns={overview.columns}
      labels={columnLabels}
      now={shown.now}
      query={state.search}
      selectedTaskId={editor.open ? editor.editingTaskId : null}
      highlightedTaskId={highlight?.id ?? null}
      busyTaskIds={boardBusy}
      cardDropBusyIds={dialogs.cardDropTaskIds}
      categoryColors={shown.colours}
      categoryLabels={categoryLabels}
      attachmentMeta={attachmentMeta}
      archivedLoadError={state.archivedLoadError}
      onReloadArchived={() => void core.loadArchived()}
      callbacks={boardCallbacks}
      onMove={(card, from, to) => void moveCard(card, from, to)}
      onLayoutChange={board.reportLayout}
    />
  );
}
