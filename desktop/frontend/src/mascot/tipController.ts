// The tip card's life on the floating ball: checked after every load, charged to the budget once
// it has been on screen for a moment, and ended by one of the user's answers or by the window.

import type { TodoTask } from "../services/records";
import type { BudgetStore } from "./budget";
import type { FaceId } from "./faces";
import {
  appendBlock,
  CHARGE_AFTER_MS,
  chooseTip,
  ignoreFace,
  proactiveFace,
  readRecord,
  recordTip,
  snoozeWording,
  tipCardView,
  writeRecord,
  type ProactiveTip,
  type QuietHours,
  type TipAction,
  type TipCardView,
} from "./tips";

export interface TipCheck extends QuietHours {
  skin: string;
  talk: boolean;
  reminderCard: boolean;
  expanded: boolean;
  bubbleShown: boolean;
  menuOpen: boolean;
  tasks: readonly TodoTask[];
  customerLabel?: unknown;
  reminderSnoozeMinutes?: number;
  // Whether the list holds this task's whole record (one that holds only what orders and counts
  // it knows no title to show): a tip waits for it.
  whole?: (task: TodoTask) => boolean;
}

export interface TipDeps {
  storage?: Storage | null;
  now?: () => number;
  budget: BudgetStore;
  // The front end's task services: the task is read again before it is started or completed.
  tasks: {
    getTasks(ids: string[]): Promise<TodoTask[]>;
    advanceTask(id: string, expectedUpdatedAt: string): Promise<TodoTask>;
  };
  openMain(taskId: string): Promise<unknown>;
  reload(): Promise<unknown> | void;
  mascot: {
    proactiveFace(face: FaceId | null): void;
    scene(face: FaceId, ms: number): void;
    say(
      text: string,
      duration?: number,
      purpose?: "interaction" | "error" | "instruction" | "progress",
    ): boolean;
    silenceNote(): void;
  };
  onChange?: () => void;
}

interface Showing {
  tip: ProactiveTip;
  charged: boolean;
  timer: ReturnType<typeof setTimeout> | null;
}

const isOpen = (task: TodoTask | undefined) => !!task && !task.archivedAt && task.status !== "completed";

export function createTipController(deps: TipDeps) {
  const storage = deps.storage ?? null;
  const now = deps.now ?? Date.now;
  let showing: Showing | null = null;
  let busy = false;
  let snoozeMinutes = 10;

  function changed() {
    deps.onChange?.();
  }

  function charge(target: Showing | null = showing) {
    if (!target || target.charged) return;
    target.charged = true;
    if (target.timer !== null) clearTimeout(target.timer);
    target.timer = null;
    deps.budget.spend("advice");
  }

  // Closes the card without recording anything.
  function close() {
    if (!showing) return;
    if (showing.timer !== null) clearTimeout(showing.timer);
    showing = null;
    deps.mascot.proactiveFace(null);
    changed();
  }

  function show(tip: ProactiveTip) {
    showing = { tip, charged: false, timer: null };
    const shown = showing;
    shown.timer = setTimeout(() => charge(shown), CHARGE_AFTER_MS);
    deps.mascot.proactiveFace(proactiveFace(tip));
    changed();
  }

  function record(tip: ProactiveTip, action: TipAction | "shown") {
    writeRecord(storage, recordTip(readRecord(storage), tip.key, action, now(), snoozeMinutes));
  }

  return {
    get card(): TipCardView | null {
      return showing ? tipCardView(showing.tip, snoozeMinutes) : null;
    },
    get shown(): boolean {
      return showing !== null;
    },

    // The task a check now would show a tip about (none while one is shown): its record is read
    // before the check.
    wanted(input: TipCheck): string | null {
      if (input.skin !== "quibba" || !input.talk || input.reminderCard || showing) return null;
      const choice = chooseTip({
        ...input,
        now: now(),
        record: readRecord(storage),
        budget: deps.budget.read(),
      });
      return "tip" in choice ? choice.tip.taskId : null;
    },

    // After every load of the floating window.
    check(input: TipCheck) {
      snoozeMinutes = input.reminderSnoozeMinutes ?? snoozeMinutes;
      if (input.skin !== "quibba" || !input.talk || input.reminderCard) return;
      if (showing && !isOpen(input.tasks.find((t) => t.id === showing!.tip.taskId))) close();
      if (showing || input.expanded || input.bubbleShown || input.menuOpen) return;
      const at = now();
      const choice = chooseTip({
        ...input,
        now: at,
        record: readRecord(storage),
        budget: deps.budget.read(),
      });
      if ("tip" in choice) {
        const whole = input.whole;
        const id = choice.tip.taskId;
        const task = whole ? input.tasks.find((t) => t.id === id) : undefined;
        if (whole && task && !whole(task)) return;
        show(choice.tip);
        return;
      }
      appendBlock(storage, { at: new Date(at).toISOString(), ...choice.block });
      if (choice.block.blockedBy === "silenced") deps.mascot.silenceNote();
    },

    // The user answered the card: "查看" or its title (`open`), or a menu button.
    async act(action: TipAction) {
      if (!showing || busy) return;
      const current = showing;
      busy = true;
      try {
        if (action === "start" || action === "complete") {
          const task = (await deps.tasks.getTasks([current.tip.taskId])).find(
            (t) => t.id === current.tip.taskId,
          );
          if (!task) throw new Error("任务已不存在，请关闭后重试");
          await deps.tasks.advanceTask(task.id, task.updatedAt);
        } else if (action === "open") {
          await deps.openMain(current.tip.taskId);
        }
      } catch {
        busy = false;
        if (showing === current) close();
        deps.mascot.say("操作失败", 4_000, "error");
        return;
      }
      busy = false;
      charge(current);
      record(current.tip, action);
      if (showing === current) close();
      if (action === "snooze") deps.mascot.say(snoozeWording(snoozeMinutes));
      if (action === "open") {
        const budget = deps.budget.ignore();
        deps.mascot.scene(ignoreFace(budget.ignoreStreak), 2_400);
      } else deps.budget.engage();
      void Promise.resolve(deps.reload()).catch(() => undefined);
    },

    // A click expanded the panel: a charged tip counts as shown.
    expandedWithFocus() {
      if (!showing) return;
      if (showing.charged) record(showing.tip, "shown");
      close();
    },

    // Expanding without focus, reminders, talk going off, the task going away.
    dismiss: close,

    dispose() {
      if (showing?.timer) clearTimeout(showing.timer);
      showing = null;
    },
  };
}
