import { describe, expect, it } from "vitest";
import { placeAtPoint, placeNextTo } from "./popoverPlacement";

describe("placeAtPoint", () => {
  it.each<[string, [number, number], number, number, { width: number; height: number }, object]>([
    [
      "inside the window",
      [100, 80],
      200,
      150,
      { width: 800, height: 600 },
      { left: 100, top: 80, maxWidth: 776, maxHeight: 360 },
    ],
    [
      "pushed back from the right and bottom",
      [700, 550],
      200,
      150,
      { width: 800, height: 600 },
      { left: 588, top: 438 },
    ],
    ["kept 12 px from the left and top", [3, 2], 50, 50, { width: 800, height: 600 }, { left: 12, top: 12 }],
    ["a 300 px high window", [10, 10], 200, 500, { width: 800, height: 300 }, { maxHeight: 276, top: 12 }],
    [
      "a window narrower than the margins",
      [10, 10],
      50,
      50,
      { width: 20, height: 20 },
      { maxWidth: 0, maxHeight: 0, left: 12 },
    ],
    ["fractions are rounded", [100.4, 80.6], 10, 10, { width: 800, height: 600 }, { left: 100, top: 81 }],
  ])("%s", (_name, [x, y], width, height, view, expected) => {
    expect(placeAtPoint({ x, y }, width, height, view)).toMatchObject({ flip: false, ...expected });
  });
});

describe("placeNextTo", () => {
  const view = { width: 400, height: 600 };
  const anchor = (top: number, left = 100, width = 80, height = 30) => ({
    top,
    bottom: top + height,
    left,
    right: left + width,
  });

  it("gives nothing without an anchor", () => {
    expect(placeNextTo(null, {}, view)).toBeNull();
  });

  it.each<[string, ReturnType<typeof anchor>, object, object]>([
    [
      "below with room",
      anchor(100, 200),
      { floatingWidth: 200 },
      { top: 136, right: 120, flip: false, maxHeight: 320, maxWidth: 376 },
    ],
    [
      "flipped 100 px above the bottom",
      anchor(470),
      { floatingWidth: 200 },
      { bottom: 136, flip: true, maxHeight: 320 },
    ],
    [
      "start alignment keeps the left edge",
      anchor(100),
      { align: "start", floatingWidth: 120 },
      { left: 100 },
    ],
    [
      "start alignment clamped to the padding",
      anchor(100, 300),
      { align: "start", floatingWidth: 120 },
      { left: 268 },
    ],
    ["end alignment clamped to the padding", anchor(100, 0, 40), { floatingWidth: 200 }, { right: 188 }],
    [
      "a floating width wider than the window is cut",
      anchor(100),
      { floatingWidth: 900 },
      { right: 12, maxWidth: 376 },
    ],
    [
      "no flip when above is no roomier",
      anchor(20, 100, 80, 560),
      {},
      { top: 586, flip: false, maxHeight: 2 },
    ],
    ["room limits the height", anchor(300), { maxHeight: 500 }, { top: 336, maxHeight: 252 }],
  ])("%s", (_name, rect, options, expected) => {
    expect(placeNextTo(rect, options, view)).toMatchObject(expected);
  });
});
