import { useEffect, useState } from "react";
import { startClientMetricsReporter } from "../services/clientMetrics";
import { subscribe, type Invoke } from "../services/commandClient";
import { EVENTS } from "../services/events";
import { createFloatingService } from "../services/floatingService";
import { EVENTS_RESUMED_EVENT } from "../services/platform";
import { ANY_CHANGE, readDataChange } from "../tasks/dataChange";
import type { DueReminder } from "./FloatingPanel";
import type { FloatingHost } from "./floatingHost";
import type { FloatingWindowController } from "./floatingWindowController";

// The floating window's events from the back end and the other windows, its reload every 30 s,
// Escape, and what it undoes when it goes. Every change the back end makes is announced by one of
// the reload events, each of which reads everything again but the back end's reload after a change
// that names its rows, which reads those; the 30 s reload reads only when a
// change may have gone unheard (before the reload events were heard, after a failed read, after
// the event stream broke off) and otherwise works out again what depends on the time. A hidden ball
// reloads nothing: the list is read once it shows again.

const RELOAD_MS = 30_000;

export interface FloatingEventsInput {
  host: FloatingHost;
  invoke: Invoke;
  controller: FloatingWindowController;
  themeWriter: { dispose(): void };
}

// Answers whether the unread count is heard, which the feedback monitor waits for.
export function useFloatingEvents(input: FloatingEventsInput): boolean {
  const [unreadListening, setUnreadListening] = useState(false);
  useEffect(() => {
    const { host, invoke, controller, themeWriter } = input;
    const { tasks, machine, skin, drops, clicks, lease } = controller;
    const mascot = skin.mascot;
    const placementRef = controller.placement;
    const pomodoroRef = controller.pomodoro;
    const load = tasks.load;
    const failed = () => tasks.showError("浮球事件连接失败，请重新打开应用。");
    const on = <T>(event: string, handler: (payload: T) => void, heard?: () => void) =>
      subscribe<T>(host.listen, event, handler, failed, heard);
    const stopMetrics = startClientMetricsReporter(invoke, "floating");
    const reloadEvents = [
      EVENTS.floatingRefresh,
      EVENTS.settingsChanged,
      EVENTS.remindersChanged,
      EVENTS_RESUMED_EVENT,
    ];
    let unheard = reloadEvents.length;
    const heard = () => {
      unheard -= 1;
      if (unheard === 0) tasks.listening();
    };
    const releases = [
      // The back end's reload after a change names the rows it wrote, when it knows them.
      ...reloadEvents.map((event) =>
        on<unknown>(
          event,
          (payload) => void load(event === EVENTS.floatingRefresh ? readDataChange(payload) : ANY_CHANGE),
          heard,
        ),
      ),
      on(EVENTS.floatingCollapse, () => machine.collapse()),
      on<unknown>(EVENTS.floatingMenu, (open) => machine.menuState(open !== false)),
      on<DueReminder>(EVENTS.floatingRemind, (reminder) => {
        if (!reminder || typeof reminder !== "object") return;
        mascot.alarm();
        tasks.showReminder(reminder);
        skin.setFacts({ reminderCard: true });
        const hidden = placementRef.current.dockedHidden;
        if (hidden) placementRef.current.peekOut();
        const open = () => {
          void machine.expand(false).then(() => machine.startReminderCountdown());
        };
        if (hidden) setTimeout(open, 150);
        else open();
      }),
      on<{ pinned?: unknown }>(EVENTS.floatingPin, (p) => {
        if (p?.pinned === true) mascot.pinned();
      }),
      on<{ action?: unknown }>(EVENTS.floatingPomodoro, (p) => {
        if (p?.action === "stop") pomodoroRef.current.stop();
        else pomodoroRef.current.primary();
      }),
      on(EVENTS.floatingReset, () => placementRef.current.reset()),
      on<unknown>(EVENTS.floatingUnseen, (flag) => controller.setUnseen(flag === true)),
      on<unknown>(EVENTS.floatingShowing, (showing) => controller.setShowing(showing)),
      on<unknown>(EVENTS.floatingHover, (over) => {
        if (over === true) machine.hoverIn();
        else {
          machine.hoverOut(true);
        }
      }),
      on<unknown>(EVENTS.taskActionFeedback, (p) => mascot.taskAction(p)),
      on<unknown>(EVENTS.selectionShortcutFeedback, (p) => mascot.shortcutFeedback(p)),
      on<{ phase?: unknown }>(EVENTS.floatingDrag, (p) => {
        if (p?.phase === "enter" || p?.phase === "over") drops.dragOver();
        else if (p?.phase === "drop" || p?.phase === "leave") drops.dragEnd(p.phase);
      }),
      on<unknown>(EVENTS.floatingDropped, (p) => drops.received(p)),
      on<{ taskId?: unknown }>(EVENTS.editorTask, (p) => {
        drops.editorTask = typeof p?.taskId === "string" ? p.taskId : null;
      }),
    ];
    const leaseId = lease.current;
    const unread = subscribe<unknown>(
      host.listen,
      EVENTS.feedbackUnread,
      (p) => mascot.feedbackUnread(p as never),
      failed,
    );
    setUnreadListening(true);
    void load();
    let reload: ReturnType<typeof setInterval> | null = null;
    const pageShown = () => document.visibilityState !== "hidden";
    const startReload = () => {
      if (reload === null) reload = setInterval(() => void tasks.refresh(), RELOAD_MS);
    };
    const stopReload = () => {
      if (reload !== null) clearInterval(reload);
      reload = null;
    };
    if (pageShown()) startReload();
    const onVisibility = () => {
      if (pageShown()) {
        void load();
        startReload();
      } else {
        stopReload();
      }
    };
    document.addEventListener("visibilitychange", onVisibility);
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (machine.flags.expanded) machine.collapse();
      else mascot.unsay();
    };
    window.addEventListener("keydown", onKey);
    const onBlur = () => clicks.cancel();
    window.addEventListener("blur", onBlur);
    return () => {
      for (const release of releases) release();
      unread();
      stopMetrics();
      stopReload();
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", onBlur);
      createFloatingService(invoke)
        .feedbackReady(false, leaseId)
        .catch(() => undefined);
      machine.dispose();
      drops.dispose();
      skin.dispose();
      themeWriter.dispose();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the subscriptions are made once per window, over objects made once
  }, []);
  return unreadListening;
}
