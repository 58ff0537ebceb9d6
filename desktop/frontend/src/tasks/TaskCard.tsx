import {
  memo,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type CSSProperties,
  type DragEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  type SyntheticEvent,
} from "react";
import { PaperclipIcon, SparkleIcon } from "../icons/icons";
import { allowNativeMenu, hasSelectedTextAt, isEditableTarget } from "../shared/contextMenuGate";
import { useTaskActionInputMode } from "./inputMode";
import type { AttachmentMeta } from "../services/records";
import { cardMenuItems, moreMenuItems, type CardActionId } from "./cardActions";
import type { TaskCardView } from "./cardView";
import { CardActions, CardTopMarks } from "./CardActions";
import { Marked } from "./cardMarks";
import { CardActionMenu, CardAttachmentMenu } from "./CardMenus";
import { CardSignals, type AnchorRectangle } from "./CardSignals";
import { TaskCardController, type CardFocusTarget } from "./taskCardController";
import { useSignalCompaction } from "./useSignalCompaction";

export interface TaskCardProps {
  task: TaskCardView;
  showStageLabel?: boolean;
  completedHistory?: boolean;
  query?: string;
  guessed?: boolean;
  categoryLabel?: string;
  categoryColor?: string;
  selected?: boolean;
  highlighted?: boolean;
  busy?: boolean;
  attachmentDropBusy?: boolean;
  attachmentMeta?: Record<string, AttachmentMeta>;
  onSelect?: (card: TaskCardView) => void;
  onAction?: (card: TaskCardView, action: CardActionId) => void;
  onToggleUrgent?: (card: TaskCardView) => unknown;
  onToggleWaiting?: (card: TaskCardView) => unknown;
  onDelete?: (card: TaskCardView) => void;
  onOpenAttachment?: (path: string) => void;
  onShowReminder?: (card: TaskCardView, anchor: AnchorRectangle) => void;
  onShowDue?: (card: TaskCardView, anchor: AnchorRectangle) => void;
  onShowSteps?: (card: TaskCardView) => void;
  onDropAttachments?: (taskId: string, files: File[]) => unknown;
  // The boards' drag handle; given, the card takes the board layout.
  dragHandle?: ReactNode;
}

const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes("Files");

