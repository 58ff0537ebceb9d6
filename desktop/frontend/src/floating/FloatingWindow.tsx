import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { MascotBubble, useMascotState } from "../mascot/MascotBubble";
import { MascotFigure } from "../mascot/MascotFigure";
import { createMascotSkin } from "../mascot/mascotSkin";
import { NoticeCard } from "./NoticeCard";
import { startClientMetricsReporter, sendClientMetrics } from "../services/clientMetrics";
import { call, subscribe, type Invoke, type Listen } from "../services/commandClient";
import type { AppSettings, AttachmentMeta, TodoTask, WorkflowDefinition } from "../services/records";
import { createTaskService } from "../services/taskService";
import { userMessageOr } from "../services/userError";
import { classicBallStyle, resolvePanelPalette, resolveSketchPalette, applyPanelPalette } from "../styles/palettes";
import { createThemeWriter, effectiveTheme, systemScheme } from "../styles/theme";
import type { CardActionId } from "../tasks/cardActions";
import { inToday } from "../tasks/ordering";
import { workflowInfo } from "../tasks/workflowInfo";
import { BallClickDetector, clickConfig } from "./clickDetector";
import { DropQueue } from "./dropQueue";
import { FloatingPanel, type DueReminder, type ReminderAction } from "./FloatingPanel";
import type { RowIntent } from "./FloatingTaskRow";
import { createGeometryReporter, overlayRect } from "./geometryReporter";
import { PanelMachine, type PanelWorld } from "./panelMachine";
import { ballLabel, classicCount, classicLabel, DEFAULT_FLOAT_SETTINGS, floatSettings, floatingTaskOrder, mascotLabel, openTaskCount, snoozeWording, type FloatSettings } from "./panelRules";
import { bubblePlace, cardPlace, hitPoint, panelPlace } from "./placement";
import { minutesShown, nextAfterDue } from "../shared/pomodoro";
import { PomodoroDial, PomodoroDueCard, PomodoroPicker } from "./PomodoroViews";
import { useBallPlacement } from "./useBallPlacement";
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

