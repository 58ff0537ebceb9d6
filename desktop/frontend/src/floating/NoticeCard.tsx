import { useRef, useState } from "react";
import { BellIcon, CalendarIcon, CloseIcon, DotsIcon } from "../icons/icons";
import { useTaskActionInputMode } from "../tasks/inputMode";
import { FloatMenu } from "./FloatMenu";

// A card of the panel for one reminder or one tip: a heading that opens the task, one signal, a
// primary action (or "查看"), and a menu of further choices.

export interface NoticeMenuItem {
  id: string;
  label: string;
  detail?: string;
  separate?: boolean;
}

export interface NoticeCardProps {
  title: string;
  fact?: string;
  tone?: "normal" | "overdue" | "today";
  reminder?: boolean;
  standalone?: boolean;
  primary?: { action: "start" | "complete"; label?: string; kind?: string } | null;
  items: NoticeMenuItem[];
  disabled?: boolean;
  onOpen: () => void;
  onAction: (id: string) => void;
  onDismiss?: () => void;
  onMenuOpen?: (open: boolean) => void;
}

export function NoticeCard(props: NoticeCardProps) {
  const {
    title,
    fact,
    tone = "normal",
    reminder = false,
    standalone = false,
    primary,
    items,
    disabled = false,
  } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const moreRef = useRef<HTMLButtonElement>(null);
  const cardRef = useRef<HTMLElement>(null);
  useTaskActionInputMode();

  const setMenu = (open: boolean) => {
    setMenuOpen(open);
    props.onMenuOpen?.(open);
  };

  const classes = ["ostrel-float-task", "ostrel-float-notice"];
  if (reminder) classes.push("is-reminder-notice");
  if (standalone) classes.push("is-standalone-notice");
  if (menuOpen) classes.push("is-menu-open");

  const complete = primary ? (primary.kind ?? primary.action) === "complete" : false;
  const primaryLabel = primary
    ? primary.label
      ? `${primary.label}任务`
      : primary.action === "complete"
        ? "完成任务"
        : "开始任务"
    : "";
  const primaryTitle = primary ? (primary.label ?? (primary.action === "complete" ? "完成" : "开始")) : "";

  return (
    <article
      ref={cardRef}
      className={classes.join(" ")}
      aria-label={`${reminder ? "到点提醒" : "日期提示"}：${title}`}
    >
      <div className="ostrel-float-task-heading">
        <button type="button" className="ostrel-float-task-open" disabled={disabled} onClick={props.onOpen}>
          <strong>{title}</strong>
        </button>
        {props.onDismiss && (
          <button
            type="button"
            className="ostrel-float-notice-close"
            aria-label="收起提醒"
            onClick={props.onDismiss}
          >
            <CloseIcon size={12} />
          </button>
        )}
      </div>
      <div className="ostrel-float-task-bottom">
        <div className="ostrel-float-task-signals">
          {reminder ? (
            <span className="ostrel-float-notice-date ostrel-float-reminder-badge" aria-label="到点提醒">
              <BellIcon size={10} />
              <span>提醒已到</span>
            </span>
          ) : fact ? (
            <span className={`ostrel-float-notice-date ostrel-float-due ${tone}`}>
              <CalendarIcon size={10} />
              <span>{fact}</span>
            </span>
          ) : null}
        </div>
        <div className="ostrel-float-task-actions">
          {primary ? (
            <button
              type="button"
              className={complete ? "ostrel-float-action is-complete-action" : "ostrel-float-action"}
              aria-label={primaryLabel}
              title={primaryTitle}
              disabled={disabled}
              onClick={() => props.onAction(primary.action)}
            >
              {primaryTitle}
            </button>
          ) : (
            <button type="button" className="ostrel-float-action" disabled={disabled} onClick={props.onOpen}>
              查看
            </button>
          )}
          <button
            ref={moreRef}
            type="button"
            className="ostrel-float-action ostrel-float-more"
            aria-label="更多操作"
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            disabled={disabled}
            onClick={() => setMenu(!menuOpen)}
          >
            <DotsIcon size={14} />
          </button>
        </div>
      </div>
      {menuOpen && moreRef.current && (
        <FloatMenu
          label="提醒操作"
          anchor={{ kind: "button", element: moreRef.current, limit: window.innerHeight }}
          inside={[moreRef, cardRef]}
          onClose={(reason) => {
            setMenu(false);
            if (reason === "escape") moreRef.current?.focus();
          }}
        >
          {items.map((item) => (
            <button
              key={item.id}
              type="button"
              role="menuitem"
              className={item.separate ? "is-separated" : undefined}
              onClick={() => {
                setMenu(false);
                props.onAction(item.id);
              }}
            >
              <span>{item.label}</span>
              {item.detail && <small>{item.detail}</small>}
            </button>
          ))}
        </FloatMenu>
      )}
    </article>
  );
}
