import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BallClickDetector, clickConfig } from "./clickDetector";
import {
  anchoredMenuPlace,
  bubblePlace,
  cardPlace,
  dockedPlacement,
  dragClamp,
  edgeUnderPointer,
  freeClamp,
  hitPoint,
  movedPastThreshold,
  NO_INNER_EDGES,
  panelPlace,
  pointMenuPlace,
  releasePlace,
  startupPlace,
  usableFor,
  type DockEdge,
  type InnerEdges,
} from "./placement";

const VP = { width: 1000, height: 700 };
const all = usableFor(NO_INNER_EDGES, true);
const none = usableFor(NO_INNER_EDGES, false);
// The right edge touches another monitor from y 0 to 400.
const shared: InnerEdges = { left: [], right: [[0, 400]], top: [] };

describe("docked placements", () => {
  it.each<[DockEdge, boolean, number, { x: number; y: number }]>([
    ["left", false, 26, { x: -38, y: 300 }],
    ["left", true, 26, { x: 4, y: 300 }],
    ["right", false, 26, { x: 974, y: 300 }],
    ["right", true, 26, { x: 932, y: 300 }],
    ["top", false, 26, { x: 500, y: -38 }],
    ["top", true, 26, { x: 500, y: 4 }],
    ["left", false, 20, { x: -44, y: 300 }],
    ["right", false, 20, { x: 980, y: 300 }],
  ])("%s peek=%s v=%d", (edge, peek, v, expected) => {
    expect(dockedPlacement({ x: 500, y: 300 }, edge, peek, VP, v)).toEqual(expected);
  });

  it("keeps the free coordinate inside its range", () => {
    expect(dockedPlacement({ x: 0, y: 900 }, "left", false, VP, 26)).toEqual({ x: -38, y: 632 });
    expect(dockedPlacement({ x: 2000, y: 0 }, "top", true, VP, 26)).toEqual({ x: 928, y: 4 });
  });

  it("hides the hit point inside the visible strip of a hidden ball", () => {
    expect(hitPoint({ x: -38, y: 300 }, "left", false, VP, 26)).toEqual({ x: 26, y: 332 });
    expect(hitPoint({ x: 974, y: 300 }, "right", false, VP, 26)).toEqual({ x: 974, y: 332 });
    expect(hitPoint({ x: 500, y: -38 }, "top", false, VP, 26)).toEqual({ x: 532, y: 26 });
    expect(hitPoint({ x: 4, y: 300 }, "left", true, VP, 26)).toEqual({ x: 36, y: 332 });
    expect(hitPoint({ x: 300, y: 300 }, null, false, VP, 26)).toEqual({ x: 332, y: 332 });
  });
});

describe("start-up position", () => {
  it.each([
    ["nothing stored", null, all, { position: { x: 880, y: 96 }, dock: null }],
    ["docked left", { x: -38, y: 200 }, all, { position: { x: -38, y: 200 }, dock: "left" }],
    ["docked left, edge-hide off", { x: -38, y: 200 }, none, { position: { x: 8, y: 200 }, dock: null }],
    ["docked right", { x: 980, y: 200 }, all, { position: { x: 974, y: 200 }, dock: "right" }],
    [
      "right edge shared with another monitor",
      { x: 980, y: 200 },
      usableFor(shared, true),
      { position: { x: 928, y: 200 }, dock: null },
    ],
    ["docked top", { x: 300, y: -44 }, all, { position: { x: 300, y: -38 }, dock: "top" }],
    ["outside, not past the half", { x: -20, y: 900 }, all, { position: { x: 8, y: 632 }, dock: null }],
  ])("%s", (_name, stored, usable, expected) => {
    expect(startupPlace(stored, VP, 26, usable)).toEqual(expected);
  });

  it("a tiny viewport keeps the lower bounds", () => {
    expect(freeClamp({ x: 50, y: 50 }, { width: 40, height: 40 })).toEqual({ x: 8, y: 4 });
    expect(startupPlace(null, { width: 100, height: 100 }, 26, all).position).toEqual({ x: 8, y: 32 });
  });
});

