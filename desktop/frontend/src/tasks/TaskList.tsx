import "./tasks.css";
import { useEffect, useState, type RefObject } from "react";
import { CaretDownIcon, CaretRightIcon, SparkleIcon } from "../icons/icons";
import type { AttachmentMeta } from "../services/records";
import { categoryColour, UNCATEGORISED_LABEL } from "./categories";
import type { TaskCardView } from "./cardView";
import type { GroupItem, TaskGroup } from "./grouping";
import { TaskCard, type TaskCardProps } from "./TaskCard";

type CardCallbacks = Pick<
  TaskCardProps,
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

export interface TaskListProps extends CardCallbacks {
  groups: TaskGroup[];
  showStageLabel?: boolean;
  completedHistory?: boolean;
  query?: string;
  guessNote?: { text: string } | null;
  fieldTasks?: TaskCardView[];
  guessedTasks?: TaskCardView[];
  limit: number;
  selectedTaskId?: string | null;
  highlightedTaskId?: string | null;
  busyTaskIds?: readonly string[];
  allBusy?: boolean;
  attachmentDropBusyTaskIds?: readonly string[];
  categoryColors?: Readonly<Record<string, string | null | undefined>>;
  attachmentMeta?: Record<string, AttachmentMeta>;
  hasMore?: boolean;
  hiddenCount?: number;
  onLoadMore?: () => void;
  listRef?: RefObject<HTMLDivElement | null>;
  sentinelRef?: RefObject<HTMLDivElement | null>;
}

// Each group keeps its first cards up to what the limit still allows; emptied groups go.
export function cutGroups<T extends GroupItem>(
  groups: readonly TaskGroup<T>[],
  limit: number,
): TaskGroup<T>[] {
  let left = Math.max(0, Math.floor(limit));
  const cut: TaskGroup<T>[] = [];
  for (const group of groups) {
    if (left <= 0) break;
    const tasks = group.tasks.slice(0, left);
    left -= tasks.length;
    if (tasks.length > 0) cut.push(tasks.length === group.tasks.length ? group : { ...group, tasks });
  }
  return cut;
}

function isCollapsed(group: TaskGroup, collapsed: Readonly<Record<string, boolean>>): boolean {
  if (!group.collapsible) return false;
  return collapsed[group.key] ?? !group.defaultExpanded;
}

