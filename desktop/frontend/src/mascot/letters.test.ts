import { describe, expect, it } from "vitest";
import { letterChange } from "./letters";

describe("sleep letters", () => {
  // Over a whole cycle, in steps of a tenth of a second.
  const steps = Array.from({ length: 33 }, (_, k) => k * 100);

  it("count a letter's step by its strength: half as strong, half the change", () => {
    for (const t of steps)
      expect(letterChange(t, t + 100, 0.5)).toBeCloseTo(letterChange(t, t + 100, 1) / 2, 9);
  });

  // The letters float at the figure's top right: from x 180 to about 218 and y 48 up to 6.
  it.each([
    ["the whole view box", { left: -18, top: -18, right: 245, bottom: 245 }, true],
    ["the right half, where they float", { left: 114, top: -18, right: 245, bottom: 245 }, true],
    ["the top strip", { left: -18, top: -18, right: 245, bottom: 60 }, true],
    ["the bottom part (a ball docked at the top)", { left: -18, top: 140, right: 245, bottom: 245 }, false],
    [
      "the left part (a ball docked at the right, unmirrored)",
      { left: -18, top: -18, right: 90, bottom: 245 },
      false,
    ],
  ])("count only what is drawn on screen: %s", (_, shown, counted) => {
    for (const t of steps) {
      const change = letterChange(t, t + 100, 1, shown);
      if (counted) expect(change).toBe(letterChange(t, t + 100, 1));
      else expect(change).toBe(0);
    }
  });
});
