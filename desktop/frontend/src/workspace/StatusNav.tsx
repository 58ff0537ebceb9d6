import { StatusIcon } from "../tasks/StatusIcon";
import type { PageId, PageTab } from "./pageRules";

// The status tabs as the quick panel shows them: one line under the toolbar.
export function StatusNav({
  tabs,
  activeView,
  activeStageId,
  onSelect,
}: {
  tabs: readonly PageTab[];
  activeView: PageId;
  activeStageId: string | null;
  onSelect: (page: PageId, stageId?: string) => void;
}) {
  const mappedStage = activeView === "pending" ? "pending" : activeView === "in-progress" ? "progress" : activeView === "completed" ? "done" : null;
  const isActive = (tab: PageTab) => {
    if (tab.stageId !== undefined) return activeStageId !== null ? tab.stageId === activeStageId : tab.stageId === mappedStage;
    return activeStageId === null && tab.id === activeView;
  };
  return (
    <nav className="status-nav narrow-status-nav" aria-label="任务状态">
      {tabs.map((tab) => {
        const active = isActive(tab);
        return (
          <button
            key={tab.stageId ? `stage:${tab.stageId}` : tab.id}
            type="button"
            className={`status-tab${active ? " is-active" : ""}`}
            data-stage-id={tab.stageId}
            aria-label={`${tab.label} ${tab.count}`}
            aria-current={active ? "page" : undefined}
            title={tab.label}
            onClick={() => (tab.stageId !== undefined ? onSelect(tab.id, tab.stageId) : onSelect(tab.id))}
          >
            <span className="status-tab-icon" aria-hidden="true">
              <StatusIcon page={tab.id} size={18} />
            </span>
            <span className="status-tab-label" data-text={tab.label}>
              {tab.label}
            </span>
            <span className="status-count">{tab.count}</span>
          </button>
        );
      })}
    </nav>
  );
}
