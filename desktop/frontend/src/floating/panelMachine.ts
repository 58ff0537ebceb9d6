import type { Timers } from "./clickDetector";

// When the ball's panel opens and closes: hover, clicks, the menu, drags and the reminder card's
// count-down. It holds the panel's flags and timers; what it cannot know (the dock, the cards, the
// drop) it asks of the window, and what it causes (the command, peeking, the mascot's hover
// reactions) it asks the window to do.

export const HOVER_EXPAND_MS = 150;
export const HOVER_COLLAPSE_MS = 250;
export const HOVER_BUBBLE_MS = 600;
export const HOVER_COMPANION_MS = 2_500;
export const HOVER_LONG_FACE_MS = 2_600;
export const REMINDER_CLOSE_MS = 8_000;
export const REMINDER_STEP_MS = 250;
export const EXPAND_FAILED = "浮球未能展开，请从托盘打开待办。";

export interface PanelWorld {
  opensOnHover: boolean;
  docked: boolean;
  dragging: boolean;
  dropHover: boolean;
  taskBusy: boolean;
  taskMenuOpen: boolean;
  // The standalone reminder card, and the proactive tip card.
  reminderCard: boolean;
  tipCard: boolean;
  // The pomodoro has run out while the ball is free and the panel closed.
  pomodoroWaiting: boolean;
}

export interface PanelEffects {
  setExpanded(expanded: boolean, focus?: boolean): Promise<unknown>;
  peekOut(): void;
  schedulePeekIn(): void;
  showError(text: string): void;
  dismissTip(): void;
  dropReminderCard(): void;
  closePicker(): void;
  cancelClick(): void;
  forgetPanelSize(): void;
  hoverFace(): void;
  hoverLongFace(): void;
  hoverBubble(): void;
  offerCompanion(): void;
  endHover(): void;
  removeHoverBubble(): void;
  changed(): void;
}

export interface PanelFlags {
  expanded: boolean;
  expanding: boolean;
  byHover: boolean;
  overBall: boolean;
  overPanel: boolean;
  suppressed: boolean;
  menuOpen: boolean;
}

export class PanelMachine {
  private f: PanelFlags = {
    expanded: false,
    expanding: false,
    byHover: false,
    overBall: false,
    overPanel: false,
    suppressed: false,
    menuOpen: false,
  };
  private token = 0;
  private hoverTimers: unknown[] = [];
  private collapseTimer: unknown = null;
  private reminderTimer: unknown = null;
  private reminderLeft = 0;

  constructor(
    private readonly world: () => PanelWorld,
    private readonly fx: PanelEffects,
    private readonly timers: Timers,
  ) {}

  get flags(): Readonly<PanelFlags> {
    return this.f;
  }

  private set(next: Partial<PanelFlags>): void {
    const before = this.f;
    this.f = { ...before, ...next };
    if (Object.keys(next).some((k) => before[k as keyof PanelFlags] !== this.f[k as keyof PanelFlags]))
      this.fx.changed();
  }

  private later(fn: () => void, ms: number): unknown {
    const handle = this.timers.set(() => {
      this.hoverTimers = this.hoverTimers.filter((h) => h !== handle);
      fn();
    }, ms);
    this.hoverTimers.push(handle);
    return handle;
  }

  cancelHoverTimers(): void {
    for (const h of this.hoverTimers) this.timers.clear(h);
    this.hoverTimers = [];
  }

  private cancelCollapse(): void {
    if (this.collapseTimer !== null) this.timers.clear(this.collapseTimer);
    this.collapseTimer = null;
  }

  // ---- hover ----

  // `larkwell-floating-hover` true: the back end saw the pointer come over the ball. That is the
  // pointer over the ball as much as the element's own entry: the page sees no entry when the
  // pointer left while the window let it through, for then the page saw it go nowhere either.
  hoverIn(): void {
    this.set({ overBall: true });
    const w = this.world();
    if (w.dragging || this.f.suppressed) {
      this.cancelHoverTimers();
      return;
    }
    this.cancelCollapse();
    this.fx.hoverFace();
    if ((w.reminderCard && this.f.expanded) || w.tipCard) {
      this.cancelHoverTimers();
      if (w.docked) this.fx.peekOut();
      return;
    }
    if (!w.docked && !this.f.expanded && w.pomodoroWaiting) {
      void this.expand(false);
      return;
    }
    if (w.opensOnHover) {
      this.fx.removeHoverBubble();
      this.scheduleHoverExpand();
    } else if (w.docked) {
      this.fx.peekOut();
    } else {
      this.cancelHoverTimers();
      this.later(() => {
        if (!this.world().dropHover) this.fx.hoverBubble();
      }, HOVER_BUBBLE_MS);
      this.later(() => this.fx.offerCompanion(), HOVER_COMPANION_MS);
      this.later(() => {
        if (this.f.overBall && !this.f.expanded) this.fx.hoverLongFace();
      }, HOVER_LONG_FACE_MS);
    }
  }

  // The pointer entered the ball element.
  pointerEnterBall(): void {
    this.cancelCollapse();
    this.set({ overBall: true });
    const w = this.world();
    if (w.dragging || this.f.suppressed) return;
    if (w.opensOnHover) this.scheduleHoverExpand();
    else if (w.docked) this.fx.peekOut();
  }

  // The pointer left the ball (`fromEvent` for `larkwell-floating-hover` false, which also ends the
  // menu's open state).
  hoverOut(fromEvent: boolean): void {
    this.set({ overBall: false, suppressed: false, ...(fromEvent ? { menuOpen: false } : {}) });
    this.cancelHoverTimers();
    this.fx.endHover();
    this.scheduleHoverCollapse();
    if (this.world().docked) this.fx.schedulePeekIn();
  }

