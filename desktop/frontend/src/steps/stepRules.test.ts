import { describe, expect, it } from "vitest";
import { chineseNumber, cleanSteps, moveStep, newStep, stepPlaceholder } from "./stepRules";

describe("step rules", () => {
  it.each([
    [1, "一"],
    [9, "九"],
    [10, "十"],
    [11, "十一"],
    [19, "十九"],
    [20, "二十"],
    [21, "二十一"],
    [90, "九十"],
    [99, "九十九"],
    [100, "一百"],
  ])("%i is %s", (n, text) => {
    expect(chineseNumber(n)).toBe(text);
  });

  it("counts placeholders from the first row", () => {
    expect(stepPlaceholder(0)).toBe("第一步要做什么");
    expect(stepPlaceholder(10)).toBe("第十一步要做什么");
  });

  it("keeps only steps with text, trimmed, and moves rows within bounds", () => {
    expect(
      cleanSteps([
        { id: "a", text: "  ", completed: false },
        { id: "b", text: " 发出 ", completed: true },
      ]),
    ).toEqual([{ id: "b", text: "发出", completed: true }]);
    expect(moveStep(["a", "b", "c"], 0, 2)).toEqual(["b", "c", "a"]);
    expect(moveStep(["a", "b"], 1, 2)).toEqual(["a", "b"]);
    expect(newStep().id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
