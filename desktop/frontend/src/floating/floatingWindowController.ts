import type { LetterMode } from "../mascot/letters";
import { createMascotSkin, type MascotLoad } from "../mascot/mascotSkin";
import { subscribeHeard } from "../services/commandClient";
import { EVENTS } from "../services/events";
import { createFloatingService } from "../services/floatingService";
import { createShellService } from "../services/shellService";
import type { TodoTask } from "../services/records";
import { createTaskService } from "../services/taskService";
import { applyPanelPalette } from "../styles/palettes";
import { effectiveTheme, systemScheme, type EffectiveTheme } from "../styles/theme";
import { BallClickDetector, type Timers } from "./clickDetector";
import { DropQueue, type DropDeps } from "./dropQueue";
import type { FloatingHost } from "./floatingHost";
import { FloatingTasks } from "./floatingTasks";
import { isBallHead } from "./ballList";
import { afterMainFirstView } from "./mainFirstView";
import type { FloatSettings } from "./panelRules";
import { PanelMachine, type PanelWorld } from "./panelMachine";

// The floating window's own state and decisions: the window's copy of tasks, the panel's machine,
// the drops, the clicks on the ball, the figure and what ties them together (a drag, a menu, the
// ball peeking back in). The component draws what it holds and hands it, at every render, what its
// placement and pomodoro hooks hold.

export const PEEK_IN_MS = 450;

const browserTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

function uuid(): string {
  return typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
    ? crypto.randomUUID()
    : `${Date.now()}-${Math.random()}`;
}

export interface FloatingWindowState {
  taskMenuOpen: boolean;
  dropping: boolean;
  // Whether anyone can see the ball move, as the back end last said.
  unseen: boolean;
  // How the figure's sleep letters show, from what the back end last said the screen shows of the
  // page: still until it has said.
  letters: LetterMode;
  // Counts the changes of what the panel's machine and the figure's tips show, which the component
  // draws again for.
  drawn: number;
}

// What the ball's placement does for the controller, as of the latest render.
export interface BallPlacementActions {
  peekOut(): void;
  peekIn(): void;
  reset(): void;
}

// What the pomodoro does for the controller, as of the latest render.
export interface PomodoroActions {
  closePicker(): void;
  hoverLine(): string | null;
  stop(): void;
  primary(): void;
}

// What the component's hooks hold at a render.
export interface FloatingRenderFacts {
  docked: boolean;
  dockedHidden: boolean;
  // The ball has moved since it was pressed.
  moved: boolean;
  pomodoroDue: boolean;
  placement: BallPlacementActions;
  pomodoro: PomodoroActions;
  forgetPanelSize: () => void;
}

export interface FloatingWindowDeps {
  host: FloatingHost;
  themeWriter: { apply(theme: EffectiveTheme): void };
  timers?: Timers;
  now?: () => number;
  // The colours of the panel go on this element.
  root?: HTMLElement;
}

export class FloatingWindowController {
  readonly tasksApi: ReturnType<typeof createTaskService>;
  readonly shell: ReturnType<typeof createShellService>;
  readonly ballCommands: ReturnType<typeof createFloatingService>;
  readonly skin: ReturnType<typeof createMascotSkin>;
  readonly tasks: FloatingTasks;
  readonly drops: DropQueue;
  readonly machine: PanelMachine;
  readonly clicks: BallClickDetector;
  // The window's lease on the feedback monitor, one for the window's life.
  readonly lease = { current: uuid() };
  // The newest of what the hooks hold, read by the events' handlers and the machine.
  readonly placement: { current: BallPlacementActions & { dockedHidden: boolean } };
  readonly pomodoro: { current: PomodoroActions };

  private state: FloatingWindowState = {
    taskMenuOpen: false,
    dropping: false,
    unseen: false,
    letters: "still",
    drawn: 0,
  };
  private readonly listeners = new Set<() => void>();
  private readonly timers: Timers;
  private readonly themeWriter: FloatingWindowDeps["themeWriter"];
  private themeSetting: unknown = "system";
  private world: PanelWorld = {} as PanelWorld;
  private forgetPanelSize: () => void = () => undefined;
  private expanded = false;
  private dragging = false;
  private clickAfterDrag = false;
  private dragSeq = 0;
  private peekTimer: unknown = null;
  private readonly renewPaint: (() => Promise<void>) | undefined;
  // Until the host has said, the screen is taken to keep old paint.
  private clearsOldPaint = false;
  private shownLook: string | null = null;

