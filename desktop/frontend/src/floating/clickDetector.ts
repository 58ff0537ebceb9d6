// Single and double clicks on the ball. The ball's window lets the system's own double-click
// recognition pass, so the page tells them apart itself: a click waits up to the double-click
// interval (at most 250 ms, so that a single click never feels slow) for a second one close by.

export interface ClickConfig {
  enabled: boolean;
  intervalMs: number;
  width: number;
  height: number;
}

export const CLICK_INTERVAL_CAP_MS = 250;
export const DEFAULT_CLICK_CONFIG: ClickConfig = {
  enabled: true,
  intervalMs: CLICK_INTERVAL_CAP_MS,
  width: 4,
  height: 4,
};

// The configuration from the setting and the system's answer (none until it answers).
export function clickConfig(
  doubleClick: boolean,
  system: { intervalMs: number; width: number; height: number } | null,
): ClickConfig {
  if (!system) return { ...DEFAULT_CLICK_CONFIG, enabled: doubleClick };
  return {
    enabled: doubleClick,
    intervalMs: Math.min(CLICK_INTERVAL_CAP_MS, system.intervalMs),
    width: system.width,
    height: system.height,
  };
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

interface Pending {
  x: number;
  y: number;
  at: number;
  secondPress: boolean;
  timer: unknown;
}

export class BallClickDetector {
  private config: ClickConfig = DEFAULT_CLICK_CONFIG;
  private pending: Pending | null = null;

  constructor(
    private readonly onSingle: () => void,
    private readonly onDouble: () => void,
    private readonly timers: Timers = realTimers,
  ) {}

  configure(next: ClickConfig): void {
    const c = this.config;
    if (
      c.enabled === next.enabled &&
      c.intervalMs === next.intervalMs &&
      c.width === next.width &&
      c.height === next.height
    )
      return;
    this.cancel();
    this.config = { ...next };
  }

  private near(p: Pending, x: number, y: number): boolean {
    return Math.abs(x - p.x) <= this.config.width / 2 && Math.abs(y - p.y) <= this.config.height / 2;
  }

  private stopTimer(p: Pending): void {
    if (p.timer !== null) this.timers.clear(p.timer);
    p.timer = null;
  }

  // The pending click becomes a single click now.
  private settle(): void {
    const p = this.pending;
    if (!p) return;
    this.stopTimer(p);
    this.pending = null;
    this.onSingle();
  }

  press(x: number, y: number, at: number): void {
    const p = this.pending;
    if (!p) return;
    if (this.near(p, x, y) && at - p.at <= this.config.intervalMs) {
      p.secondPress = true;
      this.stopTimer(p);
    } else this.settle();
  }

  // `fromPointer` is false for a click from the keyboard (a click event without pointer detail).
  click(x: number, y: number, at: number, fromPointer: boolean): void {
    if (!this.config.enabled || !fromPointer) {
      this.settle();
      this.onSingle();
      return;
    }
    const p = this.pending;
    if (p && this.near(p, x, y) && (p.secondPress || at - p.at <= this.config.intervalMs)) {
      this.stopTimer(p);
      this.pending = null;
      this.onDouble();
      return;
    }
    this.settle();
    const next: Pending = { x, y, at, secondPress: false, timer: null };
    next.timer = this.timers.set(() => {
      if (this.pending !== next) return;
      this.pending = null;
      this.onSingle();
    }, this.config.intervalMs);
    this.pending = next;
  }

  get hasPending(): boolean {
    return this.pending !== null;
  }

  // Forget a pending click without an outcome (a drag began, the window lost focus).
  cancel(): void {
    const p = this.pending;
    if (!p) return;
    this.stopTimer(p);
    this.pending = null;
  }
}
