import type { RefObject } from "react";
import type { AttachmentMeta } from "../../services/records";
import type { SearchNote } from "../../tasks/search";
import type { TaskCardView } from "../../tasks/cardView";
import type { TaskGroup } from "../../tasks/grouping";
import type { TaskDataState } from "../../tasks/taskData";
import { TaskList, type TaskListProps } from "../../tasks/TaskList";
import type { PageId } from "../page/pageRules";

// What the list area shows: placeholders during the first load, the load error with a retry,
// the words for an empty page, or the grouped list.

type CardCallbacks = Pick<
  TaskListProps,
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

export interface ListAreaProps {
  state: TaskDataState;
  initialLoadSettled: boolean;
  view: PageId;
  searching: boolean;
  completedHistory: boolean;
  groups: TaskGroup[];
  fieldTasks: TaskCardView[];
  guessedTasks: TaskCardView[];
  guessNote: SearchNote | null;
  limit: number;
  hasMore: boolean;
  hiddenCount: number;
  onLoadMore: () => void;
  listRef: RefObject<HTMLDivElement | null>;
  sentinelRef: RefObject<HTMLDivElement | null>;
  highlightedTaskId: string | null;
  allBusy: boolean;
  categoryColors: Record<string, string | null>;
  attachmentMeta: Record<string, AttachmentMeta>;
  attachmentDropBusyTaskIds: readonly string[];
  cardCallbacks: CardCallbacks;
  onRetryLoad: () => void;
}

export function ListArea(props: ListAreaProps) {
  const { state, view, searching, groups, fieldTasks, guessedTasks, guessNote } = props;
  // While the rest of the list comes, a search or a page whose first cards are not yet here waits.
  const waiting = state.partial && (searching || groups.length === 0);
  if (
    waiting ||
    (state.tasks.length === 0 && (state.loading || !props.initialLoadSettled) && !state.loadError)
  ) {
    return (
      <div className="task-list-frame">
        <div className="task-list" aria-busy="true">
          {[66, 74, 82].map((width) => (
            <div key={width} className="task-card skeleton-card" aria-hidden="true">
              <div className="skeleton-line is-short" />
              <div className="skeleton-line" style={{ width: `${width}%` }} />
            </div>
          ))}
        </div>
      </div>
    );
  }
  if (state.loadError && state.tasks.length === 0) {
    return (
      <div className="empty-state" role="alert">
        <p>{state.loadError}</p>
        <button type="button" className="secondary-button" onClick={props.onRetryLoad}>
          重试
        </button>
      </div>
    );
  }
  if (groups.length === 0 && fieldTasks.length === 0 && guessedTasks.length === 0 && !guessNote) {
    const text = searching
      ? state.archivedLoadError
        ? "已读取的任务中没有匹配结果"
        : "没有找到匹配的任务"
      : view === "stopped"
        ? "没有已搁置的任务"
        : "暂无";
    return (
      <div className="empty-state">
        <p>{text}</p>
      </div>
    );
  }
  return (
    <TaskList
      groups={groups}
      showStageLabel={searching || view === "today" || view === "waiting"}
      completedHistory={props.completedHistory}
      query={state.search}
      guessNote={guessNote}
      fieldTasks={fieldTasks}
      guessedTasks={guessedTasks}
      limit={props.limit}
      highlightedTaskId={props.highlightedTaskId}
      busyTaskIds={state.busyTaskIds}
      allBusy={props.allBusy}
      categoryColors={props.categoryColors}
      attachmentMeta={props.attachmentMeta}
      hasMore={props.hasMore}
      hiddenCount={props.hiddenCount}
      onLoadMore={props.onLoadMore}
      listRef={props.listRef}
      sentinelRef={props.sentinelRef}
      {...props.cardCallbacks}
      attachmentDropBusyTaskIds={props.attachmentDropBusyTaskIds}
    />
  );
}
