import { useEffect, useRef, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from "react";
import { StageIcon } from "../../icons/StageIcon";
import { StatusIcon } from "../../icons/StatusIcon";
import type { PageId, PageTab } from "../page/pageRules";

// A vertical wheel turns a strip that only scrolls sideways; the page itself does not scroll here.
function useSidewaysWheel(ref: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const strip = ref.current;
    if (!strip) return;
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || strip.scrollWidth <= strip.clientWidth) return;
      const delta = Math.abs(event.deltaY) > Math.abs(event.deltaX) ? event.deltaY : event.deltaX;
      if (delta === 0) return;
      event.preventDefault();
      strip.scrollLeft += event.deltaMode === WheelEvent.DOM_DELTA_LINE ? delta * 16 : delta;
    };
    strip.addEventListener("wheel", onWheel, { passive: false });
    return () => strip.removeEventListener("wheel", onWheel);
  }, [ref]);
}

// Marks the ends of a strip beyond which more tabs lie, for the style sheet's fading cue.
function useOverflowCue(ref: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const strip = ref.current;
    if (!strip) return;
    const mark = () => {
      const end = strip.scrollWidth - strip.clientWidth;
      strip.toggleAttribute("data-more-before", strip.scrollLeft > 0.5);
      strip.toggleAttribute("data-more-after", strip.scrollLeft < end - 0.5);
    };
    strip.addEventListener("scroll", mark, { passive: true });
    // The observer's first report of each box comes once the frame is laid out; a measure here
    // would lay the page out in the middle of every commit (at 100,000 tasks after each edit).
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(mark) : null;
    if (!observer) mark();
    observer?.observe(strip);
    for (const child of Array.from(strip.children)) observer?.observe(child);
    return () => {
      strip.removeEventListener("scroll", mark);
      observer?.disconnect();
    };
  });
}

export interface TabRename {
  id: string;
  value: string;
}

// The status tabs: one line under the toolbar in the quick panel, or a column in the sidebar.
// Counts are shown once they are known (after the first list); a tab of the strip that takes the
// focus scrolls into view.
export function StatusNav({
  tabs,
  activeView,
  activeStageId,
  countsKnown = true,
  onSelect,
  vertical = false,
  overviewActive = false,
  children,
  onItemContextMenu,
  renaming,
  onRenameChange,
  onRenameCommit,
  onRenameCancel,
}: {
  tabs: readonly PageTab[];
  activeView: PageId;
  activeStageId: string | null;
  countsKnown?: boolean;
  onSelect: (page: PageId, stageId?: string) => void;
  vertical?: boolean;
  overviewActive?: boolean;
  children?: ReactNode;
  onItemContextMenu?: (event: ReactMouseEvent, tab: PageTab) => void;
  renaming?: TabRename | null;
  onRenameChange?: (value: string) => void;
  onRenameCommit?: () => void;
  onRenameCancel?: () => void;
}) {
  const stripRef = useRef<HTMLElement>(null);
  useSidewaysWheel(stripRef);
  useOverflowCue(stripRef);
  const mappedStage =
    activeView === "pending"
      ? "pending"
      : activeView === "in-progress"
        ? "progress"
        : activeView === "completed"
          ? "done"
          : null;
  const isActive = (tab: PageTab) => {
    if (overviewActive) return false;
    if (tab.stageId !== undefined)
      return activeStageId !== null ? tab.stageId === activeStageId : tab.stageId === mappedStage;
    return activeStageId === null && tab.id === activeView;
  };
  return (
    <nav
      ref={vertical ? undefined : stripRef}
      className={vertical ? "status-nav is-vertical" : "status-nav narrow-status-nav"}
      aria-label="任务状态"
    >
      {children}
      {tabs.map((tab) => {
        const active = isActive(tab);
        const key = tab.stageId ? `stage:${tab.stageId}` : tab.id;
        if (renaming && tab.stageId === undefined && renaming.id === tab.id) {
          return (
            <RenameField
              key={key}
              label={tab.label}
              value={renaming.value}
              maxLength={8}
              onChange={onRenameChange}
              onCommit={onRenameCommit}
              onCancel={onRenameCancel}
            />
          );
        }
        const button = (
          <button
            key={key}
            type="button"
            className={`status-tab${active ? " is-active" : ""}`}
            data-stage-id={tab.stageId}
            data-tooltip={vertical ? tab.label : undefined}
            aria-label={countsKnown ? `${tab.label} ${tab.count}` : tab.label}
            aria-current={active ? "page" : undefined}
            title={vertical ? undefined : tab.label}
            onClick={() => (tab.stageId !== undefined ? onSelect(tab.id, tab.stageId) : onSelect(tab.id))}
            onFocus={
              vertical
                ? undefined
                : (event) => event.currentTarget.scrollIntoView({ block: "nearest", inline: "nearest" })
            }
          >
            <span className="status-tab-icon" aria-hidden="true">
              {tab.stageId !== undefined ? (
                <StageIcon id={tab.stageId} icon={tab.icon} size={18} />
              ) : (
                <StatusIcon page={tab.id} size={18} />
              )}
            </span>
            <span className="status-tab-label" data-text={tab.label}>
              {tab.label}
            </span>
            {countsKnown && <span className="status-count">{tab.count}</span>}
          </button>
        );
        if (!vertical || tab.stageId !== undefined || !onItemContextMenu) return button;
        return (
          <div
            key={key}
            className="sidebar-category-row"
            onContextMenu={(event) => onItemContextMenu(event, tab)}
          >
            {button}
          </div>
        );
      })}
    </nav>
  );
}

// An inline rename: commits on Enter and on blur, once; Escape cancels although blur would commit.
export function RenameField({
  label,
  value,
  maxLength,
  onChange,
  onCommit,
  onCancel,
}: {
  label: string;
  value: string;
  maxLength: number;
  onChange?: (value: string) => void;
  onCommit?: () => void;
  onCancel?: () => void;
}) {
  const done = useRef(false);
  return (
    <input
      className="sidebar-category-rename"
      aria-label={`重命名${label}`}
      value={value}
      maxLength={maxLength}
      autoFocus
      data-settings-escape="self"
      onChange={(event) => onChange?.(event.currentTarget.value)}
      onKeyDown={(event) => {
        if (event.nativeEvent.isComposing) return;
        if (event.key === "Enter") {
          event.preventDefault();
          if (!done.current) {
            done.current = true;
            onCommit?.();
          }
        } else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          if (!done.current) {
            done.current = true;
            onCancel?.();
          }
        }
      }}
      onBlur={() => {
        if (!done.current) {
          done.current = true;
          onCommit?.();
        }
      }}
    />
  );
}
