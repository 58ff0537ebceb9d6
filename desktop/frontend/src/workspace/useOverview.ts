import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { TodoTask, WorkflowDefinition } from "../services/records";
import { boardItem, type BoardItem, type TaskCardView } from "../tasks/cardView";
import type { TaskDataCore, TaskDataState } from "../tasks/taskData";
import { BoardMoveController } from "./boards/boardMoves";
import { filterByCategory } from "./page/pageRules";
import {
  currentColumn,
  groupBoardColumns,
  readOverviewState,
  sameLayout,
  updateOverviewState,
  type OverviewColumnId,
  type OverviewLayout,
  type OverviewState,
} from "./boards/overviewRules";
import {
  effectiveHidden,
  groupStageColumns,
  isCustomWorkflow,
  readHiddenStages,
  toggledHidden,
  writeHiddenStages,
} from "./boards/workflowBoardRules";
import type { ShowMessage } from "./page/useWorkspaceMessage";
import type { CalendarSelection } from "./calendar/DeliveryCalendar";
import {
  dayOf,
  dueDay,
  monthOf,
  selectRecords,
  type RecordBasis,
  type RecordRange,
} from "./records/recordRules";

// The overview of the workbench: whether it is shown, its tab, the board's columns and their
// stored choice, the stage board's hidden columns, the cards on the board and the moves made on it.

export type OverviewTab = "board" | "calendar" | "records";

const NO_ITEMS: readonly BoardItem[] = [];

export function useOverviewState() {
  const [overview, setOverview] = useState<OverviewState>(() => readOverviewState());
  const changeOverview = useCallback(
    (patch: Partial<OverviewState>) => setOverview(updateOverviewState(patch)),
    [],
  );
  const leaveOverview = useCallback(() => {
    setOverview((was) => (was.lastEntry === "list" ? was : updateOverviewState({ lastEntry: "list" })));
  }, []);
  return { overview, changeOverview, leaveOverview };
}

export interface OverviewInput {
  core: TaskDataCore;
  state: TaskDataState;
  overview: OverviewState;
  changeOverview: (patch: Partial<OverviewState>) => void;
  displayMode: "quick" | "workbench";
  searching: boolean;
  categoryFilter: string;
  workflow: WorkflowDefinition;
  workflowLoaded: boolean;
  now: number;
  showMessage: ShowMessage;
  clearMessage: () => void;
  repeatCompletionMessage: (task: TodoTask) => Promise<void> | void;
  live: RefObject<boolean>;
}

