import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { MascotBubble, useMascotState } from "../mascot/MascotBubble";
import { createMascotSkin } from "../mascot/mascotSkin";
import type { Invoke, Listen } from "../services/commandClient";
import { EVENTS } from "../services/events";
import { createFloatingService } from "../services/floatingService";
import { createShellService } from "../services/shellService";
import { createTaskService } from "../services/taskService";
import { minutesShown, nextAfterDue } from "../shared/pomodoro";
import { applyPanelPalette } from "../styles/palettes";
import { createThemeWriter, effectiveTheme, systemScheme } from "../styles/theme";
import { BallClickDetector } from "./clickDetector";
import { DropQueue, type DropDeps } from "./dropQueue";
import { FloatingBall, pomodoroViewOf } from "./FloatingBall";
import { FloatingPanel } from "./FloatingPanel";
import { afterMainFirstView } from "./mainFirstView";
import { FloatingTasks } from "./floatingTasks";
import { NoticeCard } from "./NoticeCard";
import { PanelMachine, type PanelWorld } from "./panelMachine";
import { ballLabel, openTaskCount } from "./panelRules";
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
// pomodoro and the drops. It keeps its own copy of tasks, reminders and settings, reloaded on
// events and every 30 s.

export interface FloatingHost {
  invoke: Invoke;
  listen: Listen;
  emit: (event: string, payload?: unknown) => Promise<unknown>;
  onFocusChanged?: (handler: (focused: boolean) => void) => Promise<() => void>;
}

