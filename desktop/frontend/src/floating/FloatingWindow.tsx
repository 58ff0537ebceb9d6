import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { MascotBubble, useMascotState } from "../mascot/MascotBubble";
import { minutesShown, nextAfterDue } from "../shared/pomodoro";
import { createThemeWriter, systemScheme } from "../styles/theme";
import { FloatingBall, pomodoroViewOf } from "./FloatingBall";
import type { FloatingHost } from "./floatingHost";
import { FloatingPanel } from "./FloatingPanel";
import { FloatingWindowController } from "./floatingWindowController";
import { NoticeCard } from "./NoticeCard";
import { ballLabel } from "./panelRules";
import { bubblePlace, cardPlace, panelPlace } from "./placement";
import { useBallPlacement } from "./useBallPlacement";
import { useFloatingEvents } from "./useFloatingEvents";
import {
  useClickSettings,
  useCollectionAsks,
  useFeedbackReady,
  useGeometrySync,
  useOverlaySizes,
  useStateMetrics,
} from "./useFloatingSync";
import { usePomodoro } from "./usePomodoro";
import "./floating.css";

// The floating window: the ball on the desktop, its panel of current tasks and reminders, the
// pomodoro and the drops. It keeps its own copy of tasks (the open ones' heads, the shown ones'
// records), reminders and settings, reloaded on events and every 30 s; what it holds and decides is its controller's
// (floatingWindowController.ts), and the component places and draws it.

