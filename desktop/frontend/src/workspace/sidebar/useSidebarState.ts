import { useCallback, useEffect, useRef, useState } from "react";
import type { DisplayMode, LayoutBand } from "../../shared/displayProfiles";
import { readJson, safeStorage, writeJson } from "../../shared/storage";
import type { OverviewLayout, OverviewState } from "../boards/overviewRules";
import { PAGE_IDS, type PageId } from "../page/pageRules";
import type { ChoosePage } from "../page/usePages";

// The workbench sidebar's collapse preference and the last page shown in each display mode.

export const SIDEBAR_KEY = "larkwell.workbench-sidebar";
export const LAST_PAGE_KEY = "larkwell.panel-last-page.v1";

export type SidebarPreference = "collapsed" | "expanded" | null;

export function readSidebarPreference(storage: Storage | null = safeStorage()): SidebarPreference {
  try {
    const value = storage?.getItem(SIDEBAR_KEY);
    return value === "collapsed" || value === "expanded" ? value : null;
  } catch {
    return null;
  }
}

function writeSidebarPreference(value: "collapsed" | "expanded", storage: Storage | null = safeStorage()) {
  try {
    storage?.setItem(SIDEBAR_KEY, value);
  } catch {
    // The choice lives on for this window.
  }
}

// The stored choice wins; without one the sidebar is collapsed unless the window is wide.
export function sidebarCollapsedFor(preference: SidebarPreference, band: LayoutBand): boolean {
  if (preference !== null) return preference === "collapsed";
  return band !== "full";
}

// `board`: the overview board's layout while it is shown. Its columns needing more than the
// width fold the sidebar by itself, until the width has room for them and 260 px more.
export function useSidebarCollapse(band: LayoutBand, board: OverviewLayout | null = null) {
  const [preference, setPreference] = useState<SidebarPreference>(() => readSidebarPreference());
  const [autoFold, setAutoFold] = useState(false);
  const roomy = board === null || board.width >= board.columnsRequiredWidth + 260;
  const cramped = board !== null && board.width > 0 && board.width < board.columnsRequiredWidth;
  useEffect(() => {
    if (cramped) setAutoFold(true);
    else if (roomy) setAutoFold(false);
  }, [cramped, roomy]);
  const collapsed = autoFold || sidebarCollapsedFor(preference, band);
  const expandable = roomy;
  const toggle = useCallback(() => {
    if (collapsed && !expandable) return;
    if (autoFold) {
      setAutoFold(false);
      writeSidebarPreference("expanded");
      setPreference("expanded");
      return;
    }
    const next = collapsed ? "expanded" : "collapsed";
    writeSidebarPreference(next);
    setPreference(next);
  }, [collapsed, expandable, autoFold]);
  const expand = useCallback(() => {
    if (!expandable) return;
    setAutoFold(false);
    writeSidebarPreference("expanded");
    setPreference("expanded");
  }, [expandable]);
  return { collapsed, expandable, toggle, expand };
}

export type LastPage = PageId | "overview";
export type LastPages = Partial<Record<DisplayMode, LastPage>>;

export function readLastPages(storage: Storage | null = safeStorage()): LastPages {
  const raw = readJson(storage, LAST_PAGE_KEY);
  const record = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const pages: LastPages = {};
  const valid = (value: unknown): value is LastPage =>
    value === "overview" || PAGE_IDS.includes(value as PageId);
  if (valid(record.quick) && record.quick !== "overview") pages.quick = record.quick;
  if (valid(record.workbench)) pages.workbench = record.workbench;
  return pages;
}

// The page a restore opens: the stored one of the mode when it is still there, else the mode's
// default: the overview in the workbench, today in the quick panel.
export function restoredPage(
  stored: LastPage | undefined,
  mode: DisplayMode,
  available: (page: PageId) => boolean,
  overviewAvailable: boolean,
): LastPage {
  const fallback: LastPage = mode === "workbench" && overviewAvailable ? "overview" : "today";
  if (stored === undefined) return fallback;
  if (stored === "overview") return mode === "quick" || !overviewAvailable ? "today" : "overview";
  return available(stored) ? stored : fallback;
}

export function useLastPageMemory(input: {
  mode: DisplayMode;
  page: LastPage;
  searching: boolean;
  restoreRequest: number;
  blocked: boolean;
  available: (page: PageId) => boolean;
  choose: (page: LastPage) => void;
}) {
  const { mode, page, searching, restoreRequest, blocked, available, choose } = input;
  // Pages are remembered only once the user or a request has chosen one.
  const remember = useRef(false);
  const markChosen = useCallback(() => {
    remember.current = true;
  }, []);
  useEffect(() => {
    if (!remember.current || searching) return;
    writeJson(safeStorage(), LAST_PAGE_KEY, { ...readLastPages(), [mode]: page });
  }, [mode, page, searching]);

  const lastRestore = useRef(restoreRequest);
  const availableRef = useRef(available);
  availableRef.current = available;
  useEffect(() => {
    if (restoreRequest === lastRestore.current) return;
    lastRestore.current = restoreRequest;
    if (blocked) return;
    remember.current = true;
    choose(restoredPage(readLastPages()[mode], mode, availableRef.current, true));
  }, [restoreRequest, blocked, mode, choose]);
  return { markChosen };
}

// The pages the navigation picks, remembered for the display mode, and the overview's entry.
export function usePagePicks(input: {
  mode: DisplayMode;
  view: PageId;
  overviewEntry: OverviewState["lastEntry"];
  chooseOverview: () => void;
  changeOverview: (patch: Partial<OverviewState>) => void;
  choosePage: ChoosePage;
  searching: boolean;
  restoreRequest: number;
  blocked: boolean;
  counts: { waiting: number };
  tabs: readonly { id: string }[];
  focus: readonly { id: string }[];
}) {
  const { mode, view, overviewEntry, chooseOverview, changeOverview, choosePage, counts, tabs, focus } =
    input;
  const availablePage = useCallback(
    (target: PageId) =>
      target === "waiting"
        ? counts.waiting > 0
        : tabs.some((t) => t.id === target) || focus.some((t) => t.id === target),
    [counts.waiting, tabs, focus],
  );
  const overviewShown = mode === "workbench" && overviewEntry === "overview";
  // Leaving the completed history as the overview is entered; the overview's own hook fills it in.
  const leaveHistoryRef = useRef(() => {});
  const enterOverview = useCallback(() => {
    chooseOverview();
    leaveHistoryRef.current();
    changeOverview({ lastEntry: "overview" });
  }, [chooseOverview, changeOverview]);
  const memory = useLastPageMemory({
    mode,
    page: overviewShown ? "overview" : view,
    searching: input.searching,
    restoreRequest: input.restoreRequest,
    blocked: input.blocked,
    available: availablePage,
    choose: useCallback(
      (target: LastPage) => (target === "overview" ? enterOverview() : choosePage(target)),
      [enterOverview, choosePage],
    ),
  });
  const pickOverview = useCallback(() => {
    memory.markChosen();
    enterOverview();
  }, [memory, enterOverview]);
  const pickPage = useCallback(
    (target: PageId, stageId?: string) => {
      memory.markChosen();
      choosePage(target, { stageId });
    },
    [memory, choosePage],
  );
  return { overviewShown, leaveHistoryRef, memory, pickOverview, pickPage };
}
