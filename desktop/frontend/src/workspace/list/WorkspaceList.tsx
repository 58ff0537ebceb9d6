import { useMemo } from "react";
import type { AttachmentMeta } from "../../services/records";
import type { TaskDataCore, TaskDataState } from "../../tasks/taskData";
import { ListArea, type ListAreaProps } from "./ListArea";
import type { PageId } from "../page/pageRules";
import type { useListPaging } from "./useListPaging";
import type { usePageView } from "../page/usePageView";
import type { SearchGuesses } from "./useSearchGuesses";

// The page's list as the workspace fills it in: the shown page in its loaded share, and while
// searching the tasks found by a field or guessed by meaning, drawn as cards of their own.

export interface WorkspaceListProps {
  core: TaskDataCore;
  state: TaskDataState;
  initialLoadSettled: boolean;
  view: PageId;
  shown: ReturnType<typeof usePageView>;
  paging: ReturnType<typeof useListPaging>;
  guesses: SearchGuesses;
  // How many tasks the page holds, of which the paging draws a share.
  total: number;
  highlightedTaskId: string | null;
  workflowLoaded: boolean;
  attachmentMeta: Record<string, AttachmentMeta>;
  attachmentDropBusyTaskIds: readonly string[];
  cardCallbacks: ListAreaProps["cardCallbacks"];
}

export function WorkspaceList(props: WorkspaceListProps) {
  const { core, state, shown, paging, guesses } = props;
  const { freshView } = shown;
  const extraViews = useMemo(
    () => ({ field: guesses.fieldTasks.map(freshView), guessed: guesses.guessedTasks.map(freshView) }),
    [guesses.fieldTasks, guesses.guessedTasks, freshView],
  );
  return (
    <ListArea
      state={state}
      initialLoadSettled={props.initialLoadSettled}
      view={props.view}
      searching={shown.searching}
      completedHistory={shown.quickCompletedHistory}
      groups={paging.groups}
      fieldTasks={extraViews.field}
      guessedTasks={extraViews.guessed}
      guessNote={guesses.note}
      limit={paging.listLimit}
      hasMore={paging.hasMore}
      hiddenCount={Math.max(0, props.total - paging.listLimit)}
      onLoadMore={paging.loadMore}
      listRef={paging.listRef}
      sentinelRef={paging.sentinelRef}
      highlightedTaskId={props.highlightedTaskId}
      allBusy={!props.workflowLoaded}
      categoryColors={shown.colours}
      attachmentMeta={props.attachmentMeta}
      attachmentDropBusyTaskIds={props.attachmentDropBusyTaskIds}
      cardCallbacks={props.cardCallbacks}
      onRetryLoad={() => void core.loadTasks()}
    />
  );
}