describe("dragging", () => {
  it("reaches into a usable edge and no further, and stops short of a shared one", () => {
    expect(dragClamp({ x: -100, y: 300 }, VP, 26, all)).toEqual({ x: -38, y: 300 });
    expect(dragClamp({ x: 2000, y: -100 }, VP, 26, all)).toEqual({ x: 974, y: -38 });
    expect(dragClamp({ x: 2000, y: 100 }, VP, 26, usableFor(shared, true))).toEqual({ x: 928, y: 100 });
    expect(dragClamp({ x: 2000, y: 500 }, VP, 26, usableFor(shared, true))).toEqual({ x: 974, y: 500 });
    expect(dragClamp({ x: -100, y: -100 }, VP, 26, none)).toEqual({ x: 8, y: 4 });
    expect(dragClamp({ x: 0, y: 2000 }, VP, 26, all)).toEqual({ x: 0, y: 632 });
  });

  it.each([
    [10, 300, all, "left"],
    [27.9, 300, all, "left"],
    [28, 300, all, null],
    [990, 300, all, "right"],
    [990, 300, usableFor(shared, true), null],
    [990, 500, usableFor(shared, true), "right"],
    [500, 10, all, "top"],
    [10, 10, all, "left"],
    [10, 300, none, null],
  ] as const)("pointer at (%d, %d) targets %s", (px, py, usable, edge) => {
    expect(edgeUnderPointer(px, py, VP, usable)).toBe(edge);
  });

  it("a release in an edge zone docks the ball centred on the pointer, else lands where dragged", () => {
    expect(releasePlace({ x: 5, y: 300 }, { x: 10, y: 10 }, VP, 26, all)).toEqual({
      position: { x: -38, y: 268 },
      dock: "left",
    });
    expect(releasePlace({ x: 500, y: 300 }, { x: 10, y: 20 }, VP, 26, all)).toEqual({
      position: { x: 490, y: 280 },
      dock: null,
    });
    expect(releasePlace({ x: 5, y: 300 }, { x: 10, y: 10 }, VP, 26, none)).toEqual({
      position: { x: 8, y: 290 },
      dock: null,
    });
  });

  it.each([
    [{ x: 2, y: 2 }, false],
    [{ x: -2, y: 2.9 }, false],
    [{ x: 3, y: 0 }, true],
    [{ x: 0, y: -3 }, true],
  ])("a move of %j is a drag: %s", (to, drag) => {
    expect(movedPastThreshold({ x: 0, y: 0 }, to)).toBe(drag);
  });
});

describe("overlays beside the ball", () => {
  it.each([
    [
      "below, ball on the left",
      { x: 100, y: 100 },
      300,
      { left: 100, width: 260, top: 172, maxHeight: 520, hidden: false },
    ],
    [
      "above, ball on the right, low",
      { x: 900, y: 600 },
      300,
      { left: 704, width: 260, bottom: 108, maxHeight: 584, hidden: false },
    ],
    [
      "fits neither, below roomier",
      { x: 100, y: 300 },
      800,
      { left: 100, width: 260, top: 372, maxHeight: 320, hidden: false },
    ],
    [
      "fits neither, above roomier",
      { x: 100, y: 400 },
      800,
      { left: 100, width: 260, bottom: 308, maxHeight: 384, hidden: false },
    ],
    [
      "unmeasured counts as 380 and stays hidden",
      { x: 100, y: 300 },
      null,
      { left: 100, width: 260, top: 372, maxHeight: 320, hidden: true },
    ],
    [
      "docked left, clamped to 8",
      { x: -38, y: 100 },
      200,
      { left: 8, width: 260, top: 172, maxHeight: 520, hidden: false },
    ],
  ])("panel: %s", (_name, ball, height, expected) => {
    expect(panelPlace(ball, VP, height)).toEqual(expected);
  });

  it("a narrow window narrows the panel", () => {
    expect(panelPlace({ x: 10, y: 10 }, { width: 200, height: 700 }, 100)).toMatchObject({
      width: 184,
      left: 8,
    });
  });

  it("the tip card goes below when it fits, and takes its measured width", () => {
    expect(cardPlace({ x: 100, y: 100 }, VP, null)).toEqual({
      left: 100,
      width: 280,
      top: 172,
      hidden: true,
    });
    expect(cardPlace({ x: 900, y: 580 }, VP, { width: 200, height: 130 })).toEqual({
      left: 764,
      width: 200,
      bottom: 128,
      hidden: false,
    });
  });

  it("the speech bubble sits above the ball, or below near the top", () => {
    expect(bubblePlace({ x: 100, y: 300 }, VP)).toEqual({ left: 100, top: 256, maxWidth: 260 });
    expect(bubblePlace({ x: 900, y: 20 }, VP)).toEqual({ right: 36, top: 92, maxWidth: 260 });
    expect(bubblePlace({ x: 880, y: 300 }, { width: 950, height: 700 })).toEqual({
      right: 6,
      top: 256,
      maxWidth: 260,
    });
    expect(bubblePlace({ x: 100, y: 44 }, { width: 300, height: 700 })).toEqual({
      left: 100,
      top: 0,
      maxWidth: 192,
    });
  });

  it("menus open below their button unless the room above is larger and below too small", () => {
    const button = { left: 200, right: 224, top: 100, bottom: 124 };
    expect(anchoredMenuPlace(button, VP, { width: 150, height: 200 })).toEqual({
      left: 74,
      top: 130,
      maxWidth: 976,
      maxHeight: 360,
    });
    const low = { left: 200, right: 224, top: 600, bottom: 624 };
    expect(anchoredMenuPlace(low, VP, { width: 150, height: 200 })).toEqual({
      left: 74,
      top: 394,
      maxWidth: 976,
      maxHeight: 360,
    });
    expect(anchoredMenuPlace({ left: 0, right: 20, top: 100, bottom: 124 }, VP, null)).toMatchObject({
      left: 12,
      top: 130,
    });
    expect(pointMenuPlace({ x: 990, y: 690 }, VP, null)).toEqual({
      left: 848,
      top: 468,
      maxWidth: 976,
      maxHeight: 360,
    });
  });
});