export function TaskList(props: TaskListProps) {
  const {
    groups,
    showStageLabel = false,
    completedHistory = false,
    query = "",
    guessNote,
    fieldTasks = [],
    guessedTasks = [],
    limit,
    selectedTaskId,
    highlightedTaskId,
    busyTaskIds = [],
    allBusy = false,
    attachmentDropBusyTaskIds = [],
    categoryColors = {},
    attachmentMeta,
    hasMore = false,
    hiddenCount = 0,
    onLoadMore,
    listRef,
    sentinelRef,
    ...callbacks
  } = props;
  const [collapsed, setCollapsed] = useState<Record<string, boolean>>({});

  // A located task is never left inside a closed group.
  useEffect(() => {
    if (!highlightedTaskId) return;
    const group = groups.find((g) => g.tasks.some((task) => task.id === highlightedTaskId));
    if (!group) return;
    setCollapsed((state) => (isCollapsed(group, state) ? { ...state, [group.key]: false } : state));
  }, [groups, highlightedTaskId]);

  const renderCard = (view: TaskCardView, guessed = false) => {
    const own = categoryColors[view.category];
    return (
      <TaskCard
        key={view.id}
        task={view}
        showStageLabel={showStageLabel}
        completedHistory={completedHistory}
        query={query}
        guessed={guessed}
        categoryLabel={view.category === "" ? UNCATEGORISED_LABEL : view.category}
        categoryColor={own || categoryColour(view.category)}
        selected={view.id === selectedTaskId}
        busy={allBusy || busyTaskIds.includes(view.id)}
        attachmentDropBusy={attachmentDropBusyTaskIds.includes(view.id)}
        highlighted={view.id === highlightedTaskId}
        attachmentMeta={attachmentMeta}
        {...callbacks}
      />
    );
  };

  const shown = cutGroups(groups, limit);
  return (
    <div className="task-list-frame">
      <div className="task-list" ref={listRef} aria-live="polite">
        {guessNote && (
          <p className="guess-note">
            <SparkleIcon size={14} />
            <span>{guessNote.text}</span>
          </p>
        )}
        {shown.map((group) => {
          const closed = isCollapsed(group, collapsed);
          const open = group.label === "" || !closed;
          const headerClass = [
            "group-header",
            group.collapsible ? "is-collapsible" : "",
            `tone-${group.tone}`,
          ]
            .filter(Boolean)
            .join(" ");
          const headerBody = (
            <>
              {!group.collapsible && (
                <span className={`group-dot tone-${group.tone || "plain"}`} aria-hidden="true" />
              )}
              <span className="group-label">{group.label}</span>
              <span className="group-line" aria-hidden="true" />
              <span className="group-count">{group.tasks.length} 条</span>
              {group.collapsible && (
                <span className="group-caret" aria-hidden="true">
                  {closed ? <CaretRightIcon size={14} /> : <CaretDownIcon size={14} />}
                </span>
              )}
            </>
          );
          return (
            <section key={group.key} className={`task-group${group.label === "" ? " is-ungrouped" : ""}`}>
              {group.label !== "" &&
                group.tone !== "urgent" &&
                (group.collapsible ? (
                  <button
                    type="button"
                    className={headerClass}
                    aria-expanded={!closed}
                    onClick={() => setCollapsed((state) => ({ ...state, [group.key]: !closed }))}
                  >
                    {headerBody}
                  </button>
                ) : (
                  <div className={headerClass}>{headerBody}</div>
                ))}
              <div
                className={`collapse-wrap${open ? " is-open" : ""}`}
                aria-hidden={open ? undefined : true}
                inert={!open}
              >
                <div className="collapse-inner">{group.tasks.map((view) => renderCard(view))}</div>
              </div>
            </section>
          );
        })}
        {fieldTasks.length > 0 && (
          <section className="task-group is-field-match" aria-label="按分类与状态找到的待办">
            <div className="collapse-wrap is-open">
              <div className="collapse-inner">{fieldTasks.map((view) => renderCard(view))}</div>
            </div>
          </section>
        )}
        {guessedTasks.length > 0 && (
          <section className="task-group is-guessed" aria-label="奎芭猜的相关待办">
            <div className="collapse-wrap is-open">
              <div className="collapse-inner">{guessedTasks.map((view) => renderCard(view, true))}</div>
            </div>
          </section>
        )}
        {hasMore && (
          <>
            <div className="todo-list-sentinel" ref={sentinelRef} />
            <button type="button" className="load-more-weeks" onClick={onLoadMore}>
              <CaretDownIcon size={14} />
              <span>查看更多（还有 {hiddenCount} 项）</span>
            </button>
          </>
        )}
      </div>
    </div>
  );
}

// One document-wide listener draws the top fade of every scrolled list from its offset.
let fadeInstalled = false;
export function installScrollFade(doc: Document = document): void {
  if (fadeInstalled) return;
  fadeInstalled = true;
  doc.addEventListener(
    "scroll",
    (event) => {
      const element = event.target;
      if (!(element instanceof HTMLElement)) return;
      const value = `${Math.max(0, Math.min(44, element.scrollTop))}px`;
      if (element.style.getPropertyValue("--scroll-fade-top") !== value)
        element.style.setProperty("--scroll-fade-top", value);
      const parent = element.parentElement;
      if (
        parent?.classList.contains("task-list-frame") &&
        parent.style.getPropertyValue("--scroll-fade-top") !== value
      ) {
        parent.style.setProperty("--scroll-fade-top", value);
      }
    },
    { capture: true, passive: true },
  );
}