export function FloatingWindow({ host }: { host: FloatingHost }) {
  const invoke = host.invoke;
  const themeWriter = useMemo(() => createThemeWriter(document.documentElement), []);
  const [controller] = useState(() => new FloatingWindowController({ host, themeWriter }));
  const { skin, tasks, machine, clicks, ballCommands } = controller;
  const mascot = skin.mascot;
  const mascotState = useMascotState(mascot);
  const { dropping, unseen, letters } = useSyncExternalStore(controller.subscribe, controller.getSnapshot);

  const { settings, data, error, reminderCard, busy, loadedOnce, listed, clock } = useSyncExternalStore(
    tasks.subscribe,
    tasks.getSnapshot,
  );
  const s = tasks.settings;
  const showError = controller.showError;
  const panelRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const ballRef = useRef<HTMLButtonElement>(null);

  const pomodoro = usePomodoro({
    invoke,
    emit: host.emit,
    edgeHide: settings ? settings.edgeHide : null,
    ...controller.pomodoroEvents,
  });
  const pomodoroActive = pomodoro.state !== null && pomodoro.state.phase !== "idle";
  const pomodoroDue = pomodoro.state !== null && nextAfterDue(pomodoro.state, pomodoro.now) !== null;

  const placement = useBallPlacement({
    invoke,
    skin: s.skin,
    edgeHide: settings ? settings.edgeHide : true,
    suspended: pomodoroActive || pomodoro.pickerOpen,
    blocked: () => tasks.getSnapshot().busy,
    doubleClick: s.doubleClick,
    events: controller.placementEvents,
  });
  const ball = placement.state;
  const docked = ball.dock !== null;
  const dockedHidden = docked && !ball.peek;
  const expanded = machine.flags.expanded;

  // The panel's controls go with it: a focus they held (or that fell to the body) goes to the ball.
  const wasExpanded = useRef(expanded);
  useLayoutEffect(() => {
    const closed = wasExpanded.current && !expanded;
    wasExpanded.current = expanded;
    if (!closed) return;
    const active = document.activeElement;
    const lost = !active || active === document.body || active === document.documentElement;
    if (lost || panelRef.current?.contains(active)) ballRef.current?.focus({ preventScroll: true });
  }, [expanded]);

  // A docked ball slides out while a tip card or a speech bubble is shown beside it.
  const speaking = skin.tips.shown || mascotState.bubble !== null;
  const peekOut = placement.peekOut;
  useEffect(() => {
    if (docked && speaking) peekOut();
  }, [docked, speaking, peekOut]);
  useEffect(() => {
    if (docked && ball.peek && !expanded) controller.schedulePeekIn();
  }, [controller, docked, ball.peek, expanded]);

  useEffect(() => systemScheme.subscribe(() => controller.applyTheme()), [controller]);

  // ---- events, and what the window keeps in step with the native side ----
  const unreadListening = useFloatingEvents({ host, invoke, controller, themeWriter });
  useClickSettings(invoke, clicks, s.doubleClick, placement.viewport, showError);
  useEffect(() => {
    skin.setFacts({
      expanded,
      dockedHidden: dockedHidden && !expanded,
      pomodoroDue,
      reminderCard: reminderCard !== null,
    });
  }, [skin, expanded, dockedHidden, pomodoroDue, reminderCard]);
  const overlayShown = expanded
    ? panelRef
    : skin.tips.shown
      ? cardRef
      : mascotState.bubble
        ? bubbleRef
        : null;
  useGeometrySync(invoke, placement, overlayShown, expanded, showError);
  useStateMetrics(invoke, ball, expanded);
  useFeedbackReady(invoke, controller.lease, unreadListening, loadedOnce, ball.position);
  useCollectionAsks(s.enabled && (s.skin === "quibba" || pomodoroActive), unseen);
  const sizes = useOverlaySizes(expanded, skin.tips.shown, panelRef, cardRef);
  controller.render({
    docked,
    dockedHidden,
    moved: ball.moved,
    pomodoroDue,
    placement,
    pomodoro,
    forgetPanelSize: sizes.forgetPanelSize,
  });
  const openBallMenu = () => controller.openBallMenu(pomodoroActive);

  // ---- drawing ----
  const vp = placement.viewport;
  const pos = ball.position;
  // Nothing is said of the tasks before they have been read; the list holds the open ones alone.
  const openCount = listed ? data.tasks.length : null;
  const label = ballLabel({
    expanded,
    dueReminders: data.reminders.length,
    openTasks: openCount,
    pomodoro:
      pomodoroActive && pomodoro.state
        ? { inBreak: pomodoro.state.phase === "break", minutes: minutesShown(pomodoro.state, pomodoro.now) }
        : null,
  });
  const panelPos = pos ? panelPlace(pos, vp, sizes.panelHeight) : null;
  const cardPos = pos ? cardPlace(pos, vp, sizes.cardSize) : null;
  const bubblePos = pos ? bubblePlace(pos, vp) : null;
  const tipCard = skin.tips.card;
  const pomodoroView = pomodoroViewOf({
    pickerOpen: pomodoro.pickerOpen,
    due: pomodoroDue,
    state: pomodoro.state,
    now: pomodoro.now,
    pick: pomodoro.pick,
    primary: pomodoro.primary,
    skipBreak: pomodoro.skipBreak,
    stop: pomodoro.stop,
    collapse: () => machine.collapse(),
    focusForCustom: () => void ballCommands.setExpanded(true, true).catch(() => undefined),
  });

  return (
    <div className="ostrel-floating-shell" onContextMenu={(e) => e.preventDefault()}>
      <FloatingBall
        ballRef={ballRef}
        placement={placement}
        settings={s}
        label={label}
        expanded={expanded}
        dropping={dropping}
        reminders={data.reminders.length}
        openCount={openCount}
        pomodoro={{ active: pomodoroActive, state: pomodoro.state, now: pomodoro.now }}
        mascot={mascotState}
        unseen={unseen}
        letters={letters}
        onFigureRedrawn={controller.figureRedrawn}
        onLook={controller.ballLook}
        handlers={{
          onPointerEnter: () => machine.pointerEnterBall(),
          onPointerLeave: () => machine.hoverOut(false),
          // The menu keys open the menu on the key itself: the desktop's web view sends no
          // context-menu event for them.
          onKeyDown: (e) => {
            if (e.key !== "ContextMenu" && !(e.key === "F10" && e.shiftKey)) return;
            e.preventDefault();
            openBallMenu();
          },
        }}
        onClick={(e) => controller.ballClicked(e.clientX, e.clientY, e.timeStamp, e.detail > 0)}
        onContextMenu={(e) => {
          e.preventDefault();
          openBallMenu();
        }}
      />
      {expanded && panelPos && (
        <FloatingPanel
          ref={panelRef}
          style={{
            left: panelPos.left,
            width: panelPos.width,
            top: panelPos.top,
            bottom: panelPos.bottom,
            maxHeight: panelPos.maxHeight,
            visibility: panelPos.hidden ? "hidden" : undefined,
          }}
          error={error}
          pomodoroView={pomodoroView}
          reminderCard={reminderCard}
          reminders={data.reminders}
          tasks={data.tasks}
          listed={listed}
          taskLimit={s.taskLimit}
          workflow={data.workflow}
          workflowLoaded={data.workflowLoaded}
          busy={busy}
          snoozeMinutes={s.snoozeMinutes}
          customerLabel={s.customerLabel}
          attachmentNames={data.names}
          now={Math.max(clock, pomodoro.now)}
          onReminder={(r, a) => void tasks.reminderAction(r, a)}
          onDismissReminderCard={() => machine.collapse()}
          onTaskAction={(t, a) => void tasks.taskAction(t, a)}
          onOpenTask={(t, intent) => void tasks.openMain(t.id, intent)}
          onOpenAttachment={(path) => tasks.openAttachment(path)}
          onMenuOpen={(open) => controller.taskMenuOpened(open)}
          onPointerEnter={() => machine.panelEnter()}
          onPointerLeave={() => {
            machine.panelLeave();
            mascot.panelPointerLeave();
          }}
          onPointerMove={() => mascot.panelPointerMove()}
        />
      )}
      {!expanded && tipCard && cardPos && (
        <div
          ref={cardRef}
          className="ostrel-float-proactive"
          style={{
            left: cardPos.left,
            width: cardPos.width,
            top: cardPos.top,
            bottom: cardPos.bottom,
            visibility: cardPos.hidden ? "hidden" : undefined,
          }}
        >
          <NoticeCard
            title={tipCard.title}
            fact={tipCard.fact}
            tone={tipCard.tone}
            items={tipCard.items.map((i) => ({
              id: i.id,
              label: i.label,
              detail: i.detail,
              separate: i.separate,
            }))}
            onOpen={() => void skin.tips.act("open")}
            onAction={(id) => void skin.tips.act(id as never)}
          />
        </div>
      )}
      {!expanded && mascotState.bubble && bubblePos && (
        <div
          ref={bubbleRef}
          className="ostrel-float-bubble-anchor"
          style={{
            left: bubblePos.left,
            right: bubblePos.right,
            top: bubblePos.top,
            maxWidth: bubblePos.maxWidth,
          }}
        >
          <MascotBubble bubble={mascotState.bubble} onOpenFeedback={(key) => void mascot.openFeedback(key)} />
        </div>
      )}
    </div>
  );
}