export function useOverview(input: OverviewInput) {
  const {
    core,
    state,
    overview,
    changeOverview,
    displayMode,
    searching,
    categoryFilter,
    workflow,
    workflowLoaded,
    now,
  } = input;
  const { showMessage, clearMessage, repeatCompletionMessage, live } = input;
  const [tab, setTab] = useState<OverviewTab>("board");
  const [columnMenuOpen, setColumnMenuOpen] = useState(false);
  const [storedHidden, setStoredHidden] = useState<string[]>(() => readHiddenStages());
  const [movingTaskIds, setMovingTaskIds] = useState<string[]>([]);
  const [layout, setLayout] = useState<OverviewLayout | null>(null);
  // The records' and calendar's choices survive switching tabs, not a restart.
  const [recordMonth, setRecordMonth] = useState(() => monthOf(Date.now()));
  const [recordBasis, setRecordBasis] = useState<RecordBasis>("completedAt");
  const [recordRange, setRecordRange] = useState<RecordRange>("month");
  const [recordFrom, setRecordFrom] = useState(() => `${monthOf(Date.now())}-01`);
  const [recordTo, setRecordTo] = useState(() => dayOf(Date.now()));
  const [completedHistory, setCompletedHistory] = useState(false);
  const [selectedDay, setSelectedDay] = useState<CalendarSelection>(null);
  const mover = useMemo(() => new BoardMoveController(core), [core]);

  const shown = displayMode === "workbench" && overview.lastEntry === "overview";
  // A search typed on the board shows its hits as a list; the calendar and records keep their view.
  const active = shown && !(searching && tab === "board");
  const customWorkflow = workflowLoaded && isCustomWorkflow(workflow);
  const hiddenStageIds = useMemo(() => effectiveHidden(workflow, storedHidden), [workflow, storedHidden]);

  // The overview's tasks in the list's order, after the search and the category filter; only the
  // workbench has an overview (and the sidebar's count of it), so the quick panel sorts nothing
  // here. The whole list in that order is the one the core sorted once for searching.
  const workbench = displayMode === "workbench";
  const tasks = useMemo(() => {
    if (!workbench) return [];
    const pool = searching
      ? state.visibleTasks
      : core.inListOrder({
          tasks: state.tasks,
          archivedTasks: state.archivedTasks,
          sortOrder: state.sortOrder,
        });
    return filterByCategory(pool, categoryFilter);
  }, [
    workbench,
    core,
    searching,
    state.visibleTasks,
    state.tasks,
    state.archivedTasks,
    state.sortOrder,
    categoryFilter,
  ]);
  // The board and the sidebar's count of it, shown beside a list too, read only the fields that
  // place a card in its column; a card's full view is made as the board draws it.
  const items = useMemo(() => (workbench ? tasks.map(boardItem) : []), [workbench, tasks]);
  // Stand-ins place a card and count it, but are no card to draw: the board waits for the rest.
  const cards = active && !state.partial ? items : NO_ITEMS;
  const boardCount = useMemo(() => {
    if (!workbench) return 0;
    const groups = customWorkflow
      ? groupStageColumns(items, workflow, hiddenStageIds, now)
      : groupBoardColumns(items, overview.columns, now);
    let sum = 0;
    for (const list of groups.values()) sum += list.length;
    return sum;
  }, [workbench, customWorkflow, items, workflow, hiddenStageIds, now, overview.columns]);

  const chooseTab = useCallback((next: OverviewTab) => {
    setTab(next);
    setColumnMenuOpen(false);
    setCompletedHistory(false);
  }, []);

  // The completed page of the workbench: the records over all history, completed tasks only.
  const showCompletedHistory = useCallback(() => {
    setTab("records");
    setColumnMenuOpen(false);
    setRecordBasis("completedAt");
    setRecordRange("all");
    setCompletedHistory(true);
    changeOverview({ lastEntry: "overview" });
  }, [changeOverview]);

  // The records and the calendar leave archived tasks out; the completed history keeps only
  // completed ones.
  const viewTasks = useMemo(
    () =>
      state.partial
        ? []
        : tasks.filter((task) => !task.archivedAt && (!completedHistory || task.status === "completed")),
    [tasks, completedHistory, state.partial],
  );
  const recordFilter = useMemo(
    () => ({ basis: recordBasis, range: recordRange, month: recordMonth, from: recordFrom, to: recordTo }),
    [recordBasis, recordRange, recordMonth, recordFrom, recordTo],
  );
  const headerCount = useMemo(() => {
    if (tab === "records") return selectRecords(viewTasks, recordFilter).length;
    if (tab === "calendar")
      return viewTasks.filter((task) => dueDay(task)?.slice(0, 7) === recordMonth).length;
    return boardCount;
  }, [tab, viewTasks, recordFilter, recordMonth, boardCount]);

  const changeColumns = useCallback(
    (columns: OverviewColumnId[], order: OverviewColumnId[]) => changeOverview({ columns, order }),
    [changeOverview],
  );

  const toggleStage = useCallback(
    (stageId: string) => {
      setStoredHidden((was) => {
        const next = toggledHidden(workflow, was, stageId);
        writeHiddenStages(next);
        return next;
      });
    },
    [workflow],
  );

  const moveCard = useCallback(
    async (card: TaskCardView, from: OverviewColumnId, to: OverviewColumnId) => {
      if (from === to) return;
      setMovingTaskIds((ids) => [...ids, card.id]);
      const result = await mover.move(card.task, from, to);
      setMovingTaskIds((ids) => ids.filter((id) => id !== card.id));
      if (!live.current) return;
      if (!result.ok) {
        showMessage("error", result.message);
        return;
      }
      if (result.text) showMessage("info", result.text);
      else clearMessage();
      const task = result.task ?? core.getTaskById(card.id);
      if (to === "completed" && from !== "completed" && task?.status === "completed" && task.repeat)
        await repeatCompletionMessage(task);
    },
    [mover, core, showMessage, clearMessage, repeatCompletionMessage, live],
  );

  // The card's own stop and restore actions are moves from the column it stands in.
  const columnOfCard = useCallback(
    (card: TaskCardView) => currentColumn(card, overview.columns.includes("waiting")),
    [overview.columns],
  );

  const moveStage = useCallback(
    async (card: TaskCardView, stageId: string) => {
      const result = await core.runWorkflow(card.id, "move", stageId);
      if (!live.current) return;
      if (!result.ok) showMessage("error", result.message);
    },
    [core, showMessage, live],
  );

  const lastLayout = useRef<OverviewLayout | null>(null);
  const reportLayout = useCallback((next: OverviewLayout) => {
    if (sameLayout(lastLayout.current, next)) return;
    lastLayout.current = next;
    setLayout(next);
  }, []);

  return {
    records: {
      month: recordMonth,
      basis: recordBasis,
      range: recordRange,
      from: recordFrom,
      to: recordTo,
      setMonth: setRecordMonth,
      setBasis: setRecordBasis,
      setRange: setRecordRange,
      setFrom: setRecordFrom,
      setTo: setRecordTo,
      filter: recordFilter,
    },
    completedHistory,
    setCompletedHistory,
    showCompletedHistory,
    selectedDay,
    setSelectedDay,
    viewTasks,
    headerCount,
    shown,
    active,
    tab,
    chooseTab,
    columnMenuOpen,
    setColumnMenuOpen,
    customWorkflow,
    hiddenStageIds,
    toggleStage,
    tasks,
    cards,
    boardCount,
    changeColumns,
    moveCard,
    columnOfCard,
    moveStage,
    movingTaskIds,
    layout: active && tab === "board" && !customWorkflow ? layout : null,
    reportLayout,
  };
}

// The completed page of the workbench is the records over all history: on choosing it, on
// entering the workbench with it, and on coming back to it from another list.
export function useCompletedHistoryEntry(input: {
  mode: "quick" | "workbench";
  view: string;
  overviewEntry: OverviewState["lastEntry"];
  markChosen: () => void;
  showCompletedHistory: () => void;
}) {
  const { mode, view, overviewEntry, markChosen, showCompletedHistory } = input;
  const lastMode = useRef(mode);
  useEffect(() => {
    const enteredWorkbench = lastMode.current !== mode;
    lastMode.current = mode;
    if (mode !== "workbench" || view !== "completed") return;
    if (!enteredWorkbench && overviewEntry !== "list") return;
    markChosen();
    showCompletedHistory();
  }, [mode, view, overviewEntry, markChosen, showCompletedHistory]);
}
