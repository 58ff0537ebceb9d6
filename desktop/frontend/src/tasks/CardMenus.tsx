import type { RefObject } from "react";
import type { AttachmentMeta } from "../services/records";
import {
  attachmentKind,
  attachmentMenuOrder,
  isPicturePath,
  sizeText,
  splitName,
  type CardMenuItem,
} from "./cardActions";
import type { TaskCardView } from "./cardView";
import { ActionIcon } from "./cardMarks";
import { AttachmentKindIcon } from "./taskIcons";
import type { TaskCardController } from "./taskCardController";
import { TaskMenu, type MenuAnchor } from "./TaskMenu";

// The two menus of a task card: its actions (from the more button, or all of them at the pointer)
// and, with several attachments, the list of its attachments.

export function CardActionMenu(props: {
  card: TaskCardView;
  anchor: MenuAnchor;
  items: CardMenuItem[];
  busy: boolean;
  inside: RefObject<HTMLElement | null>[];
  controller: TaskCardController;
}) {
  const { card, anchor, items, busy, inside, controller } = props;
  return (
    <TaskMenu
      id={`task-menu-${card.id}`}
      label="更多任务操作"
      className="task-menu task-action-menu"
      anchor={anchor}
      align="end"
      maxHeight={360}
      inside={inside}
      closeOnFocusOut
      focusFirst
      onClose={(reason) =>
        controller.closeMenu(reason === "escape" || reason === "tab" ? "trigger" : undefined)
      }
    >
      {items.map((item) => (
        <div key={item.id} role="none">
          {item.separatorBefore && <div className="task-menu-separator" role="separator" />}
          <button
            type="button"
            role="menuitem"
            className={`task-menu-item${item.danger ? " is-danger" : ""}`}
            title={item.title}
            disabled={busy}
            onClick={() => void controller.choose(item)}
          >
            <span className="task-menu-start-icon">
              <ActionIcon icon={item.icon} />
            </span>
            <span>{item.label}</span>
          </button>
        </div>
      ))}
    </TaskMenu>
  );
}

export function CardAttachmentMenu(props: {
  card: TaskCardView;
  anchor: MenuAnchor;
  attachmentMeta?: Record<string, AttachmentMeta>;
  inside: RefObject<HTMLElement | null>[];
  controller: TaskCardController;
  onOpenAttachment?: (path: string) => void;
}) {
  const { card, anchor, attachmentMeta, inside, controller, onOpenAttachment } = props;
  return (
    <TaskMenu
      id={`attachment-menu-${card.id}`}
      label="选择要打开的附件"
      className="task-menu task-attachment-menu"
      anchor={anchor}
      align="start"
      maxHeight={320}
      inside={inside}
      focusFirst
      onClose={(reason) =>
        controller.closeMenu(reason === "escape" ? "attachments" : reason === "tab" ? "trigger" : undefined)
      }
    >
      {attachmentMenuOrder(card.attachmentPaths).map((path) => {
        const name = attachmentMeta?.[path]?.name || path;
        const { base, ext } = splitName(name);
        const size = attachmentMeta?.[path]?.size;
        return (
          <button
            key={path}
            type="button"
            role="menuitem"
            className="task-menu-item"
            onClick={() => {
              controller.closeMenu();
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
  );
}
