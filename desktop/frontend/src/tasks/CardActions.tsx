import type { RefObject } from "react";
import { DotsIcon, UndoIcon } from "../icons/icons";
import type { TodoStep } from "../services/records";
import { primaryAction, showsUndoButton, type CardActionId } from "./cardActions";
import type { TaskCardView } from "./cardView";
import { ActionIcon, StepRing } from "./cardMarks";
import { FlameIcon } from "./taskIcons";
import type { TaskCardController } from "./taskCardController";

// The buttons of a task card: the marks at its top (the ring of steps, the urgent badge) and, in
// its bottom row, the undo, the primary action and the more button.

export function CardTopMarks(props: {
  card: TaskCardView;
  steps: TodoStep[];
  stepsDone: number;
  showRing: boolean;
  busy: boolean;
  onShowSteps?: (card: TaskCardView) => void;
  onToggleUrgent?: (card: TaskCardView) => unknown;
}) {
  const { card, steps, stepsDone, showRing, busy, onShowSteps, onToggleUrgent } = props;
  return (
    <>
      {showRing && (
        <button
          type="button"
          className="task-step-ring"
          aria-label={`查看${card.title}的步骤，已完成${stepsDone}/${steps.length}步`}
          title={`步骤：已完成${stepsDone}/${steps.length}`}
          disabled={busy}
          onClick={() => onShowSteps?.(card)}
        >
          <StepRing total={steps.length} done={stepsDone} />
        </button>
      )}
      {card.urgent && (
        <button
          type="button"
          className="task-urgent-badge as-button"
          aria-label="取消加急"
          title="加急，点击取消"
          disabled={busy}
          onClick={() => void onToggleUrgent?.(card)}
        >
          <FlameIcon size={14} />
        </button>
      )}
    </>
  );
}

export function CardActions(props: {
  card: TaskCardView;
  busy: boolean;
  moreMenuOpen: boolean;
  moreRef: RefObject<HTMLButtonElement | null>;
  moreWrapRef: RefObject<HTMLDivElement | null>;
  controller: TaskCardController;
  onAction?: (card: TaskCardView, action: CardActionId) => void;
}) {
  const { card, busy, moreMenuOpen, moreRef, moreWrapRef, controller, onAction } = props;
  const primary = primaryAction(card);
  return (
    <div className="task-actions" role="group" aria-label="任务操作">
      <div className="task-primary-actions">
        {showsUndoButton(card) && (
          <button
            type="button"
            className="secondary-action"
            title={card.workflowInfo.undoTitle}
            aria-label="撤回"
            disabled={busy}
            onClick={() => onAction?.(card, "reopen")}
          >
            <UndoIcon size={15} />
            <span className="action-label">撤回</span>
          </button>
        )}
        <button
          type="button"
          className={`secondary-action${primary.isCompleteAction ? " is-complete-action" : ""}`}
          title={primary.title || primary.label}
          aria-label={primary.label}
          disabled={busy}
          onClick={() => onAction?.(card, primary.id)}
        >
          <ActionIcon icon={primary.icon} size={15} />
          <span className="action-label">{primary.label}</span>
        </button>
      </div>
      <div className="task-menu-wrap" ref={moreWrapRef}>
        <button
          ref={moreRef}
          type="button"
          className={`icon-action task-more-trigger${moreMenuOpen ? " is-active" : ""}`}
          aria-label={`打开${card.title}的更多操作`}
          aria-haspopup="menu"
          aria-expanded={moreMenuOpen}
          aria-controls={`task-menu-${card.id}`}
          disabled={busy}
          onClick={(event) => controller.toggleMoreMenu({ kind: "button", element: event.currentTarget })}
        >
          <DotsIcon size={18} weight="bold" />
        </button>
      </div>
    </div>
  );
}
