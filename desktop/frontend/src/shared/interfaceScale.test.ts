import { describe, expect, it } from "vitest";
import {
  autoSwitchTarget,
  layoutBand,
  normaliseProfiles,
  profileModeOf,
  readStoredPercent,
  startPercent,
  INTERFACE_SCALE_KEY,
  type Size,
} from "./displayProfiles";
import { createInterfaceScaleStore, SCALE_TEXTS, type ScaleWindow } from "./interfaceScale";

function memoryStorage(values: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(values));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (key) => (map.has(key) ? map.get(key)! : null),
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (key) => void map.delete(key),
    setItem: (key, value) => void map.set(key, String(value)),
  };
}

// A window as the desktop host keeps it: the page's CSS size is the window's size over the zoom,
// and each fault named in `faults` makes that step not take.
function fakeWindow(
  start: Size,
  options: { workArea?: Size | null; maximized?: boolean; faults?: Set<string> } = {},
) {
  const faults = options.faults ?? new Set<string>();
  const state = {
    size: { ...start },
    zoom: 1,
    min: null as Size | null,
    maximized: options.maximized ?? false,
    position: { x: 0, y: 0 },
  };
  const log: string[] = [];
  const win: ScaleWindow = {
    innerSize: async () => ({ ...state.size }),
    setSize: async (size) => {
      log.push(`size ${size.width}x${size.height}`);
      if (faults.has("size")) return;
      state.size = { ...size };
    },
    setMinSize: async (size) => {
      state.min = size;
    },
    setMaxSize: async () => undefined,
    setZoom: async (factor) => {
      log.push(`zoom ${factor}`);
      if (!faults.has("zoom")) state.zoom = factor;
    },
    outerPosition: async () => state.position,
    outerSize: async () => state.size,
    setPosition: async (p) => {
      state.position = p;
    },
    workArea: async () =>
      options.workArea === null
        ? null
        : { x: 0, y: 0, ...(options.workArea ?? { width: 1920, height: 1040 }) },
    isMaximized: async () => state.maximized,
    unmaximize: async () => {
      log.push("unmaximize");
      if (!faults.has("unmaximize")) state.maximized = false;
    },
    contentSize: () => ({ width: state.size.width / state.zoom, height: state.size.height / state.zoom }),
    delay: async () => undefined,
  };
  return { win, state, log };
}

describe("display profiles and thresholds", () => {
  it.each([
    [
      "a 720 x 1000 work area, quick 400 x 660",
      "quick",
      { width: 400, height: 660 },
      { width: 720, height: 1000 },
      90,
    ],
    ["a wide work area, quick", "quick", { width: 400, height: 660 }, { width: 1920, height: 1040 }, 100],
    [
      "a low work area, workbench 1180 x 820",
      "workbench",
      { width: 1180, height: 820 },
      { width: 1366, height: 728 },
      80,
    ],
    [
      "a tiny work area stops at 50",
      "workbench",
      { width: 1180, height: 820 },
      { width: 500, height: 300 },
      50,
    ],
    ["no work area", "quick", { width: 400, height: 660 }, null, 100],
  ] as const)("start percent: %s", (_, mode, layout, area, percent) => {
    expect(startPercent(mode, layout, area)).toBe(percent);
  });

  it("normalises stored profiles: defaults for nonsense, rounding and the limits of each mode", () => {
    expect(normaliseProfiles(undefined)).toEqual({
      quick: { width: 400, height: 660 },
      workbench: { width: 1180, height: 820 },
    });
    expect(
      normaliseProfiles({ quick: { width: 1000.4, height: 300 }, workbench: { width: 900, height: "x" } }),
    ).toEqual({
      quick: { width: 919, height: 480 },
      workbench: { width: 1120, height: 820 },
    });
    expect(normaliseProfiles({ quick: { width: -3, height: Infinity } }).quick).toEqual({
      width: 400,
      height: 660,
    });
  });

  it.each([
    [919, "quick", "narrow"],
    [920, "workbench", "icons"],
    [1379, "workbench", "icons"],
    [1380, "workbench", "full"],
    [Number.NaN, "workbench", "narrow"],
  ] as const)("width %s belongs to %s and the %s band", (width, mode, band) => {
    expect(profileModeOf(width)).toBe(mode);
    expect(layoutBand(width)).toBe(band);
  });

  it.each([
    ["quick", 919, null],
    ["quick", 920, "workbench"],
    ["workbench", 721, null],
    ["workbench", 720, "quick"],
  ] as const)("%s at an inner width of %s switches to %s", (mode, width, target) => {
    expect(autoSwitchTarget(mode, width)).toBe(target);
  });

  it.each([
    ["50", 50],
    ["90", 90],
    ["75", null],
    ["100%", null],
    [undefined, null],
  ] as const)("a stored scale of %s reads as %s", (text, percent) => {
    expect(readStoredPercent(memoryStorage(text === undefined ? {} : { [INTERFACE_SCALE_KEY]: text }))).toBe(
      percent,
    );
  });
});

