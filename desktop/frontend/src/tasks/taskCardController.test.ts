import { describe, expect, it, vi } from "vitest";
import type { CardMenuItem } from "./cardActions";
import { cardView } from "./cardView";
import { localMs, makeTask } from "./taskFixtures";
import {
  TaskCardController,
  type CardFocusRequest,
  type CardFocusTarget,
  type TaskCardCallbacks,
} from "./taskCardController";
import type { MenuAnchor } from "./TaskMenu";

const card = cardView(makeTask({ id: "t", title: "报价单" }), { now: localMs(2025, 3, 12, 10) });
const point: MenuAnchor = { kind: "point", x: 1, y: 2 };
const item = (id: CardMenuItem["id"]): CardMenuItem => ({ id, label: id, icon: "start" }) as CardMenuItem;

function make(over: Partial<TaskCardCallbacks> = {}, focusLost = false) {
  const focused: CardFocusTarget[] = [];
  const controller = new TaskCardController(
    { card, busy: false, ...over },
    { focus: (target) => focused.push(target), focusLost: () => focusLost },
  );
  const renders = vi.fn();
  controller.subscribe(renders);
  return { controller, focused, renders };
}

describe("TaskCardController", () => {
  it("gives the focus back to what opened the menu, or where it is asked to go", () => {
    const cases: {
      open: "more" | "context" | "attachments";
      request?: CardFocusRequest;
      focus: CardFocusTarget[];
    }[] = [
      { open: "more", request: "trigger", focus: ["more"] },
      { open: "context", request: "trigger", focus: ["card"] },
      { open: "attachments", request: "trigger", focus: ["more"] },
      { open: "attachments", request: "attachments", focus: ["attachments"] },
      { open: "more", request: "card", focus: ["card"] },
      { open: "context", focus: [] },
    ];
    for (const c of cases) {
      const { controller, focused } = make();
      if (c.open === "attachments") controller.toggleAttachmentMenu(point);
      else controller.openActionMenu(point, c.open);
      expect(controller.getSnapshot().menu).not.toBeNull();
      controller.closeMenu(c.request);
      expect(controller.getSnapshot().menu).toBeNull();
      expect(focused).toEqual(c.focus);
    }
  });

  it("toggles each menu from its own button and opens none while busy", () => {
    const { controller, renders } = make();
    controller.toggleMoreMenu(point);
    expect(controller.getSnapshot().menu).toEqual({ kind: "action", anchor: point, from: "more" });
    controller.toggleMoreMenu(point);
    expect(controller.getSnapshot().menu).toBeNull();
    controller.openActionMenu(point, "context");
    controller.toggleMoreMenu(point);
    expect(controller.getSnapshot().menu).toEqual({ kind: "action", anchor: point, from: "more" });
    controller.toggleAttachmentMenu(point);
    controller.toggleAttachmentMenu(point);
    expect(controller.getSnapshot().menu).toBeNull();
    expect(renders).toHaveBeenCalledTimes(6);

    controller.openActionMenu(point, "more");
    controller.update({ card, busy: true });
    controller.closeWhenBusy();
    expect(controller.getSnapshot().menu).toBeNull();
    controller.openActionMenu(point, "context");
    controller.toggleMoreMenu(point);
    expect(controller.getSnapshot().menu).toBeNull();
  });

  it("sends a chosen item to its callback and puts the focus back after a mark changed", async () => {
    const onDelete = vi.fn();
    const onShowSteps = vi.fn();
    const onAction = vi.fn();
    const onToggleUrgent = vi.fn(async () => undefined);
    const onToggleWaiting = vi.fn(async () => undefined);
    const callbacks = { onDelete, onShowSteps, onAction, onToggleUrgent, onToggleWaiting };
    const cases: {
      id: CardMenuItem["id"];
      from: "more" | "context";
      lost: boolean;
      called: ReturnType<typeof vi.fn>;
      focus: CardFocusTarget[];
    }[] = [
      { id: "delete", from: "more", lost: true, called: onDelete, focus: ["more"] },
      { id: "steps", from: "context", lost: true, called: onShowSteps, focus: ["card"] },
      { id: "start", from: "more", lost: true, called: onAction, focus: ["more"] },
      { id: "urgent", from: "more", lost: true, called: onToggleUrgent, focus: ["more", "more"] },
      { id: "waiting", from: "context", lost: true, called: onToggleWaiting, focus: ["card", "card"] },
      { id: "urgent", from: "context", lost: false, called: onToggleUrgent, focus: ["card"] },
    ];
    for (const c of cases) {
      vi.clearAllMocks();
      const { controller, focused } = make(callbacks, c.lost);
      controller.openActionMenu(point, c.from);
      await controller.choose(item(c.id));
      expect(c.called).toHaveBeenCalledTimes(1);
      expect(c.called.mock.calls[0][0]).toBe(card);
      expect(controller.getSnapshot().menu).toBeNull();
      expect(focused).toEqual(c.focus);
    }
    const busy = make({ ...callbacks, busy: true });
    await busy.controller.choose(item("delete"));
    expect(onDelete).not.toHaveBeenCalled();
  });

  it("counts nested drags, takes dropped files once and is busy while they are added", async () => {
    let finish: () => void = () => undefined;
    const onDropAttachments = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const { controller } = make({ onDropAttachments });
    controller.dragEnter();
    controller.dragEnter();
    controller.dragLeave();
    expect(controller.getSnapshot().dropHover).toBe(true);
    controller.dragLeave();
    expect(controller.getSnapshot().dropHover).toBe(false);
    controller.dragEnter();
    controller.resetDrag();
    expect(controller.getSnapshot().dropHover).toBe(false);

    controller.drop([]);
    expect(onDropAttachments).not.toHaveBeenCalled();
    const file = new File(["x"], "a.txt");
    controller.openActionMenu(point, "more");
    controller.drop([file]);
    expect(controller.getSnapshot()).toMatchObject({ dropHover: false, dropPending: true });
    expect(controller.busy).toBe(true);
    controller.closeWhenBusy();
    expect(controller.getSnapshot().menu).toBeNull();
    controller.dragEnter();
    expect(controller.getSnapshot().dropHover).toBe(false);
    controller.drop([file]);
    await Promise.resolve();
    expect(onDropAttachments).toHaveBeenCalledTimes(1);
    expect(onDropAttachments).toHaveBeenCalledWith("t", [file]);
    finish();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(controller.getSnapshot().dropPending).toBe(false);
    expect(controller.busy).toBe(false);
  });

  it("tells a failed drop like a finished one", async () => {
    const { controller } = make({ onDropAttachments: () => Promise.reject(new Error("refused")) });
    controller.drop([new File(["x"], "a.txt")]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(controller.getSnapshot().dropPending).toBe(false);
  });
});
