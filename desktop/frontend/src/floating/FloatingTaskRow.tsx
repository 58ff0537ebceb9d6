import {
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
} from "react";
import { BellIcon, CalendarIcon, DotsIcon, PaperclipIcon } from "../icons/icons";
import type { AttachmentMeta, TodoTask, WorkflowDefinition } from "../services/records";
import {
  attachmentKind,
  attachmentMenuOrder,
  cardMenuItems,
  isPicturePath,
  moreMenuItems,
  primaryAction,
  sizeText,
  splitName,
  type CardActionId,
} from "../tasks/cardActions";
import { cardView } from "../tasks/cardView";
import { dueLabel, dueWords, sceneWords } from "../tasks/dueLabels";
import { useTaskActionInputMode } from "../tasks/inputMode";
import { ActionIcon, StepRing } from "../tasks/cardMarks";
import { AttachmentKindIcon, FlameIcon } from "../tasks/taskIcons";
import { FloatMenu, type FloatMenuAnchor } from "./FloatMenu";
import { rowDueText, rowReminderText } from "./panelRules";

// One open task in the panel: its title opens it in the main window, its signals open the date
// dialogs, and its actions run in place.

export type RowIntent = "edit" | "due" | "reminder" | "steps";

export interface FloatingTaskRowProps {
  task: TodoTask;
  workflow: WorkflowDefinition | null;
  customerLabel: unknown;
  attachmentNames: Record<string, AttachmentMeta>;
  disabled: boolean;
  now: number;
  onOpen: (intent: RowIntent) => void;
  onAction: (action: CardActionId) => void;
  onOpenAttachment: (path: string) => void;
  // A row's menu needs the keyboard: the window asks the back end for the focus.
  onMenuOpen: (open: boolean) => void;
}

type OpenMenu =
  | { kind: "action"; anchor: FloatMenuAnchor; full: boolean; confirming: boolean }
  | { kind: "attachments"; anchor: FloatMenuAnchor }
  | null;

