// The mascot skin of the floating ball as one object: the faces and speech, the tips and the
// budget they share, joined to the front end's commands. The floating window creates one, feeds
// it its facts and events, and renders `mascot.getState()` and `tips.card`.

import type { Invoke } from "../services/commandClient";
import { createFeedbackService } from "../services/feedbackService";
import { createShellService } from "../services/shellService";
import type { TaskService } from "../services/taskService";
import { safeStorage } from "../shared/storage";
import { createBudgetStore } from "./budget";
import { createMascot, type MascotFacts } from "./mascot";
import { createTipController, type TipCheck } from "./tipController";

export interface MascotSkinDeps {
  invoke: Invoke;
  tasks: Pick<TaskService, "getTasks" | "advanceTask">;
  // Reads the ball's copy again, after the user answered a tip.
  reload: () => Promise<unknown> | void;
  storage?: Storage | null;
  now?: () => number;
  ballIdle?: () => boolean;
  onBubbleGone?: (state: { tipCard: boolean; dropActive: boolean }) => void;
  onTipChange?: () => void;
}

export type MascotLoad = Omit<TipCheck, "skin" | "talk" | "bubbleShown" | "reminderCard" | "expanded">;

export function createMascotSkin(deps: MascotSkinDeps) {
  const storage = deps.storage === undefined ? safeStorage() : deps.storage;
  const now = deps.now ?? Date.now;
  const budget = createBudgetStore(storage, now);
  const mascot = createMascot({
    storage,
    now,
    budget,
    ballIdle: deps.ballIdle,
    openFeedback: (accountId) => createFeedbackService(deps.invoke, accountId).open(),
    onBubbleGone: deps.onBubbleGone,
  });
  const tips = createTipController({
    storage,
    now,
    budget,
    tasks: deps.tasks,
    openMain: (taskId) => createShellService(deps.invoke).openMain({ taskId, settings: false }),
    reload: () => deps.reload(),
    mascot,
    onChange: () => {
      mascot.setFacts({ tipCard: tips.shown });
      deps.onTipChange?.();
    },
  });

  const checkOf = (load: MascotLoad): TipCheck => {
    const f = mascot.facts;
    return {
      ...load,
      skin: f.skin,
      talk: f.talk,
      reminderCard: f.reminderCard,
      expanded: f.expanded,
      bubbleShown: mascot.getState().bubble !== null,
    };
  };

  return {
    mascot,
    tips,
    setFacts(facts: Partial<MascotFacts>) {
      const before = mascot.facts;
      // Talk off, or reminders arriving, end a tip without counting it.
      if ((facts.talk === false && before.talk) || (facts.reminderCard === true && !before.reminderCard))
        tips.dismiss();
      mascot.setFacts(facts);
    },
    // The task the tip check after this load would show a tip about, if any.
    tipTask(load: MascotLoad): string | null {
      return tips.wanted(checkOf(load));
    },
    // After every load of the floating window: the load-time scenes, then the tip check.
    loaded(load: MascotLoad) {
      mascot.setFacts({ tasks: load.tasks });
      mascot.loaded(load.tasks);
      tips.check(checkOf(load));
    },
    dispose() {
      tips.dispose();
      mascot.dispose();
    },
  };
}