const RELOAD_MS = 30_000;
const PEEK_IN_MS = 450;
const timers = {
  set: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clear: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

interface Loaded {
  tasks: TodoTask[];
  reminders: DueReminder[];
  workflow: WorkflowDefinition | null;
  workflowLoaded: boolean;
  names: Record<string, AttachmentMeta>;
}

function readReminders(value: unknown): DueReminder[] {
  if (!Array.isArray(value)) return [];
  return value.filter((r): r is DueReminder => !!r && typeof r === "object" && typeof (r as DueReminder).instanceId === "string");
}

function uuid(): string {
  return typeof crypto !== "undefined" && typeof crypto.randomUUID === "function" ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
}

export function FloatingWindow({ host }: { host: FloatingHost }) {
  const invoke = host.invoke;
  const tasksApi = useMemo(() => createTaskService(invoke), [invoke]);
  const [skin] = useState(() =>
    createMascotSkin({
      invoke,
      tasks: tasksApi,
      emit: (event, payload) => host.emit(event, payload),
      ballIdle: () => !live.current.expanded && !live.current.dragging,
      onBubbleGone: () => schedulePeekIn(),
      onTipChange: () => setTipVersion((n) => n + 1),
    }),
  );
  const mascot = skin.mascot;
  const mascotState = useMascotState(mascot);
  const [, setTipVersion] = useState(0);

  const [settings, setSettings] = useState<FloatSettings | null>(null);
  const s = settings ?? DEFAULT_FLOAT_SETTINGS;
  const [data, setData] = useState<Loaded>({ tasks: [], reminders: [], workflow: null, workflowLoaded: false, names: {} });
  const [error, setError] = useState<string | null>(null);
  const [reminderCard, setReminderCard] = useState<DueReminder | null>(null);
  const [busy, setBusy] = useState(false);
  const [taskMenuOpen, setTaskMenuOpen] = useState(false);
  const [dropping, setDropping] = useState(false);
  const [panelHeight, setPanelHeight] = useState<number | null>(null);
  const [cardSize, setCardSize] = useState<{ width: number; height: number } | null>(null);
  const [, setFlagsVersion] = useState(0);
  const panelRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const ballRef = useRef<HTMLButtonElement>(null);
  const clickAfterDrag = useRef(false);
  const dragSeq = useRef(0);
  const lease = useRef(uuid());

  const live = useRef({ expanded: false, dragging: false, busy: false, settings: s, data, reminderCard, taskMenuOpen, loaded: false });

  const showError = useCallback(
    (text: string) => {
      setError(text);
      mascot.setFacts({ errorLine: true });
    },
    [mascot],
  );
  const clearError = useCallback(() => {
    setError(null);
    mascot.setFacts({ errorLine: false });
  }, [mascot]);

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
    blocked: () => live.current.busy,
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
        enabled: () => live.current.settings.drop && live.current.settings.skin === "quibba",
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
        smartArrangeState: () => call(invoke, "larkwell_smart_arrange_state"),
        recognize: (id) => call(invoke, "larkwell_recognize_attachment", { id }),
        openMain: () => call(invoke, "larkwell_open_main", { taskId: null, settings: false }),
        showError,
        listenAcks: (handler) =>
          new Promise((resolve, reject) => {
            host.listen("larkwell-floating-drop-ack", handler).then(resolve, reject);
          }),
        emitDrop: (request) => host.emit("larkwell-floating-drop", request),
        sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
        timers,
      }),
  );
  const placementRef = useRef({ dockedHidden, peekOut: placement.peekOut, peekIn: placement.peekIn, reset: placement.reset });
  placementRef.current = { dockedHidden, peekOut: placement.peekOut, peekIn: placement.peekIn, reset: placement.reset };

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
          setExpanded: (expanded, focus) => invoke("larkwell_float_set_expanded", focus === undefined ? { expanded } : { expanded, focus }),
          peekOut: () => placementRef.current.peekOut(),
          schedulePeekIn: () => schedulePeekIn(),
          showError: (text) => showError(text),
          dismissTip: () => skin.tips.dismiss(),
          dropReminderCard: () => setReminderCard(null),
          closePicker: () => pomodoroRef.current.closePicker(),
          cancelClick: () => clicks.cancel(),
          forgetPanelSize: () => setPanelHeight(null),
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
  const flags = machine.flags;
  const expanded = flags.expanded;

  const [clicks] = useState(
    () =>
      new BallClickDetector(
        () => onSingleClick(),
        () => onDoubleClick(),
      ),
  );
  const [clickSettings, setClickSettings] = useState<{ intervalMs: number; width: number; height: number } | null>(null);
  useEffect(() => clicks.configure(clickConfig(s.doubleClick, clickSettings)), [clicks, s.doubleClick, clickSettings]);

  live.current = { ...live.current, expanded, busy, settings: s, data, reminderCard, taskMenuOpen };

  // ---- peeking back in ----
  const peekTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  function schedulePeekIn(force = false) {
    if (peekTimer.current !== null) clearTimeout(peekTimer.current);
    peekTimer.current = setTimeout(() => {
      peekTimer.current = null;
      const f = machine.flags;
      if ((!force && f.overBall) || drops.busy || f.expanded || live.current.dragging || skin.tips.shown || mascot.getState().bubble !== null) return;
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
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [docked, ball.peek, expanded]);

  // ---- clicks ----
  function onSingleClick() {
    if (live.current.busy) return;
    if (skin.tips.shown) skin.tips.expandedWithFocus();
    machine.click();
  }
  function onDoubleClick() {
    machine.doubleClick();
    call(invoke, "larkwell_float_toggle_main").catch(() => showError("面板未能开合，请从托盘重试。"));
  }

  // ---- loading ----
  const loadSeq = useRef(0);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const themeWriter = useMemo(() => createThemeWriter(document.documentElement), []);
  const themeSetting = useRef<unknown>("system");
  const load = useCallback(async () => {
    const seq = ++loadSeq.current;
    try {
      const [tasks, info, snapshot, reminders] = await Promise.all([
        tasksApi.listTasks(),
        call<{ theme?: unknown }>(invoke, "larkwell_app_info"),
        call<{ settings?: Partial<AppSettings> }>(invoke, "larkwell_settings_load"),
        call<unknown>(invoke, "larkwell_list_reminders"),
      ]);
      if (seq !== loadSeq.current) return;
      themeSetting.current = info?.theme;
      themeWriter.apply(effectiveTheme(info?.theme, systemScheme.getSnapshot()));
      const next = floatSettings((snapshot?.settings ?? null) as Record<string, unknown> | null);
      applyPanelPalette(document.documentElement, next.panelPalette);
      const before = live.current.settings;
      if (live.current.loaded && before.opensOnHover && !next.opensOnHover) machine.opensOnHoverChanged(false);
      live.current.loaded = true;
      setSettings(next);
      const ordered = floatingTaskOrder(Array.isArray(tasks) ? tasks : []);
      let workflow: WorkflowDefinition | null = live.current.data.workflow;
      let workflowLoaded = true;
      let failure: string | null = null;
      try {
        workflow = await tasksApi.getWorkflow();
      } catch {
        workflowLoaded = false;
        failure = "状态流转读取失败，请打开主面板重试";
      }
      let names = live.current.data.names;
      if (ordered.some((t) => Array.isArray(t.attachmentPaths) && t.attachmentPaths.length > 0)) {
        try {
          names = await tasksApi.getAttachmentMeta();
        } catch {
          failure = failure ?? "附件名称未能读取，仍可按附件编号打开。";
        }
      }
      if (seq !== loadSeq.current) return;
      const due = readReminders(reminders);
      setData({ tasks: ordered, reminders: due, workflow, workflowLoaded, names });
      if (failure) showError(failure);
      else clearError();
      skin.setFacts({ skin: next.skin, talk: next.talk, enabled: next.enabled, dueReminders: due.length });
      skin.loaded({
        tasks: ordered,
        menuOpen: machine.flags.menuOpen,
        quietHoursEnabled: next.quietHoursEnabled,
        quietHoursStart: next.quietHoursStart,
        quietHoursEnd: next.quietHoursEnd,
        customerLabel: next.customerLabel,
        reminderSnoozeMinutes: next.snoozeMinutes,
      });
      setLoadedOnce(true);
    } catch {
      if (seq === loadSeq.current) showError("待办没读出来。打开主窗口查一下。");
    }
  }, [invoke, tasksApi, themeWriter, machine, skin, showError, clearError]);

  useEffect(
    () =>
      systemScheme.subscribe(() => {
        themeWriter.apply(effectiveTheme(themeSetting.current, systemScheme.getSnapshot()));
      }),
    [themeWriter],
  );

  // ---- events ----
  const [unreadListening, setUnreadListening] = useState(false);
  useEffect(() => {
    const failed = () => showError("浮球事件连接失败，请重新打开应用。");
    const on = <T,>(event: string, handler: (payload: T) => void) => subscribe<T>(host.listen, event, handler, failed);
    const stopMetrics = startClientMetricsReporter(invoke, "floating");
    const releases = [
      on("larkwell-floating-refresh", () => void load()),
      on("larkwell-settings-changed", () => void load()),
      on("larkwell-reminders-changed", () => void load()),
      on("larkwell-floating-collapse", () => machine.collapse()),
      on<unknown>("larkwell-floating-menu", (open) => machine.menuState(open !== false)),
      on<DueReminder>("larkwell-floating-remind", (reminder) => {
        if (!reminder || typeof reminder !== "object") return;
        mascot.alarm();
        setReminderCard(reminder);
        skin.setFacts({ reminderCard: true });
        const hidden = placementRef.current.dockedHidden;
        if (hidden) placementRef.current.peekOut();
        const open = () => {
          void machine.expand(false).then(() => machine.startReminderCountdown());
        };
        if (hidden) setTimeout(open, 150);
        else open();
      }),
      on<{ pinned?: unknown }>("larkwell-floating-pin", (p) => {
        if (p?.pinned === true) mascot.pinned();
      }),
      on<{ action?: unknown }>("larkwell-floating-pomodoro", (p) => {
        if (p?.action === "stop") pomodoroRef.current.stop();
        else pomodoroRef.current.primary();
      }),
      on("larkwell-floating-reset", () => placementRef.current.reset()),
      on<unknown>("larkwell-floating-hover", (over) => {
        if (over === true) machine.hoverIn();
        else {
          machine.hoverOut(true);
        }
      }),
      on<unknown>("larkwell-task-action-feedback", (p) => mascot.taskAction(p)),
      on<unknown>("larkwell-selection-shortcut-feedback", (p) => mascot.shortcutFeedback(p)),
      on<{ phase?: unknown }>("larkwell-floating-drag", (p) => {
        if (p?.phase === "enter" || p?.phase === "over") drops.dragOver();
        else if (p?.phase === "drop" || p?.phase === "leave") drops.dragEnd(p.phase);
      }),
      on<unknown>("larkwell-floating-dropped", (p) => drops.received(p)),
      on<{ taskId?: unknown }>("larkwell-editor-task", (p) => {
        drops.editorTask = typeof p?.taskId === "string" ? p.taskId : null;
      }),
    ];
    const leaseId = lease.current;
    const unread = subscribe<unknown>(host.listen, "larkwell-feedback-unread", (p) => mascot.feedbackUnread(p as never), failed);
    setUnreadListening(true);
    void load();
    const reload = setInterval(() => void load(), RELOAD_MS);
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
      clearInterval(reload);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", onBlur);
      invoke("larkwell_feedback_ready", { ready: false, lease: leaseId }).catch(() => undefined);
      machine.dispose();
      drops.dispose();
      skin.dispose();
      themeWriter.dispose();
    };
    // Subscriptions are made once per window.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Click settings at start and on every resize.
  const clickSeq = useRef(0);
  useEffect(() => {
    const seq = ++clickSeq.current;
    invoke("larkwell_float_click_settings", { viewportWidth: placement.viewport.width, viewportHeight: placement.viewport.height }).then(
      (answer) => {
        const a = answer as { intervalMs?: unknown; width?: unknown; height?: unknown } | null;
        if (seq === clickSeq.current && a && typeof a.intervalMs === "number" && typeof a.width === "number" && typeof a.height === "number") {
          setClickSettings({ intervalMs: a.intervalMs, width: a.width, height: a.height });
        }
      },
      () => {
        if (seq === clickSeq.current) showError("未能读取系统双击设置，请重新打开应用。");
      },
    );
  }, [invoke, placement.viewport.width, placement.viewport.height, showError]);

  // ---- mascot facts ----
  useEffect(() => {
    skin.setFacts({ expanded, dockedHidden: dockedHidden && !expanded, pomodoroDue, reminderCard: reminderCard !== null });
  }, [skin, expanded, dockedHidden, pomodoroDue, reminderCard]);

  // ---- geometry ----
  const overlayShown = expanded ? panelRef : skin.tips.shown ? cardRef : mascotState.bubble ? bubbleRef : null;
  const geometry = useRef({ ball, overlayShown, vp: placement.viewport, v: placement.visible });
  geometry.current = { ball, overlayShown, vp: placement.viewport, v: placement.visible };
  const [reporter] = useState(() =>
    createGeometryReporter({
      invoke,
      read: () => {
        const g = geometry.current;
        if (!g.ball.position) return null;
        const point = hitPoint(g.ball.position, g.ball.dock, g.ball.peek, g.vp, g.v);
        return { x: point.x, y: point.y, viewportWidth: g.vp.width, viewportHeight: g.vp.height, overlay: overlayRect(g.overlayShown?.current ?? null) };
      },
      onError: (text) => showError(text),
      onGaveUp: () => void sendClientMetrics(invoke, "floating-sync-error", "floating").catch(() => undefined),
    }),
  );
  useEffect(() => () => reporter.dispose(), [reporter]);
  useEffect(() => {
    if (ball.position) reporter.request();
  });
  useEffect(() => {
    const force = () => reporter.force();
    window.addEventListener("resize", force);
    window.addEventListener("focus", force);
    return () => {
      window.removeEventListener("resize", force);
      window.removeEventListener("focus", force);
    };
  }, [reporter]);
  useEffect(() => {
    const element = overlayShown?.current;
    if (!element) return;
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(() => reporter.request()) : null;
    ro?.observe(element);
    const mo = new MutationObserver(() => reporter.request());
    mo.observe(element, { subtree: true, childList: true, attributes: true });
    return () => {
      ro?.disconnect();
      mo.disconnect();
    };
  }, [overlayShown, reporter, expanded]);

  // A state snapshot of the client metrics whenever the ball's visible state changes.
  const firstPlace = useRef(true);
  useEffect(() => {
    if (!ball.position) return;
    firstPlace.current = false;
    sendClientMetrics(invoke, "state-change", "floating").catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ball.position === null, ball.dock, ball.peek, ball.pressed, expanded]);

  // Ready for the feedback monitor once everything runs.
  const readySent = useRef(false);
  useEffect(() => {
    if (readySent.current || !unreadListening || !loadedOnce || !ball.position) return;
    readySent.current = true;
    invoke("larkwell_feedback_ready", { ready: true, lease: lease.current }).catch(() => {
      readySent.current = false;
    });
  }, [invoke, unreadListening, loadedOnce, ball.position]);

  // ---- measuring the overlays ----
  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (!expanded || !panel) return;
    const measure = () => setPanelHeight(Math.max(panel.offsetHeight, panel.scrollHeight));
    measure();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(panel);
    return () => ro?.disconnect();
  }, [expanded]);
  useLayoutEffect(() => {
    const card = cardRef.current;
    if (!card) {
      setCardSize(null);
      return;
    }
    const measure = () => setCardSize({ width: card.offsetWidth, height: card.offsetHeight });
    measure();
  }, [skin.tips.shown]);

  // ---- task actions ----
  const openMain = async (taskId: string | null, intent: RowIntent | null) => {
    clearError();
    try {
      await call(invoke, "larkwell_open_main", { taskId, settings: false, intent: taskId === null ? null : intent });
      machine.collapse();
    } catch {
      showError("未能打开待办，请从托盘重试。");
    }
  };

  const taskAction = async (task: TodoTask, action: CardActionId) => {
    if (!data.workflowLoaded && (action === "start" || action === "complete" || action === "complete-now" || action === "reopen")) {
      showError("状态流转尚未读取，请打开主面板重试");
      return;
    }
    if (live.current.busy) return;
    if (action === "steps") {
      void openMain(task.id, "steps");
      return;
    }
    live.current.busy = true;
    setBusy(true);
    clearError();
    try {
      const before = await tasksApi.listTasks();
      const current = before.find((t) => t.id === task.id);
      if (!current) throw new Error("任务已不存在，请关闭后重试");
      let saved: TodoTask | null = null;
      switch (action) {
        case "start":
        case "complete":
          saved = await tasksApi.advanceTask(current.id, current.updatedAt);
          break;
        case "reopen":
          saved = await tasksApi.undoTask(current.id, current.updatedAt);
          break;
        case "complete-now":
          saved = await tasksApi.setTaskStatus(current.id, "completed", current.updatedAt);
          break;
        case "urgent":
          saved = await tasksApi.setTaskUrgent(current.id, !current.urgentAt);
          break;
        case "waiting":
          saved = await tasksApi.setTaskWaiting(current.id, !current.waitingAt);
          break;
        case "stop":
          saved = await tasksApi.archiveTask(current.id);
          break;
        case "restore":
          saved = await tasksApi.restoreTask(current.id);
          break;
        case "delete":
          await tasksApi.deleteTask(current.id);
          break;
        default:
          throw new Error("该操作需要打开任务详情");
      }
      let fresh: TodoTask[] | null = null;
      try {
        fresh = floatingTaskOrder(await tasksApi.listTasks());
        setData((d) => ({ ...d, tasks: fresh! }));
      } catch {
        setData((d) => ({ ...d, tasks: floatingTaskOrder([...d.tasks.filter((t) => t.id !== task.id), ...(saved ? [saved] : [])]) }));
        showError("操作已保存，列表刷新未完成，请重新展开查看。");
      }
      if (s.skin === "quibba" && saved) reactTo(action, saved, current, fresh);
    } catch (e) {
      showError(userMessageOr(e, "操作未完成，请重试。"));
    } finally {
      live.current.busy = false;
      setBusy(false);
    }
  };

  // The mascot's answer to a finished action.
  const reactTo = (action: string, saved: TodoTask, before: TodoTask, fresh: TodoTask[] | null) => {
    const now = Date.now();
    if ((action === "complete" || action === "complete-now" || action === "reminder-complete") && saved.status === "completed") {
      const lastToday = fresh !== null && inToday(before, now) && !fresh.some((t) => inToday(t, now));
      mascot.taskAction({ action: lastToday ? "today-complete" : "complete" });
    } else if ((action === "start" || action === "complete") && saved.status !== "completed") {
      const stage = workflowInfo(saved, data.workflow ?? undefined).label;
      mascot.say(`已到${stage}`);
    }
  };

  const reminderAction = async (r: DueReminder, action: ReminderAction) => {
    if (!data.workflowLoaded && (action === "start" || action === "complete")) {
      showError("状态流转尚未读取，请打开主面板重试");
      return;
    }
    try {
      const before = action === "complete" ? await tasksApi.listTasks() : null;
      await call(invoke, "larkwell_handle_reminder", { instanceId: r.instanceId, action });
      setData((d) => ({ ...d, reminders: d.reminders.filter((x) => x.instanceId !== r.instanceId) }));
      if (reminderCard?.instanceId === r.instanceId) setReminderCard(null);
      if (action === "complete" || action === "start") {
        let fresh: TodoTask[];
        try {
          fresh = floatingTaskOrder(await tasksApi.listTasks());
        } catch {
          showError("提醒已处理，任务列表暂未刷新，请重新打开菜单查看");
          machine.collapse();
          return;
        }
        setData((d) => ({ ...d, tasks: fresh }));
        const old = before?.find((t) => t.id === r.taskId);
        const nowTask = fresh.find((t) => t.id === r.taskId);
        if (!nowTask && old && s.skin === "quibba") reactTo("reminder-complete", { ...old, status: "completed" }, old, fresh);
        else if (nowTask) mascot.say(`已到${workflowInfo(nowTask, data.workflow ?? undefined).label}`);
      }
      if (action === "snooze") mascot.say(snoozeWording(s.snoozeMinutes));
      if (action === "ignore") mascot.say("先放放");
      if (action !== "open") machine.collapse();
    } catch {
      showError("提醒没处理成功。回主窗口再试。");
    }
  };

  const openAttachment = (path: string) => {
    call(invoke, "larkwell_open_attachment", { path }).catch((e) => showError(userMessageOr(e, "附件未能打开，请重试。")));
  };

  const onMenuOpen = (open: boolean) => {
    setTaskMenuOpen(open);
    world.current.taskMenuOpen = open;
    if (open) invoke("larkwell_float_set_expanded", { expanded: true, focus: true }).catch(() => showError("未能启用任务操作，请重试。"));
  };

  // ---- drawing ----
  const vp = placement.viewport;
  const pos = ball.position;
  const palette = resolvePanelPalette(s.ballPalette);
  const ballStyle: CSSProperties = { ...(classicBallStyle(s.ballPalette) as CSSProperties), ...(pos ? { left: pos.x, top: pos.y } : { visibility: "hidden" }) };
  const ringPalette = palette.ball ? { ink: palette.ball.ink, accent: palette.theme?.light.accent ?? palette.ball.end } : null;
  const openCount = openTaskCount(data.tasks);
  const label = ballLabel({
    expanded,
    dueReminders: data.reminders.length,
    openTasks: openCount,
    pomodoro: pomodoroActive && pomodoro.state ? { inBreak: pomodoro.state.phase === "break", minutes: minutesShown(pomodoro.state, pomodoro.now) } : null,
  });

  const ballClasses = ["ostrel-floating-ball"];
  if (ball.dock) ballClasses.push(`docked-${ball.dock}`);
  if (ball.peek) ballClasses.push("peek-out");
  if (ball.pressed) ballClasses.push("dragging");
  if (dropping) ballClasses.push("dropping");
  const circleClasses = ["ostrel-float-circle"];
  if (data.reminders.length > 0) circleClasses.push("has-reminder");
  if (pomodoroActive) circleClasses.push("is-pomodoro");
  if (pomodoroActive && pomodoro.state?.pausedLeftMs !== null) circleClasses.push("is-pomodoro-paused");
  if (palette.ball) circleClasses.push("is-palette");

  let content;
  if (pomodoroActive && pomodoro.state) content = <PomodoroDial state={pomodoro.state} now={pomodoro.now} palette={ringPalette} />;
  else if (s.skin === "classic")
    content = (
      <span className="ostrel-float-classic ostrel-classic-ball" aria-label={classicLabel(openCount)}>
        <strong>{classicCount(openCount)}</strong>
      </span>
    );
  else
    content = (
      <MascotFigure
        stateId={mascotState.face}
        label={mascotLabel(data.reminders.length)}
        facing={pos && pos.x + 32 >= vp.width / 2 ? "left" : "right"}
        nudge={mascotState.nudge}
        color={palette.ball?.body ?? null}
        eyeColor={palette.ball?.ink}
        outlineColor={s.sketch ? resolveSketchPalette(s.sketchPalette).color : undefined}
        sketch={s.sketch}
      />
    );

  const panelPos = pos ? panelPlace(pos, vp, panelHeight) : null;
  const cardPos = pos ? cardPlace(pos, vp, cardSize) : null;
  const bubblePos = pos ? bubblePlace(pos, vp) : null;
  const tipCard = skin.tips.card;

  const pomodoroView = pomodoro.pickerOpen
    ? {
        kind: "picker" as const,
        node: (
          <PomodoroPicker
            onPick={(m) => {
              pomodoro.pick(m);
              machine.collapse();
            }}
            onClose={() => machine.collapse()}
            onCustomOpen={() => invoke("larkwell_float_set_expanded", { expanded: true, focus: true }).catch(() => undefined)}
          />
        ),
      }
    : pomodoroDue && pomodoro.state
      ? {
          kind: "due" as const,
          node: (
            <PomodoroDueCard
              state={pomodoro.state}
              now={pomodoro.now}
              onPrimary={() => {
                pomodoro.primary();
                machine.collapse();
              }}
              onSecondary={() => {
                if (nextAfterDue(pomodoro.state!, Date.now()) === "break") pomodoro.skipBreak();
                else pomodoro.stop();
                machine.collapse();
              }}
              onClose={() => machine.collapse()}
            />
          ),
        }
      : null;

  return (
    <div className="ostrel-floating-shell" onContextMenu={(e) => e.preventDefault()}>
      <button
        ref={ballRef}
        type="button"
        className={ballClasses.join(" ")}
        style={ballStyle}
        aria-label={label}
        aria-expanded={expanded}
        {...placement.handlers}
        onPointerEnter={() => machine.pointerEnterBall()}
        onPointerLeave={() => machine.hoverOut(false)}
        onClick={(e) => {
          if (clickAfterDrag.current) {
            clickAfterDrag.current = false;
            clicks.cancel();
            return;
          }
          if (live.current.busy) return;
          clicks.click(e.clientX, e.clientY, e.timeStamp, e.detail > 0);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          if (live.current.busy) return;
          clicks.cancel();
          machine.menuOpening();
          call(invoke, "larkwell_float_menu", { pomodoroActive }).catch(() => {
            machine.menuState(false);
            showError("菜单没打开。回主窗口再试。");
          });
        }}
      >
        <span className={circleClasses.join(" ")}>{content}</span>
      </button>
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
          taskLimit={s.taskLimit}
          workflow={data.workflow}
          workflowLoaded={data.workflowLoaded}
          busy={busy}
          snoozeMinutes={s.snoozeMinutes}
          customerLabel={s.customerLabel}
          attachmentNames={data.names}
          now={pomodoro.now}
          onReminder={(r, a) => void reminderAction(r, a)}
          onDismissReminderCard={() => machine.collapse()}
          onTaskAction={(t, a) => void taskAction(t, a)}
          onOpenTask={(t, intent) => void openMain(t.id, intent)}
          onOpenAttachment={openAttachment}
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
          style={{ left: cardPos.left, width: cardPos.width, top: cardPos.top, bottom: cardPos.bottom, visibility: cardPos.hidden ? "hidden" : undefined }}
        >
          <NoticeCard
            title={tipCard.title}
            fact={tipCard.fact}
            tone={tipCard.tone}
            items={tipCard.items.map((i) => ({ id: i.id, label: i.label, detail: i.detail, separate: i.separate }))}
            onOpen={() => void skin.tips.act("open")}
            onAction={(id) => void skin.tips.act(id as never)}
          />
        </div>
      )}
      {!expanded && mascotState.bubble && bubblePos && (
        <div ref={bubbleRef} className="ostrel-float-bubble-anchor" style={{ left: bubblePos.left, right: bubblePos.right, top: bubblePos.top, maxWidth: bubblePos.maxWidth }}>
          <MascotBubble bubble={mascotState.bubble} onOpenFeedback={(key) => void mascot.openFeedback(key)} />
        </div>
      )}
    </div>
  );
}
