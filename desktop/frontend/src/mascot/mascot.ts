// The mascot's behaviour on the floating ball: which face it shows and what it says. The floating
// window feeds it what it knows (`setFacts`) and tells it what happens (the reaction methods); the
// mascot answers with its state (`face`, `bubble`, `nudge`), to which the window's views subscribe.
// It owns the face layers, the speech bubble and its timers; the ball, its panel, drops and
// placement stay the window's.

import type { TodoTask } from "../services/records";
import { dayText } from "../shared/dates";
import { readJson, writeJson } from "../shared/storage";
import type { BudgetStore } from "./budget";
import {
  decideFace,
  faceContext,
  recordFaceBlock,
  startFace,
  type FaceId,
  type FaceLayer,
  type FaceRequests,
} from "./faces";
import {
  BUBBLE_PRIORITY,
  companionLine,
  dragReaction,
  FeedbackReplyNotifier,
  hoverSummary,
  isTaskAction,
  loadScenes,
  normaliseSpeech,
  SILENCE_NOTE,
  TASK_ACTION_LINES,
  taskActionFace,
  urgentIds,
  type BubbleLayer,
  type DragMoment,
  type FeedbackUnreadEvent,
  type SpeechBubble,
  type SpeechPurpose,
} from "./speech";

export const COMPANION_KEY = "larkwell-quibba-companion";
export const SILENCE_NOTE_KEY = "larkwell-quibba-silence-note";
const COMPANION_PER_DAY = 2;
const MENU_FACES: readonly FaceId[] = ["14", "21", "16"];

export interface MascotFacts {
  skin: string;
  talk: boolean;
  enabled: boolean;
  // Null until the window has read its list: nothing is said then that counts the tasks.
  tasks: readonly TodoTask[] | null;
  dueReminders: number;
  reminderCard: boolean;
  tipCard: boolean;
  errorLine: boolean;
  expanded: boolean;
  // Docked at an edge, hidden, with the panel collapsed.
  dockedHidden: boolean;
  dragging: boolean;
  // A drop hovers the ball or is being processed.
  dropActive: boolean;
  // The pomodoro has run out and waits for the user.
  pomodoroDue: boolean;
}

export interface MascotState {
  face: FaceId;
  bubble: SpeechBubble | null;
  nudge: number;
}

export interface MascotDeps {
  storage?: Storage | null;
  now?: () => number;
  budget: BudgetStore;
  // The ball is created and nothing else goes on (Part of the window's knowledge).
  ballIdle?: () => boolean;
  openFeedback?: (accountId: string) => Promise<unknown>;
  // A bubble went away; the window drops its drop mark and lets a docked ball slide back.
  onBubbleGone?: (state: { tipCard: boolean; dropActive: boolean }) => void;
}

const DEFAULT_FACTS: MascotFacts = {
  skin: "quibba",
  talk: true,
  enabled: true,
  tasks: null,
  dueReminders: 0,
  reminderCard: false,
  tipCard: false,
  errorLine: false,
  expanded: false,
  dockedHidden: false,
  dragging: false,
  dropActive: false,
  pomodoroDue: false,
};