  panelEnter(): void {
    this.set({ overPanel: true });
    this.cancelCollapse();
  }

  panelLeave(): void {
    this.set({ overPanel: false });
    this.scheduleHoverCollapse();
  }

  private scheduleHoverExpand(): void {
    const w = this.world();
    if (
      this.f.expanded ||
      this.f.expanding ||
      w.dragging ||
      this.f.suppressed ||
      this.f.menuOpen ||
      w.dropHover
    )
      return;
    this.cancelHoverTimers();
    this.later(() => {
      if (!this.f.overBall) return;
      const now = this.world();
      if (now.docked) this.fx.peekOut();
      if (this.f.menuOpen || now.reminderCard || now.tipCard || now.dragging || this.f.suppressed) return;
      this.set({ byHover: true });
      void this.expand(false);
    }, HOVER_EXPAND_MS);
  }

  private scheduleHoverCollapse(): void {
    if (!this.f.byHover) return;
    const w = this.world();
    if (w.taskMenuOpen || w.taskBusy) return;
    if (this.f.expanding) {
      this.abandonExpand();
      this.set({ byHover: false });
      return;
    }
    this.cancelCollapse();
    this.collapseTimer = this.timers.set(() => {
      this.collapseTimer = null;
      const now = this.world();
      if (
        now.reminderCard ||
        now.taskMenuOpen ||
        now.taskBusy ||
        this.f.overBall ||
        this.f.overPanel ||
        now.dragging
      )
        return;
      this.collapse();
    }, HOVER_COLLAPSE_MS);
  }

  // ---- expand and collapse ----

  async expand(focus: boolean): Promise<void> {
    if (this.f.expanding) return;
    const token = ++this.token;
    this.fx.dismissTip();
    if (this.world().docked) this.fx.peekOut();
    this.fx.forgetPanelSize();
    if (focus) this.fx.dropReminderCard();
    this.set({ expanding: true });
    try {
      await this.fx.setExpanded(true, focus);
      if (token === this.token) {
        this.set({ expanded: true });
        this.fx.removeHoverBubble();
      }
    } catch {
      if (token === this.token) this.fx.showError(EXPAND_FAILED);
    } finally {
      if (token === this.token) this.set({ expanding: false });
    }
  }

  private abandonExpand(): void {
    if (!this.f.expanding) return;
    this.token += 1;
    this.set({ expanding: false });
    this.fx.setExpanded(false).catch(() => undefined);
  }

  collapse(): void {
    if (this.world().taskBusy) return;
    this.fx.cancelClick();
    if (this.f.overBall) this.set({ suppressed: true });
    this.cancelHoverTimers();
    this.abandonExpand();
    this.token += 1;
    this.cancelCollapse();
    this.stopReminderCountdown();
    const was = this.f.expanded;
    this.set({ byHover: false, overPanel: false, expanded: false });
    if (was) this.fx.setExpanded(false).catch(() => undefined);
    this.fx.removeHoverBubble();
    this.fx.dropReminderCard();
    this.fx.closePicker();
  }

  // ---- clicks, the menu and drags ----

  click(): void {
    const w = this.world();
    if (w.taskBusy) return;
    if ((this.f.expanded && w.reminderCard) || w.tipCard) void this.expand(true);
    else if (w.opensOnHover && this.f.expanded && this.f.byHover) return;
    else if (this.f.expanded) this.collapse();
    else void this.expand(true);
  }

  // A double click shows or hides the main window and leaves the panel closed.
  doubleClick(): void {
    this.suppressHover();
    this.collapse();
  }

  suppressHover(): void {
    this.set({ suppressed: true });
  }

  // A primary press on the ball.
  press(): void {
    this.set({ menuOpen: false, byHover: false, suppressed: true });
    this.cancelHoverTimers();
  }

  dragStart(): void {
    this.abandonExpand();
    this.collapse();
  }

  menuOpening(): void {
    this.cancelHoverTimers();
    this.suppressHover();
    this.set({ menuOpen: true });
  }

  // `larkwell-floating-menu`: true closes the panel as a drag start does.
  menuState(open: boolean): void {
    this.set({ menuOpen: open });
    if (open) this.dragStart();
  }

  // A change of the open-on setting from hover to click closes a panel that hover opened.
  opensOnHoverChanged(opensOnHover: boolean): void {
    if (!opensOnHover && this.f.byHover && this.f.expanded) this.collapse();
  }

  // ---- the standalone reminder card ----

  // Closes the panel after 8 s that count only while the pointer is away and no drag runs.
  startReminderCountdown(): void {
    this.stopReminderCountdown();
    this.reminderLeft = REMINDER_CLOSE_MS;
    const step = () => {
      this.reminderTimer = this.timers.set(() => {
        this.reminderTimer = null;
        if (!this.f.overBall && !this.f.overPanel && !this.world().dragging)
          this.reminderLeft -= REMINDER_STEP_MS;
        if (this.reminderLeft <= 0) this.collapse();
        else step();
      }, REMINDER_STEP_MS);
    };
    step();
  }

  stopReminderCountdown(): void {
    if (this.reminderTimer !== null) this.timers.clear(this.reminderTimer);
    this.reminderTimer = null;
  }

  dispose(): void {
    this.cancelHoverTimers();
    this.cancelCollapse();
    this.stopReminderCountdown();
    this.token += 1;
  }
}
