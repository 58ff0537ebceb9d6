import type { CardMenuItem } from "./cardActions";
import type { TaskCardView } from "./cardView";
import type { MenuAnchor } from "./TaskMenu";

// A task card's own state: which of its menus is open and where, and files dragged over it or
// being added. A busy card opens no menu and takes no files; the card it shows and the callbacks
// it reports to are handed in at every render.

export type OpenMenu =
  | { kind: "action"; anchor: MenuAnchor; from: "more" | "context" }
  | { kind: "attachments"; anchor: MenuAnchor }
  | null;

export interface TaskCardState {
  menu: OpenMenu;
  dropHover: boolean;
  dropPending: boolean;
}

// Where the keyboard focus goes back to when a menu closes.
export type CardFocusTarget = "card" | "more" | "attachments";
// What a closing menu is asked to give the focus to: "trigger" is what opened it (the card for a
// context menu, else the more button).
export type CardFocusRequest = "trigger" | "card" | "attachments";

export interface TaskCardCallbacks {
  card: TaskCardView;
  busy: boolean;
  onAction?: (card: TaskCardView, action: CardMenuItem["id"]) => void;
  onToggleUrgent?: (card: TaskCardView) => unknown;
  onToggleWaiting?: (card: TaskCardView) => unknown;
  onDelete?: (card: TaskCardView) => void;
  onShowSteps?: (card: TaskCardView) => void;
  onDropAttachments?: (taskId: string, files: File[]) => unknown;
}

export interface TaskCardDom {
  focus: (target: CardFocusTarget) => void;
  // Whether the focus has been lost to the page (the element that had it is gone).
  focusLost: () => boolean;
}

export class TaskCardController {
  private state: TaskCardState = { menu: null, dropHover: false, dropPending: false };
  private readonly listeners = new Set<() => void>();
  private dragDepth = 0;
  private callbacks: TaskCardCallbacks;

  constructor(
    callbacks: TaskCardCallbacks,
    private readonly dom: TaskCardDom,
  ) {
    this.callbacks = callbacks;
  }

  getSnapshot = (): TaskCardState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // The newest render's card, busy state and callbacks.
  update(callbacks: TaskCardCallbacks): void {
    this.callbacks = callbacks;
  }

  get busy(): boolean {
    return this.callbacks.busy || this.state.dropPending;
  }

  private set(change: Partial<TaskCardState>): void {
    const keys = Object.keys(change) as (keyof TaskCardState)[];
    if (keys.every((key) => this.state[key] === change[key])) return;
    this.state = { ...this.state, ...change };
    for (const listener of Array.from(this.listeners)) listener();
  }

  // ---- menus ----

  openActionMenu(anchor: MenuAnchor, from: "more" | "context"): void {
    if (this.busy) return;
    this.set({ menu: { kind: "action", anchor, from } });
  }

  // The more button: opens its menu, or closes it when it is the one open.
  toggleMoreMenu(anchor: MenuAnchor): void {
    const menu = this.state.menu;
    if (menu?.kind === "action" && menu.from === "more") this.set({ menu: null });
    else this.openActionMenu(anchor, "more");
  }

  toggleAttachmentMenu(anchor: MenuAnchor): void {
    if (this.state.menu?.kind === "attachments") this.set({ menu: null });
    else this.set({ menu: { kind: "attachments", anchor } });
  }

  // Closes the open menu and, when asked, puts the focus back.
  closeMenu(focus?: CardFocusRequest): void {
    const from = this.state.menu;
    this.set({ menu: null });
    if (!focus) return;
    if (focus === "attachments") this.dom.focus("attachments");
    else if (focus === "card" || (from?.kind === "action" && from.from === "context")) this.dom.focus("card");
    else this.dom.focus("more");
  }

  // Closes the menu when the card turns busy.
  closeWhenBusy(): void {
    if (this.busy) this.set({ menu: null });
  }

  async choose(item: CardMenuItem): Promise<void> {
    if (this.busy) return;
    const { card, onDelete, onShowSteps, onToggleUrgent, onToggleWaiting, onAction } = this.callbacks;
    const menu = this.state.menu;
    const from = menu?.kind === "action" ? menu.from : "more";
    this.closeMenu("trigger");
    if (item.id === "delete") onDelete?.(card);
    else if (item.id === "steps") onShowSteps?.(card);
    else if (item.id === "urgent" || item.id === "waiting") {
      await (item.id === "urgent" ? onToggleUrgent?.(card) : onToggleWaiting?.(card));
      // The card may have been drawn anew meanwhile: the focus goes back where the menu was opened.
      if (this.dom.focusLost()) this.dom.focus(from === "context" ? "card" : "more");
    } else onAction?.(card, item.id);
  }

  // ---- files dragged over the card ----

  dragEnter(): void {
    this.dragDepth += 1;
    if (!this.busy) this.set({ dropHover: true });
  }

  dragLeave(): void {
    this.dragDepth = Math.max(0, this.dragDepth - 1);
    if (this.dragDepth === 0) this.set({ dropHover: false });
  }

  // A drag that ended anywhere, or the window losing the focus.
  resetDrag(): void {
    this.dragDepth = 0;
    this.set({ dropHover: false });
  }

  drop(files: File[]): void {
    this.dragDepth = 0;
    this.set({ dropHover: false });
    const { onDropAttachments, card } = this.callbacks;
    if (this.busy || files.length === 0 || !onDropAttachments) return;
    this.set({ dropPending: true });
    Promise.resolve()
      .then(() => onDropAttachments(card.id, files))
      .catch(() => undefined)
      .finally(() => this.set({ dropPending: false }));
  }
}