  constructor(deps: FloatingWindowDeps) {
    const { host } = deps;
    const invoke = host.invoke;
    this.renewPaint = host.renewPaint;
    const root = deps.root ?? document.documentElement;
    this.timers = deps.timers ?? browserTimers;
    this.themeWriter = deps.themeWriter;
    this.tasksApi = createTaskService(invoke);
    this.shell = createShellService(invoke);
    this.ballCommands = createFloatingService(invoke);
    const noPlacement = {
      dockedHidden: false,
      peekOut: () => undefined,
      peekIn: () => undefined,
      reset: () => undefined,
    };
    this.placement = { current: noPlacement };
    this.pomodoro = {
      current: {
        closePicker: () => undefined,
        hoverLine: () => null,
        stop: () => undefined,
        primary: () => undefined,
      },
    };
    this.skin = createMascotSkin({
      invoke,
      tasks: this.tasksApi,
      reload: () => this.tasks.load(),
      ballIdle: () => !this.expanded && !this.dragging,
      onBubbleGone: () => this.schedulePeekIn(),
      onTipChange: () => this.redraw(),
    });
    const mascot = this.skin.mascot;
    this.tasks = new FloatingTasks(
      this.tasksApi,
      invoke,
      {
        applyLook: (theme, next) => {
          this.themeSetting = theme;
          this.applyTheme();
          applyPanelPalette(root, next.panelPalette);
        },
        opensOnHoverEnded: () => this.machine.opensOnHoverChanged(false),
        errorShown: (shown) => mascot.setFacts({ errorLine: shown }),
        loaded: (next, ordered, due) => {
          this.skin.setFacts({
            skin: next.skin,
            talk: next.talk,
            enabled: next.enabled,
            dueReminders: due.length,
          });
          this.skin.loaded(this.mascotLoad(next, ordered));
        },
        tipTask: (next, ordered) => {
          // The settings just read count already, as they do for the load's own check.
          this.skin.setFacts({ skin: next.skin, talk: next.talk, enabled: next.enabled });
          return this.skin.tipTask(this.mascotLoad(next, ordered));
        },
        collapse: () => this.machine.collapse(),
        say: (text) => mascot.say(text),
        taskAction: (payload) => mascot.taskAction(payload),
      },
      deps.now ?? Date.now,
      () => afterMainFirstView({ listen: host.listen, emit: host.emit, mainVisible: this.shell.mainVisible }),
    );
    this.drops = new DropQueue({
      enabled: () => this.tasks.settings.drop && this.tasks.settings.skin === "quibba",
      dockedHidden: () => this.placement.current.dockedHidden,
      bubbleShown: () => mascot.getState().bubble !== null,
      closeOverlays: () => {
        this.machine.dragStart();
        mascot.unsay();
      },
      face: (face) => mascot.dropFace(face),
      say: (text, ms, purpose) => mascot.say(text, ms, purpose),
      unsayProgress: () => {
        if (mascot.getState().bubble?.purpose === "progress") mascot.unsay();
      },
      setDropping: (on) => {
        this.update({ dropping: on });
        mascot.setFacts({ dropActive: on });
        if (on) this.placement.current.peekOut();
      },
      smartArrangeState: () => this.shell.smartArrangeState() as ReturnType<DropDeps["smartArrangeState"]>,
      recognize: (id) => this.tasksApi.recognizeAttachment(id),
      openMain: () => this.shell.openMain({ taskId: null, settings: false }),
      showError: this.showError,
      listenAcks: (handler) => subscribeHeard(host.listen, EVENTS.floatingDropAck, handler),
      emitDrop: (request) => host.emit(EVENTS.floatingDrop, request),
      sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
      timers: this.timers,
      ready: this.tasks.firstRead,
    });
    this.machine = new PanelMachine(
      () => this.world,
      {
        setExpanded: (expanded, focus) => {
          if (expanded) this.tasks.timeMoved();
          return this.ballCommands.setExpanded(expanded, focus);
        },
        peekOut: () => this.placement.current.peekOut(),
        schedulePeekIn: () => this.schedulePeekIn(),
        showError: (text) => this.showError(text),
        dismissTip: () => this.skin.tips.dismiss(),
        dropReminderCard: () => this.tasks.dropReminderCard(),
        closePicker: () => this.pomodoro.current.closePicker(),
        cancelClick: () => this.clicks.cancel(),
        forgetPanelSize: () => this.forgetPanelSize(),
        hoverFace: () => mascot.hoverStart(),
        hoverLongFace: () => mascot.hoverLong(),
        hoverBubble: () => mascot.hoverSummary(this.pomodoro.current.hoverLine()),
        offerCompanion: () => mascot.offerCompanion(),
        endHover: () => mascot.hoverEnd(),
        removeHoverBubble: () => mascot.unsay("hover"),
        changed: () => this.redraw(),
      },
      this.timers,
    );
    this.clicks = new BallClickDetector(
      () => this.singleClick(),
      () => this.doubleClick(),
    );
  }

