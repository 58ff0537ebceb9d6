import { useCallback, useMemo, useRef } from "react";
import { localMidnight, nextDayStart } from "../../shared/dates";
import { ListTally } from "../../tasks/listChanges";
import type { CategoryEntry, TodoTask, WorkflowDefinition } from "../../services/records";
import { categoryKey, countCategory } from "../../tasks/categories";
import { cardView, groupItem, type TaskCardView } from "../../tasks/cardView";
import { dueWords, sceneWords } from "../../tasks/dueLabels";
import { GroupFollower, groupViews, type TaskGroup } from "../../tasks/grouping";
import { KeepsSortKey } from "../../tasks/ordering";
import type { TaskDataCore, TaskDataState } from "../../tasks/taskData";
import {
  archivedCount,
  categorySources,
  countPage,
  countStage,
  filterByCategory,
  focusTabs,
  listSource,
  NO_PAGE_COUNTS,
  pageCounts,
  presentSourcesOfCounts,
  presentSourcesOfKeys,
  stageCountBasis,
  stagePageTabs,
  statusPageTabs,
  taskStageId,
  type PageCountBasis,
  type PageCounts,
  type PageId,
  type PageTab,
  type StageCountBasis,
} from "./pageRules";

// What the shown page is made of, derived on every change: the tab counts and tabs, the
// categories on offer, the tasks of the list and their groups, and the card views.

export interface PageViewInput {
  state: TaskDataState;
  core?: Pick<TaskDataCore, "searchCounts" | "searchHitsOf">;
  // The minute the clock stands at, from the task data.
  clockMinute: number;
  displayMode: "quick" | "workbench";
  view: PageId;
  categoryFilter: string;
  activeStageId: string | null;
  revealStageId: string | null;
  revealedStatusView: PageId | null;
  workflow: WorkflowDefinition;
  workflowLoaded: boolean;
  customerLabel: string;
  categorySettings?: CategoryEntry[] | null;
  todoTabOrder?: unknown;
  todoTabLabels?: unknown;
  todoTabHidden?: unknown;
}

const categoryKeyOf = (task: TodoTask) => categoryKey(task.category);

// What grouping reads of a task, made once per task record: a key of a search groups all its hits.
// A record of the page's own making keeps it in itself (a weak table's entry for each of tens of
// thousands of hits cost a first key more than the items); what grouping reads of a stand-in is
// what its record has.
type GroupItem = ReturnType<typeof groupItem>;
const groupItems = new WeakMap<TodoTask, GroupItem>();
function keptGroupItem(task: TodoTask): GroupItem {
  const own = task instanceof KeepsSortKey;
  let item = own ? (task.groupItemRead as GroupItem | undefined) : groupItems.get(task);
  if (item === undefined) {
    item = groupItem(task, !!task.archivedAt);
    if (own) task.groupItemRead = item;
    else groupItems.set(task, item);
  }
  return item;
}

