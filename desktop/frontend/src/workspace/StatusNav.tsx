import { useEffect, useRef, type RefObject } from "react";
import { StatusIcon } from "../tasks/StatusIcon";
import type { PageId, PageTab } from "./pageRules";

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

// The status tabs as the quick panel shows them: one line under the toolbar. Counts are shown
// once they are known (after the first list); a tab that takes the focus scrolls into view.
export function StatusNav({
  tabs,
  activeView,
  activeStageId,
  countsKnown = true,
  onSelect,
}: {
  tabs: readonly PageTab[];
  activeView: PageId;
  activeStageId: string | null;
  countsKnown?: boolean;
  onSelect: (page: PageId, stageId?: string) => void;
}) {
  const stripRef = useRef<HTMLElement>(null);
  useSidewaysWheel(stripRef);
  const mappedStage = activeView === "pending" ? "pending" : activeView === "in-progress" ? "progress" : activeView === "completed" ? "done" : null;
  const isActive = (tab: PageTab) => {
    if (tab.stageId !== undefined) return activeStageId !== null ? tab.stageId === activeStageId : tab.stageId === mappedStage;
    return activeStageId === null && tab.id === activeView;
  };
  return (
    <nav ref={stripRef} className="status-nav narrow-status-nav" aria-label="任务状态">
      {tabs.map((tab) => {
        const active = isActive(tab);
        return (
          <button
            key={tab.stageId ? `stage:${tab.stageId}` : tab.id}
            type="button"
            className={`status-tab${active ? " is-active" : ""}`}
            data-stage-id={tab.stageId}
            aria-label={countsKnown ? `${tab.label} ${tab.count}` : tab.label}
            aria-current={active ? "page" : undefined}
            title={tab.label}
            onClick={() => (tab.stageId !== undefined ? onSelect(tab.id, tab.stageId) : onSelect(tab.id))}
            onFocus={(event) => event.currentTarget.scrollIntoView({ block: "nearest", inline: "nearest" })}
          >
            <span className="status-tab-icon" aria-hidden="true">
              <StatusIcon page={tab.id} size={18} />
            </span>
            <span className="status-tab-label" data-text={tab.label}>
              {tab.label}
            </span>
            {countsKnown && <span className="status-count">{tab.count}</span>}
          </button>
        );
      })}
    </nav>
  );
}