export function createMascot(deps: MascotDeps) {
  const storage = deps.storage ?? null;
  const now = deps.now ?? Date.now;
  const hour = () => new Date(now()).getHours();
  let facts: MascotFacts = { ...DEFAULT_FACTS };
  const requests: FaceRequests = {};
  let shownLayer: FaceLayer = "idle";
  let idleCounter = 0;
  let state: MascotState = { face: startFace(hour()), bubble: null, nudge: 0 };
  const listeners = new Set<() => void>();

  let bubbleTimer: ReturnType<typeof setTimeout> | null = null;
  let sceneToken = 0;
  let sceneTimer: ReturnType<typeof setTimeout> | null = null;
  let dragTimer: ReturnType<typeof setTimeout> | null = null;
  let menuTimer: ReturnType<typeof setTimeout> | null = null;
  let menuIndex = 0;
  let menuChanges = 0;
  let menuChangedAt = 0;
  const scenesSaid = new Set<string>();
  let urgentBefore = new Set<string>();
  let loads = 0;

  const mascotSkin = () => facts.skin === "quibba";

  function publish(next: Partial<MascotState>) {
    const merged = { ...state, ...next };
    if (merged.face === state.face && merged.bubble === state.bubble && merged.nudge === state.nudge) return;
    state = merged;
    for (const listener of [...listeners]) listener();
  }

  function decide() {
    if (!mascotSkin()) return;
    const ctx = faceContext({
      hour: hour(),
      speaking: state.bubble !== null || facts.tipCard || facts.reminderCard,
      dueReminders: facts.dueReminders,
      reminderCard: facts.reminderCard,
      errorLine: facts.errorLine,
      dockedHidden: facts.dockedHidden,
      expanded: facts.expanded,
      tasks: facts.tasks ?? [],
      now: now(),
    });
    const decision = decideFace(requests, ctx, { layer: shownLayer, idleCounter });
    idleCounter = decision.idleCounter;
    shownLayer = decision.layer;
    if (decision.blocked) recordFaceBlock(storage, decision.blocked);
    publish({ face: decision.face });
  }

  function request(layer: FaceLayer, face: FaceId | null) {
    requests[layer] = face;
    decide();
  }

  const notifier = new FeedbackReplyNotifier({
    canAnnounce: () =>
      facts.enabled &&
      mascotSkin() &&
      facts.talk &&
      state.bubble === null &&
      !facts.tipCard &&
      !facts.reminderCard &&
      (deps.ballIdle?.() ?? true),
    show: (notice) => speak("scene", "反馈有新回复", 4_000, "interaction", notice.key),
    dismiss: (notice) => {
      if (state.bubble?.feedbackKey === notice.key) removeBubble();
    },
  });

  function clearBubbleTimer() {
    if (bubbleTimer !== null) clearTimeout(bubbleTimer);
    bubbleTimer = null;
  }

  function removeBubble() {
    const old = state.bubble;
    if (!old) return;
    clearBubbleTimer();
    if (old.feedbackKey) notifier.release(old.feedbackKey);
    publish({ bubble: null });
    if (!facts.tipCard && !facts.dropActive) requests.drop = null;
    decide();
    deps.onBubbleGone?.({ tipCard: facts.tipCard, dropActive: facts.dropActive });
  }

  function speak(
    layer: BubbleLayer,
    text: string,
    duration: number | null,
    purpose: SpeechPurpose,
    feedbackKey?: string,
  ): boolean {
    if (!mascotSkin()) return false;
    if (!facts.talk && purpose === "interaction") return false;
    const line = normaliseSpeech(text);
    if (line === "") return false;
    const shown = state.bubble;
    if (shown && BUBBLE_PRIORITY[shown.layer] > BUBBLE_PRIORITY[layer]) return false;
    clearBubbleTimer();
    if (shown?.feedbackKey && shown.feedbackKey !== feedbackKey) notifier.release(shown.feedbackKey);
    const bubble: SpeechBubble = { text: line, layer, purpose, ...(feedbackKey ? { feedbackKey } : {}) };
    publish({ bubble });
    decide();
    if (duration !== null) {
      bubbleTimer = setTimeout(() => {
        bubbleTimer = null;
        if (state.bubble === bubble) removeBubble();
      }, duration);
    }
    return true;
  }

  function unsay(layer?: BubbleLayer) {
    if (state.bubble && (layer === undefined || state.bubble.layer === layer)) removeBubble();
  }

  function say(text: string, duration = 4_000, purpose: SpeechPurpose = "interaction") {
    return speak("reply", text, duration, purpose);
  }

  function scene(face: FaceId, ms: number) {
    const token = ++sceneToken;
    if (sceneTimer !== null) clearTimeout(sceneTimer);
    request("scene", face);
    sceneTimer = setTimeout(() => {
      sceneTimer = null;
      if (token === sceneToken) request("scene", null);
    }, ms);
  }

  function cancelMenuTimer() {
    if (menuTimer !== null) clearTimeout(menuTimer);
    menuTimer = null;
  }

  function setFacts(next: Partial<MascotFacts>) {
    const before = facts;
    facts = { ...facts, ...next };
    if (facts.dueReminders !== before.dueReminders) {
      if (facts.dueReminders > 0) requests.alarm = "20";
      else requests.alarm = null;
    }
    // The alarm of a run-out pomodoro lasts as long as its due card, not until the next reminder.
    if (before.pomodoroDue && !facts.pomodoroDue && facts.dueReminders === 0) requests.alarm = null;
    requests.dock = facts.dockedHidden ? "01" : null;
    if (facts.expanded !== before.expanded) {
      cancelMenuTimer();
      if (facts.expanded) {
        menuIndex = 0;
        menuChanges = 0;
        menuChangedAt = now();
        requests.menu = MENU_FACES[0];
      } else requests.menu = null;
    }
    if (
      before.talk &&
      !facts.talk &&
      state.bubble &&
      (state.bubble.purpose === "interaction" || state.bubble.feedbackKey)
    )
      removeBubble();
    // Talk switched on again after the first load gives the tips a fresh start.
    if (!before.talk && facts.talk && loads > 0) deps.budget.engage();
    if (before.enabled && !facts.enabled && state.bubble?.feedbackKey) removeBubble();
    if (!mascotSkin() && state.bubble) removeBubble();
    decide();
  }

  function companionCount(): number {
    const stored = readJson(storage, COMPANION_KEY) as { day?: unknown; count?: unknown } | undefined;
    return stored && stored.day === dayText(now()) && typeof stored.count === "number" ? stored.count : 0;
  }

  return {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    get facts(): Readonly<MascotFacts> {
      return facts;
    },
    setFacts,
    request,
    speak,
    say,
    unsay,
    scene,

    // `larkwell-task-action-feedback`, and completions made in the panel.
    taskAction(payload: unknown) {
      const action = (payload as { action?: unknown } | null)?.action;
      if (!mascotSkin() || !isTaskAction(action)) return;
      scene(taskActionFace(action), 4_000);
      say(TASK_ACTION_LINES[action]);
    },

    // `larkwell-selection-shortcut-feedback` {phase, text}.
    shortcutFeedback(payload: unknown) {
      if (!mascotSkin()) return;
      const { phase, text } = (payload ?? {}) as { phase?: unknown; text?: unknown };
      if (phase !== "start" && state.bubble?.purpose === "progress") removeBubble();
      request("drop", phase === "start" ? "25" : phase === "complete" ? "10" : "19");
      const line = typeof text === "string" ? text : "";
      if (phase === "start") say(line, 25_000, "progress");
      else say(line, 6_000, phase === "complete" ? "interaction" : "error");
    },

    // After every load: the load-time scenes, at most once a day each, never after the first load.
    loaded(tasks: readonly TodoTask[]) {
      loads += 1;
      const at = now();
      if (loads > 1 && mascotSkin() && facts.talk) {
        const day = dayText(at);
        for (const s of loadScenes(tasks, urgentBefore, at, hour())) {
          const key = `${day}:${s.key}`;
          if (scenesSaid.has(key)) continue;
          scenesSaid.add(key);
          scene(s.face, 4_200);
          speak("scene", s.line, 4_200, "interaction");
        }
      }
      urgentBefore = urgentIds(tasks);
    },

    // A reminder arrived, or a pomodoro phase ran out.
    alarm() {
      requests.alarm = "20";
      publish({ nudge: state.nudge + 1 });
      decide();
    },

    hoverStart: () => request("hover", "02"),
    hoverLong: () => request("hover", "08"),
    hoverEnd() {
      unsay("hover");
      request("hover", null);
    },
    hoverSummary(pomodoroLine: string | null = null) {
      if (facts.tasks === null && !pomodoroLine && facts.dueReminders === 0) return false;
      return speak(
        "hover",
        hoverSummary({ tasks: facts.tasks ?? [], dueReminders: facts.dueReminders, pomodoroLine }),
        null,
        "interaction",
      );
    },
    // 2,500 ms into a hover: a companion line in place of the summary, within the day's budget.
    offerCompanion(): boolean {
      if (!state.bubble || !facts.talk || facts.tasks === null) return false;
      const count = companionCount();
      if (count >= COMPANION_PER_DAY || deps.budget.allow("companion") !== null) return false;
      if (
        !speak(
          "hover",
          companionLine({ tasks: facts.tasks, dueReminders: facts.dueReminders, hour: hour() }),
          null,
          "interaction",
        )
      )
        return false;
      writeJson(storage, COMPANION_KEY, { day: dayText(now()), count: count + 1 });
      deps.budget.spend("companion");
      return true;
    },

    panelPointerMove() {
      cancelMenuTimer();
      if (!facts.expanded) return;
      menuTimer = setTimeout(() => {
        menuTimer = null;
        if (!facts.expanded || menuChanges >= 2 || now() - menuChangedAt < 5_000) return;
        menuIndex = (menuIndex + 1) % MENU_FACES.length;
        menuChanges += 1;
        menuChangedAt = now();
        request("menu", MENU_FACES[menuIndex]);
      }, 1_500);
    },
    panelPointerLeave: cancelMenuTimer,

    // The drag reactions, with the drag's sequence number.
    drag(moment: DragMoment, sequence: number) {
      if (!mascotSkin() || !facts.talk) return;
      const reaction = dragReaction(moment, sequence);
      request("drag", reaction.face);
      if (reaction.line) say(reaction.line, 1_800);
      if (dragTimer !== null) clearTimeout(dragTimer);
      dragTimer = setTimeout(() => {
        dragTimer = null;
        if (!facts.dragging) request("drag", null);
      }, 1_800);
    },

    dropFace: (face: FaceId | null) => request("drop", face),
    proactiveFace: (face: FaceId | null) => request("proactive", face),

    pinned: () => say("按住Ctrl可操作", 4_000, "instruction"),
    instruction: (text: string) => say(text, 4_000, "instruction"),
    error: (text: string) => say(text, 4_000, "error"),

    // Said once a day when a tip is refused because the tips are silenced.
    silenceNote() {
      const today = dayText(now());
      if (readJson(storage, SILENCE_NOTE_KEY) === today) return;
      if (say(SILENCE_NOTE, 4_000, "instruction")) writeJson(storage, SILENCE_NOTE_KEY, today);
    },

    feedbackUnread: (event: FeedbackUnreadEvent) => notifier.receive(event),
    // The link in the feedback bubble.
    async openFeedback(key: string) {
      const notice = notifier.open(key);
      if (!notice) return;
      try {
        await deps.openFeedback?.(notice.accountKey);
      } catch {
        // Opening the feedback centre is a convenience; the reply stays unread there.
      }
      if (state.bubble?.feedbackKey === key) removeBubble();
    },

    dispose() {
      clearBubbleTimer();
      for (const timer of [sceneTimer, dragTimer, menuTimer]) if (timer !== null) clearTimeout(timer);
      listeners.clear();
    },
  };
}

export type Mascot = ReturnType<typeof createMascot>;
