import type { CategoryOption } from "../../tasks/categories";
import type { PageId, PageTab } from "../page/pageRules";
import { SidebarNavigation } from "./Sidebar";
import { useSidebarOperations, type SidebarOperationsInput } from "./useSidebarOperations";

// The workbench's navigation column as the workspace fills it in: its pages, the categories with
// how many tasks each holds, and the menu's saves through the shell.

export interface WorkspaceSidebarProps extends SidebarOperationsInput {
  focusTabs: readonly PageTab[];
  tabs: readonly PageTab[];
  sources: CategoryOption[];
  // How many active tasks each category key holds.
  sourceCounts: ReadonlyMap<string, number>;
  view: PageId;
  activeStageId: string | null;
  pickPage: (page: PageId, stageId?: string) => void;
  overviewActive: boolean;
  overviewCount: number;
  pickOverview: () => void;
  countsKnown: boolean;
  onNewTask: () => void;
  collapsed: boolean;
  onExpand: () => void;
  onOpenStatusManager?: () => void;
  onOpenCategoryManager?: () => void;
}

export function WorkspaceSidebar(props: WorkspaceSidebarProps) {
  const operations = useSidebarOperations(props);
  const sourceCounts = props.sourceCounts;
  return (
    <SidebarNavigation
      focusTabs={props.focusTabs}
      tabs={props.tabs}
      activeView={props.view}
      activeStageId={props.activeStageId}
      onSelectView={props.pickPage}
      overviewActive={props.overviewActive}
      overviewCount={props.overviewCount}
      onSelectOverview={props.pickOverview}
      countsKnown={props.countsKnown}
      sources={props.sources}
      activeSource={props.categoryFilter}
      sourceCounts={sourceCounts}
      onSelectSource={props.setCategoryFilter}
      onNewTask={props.onNewTask}
      sidebarCollapsed={props.collapsed}
      onToggleStatusManager={props.onOpenStatusManager}
      onToggleCategoryManager={props.onOpenCategoryManager}
      onExpandSidebar={props.onExpand}
      onRenameCategory={operations.renameCategory}
      onSetCategoryColor={operations.setCategoryColor}
      onHideCategory={operations.hideCategory}
      onRenameStatus={operations.renameStatus}
      onResetStatusLabel={operations.resetStatusLabel}
      customStatuses={operations.customStatuses}
    />
  );
}