describe("the interface scale store", () => {
  it("starts the quick panel on a 720 x 1000 work area at 90 % without storing it", async () => {
    const storage = memoryStorage({ [INTERFACE_SCALE_KEY]: "75" });
    const { win, state } = fakeWindow(
      { width: 800, height: 600 },
      { workArea: { width: 720, height: 1000 } },
    );
    const store = createInterfaceScaleStore({ window: win, storage });
    await expect(store.resizeMode("quick", { width: 400, height: 660 }, { initial: true })).resolves.toEqual({
      done: true,
    });
    expect(state.zoom).toBe(0.9);
    expect(state.size).toEqual({ width: 360, height: 594 });
    expect(state.min).toEqual({ width: 360, height: 432 });
    expect(store.getSnapshot()).toEqual({ percent: 90, busy: false });
    expect(storage.getItem(INTERFACE_SCALE_KEY)).toBe("75");
    // The layout size of the window it made is the profile it was given.
    expect(await store.captureLayoutSize()).toEqual({ width: 400, height: 660 });
  });

  it("changes the percent over the remembered layout, stores it, and says when it settled", async () => {
    const storage = memoryStorage();
    let settled = 0;
    const { win, state } = fakeWindow({ width: 1180, height: 820 });
    const store = createInterfaceScaleStore({ window: win, storage, onSettled: () => (settled += 1) });
    await store.changePercent(80, "workbench");
    expect(state.size).toEqual({ width: 944, height: 656 });
    expect(storage.getItem(INTERFACE_SCALE_KEY)).toBe("80");
    await store.changePercent(100, "workbench");
    expect(state.size).toEqual({ width: 1180, height: 820 });
    expect(settled).toBe(2);
  });

  it("cuts a target to 96 % of the work area", async () => {
    const { win, state } = fakeWindow(
      { width: 400, height: 660 },
      { workArea: { width: 1200, height: 700 } },
    );
    const store = createInterfaceScaleStore({
      window: win,
      storage: memoryStorage({ [INTERFACE_SCALE_KEY]: "100" }),
    });
    await store.resizeMode("workbench", { width: 1180, height: 820 }, {});
    expect(state.size).toEqual({ width: 1152, height: 672 });
  });

  it.each([
    [
      "the zoom does not take",
      (w: ScaleWindow): void => void (w.setZoom = async (): Promise<void> => undefined),
      SCALE_TEXTS.zoomNotTaken,
    ],
    [
      "the size does not take",
      (w: ScaleWindow): void => void (w.setSize = async (): Promise<void> => undefined),
      SCALE_TEXTS.zoomNotTaken,
    ],
    [
      "the limits cannot be set, nor put back",
      (w: ScaleWindow): void =>
        void (w.setMinSize = (): Promise<void> => Promise.reject(new Error("refused"))),
      SCALE_TEXTS.rollbackFailed,
    ],
  ])("rolls back when %s", async (_, fault, text) => {
    const { win, state } = fakeWindow({ width: 400, height: 660 });
    fault(win);
    const store = createInterfaceScaleStore({ window: win, storage: memoryStorage() });
    await expect(store.changePercent(50, "quick")).rejects.toThrow(text);
    expect(state.zoom).toBe(1);
    expect(state.size).toEqual({ width: 400, height: 660 });
    expect(store.getSnapshot()).toEqual({ percent: 100, busy: false });
  });

  it("names a window size that the host kept from the target", async () => {
    const { win, state } = fakeWindow({ width: 400, height: 660 });
    // The page is laid out at the asked size, but the window answers another.
    let asked: Size = { width: 400, height: 660 };
    win.setSize = async (size) => void (asked = size);
    win.contentSize = () => ({ width: asked.width / state.zoom, height: asked.height / state.zoom });
    const store = createInterfaceScaleStore({ window: win, storage: memoryStorage() });
    await expect(store.resizeMode("workbench", { width: 1180, height: 820 }, {})).rejects.toThrow(
      SCALE_TEXTS.sizeNotTaken,
    );
    expect(asked).toEqual({ width: 400, height: 660 });
  });

  it("un-maximises before a scale change, and refuses when the window stays maximised", async () => {
    const maximised = fakeWindow({ width: 1180, height: 820 }, { maximized: true });
    const store = createInterfaceScaleStore({ window: maximised.win, storage: memoryStorage() });
    await store.changePercent(90, "workbench");
    expect(maximised.log[0]).toBe("unmaximize");

    const stuck = fakeWindow(
      { width: 1180, height: 820 },
      { maximized: true, faults: new Set(["unmaximize"]) },
    );
    const other = createInterfaceScaleStore({ window: stuck.win, storage: memoryStorage() });
    await expect(other.changePercent(90, "workbench")).rejects.toThrow(SCALE_TEXTS.unmaximizeBeforeScale);
    await expect(other.resizeMode("quick", { width: 400, height: 660 }, {})).rejects.toThrow(
      SCALE_TEXTS.unmaximizeBeforeMode,
    );
    // An automatic switch leaves a maximised window as it is.
    await expect(other.resizeMode("quick", { width: 400, height: 660 }, { restore: false })).resolves.toEqual(
      { done: true },
    );
  });

  it("refuses a percent outside the six and skips resizing outside the desktop framework", async () => {
    const store = createInterfaceScaleStore({ window: null, storage: memoryStorage() });
    await expect(store.changePercent(75, "quick")).rejects.toThrow(SCALE_TEXTS.badPercent);
    await expect(store.resizeMode("quick", { width: 400, height: 660 }, { initial: true })).resolves.toEqual({
      done: false,
    });
    expect(await store.captureLayoutSize()).toBeNull();
  });

  it("runs its operations one after another and is busy while any runs", async () => {
    const { win } = fakeWindow({ width: 400, height: 660 });
    const order: string[] = [];
    const slowZoom = win.setZoom;
    win.setZoom = async (factor) => {
      order.push(`zoom ${factor}`);
      await new Promise((r) => setTimeout(r, 5));
      await slowZoom(factor);
    };
    const store = createInterfaceScaleStore({ window: win, storage: memoryStorage() });
    const first = store.changePercent(80, "quick");
    const second = store.changePercent(60, "quick");
    expect(store.getSnapshot().busy).toBe(true);
    expect(await store.captureLayoutSize()).toBeNull();
    await Promise.all([first, second]);
    expect(order).toEqual(["zoom 0.8", "zoom 0.6"]);
    expect(store.getSnapshot()).toEqual({ percent: 60, busy: false });
  });
});