export function usePageView(input: PageViewInput) {
  const {
    state,
    core,
    clockMinute,
    displayMode,
    view,
    categoryFilter,
    activeStageId,
    revealStageId,
    revealedStatusView,
    workflow,
    workflowLoaded,
  } = input;
  const { customerLabel, categorySettings, todoTabOrder, todoTabLabels, todoTabHidden } = input;

  // The card texts depend on the clock: every state of the core is drawn at the moment it was
  // made, and the cards again at each new minute. What the page counts and groups depends on the
  // day alone, so a new minute of the same day leaves it as it is.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the clock is read anew for each state of the core and each minute
  const now = useMemo(() => Date.now(), [state.visibleTasks, state.tasks, state.archivedTasks, clockMinute]);
  const minute = Math.floor(now / 60_000) * 60_000;
  const today = localMidnight(now);

  const searching = state.search.trim() !== "";
  const quickCompletedHistory = displayMode === "quick" && view === "completed";
  // The editor replaces the list in the quick mode; over the completed history and in the
  // workbench it opens over the list instead.
  const editorOverlay = displayMode === "workbench" || quickCompletedHistory;
  const pageSize = quickCompletedHistory ? 20 : 10;
  const todayWord = sceneWords(customerLabel).todayWord;
  const words = useMemo(() => dueWords(sceneWords(customerLabel).dueWord), [customerLabel]);
  // The counts of a search's hits over all categories come from what the core keeps of each task;
  // the counts of the pages and stages follow the tasks as a few change at a time.
  const tallies = useRef<{
    pages: ListTally<TodoTask, PageCounts, PageCountBasis>;
    stages: ListTally<TodoTask, Map<string, number>, StageCountBasis>;
    categories: ListTally<TodoTask, Map<string, number>, undefined>;
  } | null>(null);
  tallies.current ??= {
    pages: new ListTally<TodoTask, PageCounts, PageCountBasis>(
      () => ({ ...NO_PAGE_COUNTS }),
      (counts) => ({ ...counts }),
      countPage,
    ),
    stages: new ListTally<TodoTask, Map<string, number>, StageCountBasis>(
      () => new Map<string, number>(),
      (counts) => new Map(counts),
      countStage,
    ),
    categories: new ListTally<TodoTask, Map<string, number>, undefined>(
      () => new Map<string, number>(),
      (counts) => new Map(counts),
      countCategory,
    ),
  };
  const pageBasis = useMemo(() => ({ categoryFilter, end: nextDayStart(today) }), [categoryFilter, today]);
  const stageBasis = useMemo(() => stageCountBasis(categoryFilter, workflow), [categoryFilter, workflow]);
  const counts = useMemo(() => {
    if (searching) {
      return (
        (categoryFilter === "all" ? core?.searchCounts(state.visibleTasks, today) : null) ??
        pageCounts({
          tasks: state.tasks,
          archivedTasks: state.archivedTasks,
          searching,
          searchResults: state.visibleTasks,
          categoryFilter,
          now: today,
        })
      );
    }
    return {
      ...tallies.current!.pages.of(state.tasks, pageBasis),
      stopped: archivedCount(state.archivedTasks, categoryFilter),
    };
  }, [
    core,
    state.tasks,
    state.archivedTasks,
    state.visibleTasks,
    searching,
    categoryFilter,
    today,
    pageBasis,
  ]);
  const perStage = useMemo(
    () => (workflowLoaded ? tallies.current!.stages.of(state.tasks, stageBasis) : undefined),
    [workflowLoaded, state.tasks, stageBasis],
  );
  const tabs: PageTab[] = useMemo(
    () =>
      workflowLoaded
        ? stagePageTabs({
            workflow,
            tasks: state.tasks,
            categoryFilter,
            revealStageId,
            labels: todoTabLabels,
            hidden: todoTabHidden,
            counts,
            todayWord,
            stageCounts: perStage,
          })
        : statusPageTabs({
            order: todoTabOrder,
            labels: todoTabLabels,
            hidden: todoTabHidden,
            counts,
            revealedStatusView,
            todayWord,
          }),
    [
      workflowLoaded,
      workflow,
      state.tasks,
      categoryFilter,
      revealStageId,
      todoTabLabels,
      todoTabHidden,
      todoTabOrder,
      counts,
      revealedStatusView,
      todayWord,
      perStage,
    ],
  );
  const focus = useMemo(() => focusTabs(tabs, counts, view), [tabs, counts, view]);
  // The quick strip shows the waiting page beside today, as the sidebar's focus list does.
  const stripTabs = useMemo(() => {
    const waiting = focus.find((tab) => tab.id === "waiting");
    if (!waiting) return tabs;
    const at = tabs.findIndex((tab) => tab.id === "today");
    const next = tabs.slice();
    next.splice(at + 1, 0, waiting);
    return next;
  }, [tabs, focus]);

  const sources = useMemo(
    () => categorySources(categorySettings, state.tasks),
    [categorySettings, state.tasks],
  );
  const colours = useMemo(() => {
    const map: Record<string, string | null> = {};
    for (const entry of categorySettings ?? []) map[entry.originalName] = entry.color;
    return map;
  }, [categorySettings]);
  const shownSources = useMemo(() => {
    // A search's hits over all categories: their keys as the core keeps them for each task.
    const keys =
      searching && !quickCompletedHistory ? core?.searchHitsOf(state.visibleTasks, categoryKeyOf) : null;
    if (keys) return presentSourcesOfKeys(sources, keys);
    const onPage = listSource({
      view,
      searching,
      quickCompletedHistory,
      visibleTasks: state.visibleTasks,
      tasks: state.tasks,
      archivedTasks: state.archivedTasks,
      sortOrder: state.sortOrder,
    });
    // The page's list changes a few tasks at a time: its categories are counted as it does.
    return presentSourcesOfCounts(sources, tallies.current!.categories.of(onPage, undefined), onPage.length);
  }, [
    core,
    sources,
    view,
    searching,
    quickCompletedHistory,
    state.visibleTasks,
    state.tasks,
    state.archivedTasks,
    state.sortOrder,
  ]);

  const listTasks: TodoTask[] = useMemo(() => {
    let list = filterByCategory(
      listSource({
        view,
        searching,
        quickCompletedHistory,
        visibleTasks: state.visibleTasks,
        tasks: state.tasks,
        archivedTasks: state.archivedTasks,
        sortOrder: state.sortOrder,
      }),
      categoryFilter,
    );
    if (!searching && !quickCompletedHistory && workflowLoaded && activeStageId !== null) {
      list = list.filter((task) => !task.archivedAt && taskStageId(task, workflow) === activeStageId);
    }
    return list;
  }, [
    view,
    searching,
    quickCompletedHistory,
    state.visibleTasks,
    state.tasks,
    state.archivedTasks,
    state.sortOrder,
    categoryFilter,
    workflowLoaded,
    activeStageId,
    workflow,
  ]);

  // The groups follow the page's list as a few of its records change.
  const groupFollower = useRef<GroupFollower<TodoTask, GroupItem> | null>(null);
  groupFollower.current ??= new GroupFollower<TodoTask, GroupItem>(keptGroupItem);
  const itemGroups = useMemo(() => {
    // While searching over all categories the list is the search's hits, whose items the core keeps.
    const kept =
      searching && categoryFilter === "all" && !quickCompletedHistory
        ? core?.searchHitsOf(state.visibleTasks, keptGroupItem)
        : null;
    if (!kept && !quickCompletedHistory) return groupFollower.current!.of(listTasks, view, searching, today);
    const items = kept ?? listTasks.map(keptGroupItem);
    if (items.length === 0) return [];
    if (quickCompletedHistory) {
      const whole: TaskGroup<(typeof items)[number]> = {
        key: "completed-history",
        label: "",
        tone: "plain",
        collapsible: false,
        defaultExpanded: true,
        tasks: items,
      };
      return [whole];
    }
    return groupViews(items, view, searching, today);
  }, [core, state.visibleTasks, categoryFilter, listTasks, quickCompletedHistory, view, searching, today]);

  // A card's view is made again only when its task, the minute or the words it is read with
  // change, so that a change to one task redraws one card.
  const viewCache = useRef(new WeakMap<TodoTask, { key: string; view: TaskCardView }>());
  const viewInputs = useMemo(
    () => ({ words, workflow: workflowLoaded ? workflow : null }),
    [words, workflowLoaded, workflow],
  );
  const viewInputsId = useRef({ inputs: viewInputs, id: 0 });
  if (viewInputsId.current.inputs !== viewInputs)
    viewInputsId.current = { inputs: viewInputs, id: viewInputsId.current.id + 1 };
  const cachedView = useCallback(
    (task: TodoTask) => {
      const key = `${minute}|${viewInputsId.current.id}`;
      const cached = viewCache.current.get(task);
      if (cached && cached.key === key) return cached.view;
      const made = cardView(task, {
        archived: !!task.archivedAt,
        now: minute,
        words: viewInputs.words,
        workflow: viewInputs.workflow,
      });
      viewCache.current.set(task, { key, view: made });
      return made;
    },
    [minute, viewInputs],
  );
  const freshView = useCallback(
    (task: TodoTask) =>
      cardView(task, {
        archived: !!task.archivedAt,
        now: minute,
        words: viewInputs.words,
        workflow: viewInputs.workflow,
      }),
    [minute, viewInputs],
  );

  const guessPool = useMemo(
    () => [...state.tasks, ...state.archivedTasks],
    [state.tasks, state.archivedTasks],
  );

  return {
    now,
    minute,
    searching,
    quickCompletedHistory,
    editorOverlay,
    pageSize,
    todayWord,
    counts,
    tabs,
    focus,
    stripTabs,
    sources,
    colours,
    shownSources,
    listTasks,
    itemGroups,
    cachedView,
    freshView,
    guessPool,
  };
}
