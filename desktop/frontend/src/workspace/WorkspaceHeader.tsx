import type { ReactNode } from "react";
import type { useEditorHost } from "../editor/useEditorHost";
import { PaperclipIcon } from "../icons/icons";
import type { CategoryOption } from "../tasks/categories";
import { ListToolbar } from "../tasks/ListToolbar";
import type { TaskDataCore, TaskDataState } from "../tasks/taskData";
import type { PageId } from "./page/pageRules";
import { OverviewIcon } from "./sidebar/Sidebar";
import { StatusNav } from "./sidebar/StatusNav";
import type { useOverview } from "./useOverview";
import type { usePageView } from "./page/usePageView";
import type { usePanelDrop } from "./usePanelDrop";
import type { useSearchBox } from "./useSearchBox";
import type { useWorkspaceLoading } from "./useWorkspaceLoading";

// Above the page body: the list header with its search and category picker, the narrow status
// tabs, and the alerts of a failed archived read while searching and of an unreadable workflow.

export interface WorkspaceHeaderProps {
  core: TaskDataCore;
  state: TaskDataState;
  board: ReturnType<typeof useOverview>;
  shown: ReturnType<typeof usePageView>;
  search: ReturnType<typeof useSearchBox>;
  loading: ReturnType<typeof useWorkspaceLoading>;
  drop: ReturnType<typeof usePanelDrop>;
  editor: ReturnType<typeof useEditorHost>;
  view: PageId;
  activeStageId: string | null;
  listLabel: string;
  headerCount: number;
  overviewTools: ReactNode;
  sources: CategoryOption[];
  categoryFilter: string;
  setCategoryFilter: (id: string) => void;
  pickPage: (page: PageId, stageId?: string) => void;
  initialLoadSettled: boolean;
  workflowLoaded: boolean;
}

export function WorkspaceHeader(props: WorkspaceHeaderProps) {
  const {
    core,
    state,
    board,
    shown,
    search,
    loading,
    drop,
    editor,
    view,
    activeStageId,
    listLabel,
    headerCount,
    overviewTools,
    sources,
  } = props;
  const { categoryFilter, setCategoryFilter, pickPage, initialLoadSettled, workflowLoaded } = props;
  const { changeSearch, closeSearch } = search;
  const { searching, quickCompletedHistory } = shown;
  return (
    <div className="workspace-header" data-new-task-drop-zone="">
      {drop.dropTarget === "new" && (
        <div className="new-task-file-drop-feedback" role="status" aria-live="polite">
          <PaperclipIcon size={16} />
          添加附件并新建待办
        </div>
      )}
      <ListToolbar
        completedHistory={quickCompletedHistory}
        activeView={view}
        label={listLabel}
        count={board.active ? board.headerCount : headerCount}
        overviewKind={
          board.active
            ? board.tab === "records"
              ? "record"
              : board.tab === "calendar"
                ? "arrangement"
                : undefined
            : undefined
        }
        icon={board.active ? <OverviewIcon /> : undefined}
        isOverview={board.active}
        extraActions={overviewTools}
        query={search.searchText}
        queryOpen={search.searchOpen}
        searchInputRef={search.searchInputRef}
        sources={shown.shownSources}
        sourceCatalog={sources}
        activeSource={categoryFilter}
        onQueryChange={changeSearch}
        onToggleSearch={search.openSearch}
        onClearSearch={() => {
          changeSearch("");
          search.searchInputRef.current?.focus();
        }}
        onCollapseSearch={() => {
          if (search.searchText.trim() === "") closeSearch();
        }}
        onSelectSource={setCategoryFilter}
        onNewTask={() => void editor.openNew()}
      />
      <StatusNav
        tabs={shown.stripTabs}
        activeView={view}
        activeStageId={activeStageId}
        countsKnown={initialLoadSettled}
        onSelect={pickPage}
      />
      {searching && state.archivedLoadError && (
        <div className="workspace-alert" role="alert">
          <span>已搁置任务读取失败，搜索结果可能不完整：{state.archivedLoadError}</span>
          <button type="button" className="secondary-button" onClick={() => void core.loadArchived()}>
            重试
          </button>
        </div>
      )}
      {loading.workflowError !== "" && !workflowLoaded && (
        <div className="workspace-alert" role="alert">
          <span>状态流转暂不可用：{loading.workflowError}</span>
          <button type="button" className="secondary-button" onClick={loading.retryWorkflow}>
            重试读取
          </button>
        </div>
      )}
    </div>
  );
}
