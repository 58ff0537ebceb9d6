import { memo, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type DragEvent, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent, type ReactNode, type SyntheticEvent } from "react";
import {
  AlarmIcon,
  ArrowRightIcon,
  CalendarIcon,
  CheckIcon,
  ChecklistIcon,
  ClockIcon,
  DotsIcon,
  PaperclipIcon,
  RefreshIcon,
  SparkleIcon,
  TagIcon,
  TrashIcon,
  UndoIcon,
} from "../icons/icons";
import { allowNativeMenu, hasSelectedTextAt, isEditableTarget } from "../shared/contextMenuGate";
import { useTaskActionInputMode } from "./inputMode";
import { fullLocalText, parseTime } from "../shared/dates";
import type { AttachmentMeta } from "../services/records";
import {
  attachmentKind,
  attachmentMenuOrder,
  cardMenuItems,
  hitPieces,
  isPicturePath,
  moreMenuItems,
  primaryAction,
  reminderForms,
  showsUndoButton,
  sizeText,
  splitName,
  stepRingArcs,
  RING_RADIUS,
  type CardActionIcon,
  type CardActionId,
  type CardMenuItem,
} from "./cardActions";
import type { TaskCardView } from "./cardView";
import { completionLabel } from "./dueLabels";
import { AttachmentKindIcon, FlameIcon, PauseIcon, PlayIcon } from "./taskIcons";
import { ruleSummary } from "../repeat/repeatRules";
import { TaskMenu, type MenuAnchor } from "./TaskMenu";

export interface AnchorRectangle {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
  height: number;
}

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

function rectangleOf(element: HTMLElement): AnchorRectangle {
  const r = element.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
}

