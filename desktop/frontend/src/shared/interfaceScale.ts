import {
  fitToWorkArea,
  isScalePercent,
  minimumSizeFor,
  readStoredPercent,
  scaled,
  startPercent,
  writeStoredPercent,
  type DisplayMode,
  type Size,
} from "./displayProfiles";

// The main window's interface scale (a zoom of the page from 50 % to 100 %) and the careful
// sequence that gives the native window a mode's size at a scale: every step waits for the
// host's answer, and a step that does not take puts back the size, zoom and limits that held
// before. One store per main window, shared by the workspace, the settings page and the shell.

export interface ScaleWindow {
  // The window's inner size in logical pixels.
  innerSize(): Promise<Size>;
  setSize(size: Size): Promise<void>;
  setMinSize(size: Size | null): Promise<void>;
  setMaxSize(size: Size | null): Promise<void>;
  setZoom(factor: number): Promise<void>;
  outerPosition(): Promise<{ x: number; y: number }>;
  outerSize(): Promise<Size>;
  setPosition(position: { x: number; y: number }): Promise<void>;
  // The current monitor's work area, or null when it is not known.
  workArea(): Promise<{ x: number; y: number; width: number; height: number } | null>;
  isMaximized(): Promise<boolean>;
  unmaximize(): Promise<void>;
  // The page's own inner size in CSS pixels.
  contentSize(): Size;
  delay(ms: number): Promise<void>;
}

export interface ScaleSnapshot {
  percent: number;
  busy: boolean;
}

export type ResizeOutcome = { done: boolean };

export const SCALE_TEXTS = {
  badPercent: "请选择50%到100%的界面大小",
  unmaximizeBeforeScale: "窗口还原未完成，请稍后再试",
  unmaximizeBeforeMode: "窗口还原未完成",
  zoomNotTaken: "界面缩放未生效",
  sizeNotTaken: "窗口尺寸未生效",
  rollbackUnmaximize: "窗口未能还原",
  rollbackFailed: "界面大小未能调整，窗口恢复也未完成，请重新打开软件。",
} as const;

const APPLYING_MIN: Size = { width: 200, height: 240 };
const APPLYING_MAX: Size = { width: 10000, height: 10000 };
const SETTLE_CHECKS = 20;
const SETTLE_STEP_MS = 16;
const UNMAXIMIZE_CHECKS = 12;

export const SCALE_SETTLED_EVENT = "larkwell:interface-scale-settled";

function failure(text: string): Error {
  return new Error(text);
}

function near(a: Size, b: Size, slack: number): boolean {
  return Math.abs(a.width - b.width) <= slack && Math.abs(a.height - b.height) <= slack;
}

export interface InterfaceScaleStore {
  // Whether the window can change its size here (the desktop host); only then is the scale offered.
  readonly resizes: boolean;
  getSnapshot(): ScaleSnapshot;
  subscribe(listener: () => void): () => void;
  changePercent(percent: number, mode: DisplayMode): Promise<ResizeOutcome>;
  resizeMode(
    mode: DisplayMode,
    layoutSize: Size,
    options: { initial?: boolean; restore?: boolean },
  ): Promise<ResizeOutcome>;
  captureLayoutSize(): Promise<Size | null>;
}

