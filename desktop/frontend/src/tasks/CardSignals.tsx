import type { ReactNode, RefObject } from "react";
import { AlarmIcon, CalendarIcon, ClockIcon, PaperclipIcon, RefreshIcon, TagIcon } from "../icons/icons";
import { fullLocalText, parseTime } from "../shared/dates";
import { ruleSummary } from "../repeat/repeatRules";
import { reminderForms } from "./cardActions";
import type { TaskCardView } from "./cardView";
import { completionLabel } from "./dueLabels";

// The signals of a task card's bottom row, in their order: when it was completed (in the history),
// else its start, due date, waiting mark and reminder; then its attachments.

export interface AnchorRectangle {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
  height: number;
}

function rectangleOf(element: HTMLElement): AnchorRectangle {
  const r = element.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
}

export interface CardSignalsProps {
  card: TaskCardView;
  completedHistory: boolean;
  busy: boolean;
  attachmentMenuOpen: boolean;
  attachRef: RefObject<HTMLButtonElement | null>;
  onShowDue?: (card: TaskCardView, anchor: AnchorRectangle) => void;
  onShowReminder?: (card: TaskCardView, anchor: AnchorRectangle) => void;
  onAttachments: (button: HTMLButtonElement) => void;
}

export function CardSignals(props: CardSignalsProps) {
  const {
    card,
    completedHistory,
    busy,
    attachmentMenuOpen,
    attachRef,
    onShowDue,
    onShowReminder,
    onAttachments,
  } = props;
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
      <span
        key="start"
        className={`due-pill ${card.startTone} is-start`}
        title={`开始日期：${card.startLabel}`}
        aria-label={`开始日期：${card.startLabel}`}
      >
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
        className={`due-pill is-quiet is-attachment as-button${attachmentMenuOpen ? " is-active" : ""}`}
        title={label}
        aria-label={label}
        aria-haspopup={card.attachmentCount > 1 ? "menu" : undefined}
        aria-expanded={card.attachmentCount > 1 ? attachmentMenuOpen : undefined}
        aria-controls={card.attachmentCount > 1 ? `attachment-menu-${card.id}` : undefined}
        disabled={busy}
        onClick={(event) => onAttachments(event.currentTarget)}
      >
        <PaperclipIcon size={13} />
        <span className="pill-text-full">{card.attachmentCount} 个附件</span>
        <span className="pill-text-short">{card.attachmentCount}</span>
      </button>,
    );
  }
  return <>{signals}</>;
}