function Marked({ text, query }: { text: string; query: string }) {
  return (
    <>
      {hitPieces(text, query).map((piece, i) =>
        piece.hit ? (
          <mark key={i} className="search-hit">
            {piece.text}
          </mark>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}

export function ActionIcon({ icon, size = 16 }: { icon: CardActionIcon; size?: number }) {
  switch (icon) {
    case "start":
      return <PlayIcon size={size} />;
    case "complete":
      return <CheckIcon size={size} weight="bold" />;
    case "next":
      return <ArrowRightIcon size={size} />;
    case "undo":
      return <UndoIcon size={size} />;
    case "urgent":
      return <FlameIcon size={size} />;
    case "steps":
      return <ChecklistIcon size={size} />;
    case "waiting":
      return <TagIcon size={size} />;
    case "stop":
      return <PauseIcon size={size} />;
    case "delete":
      return <TrashIcon size={size} />;
  }
}

export function StepRing({ total, done }: { total: number; done: number }) {
  const arcs = stepRingArcs(total, done);
  return (
    <svg width={24} height={24} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <circle className="task-step-ring-track" cx={12} cy={12} r={RING_RADIUS} fill="none" />
      {arcs.map((arc, i) => (
        <circle
          key={i}
          className={arc.done ? "task-step-ring-arc is-done" : "task-step-ring-arc"}
          cx={12}
          cy={12}
          r={RING_RADIUS}
          fill="none"
          strokeDasharray={arc.dash}
          transform={`rotate(${arc.rotate} 12 12)`}
        />
      ))}
    </svg>
  );
}

type OpenMenu = { kind: "action"; anchor: MenuAnchor; from: "more" | "context" } | { kind: "attachments"; anchor: MenuAnchor } | null;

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
    onToggleWaiting,
    onDelete,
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
  const [menu, setMenu] = useState<OpenMenu>(null);
  const [dropHover, setDropHover] = useState(false);
  const [dropPending, setDropPending] = useState(false);
  const dragDepth = useRef(0);

  const busy = busyProp || attachmentDropBusy || dropPending;
  const busyRef = useRef(busy);
  busyRef.current = busy;

  useEffect(() => {
    if (busy) setMenu(null);
  }, [busy]);

  const steps = Array.isArray(card.task.steps) ? card.task.steps.filter((step) => step.text.trim() !== "") : [];
  const stepsDone = steps.filter((step) => step.completed).length;
  const showRing = steps.length > 0 && !!onShowSteps;
  const items = cardMenuItems(card, { canShowSteps: !!onShowSteps });
  const primary = primaryAction(card);
  const undoButton = showsUndoButton(card);
  const moreItems = moreMenuItems(card, items);
  const stageLabel =
    card.status === "stopped"
      ? "已搁置"
      : card.workflowInfo?.label || (card.status === "pending" ? "未开始" : card.status === "completed" ? "已完成" : "进行中");

  // ---- signal compaction: the first level at which the signals fit beside the actions ----
  useLayoutEffect(() => {
    const row = rowRef.current;
    const signals = signalsRef.current;
    const element = cardRef.current;
    if (!row || !signals || !element) return;
    const measure = () => {
      const gapOf = (el: HTMLElement) => Number.parseFloat(getComputedStyle(el).columnGap) || 0;
      const fits = () => {
        const others = Array.from(row.children).filter((child) => child !== signals) as HTMLElement[];
        const rowGap = gapOf(row);
        const available =
          row.clientWidth - others.reduce((sum, el) => sum + el.getBoundingClientRect().width, 0) - rowGap * others.length;
        const shown = (Array.from(signals.children) as HTMLElement[]).filter((el) => el.getClientRects().length > 0);
        // A pill that the row has squeezed counts at its content's width, not at the squeezed box.
        const needed =
          shown.reduce((sum, el) => sum + Math.max(el.getBoundingClientRect().width, el.scrollWidth), 0) +
          gapOf(signals) * Math.max(0, shown.length - 1);
        return needed <= available + 0.5;
      };
      // Writes only when the level changes, so that cards that fit cost one read of their row.
      for (const level of [0, 1, 2]) {
        const wanted = level === 0 ? undefined : String(level);
        if (element.dataset.signalCompact !== wanted) {
          if (wanted === undefined) delete element.dataset.signalCompact;
          else element.dataset.signalCompact = wanted;
        }
        if (level === 2 || fits()) return;
      }
    };
    // The observer reports every row once after layout, batched for all cards of a frame.
    if (typeof ResizeObserver !== "function") {
      measure();
      return;
    }
    const observer = new ResizeObserver(measure);
    observer.observe(row);
    return () => observer.disconnect();
  }, [card.startLabel, card.dueLabel, card.reminderLabel, card.reminderSet, card.waiting, card.attachmentCount, completedHistory]);

  // ---- file drop ----
  useEffect(() => {
    if (!onDropAttachments) return;
    const reset = () => {
      dragDepth.current = 0;
      setDropHover(false);
    };
    window.addEventListener("drop", reset, true);
    window.addEventListener("dragend", reset, true);
    window.addEventListener("blur", reset);
    return () => {
      window.removeEventListener("drop", reset, true);
      window.removeEventListener("dragend", reset, true);
      window.removeEventListener("blur", reset);
    };
  }, [onDropAttachments]);

  const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes("Files");
  const dropHandlers = onDropAttachments
    ? {
        onDragEnter: (event: DragEvent) => {
          if (!carriesFiles(event)) return;
          event.preventDefault();
          dragDepth.current += 1;
          if (!busyRef.current) setDropHover(true);
        },
        onDragOver: (event: DragEvent) => {
          if (!carriesFiles(event)) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = busyRef.current ? "none" : "copy";
        },
        onDragLeave: (event: DragEvent) => {
          if (!carriesFiles(event)) return;
          dragDepth.current = Math.max(0, dragDepth.current - 1);
          if (dragDepth.current === 0) setDropHover(false);
        },
        onDrop: (event: DragEvent) => {
          if (!carriesFiles(event)) return;
          event.preventDefault();
          dragDepth.current = 0;
          setDropHover(false);
          const files = Array.from(event.dataTransfer.files ?? []);
          if (busyRef.current || files.length === 0) return;
          setDropPending(true);
          Promise.resolve()
            .then(() => onDropAttachments(card.id, files))
            .catch(() => undefined)
            .finally(() => setDropPending(false));
        },
      }
    : {};

  // ---- selection and menus ----
  const openActionMenu = (anchor: MenuAnchor, from: "more" | "context") => {
    if (busyRef.current) return;
    setMenu({ kind: "action", anchor, from });
  };

  const closeMenu = (focus?: "trigger" | "attachments" | "card") => {
    const from = menu;
    setMenu(null);
    if (!focus) return;
    const target =
      focus === "attachments"
        ? attachRef.current
        : focus === "card" || (from?.kind === "action" && from.from === "context")
          ? cardRef.current
          : moreRef.current;
    target?.focus({ preventScroll: true });
  };

  const choose = async (item: CardMenuItem) => {
    if (busyRef.current) return;
    const from = menu?.kind === "action" ? menu.from : "more";
    closeMenu("trigger");
    if (item.id === "delete") onDelete?.(card);
    else if (item.id === "steps") onShowSteps?.(card);
    else if (item.id === "urgent" || item.id === "waiting") {
      await (item.id === "urgent" ? onToggleUrgent?.(card) : onToggleWaiting?.(card));
      if (document.activeElement === document.body || document.activeElement === null) {
        (from === "context" ? cardRef.current : moreRef.current)?.focus({ preventScroll: true });
      }
    } else onAction?.(card, item.id);
  };

  const onCardClick = (event: ReactMouseEvent) => {
    if (busyRef.current || !onSelect) return;
    const target = event.target as HTMLElement;
    if (isEditableTarget(target)) return;
    if (hasSelectedTextAt({ target, clientX: event.clientX, clientY: event.clientY }, "target")) return;
    if (target.closest("button, a, input, textarea, select, [role=menu]")) return;
    onSelect(card);
  };

  const onCardKeyDown = (event: ReactKeyboardEvent) => {
    if (event.target !== cardRef.current) return;
    // A busy card refuses only its own keys: Tab and the rest still move on from it.
    const ownKey = event.key === "Enter" || event.key === " " || event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
    if (!ownKey) return;
    if (busyRef.current) {
      event.preventDefault();
      return;
    }
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onSelect?.(card);
      return;
    }
    if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      if (allowNativeMenu({ target: event.target }, "keyboard")) return;
      event.preventDefault();
      const r = cardRef.current!.getBoundingClientRect();
      openActionMenu({ kind: "point", x: r.left + 12, y: r.top + Math.min(32, r.height) }, "context");
    }
  };

  const onCardContextMenu = (event: ReactMouseEvent) => {
    if (allowNativeMenu({ target: event.target, button: 2, clientX: event.clientX, clientY: event.clientY })) return;
    event.preventDefault();
    if (busyRef.current) return;
    openActionMenu({ kind: "point", x: event.clientX, y: event.clientY }, "context");
  };

  const swallowWhileBusy = (event: SyntheticEvent) => {
    if (!busyRef.current) return;
    event.preventDefault();
    event.stopPropagation();
  };

  // ---- signals ----
  const paths = card.attachmentPaths;
  const nameOf = (path: string) => attachmentMeta?.[path]?.name || path;
  const dueText = card.dueLabel;
  const reminder = card.reminderLabel ? reminderForms(card.reminderLabel) : null;
  const completedMs = parseTime(card.completedAt);

  const signals: ReactNode[] = [];
  if (completedHistory) {
    signals.push(
      <span
        key="completed"
        className="task-completed-time"
        title={completedMs === null ? "旧记录未保存完成时间" : fullLocalText(completedMs)}
      >
        <ClockIcon size={13} />
        <span>{completionLabel(card.completedAt)}</span>
      </span>,
    );
  }
  if (!completedHistory && card.startLabel) {
    signals.push(
      <span key="start" className={`due-pill ${card.startTone} is-start`} title={`开始日期：${card.startLabel}`} aria-label={`开始日期：${card.startLabel}`}>
        <CalendarIcon size={13} />
        <span>{card.startLabel}</span>
      </span>,
    );
  }
  if (!completedHistory && dueText) {
    const repeating = !!card.task.repeat;
    const dueWords = repeating ? `${dueText} · ${ruleSummary(card.task.repeat)}` : dueText;
    signals.push(
      <button
        key="due"
        type="button"
        className={`due-pill ${card.dueTone} as-button`}
        title={`点击修改交付日期 · ${dueWords}`}
        aria-label={`修改交付日期：${dueWords}`}
        disabled={busy || !onShowDue}
        onClick={(event) => onShowDue?.(card, rectangleOf(event.currentTarget))}
      >
        <CalendarIcon size={13} />
        <span>{dueText}</span>
        {repeating && <RefreshIcon size={12} />}
      </button>,
    );
  }
  if (!completedHistory && card.waiting) {
    signals.push(
      <span key="waiting" className="due-pill muted is-waiting" title="已交出去，等对方回复">
        <TagIcon size={13} />
        <span>待回复</span>
      </span>,
    );
  }
  if (!completedHistory && reminder) {
    signals.push(
      <button
        key="reminder"
        type="button"
        className="due-pill is-reminder as-button"
        aria-label={`提醒：${reminder.full}`}
        title={
          card.reminderSnoozedFrom
            ? `${reminder.full}（原定 ${card.reminderSnoozedFrom}，你改到了这时）`
            : `${reminder.full} · 点击修改提醒时间`
        }
        disabled={busy || !onShowReminder}
        onClick={(event) => onShowReminder?.(card, rectangleOf(event.currentTarget))}
      >
        <AlarmIcon size={13} />
        <span className="reminder-label-full">{reminder.full}</span>
        <span className="reminder-label-compact">{reminder.compact}</span>
        <span className="reminder-label-date">{reminder.date}</span>
      </button>,
    );
  } else if (!completedHistory && card.reminderSet) {
    signals.push(
      <button
        key="reminder-past"
        type="button"
        className="due-pill is-reminder-past as-button"
        aria-label="提醒时间已过，点击修改时间"
        title="你设的提醒时间已经过了，点击改时间"
        disabled={busy || !onShowReminder}
        onClick={(event) => onShowReminder?.(card, rectangleOf(event.currentTarget))}
      >
        <AlarmIcon size={13} />
      </button>,
    );
  }
  if (card.attachmentCount > 0) {
    const label = `查看 ${card.attachmentCount} 个附件`;
    signals.push(
      <button
        key="attachments"
        ref={attachRef}
        type="button"
        className={`due-pill is-quiet is-attachment as-button${menu?.kind === "attachments" ? " is-active" : ""}`}
        title={label}
        aria-label={label}
        aria-haspopup={card.attachmentCount > 1 ? "menu" : undefined}
        aria-expanded={card.attachmentCount > 1 ? menu?.kind === "attachments" : undefined}
        aria-controls={card.attachmentCount > 1 ? `attachment-menu-${card.id}` : undefined}
        disabled={busy}
        onClick={(event) => {
          if (card.attachmentCount === 1) {
            onOpenAttachment?.(paths[0]);
            return;
          }
          if (menu?.kind === "attachments") setMenu(null);
          else setMenu({ kind: "attachments", anchor: { kind: "button", element: event.currentTarget } });
        }}
      >
        <PaperclipIcon size={13} />
        <span className="pill-text-full">{card.attachmentCount} 个附件</span>
        <span className="pill-text-short">{card.attachmentCount}</span>
      </button>,
    );
  }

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
      {!dragHandle && (showRing || card.urgent) && <div className="ordinary-task-top-actions">{topMarks}</div>}
      {guessed && (
        <span className={`task-guess-badge${card.urgent ? " is-after-urgent" : ""}`} title="奎芭觉得是这条" aria-label="奎芭觉得是这条">
          <SparkleIcon size={16} />
        </span>
      )}
      {card.category !== "" && <span className="task-category-bar" style={categoryStyle} role="img" aria-label={categoryLabel ?? card.category} />}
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
            {signals}
          </div>
          <div className="task-actions" role="group" aria-label="任务操作">
            <div className="task-primary-actions">
              {undoButton && (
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
                className={`icon-action task-more-trigger${menu?.kind === "action" && menu.from === "more" ? " is-active" : ""}`}
                aria-label={`打开${card.title}的更多操作`}
                aria-haspopup="menu"
                aria-expanded={menu?.kind === "action" && menu.from === "more"}
                aria-controls={`task-menu-${card.id}`}
                disabled={busy}
                onClick={(event) => {
                  if (menu?.kind === "action" && menu.from === "more") setMenu(null);
                  else openActionMenu({ kind: "button", element: event.currentTarget }, "more");
                }}
              >
                <DotsIcon size={18} weight="bold" />
              </button>
            </div>
          </div>
        </div>
      </div>
      {menu?.kind === "action" && (
        <TaskMenu
          id={`task-menu-${card.id}`}
          label="更多任务操作"
          className="task-menu task-action-menu"
          anchor={menu.anchor}
          align="end"
          maxHeight={360}
          inside={[moreRef, moreWrapRef]}
          closeOnFocusOut
          focusFirst
          onClose={(reason) => closeMenu(reason === "escape" || reason === "tab" ? "trigger" : undefined)}
        >
          {(menu.from === "more" ? moreItems : items).map((item) => (
            <div key={item.id} role="none">
              {item.separatorBefore && <div className="task-menu-separator" role="separator" />}
              <button
                type="button"
                role="menuitem"
                className={`task-menu-item${item.danger ? " is-danger" : ""}`}
                title={item.title}
                disabled={busy}
                onClick={() => void choose(item)}
              >
                <span className="task-menu-start-icon">
                  <ActionIcon icon={item.icon} />
                </span>
                <span>{item.label}</span>
              </button>
            </div>
          ))}
        </TaskMenu>
      )}
      {menu?.kind === "attachments" && (
        <TaskMenu
          id={`attachment-menu-${card.id}`}
          label="选择要打开的附件"
          className="task-menu task-attachment-menu"
          anchor={menu.anchor}
          align="start"
          maxHeight={320}
          inside={[attachRef]}
          focusFirst
          onClose={(reason) => closeMenu(reason === "escape" ? "attachments" : reason === "tab" ? "trigger" : undefined)}
        >
          {attachmentMenuOrder(paths).map((path) => {
            const name = nameOf(path);
            const { base, ext } = splitName(name);
            const size = attachmentMeta?.[path]?.size;
            return (
              <button
                key={path}
                type="button"
                role="menuitem"
                className="task-menu-item"
                onClick={() => {
                  setMenu(null);
                  onOpenAttachment?.(path);
                }}
              >
                <span className="task-menu-start-icon">
                  <AttachmentKindIcon kind={attachmentKind(name)} picture={isPicturePath(path)} />
                </span>
                <span className="task-attachment-name">
                  <span className="task-attachment-base">{base}</span>
                  <span className="task-attachment-ext">{ext}</span>
                </span>
                {typeof size === "number" && <span className="task-attachment-size">{sizeText(size)}</span>}
              </button>
            );
          })}
        </TaskMenu>
      )}
    </article>
  );
});