  // What the mascot's load-time reactions and tip check read of a load.
  private mascotLoad(next: FloatSettings, tasks: readonly TodoTask[]): MascotLoad {
    return {
      tasks,
      menuOpen: this.machine.flags.menuOpen,
      quietHoursEnabled: next.quietHoursEnabled,
      quietHoursStart: next.quietHoursStart,
      quietHoursEnd: next.quietHoursEnd,
      customerLabel: next.customerLabel,
      reminderSnoozeMinutes: next.snoozeMinutes,
      // A tip is shown only of a task whose record is held, which knows its title.
      whole: (task) => !isBallHead(task),
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): FloatingWindowState => this.state;

  get mascot() {
    return this.skin.mascot;
  }

  showError = (text: string): void => this.tasks.showError(text);

  setUnseen = (unseen: boolean): void => this.update({ unseen });

  // `larkwell-floating-showing` {composited, clearsOldPaint}: letters float only where the page's
  // moving marks show as they move; without a compositor they stand solid. Anything else said
  // keeps them still.
  setShowing = (showing: unknown): void => {
    const s = (showing ?? {}) as { composited?: unknown; clearsOldPaint?: unknown };
    const letters: LetterMode =
      s.composited === false
        ? "solid"
        : s.composited === true && s.clearsOldPaint === true
          ? "float"
          : "still";
    this.clearsOldPaint = s.clearsOldPaint === true;
    if (letters !== this.state.letters) this.update({ letters });
  };

  // The figure drew what a change of it led to. Where the screen keeps what the page painted
  // before, the old face's marks (sleep letters it no longer draws, soft edges drawn over
  // themselves through the cross-fade) would stay: the window's picture is drawn afresh.
  figureRedrawn = (): void => {
    if (!this.clearsOldPaint) void this.renewPaint?.().catch(() => undefined);
  };

  // What the ball shows, as FloatingBall names it at each draw (the figure, the classic count or
  // the pomodoro's dial, in a skin). Another look is drawn over the last one as the figure's
  // changes are: the window's picture is drawn afresh, as after those.
  ballLook = (look: string): void => {
    const before = this.shownLook;
    this.shownLook = look;
    if (before !== null && before !== look) this.figureRedrawn();
  };

  // What the panel's machine reads of the window, taken as the component draws it.
  render(facts: FloatingRenderFacts): void {
    const snapshot = this.tasks.getSnapshot();
    this.world = {
      opensOnHover: this.tasks.settings.opensOnHover,
      docked: facts.docked,
      dragging: facts.moved,
      dropHover: this.drops.isHovering,
      taskBusy: snapshot.busy,
      taskMenuOpen: this.state.taskMenuOpen,
      reminderCard: snapshot.reminderCard !== null,
      tipCard: this.skin.tips.shown,
      pomodoroWaiting: !facts.docked && facts.pomodoroDue,
    };
    this.placement.current = { dockedHidden: facts.dockedHidden, ...pickPlacement(facts.placement) };
    this.pomodoro.current = facts.pomodoro;
    this.forgetPanelSize = facts.forgetPanelSize;
    this.expanded = this.machine.flags.expanded;
  }

  // The theme the settings name, over the system's scheme where they leave it to the system.
  applyTheme(): void {
    this.themeWriter.apply(effectiveTheme(this.themeSetting, systemScheme.getSnapshot()));
  }

  // What the ball's placement tells of the pointer on the ball.
  readonly placementEvents = {
    press: (x: number, y: number, at: number) => {
      this.clicks.press(x, y, at);
      this.machine.press();
    },
    dragStart: () => {
      this.clicks.cancel();
      this.dragging = true;
      this.mascot.setFacts({ dragging: true });
      this.mascot.drag("start", this.dragSeq);
      this.machine.dragStart();
      this.pomodoro.current.closePicker();
      this.mascot.hoverEnd();
    },
    edgeReached: () => this.mascot.drag("edge", this.dragSeq),
    released: (docked: boolean, suspendedEdge: boolean) => {
      this.dragging = false;
      this.mascot.setFacts({ dragging: false });
      this.clickAfterDrag = true;
      this.machine.suppressHover();
      if (docked) {
        this.mascot.unsay();
        this.mascot.drag("docked", this.dragSeq);
      } else this.mascot.drag("free", this.dragSeq);
      if (suspendedEdge) this.mascot.instruction("专注时暂不贴边");
      this.dragSeq += 1;
    },
    cancelled: () => {
      this.dragging = false;
      this.mascot.setFacts({ dragging: false });
      this.clicks.cancel();
      this.clickAfterDrag = true;
      this.dragSeq += 1;
    },
  };

  // What the pomodoro asks of the window.
  readonly pomodoroEvents = {
    say: (line: string | null) => {
      if (line) this.mascot.say(line);
    },
    onDue: () => {
      this.mascot.alarm();
      void this.machine.expand(false);
    },
    onEdgeHideFailed: (text: string) => {
      this.showError(text);
      void this.machine.expand(false);
      this.mascot.error(text);
    },
    expand: () => void this.machine.expand(false),
    collapse: () => this.machine.collapse(),
  };

  // A click on the ball: the one that ends a drag is the drag's, and a busy window takes none.
  ballClicked(x: number, y: number, at: number, fromPointer: boolean): void {
    if (this.clickAfterDrag) {
      this.clickAfterDrag = false;
      this.clicks.cancel();
      return;
    }
    if (this.tasks.getSnapshot().busy) return;
    this.clicks.click(x, y, at, fromPointer);
  }

  // The ball's context menu, from a right click or the menu keys.
  openBallMenu(pomodoroActive: boolean): void {
    if (this.tasks.getSnapshot().busy) return;
    this.clicks.cancel();
    this.machine.menuOpening();
    this.ballCommands.menu(pomodoroActive).catch(() => {
      this.machine.menuState(false);
      this.showError("菜单没打开。回主窗口再试。");
    });
  }

  // A task's menu in the panel opened or closed: while it is open the window takes the keyboard.
  taskMenuOpened(open: boolean): void {
    this.update({ taskMenuOpen: open });
    this.world.taskMenuOpen = open;
    if (open)
      this.ballCommands.setExpanded(true, true).catch(() => this.showError("未能启用任务操作，请重试。"));
  }

  // A docked ball slides back in a moment after nothing holds it out any more.
  schedulePeekIn(force = false): void {
    if (this.peekTimer !== null) this.timers.clear(this.peekTimer);
    this.peekTimer = this.timers.set(() => {
      this.peekTimer = null;
      const f = this.machine.flags;
      if (
        (!force && f.overBall) ||
        this.drops.busy ||
        f.expanded ||
        this.dragging ||
        this.skin.tips.shown ||
        this.mascot.getState().bubble !== null
      )
        return;
      this.placement.current.peekIn();
    }, PEEK_IN_MS);
  }

  private singleClick(): void {
    if (this.tasks.getSnapshot().busy) return;
    if (this.skin.tips.shown) this.skin.tips.expandedWithFocus();
    this.machine.click();
  }

  private doubleClick(): void {
    this.machine.doubleClick();
    this.ballCommands.toggleMain().catch(() => this.showError("面板未能开合，请从托盘重试。"));
  }

  private redraw(): void {
    this.update({ drawn: this.state.drawn + 1 });
  }

  private update(change: Partial<FloatingWindowState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }
}

function pickPlacement(p: BallPlacementActions): BallPlacementActions {
  return { peekOut: p.peekOut, peekIn: p.peekIn, reset: p.reset };
}