export function createInterfaceScaleStore(options: {
  // Null outside the desktop framework: resizing is skipped and reported as not done.
  window: ScaleWindow | null;
  storage?: Storage | null;
  onSettled?: () => void;
}): InterfaceScaleStore {
  const { window: win, storage, onSettled } = options;
  const stored = readStoredPercent(storage);
  let snapshot: ScaleSnapshot = { percent: stored ?? 100, busy: false };
  let applied = 100;
  let appliedMode: DisplayMode | null = null;
  let lastWindow: Size | null = null;
  let lastLayout: Size | null = null;
  const listeners = new Set<() => void>();
  let queue: Promise<unknown> = Promise.resolve();
  let running = 0;

  const publish = (next: ScaleSnapshot) => {
    if (next.percent === snapshot.percent && next.busy === snapshot.busy) return;
    const settled = snapshot.busy && !next.busy;
    snapshot = next;
    for (const listener of [...listeners]) listener();
    if (settled) onSettled?.();
  };

  // Operations run strictly one after another; a failed one does not stop the next.
  const enqueue = <T>(work: () => Promise<T>): Promise<T> => {
    // Busy from the moment an operation is asked for until the last one asked for has ended.
    running += 1;
    publish({ ...snapshot, busy: true });
    const run = queue.then(work).finally(() => {
      running -= 1;
      if (running === 0) publish({ ...snapshot, busy: false });
    });
    queue = run.catch(() => undefined);
    return run;
  };

  const endMaximized = async (w: ScaleWindow): Promise<boolean> => {
    if (!(await w.isMaximized())) return true;
    await w.unmaximize();
    for (let i = 0; i < UNMAXIMIZE_CHECKS; i += 1) {
      if (!(await w.isMaximized())) return true;
      await w.delay(SETTLE_STEP_MS);
    }
    return false;
  };

  const waitForContent = async (w: ScaleWindow, target: Size, percent: number): Promise<boolean> => {
    const wanted = { width: (target.width * 100) / percent, height: (target.height * 100) / percent };
    for (let i = 0; i < SETTLE_CHECKS; i += 1) {
      if (near(w.contentSize(), wanted, 3)) return true;
      await w.delay(SETTLE_STEP_MS);
    }
    return near(w.contentSize(), wanted, 3);
  };

  const keepInsideWorkArea = async (w: ScaleWindow) => {
    const area = await w.workArea();
    if (!area) return;
    const [position, outer] = await Promise.all([w.outerPosition(), w.outerSize()]);
    const x = Math.max(area.x, Math.min(position.x, area.x + area.width - outer.width));
    const y = Math.max(area.y, Math.min(position.y, area.y + area.height - outer.height));
    if (x !== position.x || y !== position.y) await w.setPosition({ x, y });
  };

  const apply = async (
    w: ScaleWindow,
    mode: DisplayMode,
    percent: number,
    target: Size,
    previous: Size,
    persist: boolean,
    layout: Size,
  ) => {
    const p0 = applied;
    const previousMin = minimumSizeFor(appliedMode ?? mode, p0, previous);
    try {
      await w.setMinSize(APPLYING_MIN);
      await w.setMaxSize(APPLYING_MAX);
      await w.setZoom(percent / 100);
      await w.setSize(target);
      await w.setMinSize(minimumSizeFor(mode, percent, target));
      await keepInsideWorkArea(w);
      if (!(await waitForContent(w, target, percent))) throw failure(SCALE_TEXTS.zoomNotTaken);
      const size = await w.innerSize();
      if (!near(size, target, 3)) throw failure(SCALE_TEXTS.sizeNotTaken);
      if (persist) writeStoredPercent(percent, storage);
      applied = percent;
      appliedMode = mode;
      lastWindow = size;
      const exact = scaled(layout, percent);
      lastLayout =
        exact.width === target.width && exact.height === target.height
          ? layout
          : { width: (target.width * 100) / percent, height: (target.height * 100) / percent };
      publish({ ...snapshot, percent });
    } catch (error) {
      if (!(await endMaximized(w).catch(() => false))) {
        publish({ ...snapshot, percent: p0 });
        throw failure(SCALE_TEXTS.rollbackUnmaximize);
      }
      try {
        await w.setMinSize(APPLYING_MIN);
        await w.setZoom(p0 / 100);
        await w.setSize(previous);
        await w.setMinSize(previousMin);
        if (!(await waitForContent(w, previous, p0))) throw failure(SCALE_TEXTS.zoomNotTaken);
      } catch {
        publish({ ...snapshot, percent: p0 });
        throw failure(SCALE_TEXTS.rollbackFailed);
      }
      publish({ ...snapshot, percent: p0 });
      throw error;
    }
  };

  const readWorkArea = async (w: ScaleWindow): Promise<Size | null> => {
    const area = await w.workArea().catch(() => null);
    return area ? { width: area.width, height: area.height } : null;
  };

  return {
    resizes: win !== null,
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    changePercent(percent, mode) {
      if (!isScalePercent(percent)) return Promise.reject(failure(SCALE_TEXTS.badPercent));
      return enqueue(async () => {
        if (!win) return { done: false };
        if (!(await endMaximized(win).catch(() => false))) throw failure(SCALE_TEXTS.unmaximizeBeforeScale);
        const current = await win.innerSize();
        const layout =
          lastWindow && lastLayout && near(current, lastWindow, 1)
            ? lastLayout
            : { width: (current.width * 100) / applied, height: (current.height * 100) / applied };
        const target = fitToWorkArea(scaled(layout, percent), await readWorkArea(win));
        await apply(win, mode, percent, target, current, true, layout);
        return { done: true };
      });
    },

    resizeMode(mode, layoutSize, { initial = false, restore = true }) {
      return enqueue(async () => {
        if (!win) return { done: false };
        if (restore && !(await endMaximized(win).catch(() => false)))
          throw failure(SCALE_TEXTS.unmaximizeBeforeMode);
        const area = await readWorkArea(win);
        const percent =
          initial && readStoredPercent(storage) === null
            ? startPercent(mode, layoutSize, area)
            : snapshot.percent;
        const target = fitToWorkArea(scaled(layoutSize, percent), area);
        const previous = await win.innerSize();
        await apply(win, mode, percent, target, previous, false, layoutSize);
        return { done: true };
      });
    },

    async captureLayoutSize() {
      if (snapshot.busy || !win) return null;
      const before = snapshot;
      const size = await win.innerSize().catch(() => null);
      if (!size || snapshot !== before) return null;
      if (lastWindow && lastLayout && near(size, lastWindow, 1)) return lastLayout;
      const layout = {
        width: Math.round((size.width * 100) / applied),
        height: Math.round((size.height * 100) / applied),
      };
      lastWindow = size;
      lastLayout = layout;
      return layout;
    },
  };
}