const PEEK_IN_MS = 450;
const timers = {
  set: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clear: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

function uuid(): string {
  return typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
    ? crypto.randomUUID()
    : `${Date.now()}-${Math.random()}`;
}

export function FloatingWindow({ host }: { host: FloatingHost }) {
  const invoke = host.invoke;
  const tasksApi = useMemo(() => createTaskService(invoke), [invoke]);
  const shell = useMemo(() => createShellService(invoke), [invoke]);
  const ballCommands = useMemo(() => createFloatingService(invoke), [invoke]);
  const [skin] = useState(() =>
    createMascotSkin({
      invoke,
      tasks: tasksApi,
      reload: () => tasks.load(),
      ballIdle: () => !live.current.expanded && !live.current.dragging,
      onBubbleGone: () => schedulePeekIn(),
      onTipChange: () => setTipVersion((n) => n + 1),
    }),
  );
  const mascot = skin.mascot;
  const mascotState = useMascotState(mascot);
  const [, setTipVersion] = useState(0);

  // ---- the window's copy of tasks, reminders and settings ----
  const themeWriter = useMemo(() => createThemeWriter(document.documentElement), []);
  const themeSetting = useRef<unknown>("system");
  const [tasks] = useState(
    () =>
      new FloatingTasks(
        tasksApi,
        invoke,
        {
          applyLook: (theme, next) => {
            themeSetting.current = theme;
            themeWriter.apply(effectiveTheme(theme, systemScheme.getSnapshot()));
            applyPanelPalette(document.documentElement, next.panelPalette);
          },
          opensOnHoverEnded: () => machine.opensOnHoverChanged(false),
          errorShown: (shown) => mascot.setFacts({ errorLine: shown }),
          loaded: (next, ordered, due) => {
            skin.setFacts({
              skin: next.skin,
              talk: next.talk,
              enabled: next.enabled,
              dueReminders: due.length,
            });
            skin.loaded({
              tasks: ordered,
              menuOpen: machine.flags.menuOpen,
              quietHoursEnabled: next.quietHoursEnabled,
              quietHoursStart: next.quietHoursStart,
              quietHoursEnd: next.quietHoursEnd,
              customerLabel: next.customerLabel,
              reminderSnoozeMinutes: next.snoozeMinutes,
            });
          },
          collapse: () => machine.collapse(),
          say: (text) => mascot.say(text),
          taskAction: (payload) => mascot.taskAction(payload),
        },
        Date.now,
        () => afterMainFirstView({ listen: host.listen, emit: host.emit, mainVisible: shell.mainVisible }),
      ),
  );
  const { settings, data, error, reminderCard, busy, loadedOnce, listed } = useSyncExternalStore(
    tasks.subscribe,
    tasks.getSnapshot,
  );
  const s = tasks.settings;
  const showError = tasks.showError;
  const [taskMenuOpen, setTaskMenuOpen] = useState(false);
  const [dropping, setDropping] = useState(false);
  const [unseen, setUnseen] = useState(false);
  const [, setFlagsVersion] = useState(0);
  const panelRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const ballRef = useRef<HTMLButtonElement>(null);
  const clickAfterDrag = useRef(false);
  const dragSeq = useRef(0);
  const lease = useRef(uuid());

  const live = useRef({ expanded: false, dragging: false });

  // ---- pomodoro ----
  const pomodoro = usePomodoro({
    invoke,
    emit: host.emit,
    edgeHide: settings ? settings.edgeHide : null,
    say: (line) => {
      if (line) mascot.say(line);
    },
    onDue: () => {
      mascot.alarm();
      void machine.expand(false);
    },
    onEdgeHideFailed: (text) => {
      showError(text);
      void machine.expand(false);
      mascot.error(text);
    },
    expand: () => void machine.expand(false),
    collapse: () => machine.collapse(),
  });
  const pomodoroActive = pomodoro.state !== null && pomodoro.state.phase !== "idle";
  const pomodoroDue = pomodoro.state !== null && nextAfterDue(pomodoro.state, pomodoro.now) !== null;

  // ---- placement ----
  const placement = useBallPlacement({
    invoke,
    skin: s.skin,
    edgeHide: settings ? settings.edgeHide : true,
    suspended: pomodoroActive || pomodoro.pickerOpen,
    blocked: () => tasks.getSnapshot().busy,
    doubleClick: s.doubleClick,
    events: {
      press: (x, y, at) => {
        clicks.press(x, y, at);
        machine.press();
      },
      dragStart: () => {
        clicks.cancel();
        live.current.dragging = true;
        mascot.setFacts({ dragging: true });
        mascot.drag("start", dragSeq.current);
        machine.dragStart();
        pomodoro.closePicker();
        mascot.hoverEnd();
      },
      edgeReached: () => mascot.drag("edge", dragSeq.current),
      released: (docked, suspendedEdge) => {
        live.current.dragging = false;
        mascot.setFacts({ dragging: false });
        clickAfterDrag.current = true;
        machine.suppressHover();
        if (docked) {
          mascot.unsay();
          mascot.drag("docked", dragSeq.current);
        } else mascot.drag("free", dragSeq.current);
        if (suspendedEdge) mascot.instruction("专注时暂不贴边");
        dragSeq.current += 1;
      },
      cancelled: () => {
        live.current.dragging = false;
        mascot.setFacts({ dragging: false });
        clicks.cancel();
        clickAfterDrag.current = true;
        dragSeq.current += 1;
      },
    },
  });
  const ball = placement.state;
  const docked = ball.dock !== null;
  const dockedHidden = docked && !ball.peek;

  // ---- drops ----
  const [drops] = useState(
    () =>
      new DropQueue({
        enabled: () => tasks.settings.drop && tasks.settings.skin === "quibba",
        dockedHidden: () => placementRef.current.dockedHidden,
        bubbleShown: () => mascot.getState().bubble !== null,
        closeOverlays: () => {
          machine.dragStart();
          mascot.unsay();
        },
        face: (face) => mascot.dropFace(face),
        say: (text, ms, purpose) => mascot.say(text, ms, purpose),
        unsayProgress: () => {
          if (mascot.getState().bubble?.purpose === "progress") mascot.unsay();
        },
        setDropping: (on) => {
          setDropping(on);
          mascot.setFacts({ dropActive: on });
          if (on) placementRef.current.peekOut();
        },
        smartArrangeState: () => shell.smartArrangeState() as ReturnType<DropDeps["smartArrangeState"]>,
        recognize: (id) => tasksApi.recognizeAttachment(id),
        openMain: () => shell.openMain({ taskId: null, settings: false }),
        showError,
        listenAcks: (handler) =>
          new Promise((resolve, reject) => {
            host.listen(EVENTS.floatingDropAck, handler).then(resolve, reject);
          }),
        emitDrop: (request) => host.emit(EVENTS.floatingDrop, request),
        sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
        timers,
        ready: tasks.firstRead,
      }),
  );
  const placementRef = useRef({
    dockedHidden,
    peekOut: placement.peekOut,
    peekIn: placement.peekIn,
    reset: placement.reset,
  });
  placementRef.current = {
    dockedHidden,
    peekOut: placement.peekOut,
    peekIn: placement.peekIn,
    reset: placement.reset,
  };

  // ---- the panel's machine ----
  const world = useRef<PanelWorld>({} as PanelWorld);
  world.current = {
    opensOnHover: s.opensOnHover,
    docked,
    dragging: ball.moved,
    dropHover: drops.isHovering,
    taskBusy: busy,
    taskMenuOpen,
    reminderCard: reminderCard !== null,
    tipCard: skin.tips.shown,
    pomodoroWaiting: !docked && pomodoroDue,
  };
  const [machine] = useState(
    () =>
      new PanelMachine(
        () => world.current,
        {
          setExpanded: (expanded, focus) => ballCommands.setExpanded(expanded, focus),
          peekOut: () => placementRef.current.peekOut(),
          schedulePeekIn: () => schedulePeekIn(),
          showError: (text) => showError(text),
          dismissTip: () => skin.tips.dismiss(),
          dropReminderCard: () => tasks.dropReminderCard(),
          closePicker: () => pomodoroRef.current.closePicker(),
          cancelClick: () => clicks.cancel(),
          forgetPanelSize: () => overlaySizes.current.forgetPanelSize(),
          hoverFace: () => mascot.hoverStart(),
          hoverLongFace: () => mascot.hoverLong(),
          hoverBubble: () => mascot.hoverSummary(pomodoroRef.current.hoverLine()),
          offerCompanion: () => mascot.offerCompanion(),
          endHover: () => mascot.hoverEnd(),
          removeHoverBubble: () => mascot.unsay("hover"),
          changed: () => setFlagsVersion((n) => n + 1),
        },
        timers,
      ),
  );
  const pomodoroRef = useRef(pomodoro);
  pomodoroRef.current = pomodoro;
  const expanded = machine.flags.expanded;

  const [clicks] = useState(
    () =>
      new BallClickDetector(
        () => onSingleClick(),
        () => onDoubleClick(),
      ),
  );

  live.current = { ...live.current, expanded };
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

  // ---- peeking back in ----
  const peekTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  function schedulePeekIn(force = false) {
    if (peekTimer.current !== null) clearTimeout(peekTimer.current);
    peekTimer.current = setTimeout(() => {
      peekTimer.current = null;
      const f = machine.flags;
      if (
        (!force && f.overBall) ||
        drops.busy ||
        f.expanded ||
        live.current.dragging ||
        skin.tips.shown ||
        mascot.getState().bubble !== null
      )
        return;
      placementRef.current.peekIn();
    }, PEEK_IN_MS);
  }
  // A docked ball slides out while a tip card or a speech bubble is shown beside it.
  const speaking = skin.tips.shown || mascotState.bubble !== null;
  const peekOut = placement.peekOut;
  useEffect(() => {
    if (docked && speaking) peekOut();
  }, [docked, speaking, peekOut]);
  useEffect(() => {
    if (docked && ball.peek && !expanded) schedulePeekIn();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- schedulePeekIn reads refs and objects made once
  }, [docked, ball.peek, expanded]);

  // ---- clicks ----
  function onSingleClick() {
    if (tasks.getSnapshot().busy) return;
    if (skin.tips.shown) skin.tips.expandedWithFocus();
    machine.click();
  }
  function onDoubleClick() {
    machine.doubleClick();
    ballCommands.toggleMain().catch(() => showError("面板未能开合，请从托盘重试。"));
  }

  useEffect(
    () =>
      systemScheme.subscribe(() => {
        themeWriter.apply(effectiveTheme(themeSetting.current, systemScheme.getSnapshot()));
      }),
    [themeWriter],
  );

  // ---- events, and what the window keeps in step with the native side ----
  const unreadListening = useFloatingEvents({
    host,
    invoke,
    tasks,
    machine,
    skin,
    drops,
    clicks,
    lease,
    pomodoro: pomodoroRef,
    placement: placementRef,
    themeWriter,
    unseen: setUnseen,
  });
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
  useFeedbackReady(invoke, lease, unreadListening, loadedOnce, ball.position);
  useCollectionAsks(s.enabled && (s.skin === "quibba" || pomodoroActive), unseen);
  const sizes = useOverlaySizes(expanded, skin.tips.shown, panelRef, cardRef);
  const overlaySizes = useRef(sizes);
  overlaySizes.current = sizes;

  const onMenuOpen = (open: boolean) => {
    setTaskMenuOpen(open);
    world.current.taskMenuOpen = open;
    if (open) ballCommands.setExpanded(true, true).catch(() => showError("未能启用任务操作，请重试。"));
  };

  const openBallMenu = () => {
    if (tasks.getSnapshot().busy) return;
    clicks.cancel();
    machine.menuOpening();
    ballCommands.menu(pomodoroActive).catch(() => {
      machine.menuState(false);
      showError("菜单没打开。回主窗口再试。");
    });
  };

  // ---- drawing ----
  const vp = placement.viewport;
  const pos = ball.position;
  // Nothing is said of the tasks before they have been read.
  const openCount = listed ? openTaskCount(data.tasks) : null;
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
        onClick={(e) => {
          if (clickAfterDrag.current) {
            clickAfterDrag.current = false;
            clicks.cancel();
            return;
          }
          if (tasks.getSnapshot().busy) return;
          clicks.click(e.clientX, e.clientY, e.timeStamp, e.detail > 0);
        }}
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
          now={pomodoro.now}
          onReminder={(r, a) => void tasks.reminderAction(r, a)}
          onDismissReminderCard={() => machine.collapse()}
          onTaskAction={(t, a) => void tasks.taskAction(t, a)}
          onOpenTask={(t, intent) => void tasks.openMain(t.id, intent)}
          onOpenAttachment={(path) => tasks.openAttachment(path)}
          onMenuOpen={onMenuOpen}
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
