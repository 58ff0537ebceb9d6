import { useCallback, useEffect, useRef, useState } from "react";
import type { WorkflowDefinition } from "../../services/records";
import type { TaskDataCore, TaskDataState } from "../../tasks/taskData";
import {
  correctedPage,
  defaultStageOf,
  revealedPageOf,
  storeFilterOf,
  type PageCounts,
  type PageId,
  type PageTab,
} from "./pageRules";

// Which page of tasks is shown, with its workflow stage and category, and the corrections that
// move away from a page that has nothing left to show.

export interface PageChoiceInput {
  core: TaskDataCore;
  workflowLoaded: boolean;
  todoTabHidden: unknown;
  clearHighlight: () => void;
  // Called when a page is chosen that the user will want back: the list was entered last.
  leaveOverview?: () => void;
}

// `rememberEntry` false: a correction, which leaves the overview's entry as it is.
export type ChoosePage = (
  page: PageId,
  options?: { stageId?: string; revealHiddenTarget?: boolean; rememberEntry?: boolean },
) => void;

export function usePageChoice({
  core,
  workflowLoaded,
  todoTabHidden,
  clearHighlight,
  leaveOverview,
}: PageChoiceInput) {
  const [view, setView] = useState<PageId>("today");
  const [categoryFilter, setCategoryFilter] = useState("all");
  const [revealedStatusView, setRevealedStatusView] = useState<PageId | null>(null);
  const [activeStageId, setActiveStageId] = useState<string | null>(null);
  const [revealStageId, setRevealStageId] = useState<string | null>(null);

  const choosePage: ChoosePage = useCallback(
    (page, options = {}) => {
      setRevealStageId(options.revealHiddenTarget ? (options.stageId ?? null) : null);
      setActiveStageId(workflowLoaded ? (options.stageId ?? defaultStageOf(page)) : null);
      setRevealedStatusView(revealedPageOf(page, options.revealHiddenTarget === true, todoTabHidden));
      if (options.rememberEntry !== false) leaveOverview?.();
      setView(page);
      clearHighlight();
      if (page !== "stopped" && page !== "waiting") core.setStatus(storeFilterOf(page));
    },
    [core, workflowLoaded, todoTabHidden, clearHighlight, leaveOverview],
  );

  // The overview has no page of its own: the page under it stays, without a stage or highlight.
  const chooseOverview = useCallback(() => {
    setRevealStageId(null);
    setActiveStageId(null);
    setRevealedStatusView(null);
    clearHighlight();
  }, [clearHighlight]);

  return {
    chooseOverview,
    view,
    categoryFilter,
    setCategoryFilter,
    revealedStatusView,
    activeStageId,
    revealStageId,
    choosePage,
  };
}

export interface PageCorrectionInput {
  active: boolean;
  initialLoadSettled: boolean;
  state: TaskDataState;
  workflow: WorkflowDefinition;
  workflowLoaded: boolean;
  page: ReturnType<typeof usePageChoice>;
  searching: boolean;
  tabs: PageTab[];
  focus: PageTab[];
  counts: PageCounts;
  pendingRequest: number;
  changeSearch: (text: string) => void;
}

export function usePageCorrections(input: PageCorrectionInput): void {
  const {
    active,
    initialLoadSettled,
    state,
    workflow,
    workflowLoaded,
    page,
    searching,
    tabs,
    focus,
    counts,
    pendingRequest,
    changeSearch,
  } = input;
  const { view, revealedStatusView, activeStageId, revealStageId, choosePage, setCategoryFilter } = page;

  // A stage that went away, or the in-progress stage hidden, moves the page to where its tasks are.
  useEffect(() => {
    if (!active || !workflowLoaded || activeStageId === null) return;
    const stage = workflow.stages.find((s) => s.id === activeStageId);
    if (!stage) choosePage("in-progress", { stageId: "progress", rememberEntry: false });
    else if (stage.id === "progress" && stage.hidden && revealStageId !== "progress")
      choosePage("pending", { rememberEntry: false });
  }, [active, workflowLoaded, activeStageId, workflow, revealStageId, choosePage]);

  useEffect(() => {
    if (!initialLoadSettled) return;
    const next = correctedPage({
      active,
      searching,
      view,
      revealedStatusView,
      tabs,
      focus,
      workflowLoaded,
      activeStageId,
      counts,
      archivedCount: state.archivedTasks.length,
    });
    if (next && next !== view) choosePage(next, { rememberEntry: false });
  }, [
    initialLoadSettled,
    active,
    searching,
    view,
    revealedStatusView,
    tabs,
    focus,
    workflowLoaded,
    activeStageId,
    counts,
    state.archivedTasks.length,
    choosePage,
  ]);

  // The pending request (a new task made elsewhere) shows the whole pending page.
  const lastPending = useRef(pendingRequest);
  useEffect(() => {
    if (pendingRequest === lastPending.current) return;
    lastPending.current = pendingRequest;
    if (state.saving) return;
    setCategoryFilter("all");
    changeSearch("");
    choosePage("pending");
  }, [pendingRequest, state.saving, changeSearch, choosePage, setCategoryFilter]);
}