describe("click detector", () => {
  let singles: number;
  let doubles: number;
  let d: BallClickDetector;
  beforeEach(() => {
    vi.useFakeTimers();
    singles = 0;
    doubles = 0;
    d = new BallClickDetector(
      () => (singles += 1),
      () => (doubles += 1),
    );
  });
  afterEach(() => vi.useRealTimers());

  const tap = (x: number, y: number, at: number) => {
    d.press(x, y, at);
    d.click(x, y, at, true);
  };

  it("caps the system interval at 250 ms: a single click is known 250 ms after it", () => {
    d.configure(clickConfig(true, { intervalMs: 500, width: 4, height: 4 }));
    tap(10, 10, 0);
    vi.advanceTimersByTime(249);
    expect(singles).toBe(0);
    vi.advanceTimersByTime(1);
    expect([singles, doubles]).toEqual([1, 0]);
  });

  it.each([
    [
      "two clicks close in time and place",
      [
        [10, 10, 0],
        [11, 11, 200],
      ],
      [0, 1],
    ],
    [
      "a second click too late",
      [
        [10, 10, 0],
        [10, 10, 300],
      ],
      [2, 0],
    ],
    [
      "a second click too far",
      [
        [10, 10, 0],
        [13, 10, 100],
      ],
      [2, 0],
    ],
  ] as const)("%s", (_name, clicks, expected) => {
    d.configure(clickConfig(true, { intervalMs: 500, width: 4, height: 4 }));
    let last = 0;
    for (const [x, y, at] of clicks) {
      vi.advanceTimersByTime(at - last);
      last = at;
      tap(x, y, at);
    }
    vi.advanceTimersByTime(1000);
    expect([singles, doubles]).toEqual(expected);
  });

  it("a second press in time holds the click even when its release comes late", () => {
    d.configure(clickConfig(true, null));
    tap(10, 10, 0);
    d.press(10, 10, 200);
    vi.advanceTimersByTime(400);
    expect(singles).toBe(0);
    d.click(10, 10, 600, true);
    expect([singles, doubles]).toEqual([0, 1]);
  });

  it("with double click off, or from the keyboard, a click is single at once", () => {
    d.configure(clickConfig(false, { intervalMs: 500, width: 4, height: 4 }));
    tap(10, 10, 0);
    expect(singles).toBe(1);
    d.configure(clickConfig(true, null));
    tap(10, 10, 10);
    d.click(0, 0, 20, false);
    expect([singles, doubles]).toEqual([3, 0]);
  });

  it("a new configuration or a cancel forgets the pending click", () => {
    d.configure(clickConfig(true, null));
    tap(10, 10, 0);
    d.configure(clickConfig(true, { intervalMs: 200, width: 4, height: 4 }));
    tap(10, 10, 10);
    d.cancel();
    d.configure(clickConfig(true, { intervalMs: 200, width: 4, height: 4 }));
    vi.advanceTimersByTime(1000);
    expect([singles, doubles]).toEqual([0, 0]);
  });
});