export const TaskCard = memo(function TaskCard(props: TaskCardProps) {
  const {
    task: card,
    showStageLabel = false,
    completedHistory = false,
    query = "",
    guessed = false,
    categoryLabel,
    categoryColor,
    selected = false,
    highlighted = false,
    busy: busyProp = false,
    attachmentDropBusy = false,
    attachmentMeta,
    onSelect,
    onAction,
    onToggleUrgent,
    onOpenAttachment,
    onShowReminder,
    onShowDue,
    onShowSteps,
    onDropAttachments,
    dragHandle,
  } = props;
  useTaskActionInputMode();

  const cardRef = useRef<HTMLElement>(null);
  const moreRef = useRef<HTMLButtonElement>(null);
  const moreWrapRef = useRef<HTMLDivElement>(null);
  const attachRef = useRef<HTMLButtonElement>(null);
  const rowRef = useRef<HTMLDivElement>(null);
  const signalsRef = useRef<HTMLDivElement>(null);
  const callbacks = { ...props, card, busy: busyProp || attachmentDropBusy };
  const [controller] = useState(() => {
    const refs: Record<CardFocusTarget, { current: HTMLElement | null }> = {
      card: cardRef,
      more: moreRef,
      attachments: attachRef,
    };
    return new TaskCardController(callbacks, {
      focus: (target) => refs[target].current?.focus({ preventScroll: true }),
      focusLost: () => document.activeElement === document.body || document.activeElement === null,
    });
  });
  controller.update(callbacks);
  const { menu, dropHover, dropPending } = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const busy = callbacks.busy || dropPending;

  useEffect(() => {
    if (busy) controller.closeWhenBusy();
  }, [controller, busy]);

  const steps = Array.isArray(card.task.steps)
    ? card.task.steps.filter((step) => step.text.trim() !== "")
    : [];
  const stepsDone = steps.filter((step) => step.completed).length;
  const showRing = steps.length > 0 && !!onShowSteps;
  const items = cardMenuItems(card, { canShowSteps: !!onShowSteps });
  const moreItems = moreMenuItems(card, items);
  const stageLabel =
    card.status === "stopped"
      ? "已搁置"
      : card.workflowInfo?.label ||
        (card.status === "pending" ? "未开始" : card.status === "completed" ? "已完成" : "进行中");

  useSignalCompaction(cardRef, rowRef, signalsRef, card, completedHistory);

  // A drag that ends anywhere else leaves no mark on the card.
  useEffect(() => {
    if (!onDropAttachments) return;
    const reset = () => controller.resetDrag();
    window.addEventListener("drop", reset, true);
    window.addEventListener("dragend", reset, true);
    window.addEventListener("blur", reset);
    return () => {
      window.removeEventListener("drop", reset, true);
      window.removeEventListener("dragend", reset, true);
      window.removeEventListener("blur", reset);
    };
  }, [controller, onDropAttachments]);

  const dropHandlers = onDropAttachments
    ? {
        onDragEnter: (event: DragEvent) => {
          if (!carriesFiles(event)) return;
          event.preventDefault();
          controller.dragEnter();
        },
        onDragOver: (event: DragEvent) => {
          if (!carriesFiles(event)) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = controller.busy ? "none" : "copy";
        },
        onDragLeave: (event: DragEvent) => {
          if (carriesFiles(event)) controller.dragLeave();
        },
        onDrop: (event: DragEvent) => {
          if (!carriesFiles(event)) return;
          event.preventDefault();
          controller.drop(Array.from(event.dataTransfer.files ?? []));
        },
      }
    : {};

  const onCardClick = (event: ReactMouseEvent) => {
    if (controller.busy || !onSelect) return;
    const target = event.target as HTMLElement;
    if (isEditableTarget(target)) return;
    if (hasSelectedTextAt({ target, clientX: event.clientX, clientY: event.clientY }, "target")) return;
    if (target.closest("button, a, input, textarea, select, [role=menu]")) return;
    onSelect(card);
  };

  const onCardKeyDown = (event: ReactKeyboardEvent) => {
    if (event.target !== cardRef.current) return;
    // A busy card refuses only its own keys: Tab and the rest still move on from it.
    const ownKey =
      event.key === "Enter" ||
      event.key === " " ||
      event.key === "ContextMenu" ||
      (event.key === "F10" && event.shiftKey);
    if (!ownKey) return;
    if (controller.busy) {
      event.preventDefault();
      return;
    }
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onSelect?.(card);
      return;
    }
    if (allowNativeMenu({ target: event.target }, "keyboard")) return;
    event.preventDefault();
    const r = cardRef.current!.getBoundingClientRect();
    controller.openActionMenu(
      { kind: "point", x: r.left + 12, y: r.top + Math.min(32, r.height) },
      "context",
    );
  };

  const onCardContextMenu = (event: ReactMouseEvent) => {
    if (allowNativeMenu({ target: event.target, button: 2, clientX: event.clientX, clientY: event.clientY }))
      return;
    event.preventDefault();
    controller.openActionMenu({ kind: "point", x: event.clientX, y: event.clientY }, "context");
  };

  const swallowWhileBusy = (event: SyntheticEvent) => {
    if (!controller.busy) return;
    event.preventDefault();
    event.stopPropagation();
  };

  const hasMeta = card.source !== "" || showStageLabel;
  const metaLine = (
    <div className="task-meta">
      {card.source !== "" && (
        <span className="task-source">
          <Marked text={card.source} query={query} />
        </span>
      )}
      {showStageLabel && (
        <span className="task-stage-label" aria-label={`当前状态：${stageLabel}`}>
          {stageLabel}
        </span>
      )}
    </div>
  );
  const titleLine = (
    <h2>
      <Marked text={card.title} query={query} />
    </h2>
  );
  const topMarks = (
    <CardTopMarks
      card={card}
      steps={steps}
      stepsDone={stepsDone}
      showRing={showRing}
      busy={busy}
      onShowSteps={onShowSteps}
      onToggleUrgent={onToggleUrgent}
    />
  );

  const classes = [
    "task-card",
    `status-${card.status}`,
    `tone-${card.dueTone}`,
    steps.length > 0 ? "has-steps" : "",
    dragHandle ? "has-overview-top-actions" : "",
    selected ? "is-selected" : "",
    busy ? "is-busy" : "",
    highlighted ? "is-location-highlighted" : "",
    completedHistory ? "completed-history-card" : "",
    menu ? "is-menu-open" : "",
    dropHover && !busy ? "is-file-drop-active" : "",
    dropPending ? "is-file-drop-pending" : "",
  ]
    .filter(Boolean)
    .join(" ");

  const categoryStyle = { "--category-color": categoryColor } as CSSProperties;

  return (
    <article
      ref={cardRef}
      className={classes}
      tabIndex={0}
      data-task-id={card.id}
      aria-label={card.title}
      aria-disabled={busy || undefined}
      onClickCapture={swallowWhileBusy}
      onPointerDownCapture={swallowWhileBusy}
      onClick={onCardClick}
      onKeyDown={onCardKeyDown}
      onContextMenu={onCardContextMenu}
      {...dropHandlers}
    >
      {(dropHover || dropPending) && (
        <div className="task-file-drop-feedback" role="status" aria-live="polite">
          <PaperclipIcon size={16} />
          <span>{dropPending ? "正在添加附件…" : "添加附件到该任务"}</span>
        </div>
      )}
      {!dragHandle && (showRing || card.urgent) && (
        <div className="ordinary-task-top-actions">{topMarks}</div>
      )}
      {guessed && (
        <span
          className={`task-guess-badge${card.urgent ? " is-after-urgent" : ""}`}
          title="奎芭觉得是这条"
          aria-label="奎芭觉得是这条"
        >
          <SparkleIcon size={16} />
        </span>
      )}
      {card.category !== "" && (
        <span
          className="task-category-bar"
          style={categoryStyle}
          role="img"
          aria-label={categoryLabel ?? card.category}
        />
      )}
      <div className="task-card-content">
        {dragHandle ? (
          <>
            <div className="overview-card-heading">
              <div className="task-top-actions" role="group" aria-label="卡片标记与拖动">
                {topMarks}
                <span className="task-drag-handle-slot">{dragHandle}</span>
              </div>
              {hasMeta ? metaLine : titleLine}
            </div>
            {hasMeta && titleLine}
          </>
        ) : (
          <>
            {hasMeta && metaLine}
            {titleLine}
          </>
        )}
        {card.note !== "" && (
          <p className="task-note">
            <Marked text={card.note} query={query} />
          </p>
        )}
        <div className="task-bottom-row" ref={rowRef}>
          <div className="task-signals" ref={signalsRef}>
            <CardSignals
              card={card}
              completedHistory={completedHistory}
              busy={busy}
              attachmentMenuOpen={menu?.kind === "attachments"}
              attachRef={attachRef}
              onShowDue={onShowDue}
              onShowReminder={onShowReminder}
              onAttachments={(button) => {
                if (card.attachmentCount === 1) onOpenAttachment?.(card.attachmentPaths[0]);
                else controller.toggleAttachmentMenu({ kind: "button", element: button });
              }}
            />
          </div>
          <CardActions
            card={card}
            busy={busy}
            moreMenuOpen={menu?.kind === "action" && menu.from === "more"}
            moreRef={moreRef}
            moreWrapRef={moreWrapRef}
            controller={controller}
            onAction={onAction}
          />
        </div>
      </div>
      {menu?.kind === "action" && (
        <CardActionMenu
          card={card}
          anchor={menu.anchor}
          items={menu.from === "more" ? moreItems : items}
          busy={busy}
          inside={[moreRef, moreWrapRef]}
          controller={controller}
        />
      )}
      {menu?.kind === "attachments" && (
        <CardAttachmentMenu
          card={card}
          anchor={menu.anchor}
          attachmentMeta={attachmentMeta}
          inside={[attachRef]}
          controller={controller}
          onOpenAttachment={onOpenAttachment}
        />
      )}
    </article>
  );
});