export function FloatingTaskRow(props: FloatingTaskRowProps) {
  const { task, workflow, disabled, now } = props;
  const [menu, setMenuState] = useState<OpenMenu>(null);
  const rowRef = useRef<HTMLDivElement>(null);
  const moreRef = useRef<HTMLButtonElement>(null);
  const clipRef = useRef<HTMLButtonElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  useTaskActionInputMode();

  const words = sceneWords(props.customerLabel);
  const view = cardView(task, { now, words: dueWords(words.dueWord), workflow });
  const due = dueLabel(task, now, dueWords(words.dueWord));
  const primary = primaryAction(view);
  const items = cardMenuItems(view, { canShowSteps: true });
  const steps = Array.isArray(task.steps) ? task.steps : [];
  const stepsDone = steps.filter((s) => s.completed).length;
  const paths = view.attachmentPaths;

  const setMenu = (next: OpenMenu) => {
    setMenuState(next);
    props.onMenuOpen(next !== null);
  };
  const closeMenu = (reason?: string) => {
    setMenu(null);
    if (reason === "escape") opener.current?.focus();
  };

  const openActionMenu = (anchor: FloatMenuAnchor, full: boolean, from: HTMLElement | null) => {
    if (disabled) return;
    opener.current = from;
    setMenu({ kind: "action", anchor, full, confirming: false });
  };

  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    openActionMenu({ kind: "point", x: e.clientX, y: e.clientY }, true, rowRef.current);
  };
  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      const r = rowRef.current!.getBoundingClientRect();
      openActionMenu(
        { kind: "point", x: r.right - 8, y: r.bottom - 8 },
        true,
        document.activeElement as HTMLElement,
      );
    }
  };

  const choose = (id: CardActionId) => {
    if (id === "delete" && menu?.kind === "action") {
      setMenu({ ...menu, confirming: true });
      return;
    }
    closeMenu();
    props.onAction(id);
  };

  const openAttachments = () => {
    if (paths.length === 1) props.onOpenAttachment(paths[0]);
    else if (clipRef.current) {
      opener.current = clipRef.current;
      setMenu({ kind: "attachments", anchor: { kind: "button", element: clipRef.current } });
    }
  };

  const shownItems =
    menu?.kind === "action" && !menu.full
      ? moreMenuItems(view, items).filter((i) => i.id !== primary.id)
      : items;

  return (
    <div
      ref={rowRef}
      className={menu ? "ostrel-float-task is-menu-open" : "ostrel-float-task"}
      data-task-id={task.id}
      onContextMenu={onContextMenu}
      onKeyDown={onKeyDown}
    >
      <div className="ostrel-float-task-heading">
        <button
          type="button"
          className="ostrel-float-task-open"
          disabled={disabled}
          onClick={() => props.onOpen("edit")}
        >
          <span className="ostrel-float-task-title">{task.title}</span>
        </button>
        {steps.length > 0 && (
          <button
            type="button"
            className="ostrel-float-steps"
            aria-label={`步骤 ${stepsDone}/${steps.length}`}
            disabled={disabled}
            onClick={() => props.onOpen("steps")}
          >
            <StepRing total={steps.length} done={stepsDone} />
          </button>
        )}
        {view.urgent && (
          <button
            type="button"
            className="ostrel-float-status urgent"
            aria-label="取消加急"
            title="取消加急"
            disabled={disabled}
            onClick={() => props.onAction("urgent")}
          >
            <FlameIcon size={12} />
          </button>
        )}
      </div>
      <div className="ostrel-float-task-bottom">
        <div className="ostrel-float-task-signals">
          {due && (
            <button
              type="button"
              className={`ostrel-float-due ${due.tone}`}
              aria-label={`修改交付日期：${rowDueText(due.label, due.tone)}`}
              disabled={disabled}
              onClick={() => props.onOpen("due")}
            >
              <CalendarIcon size={10} />
              <span>{rowDueText(due.label, due.tone)}</span>
            </button>
          )}
          {view.reminderSet && (
            <button
              type="button"
              className="ostrel-float-reminder-badge"
              aria-label={
                view.reminderLabel ? `修改提醒：${rowReminderText(view.reminderLabel)}` : "修改提醒"
              }
              title={view.reminderLabel || "已设置提醒"}
              disabled={disabled}
              onClick={() => props.onOpen("reminder")}
            >
              <BellIcon size={10} />
              {view.reminderLabel && (
                <span className="ostrel-float-reminder-label">{rowReminderText(view.reminderLabel)}</span>
              )}
            </button>
          )}
          {paths.length > 0 && (
            <button
              ref={clipRef}
              type="button"
              className="ostrel-float-attachment-badge"
              aria-label={paths.length === 1 ? "打开附件" : `选择要打开的附件，${paths.length}个附件`}
              title={`${paths.length}个附件`}
              disabled={disabled}
              onClick={openAttachments}
            >
              <PaperclipIcon size={10} />
              <span>{paths.length}</span>
            </button>
          )}
        </div>
        <div className="ostrel-float-task-actions">
          {(primary.id === "start" || primary.id === "complete") && (
            <button
              type="button"
              className={
                view.workflowInfo.advanceKind === "complete"
                  ? "ostrel-float-action is-complete-action"
                  : "ostrel-float-action"
              }
              aria-label={`${view.workflowInfo.advanceLabel}任务`}
              title={view.workflowInfo.advanceTitle}
              disabled={disabled}
              onClick={() => props.onAction(primary.id)}
            >
              <ActionIcon icon={primary.icon} size={14} />
            </button>
          )}
          <button
            ref={moreRef}
            type="button"
            className="ostrel-float-action ostrel-float-more"
            aria-label="任务更多操作"
            aria-haspopup="menu"
            aria-expanded={menu?.kind === "action"}
            disabled={disabled}
            onClick={() =>
              menu
                ? closeMenu()
                : openActionMenu({ kind: "button", element: moreRef.current! }, false, moreRef.current)
            }
          >
            <DotsIcon size={14} />
          </button>
        </div>
      </div>
      {menu?.kind === "action" && (
        <FloatMenu
          label="任务操作"
          className="ostrel-float-task-menu"
          anchor={menu.anchor}
          inside={[rowRef]}
          onClose={closeMenu}
        >
          {menu.confirming ? (
            <>
              <p>删除这条任务？</p>
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenu({ ...menu, confirming: false });
                  opener.current?.focus();
                }}
              >
                取消
              </button>
              <button
                type="button"
                role="menuitem"
                className="is-danger is-separated"
                onClick={() => (closeMenu(), props.onAction("delete"))}
              >
                确认删除
              </button>
            </>
          ) : (
            shownItems.map((item) => (
              <button
                key={item.id}
                type="button"
                role="menuitem"
                title={item.title}
                className={
                  item.danger ? "is-danger is-separated" : item.separatorBefore ? "is-separated" : undefined
                }
                onClick={() => choose(item.id)}
              >
                <ActionIcon icon={item.icon} size={16} />
                <span>{item.label}</span>
              </button>
            ))
          )}
        </FloatMenu>
      )}
      {menu?.kind === "attachments" && (
        <FloatMenu
          label="选择要打开的附件"
          className="ostrel-float-task-menu ostrel-float-attachment-menu"
          anchor={menu.anchor}
          inside={[rowRef]}
          onClose={closeMenu}
        >
          {attachmentMenuOrder(paths).map((path) => {
            const meta = props.attachmentNames[path];
            const name = meta?.name || path;
            const { base, ext } = splitName(name);
            return (
              <button
                key={path}
                type="button"
                role="menuitem"
                onClick={() => (closeMenu(), props.onOpenAttachment(path))}
              >
                <AttachmentKindIcon kind={attachmentKind(name)} picture={isPicturePath(path)} size={16} />
                <span className="ostrel-float-attachment-name">
                  <span className="ostrel-float-attachment-base">{base}</span>
                  <span>{ext}</span>
                </span>
                {meta && <small>{sizeText(meta.size)}</small>}
              </button>
            );
          })}
        </FloatMenu>
      )}
    </div>
  );
}
