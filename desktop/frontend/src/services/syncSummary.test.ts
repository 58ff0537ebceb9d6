import { describe, expect, it } from "vitest";
import { syncSummary } from "./syncSummary";

const report = (patch: Partial<Parameters<typeof syncSummary>[1]> = {}) => ({
  pushed: 0,
  pulled: 0,
  conflicts: 0,
  ...patch,
});

describe("syncSummary", () => {
  it.each([
    ["nothing changed", report(), "任务同步完成，数据无变化"],
    ["nothing changed but the navigation", report({ navigationChanged: true }), "任务同步完成，导航已同步"],
    [
      "a navigation warning wins over the navigation change",
      report({ navigationChanged: true, navigationWarning: "导航未同步" }),
      "任务同步完成；导航未同步",
    ],
    ["one change sent", report({ pushed: 1 }), "任务同步完成：上传 1 条，接收 0 条"],
    [
      "conflicts settled by the other side",
      report({ pushed: 1, pulled: 2, conflicts: 3 }),
      "任务同步完成：上传 1 条，接收 2 条，3 条冲突以另一端为准",
    ],
    [
      "conflicts with a repeat warning, and a steps warning before it",
      report({ conflicts: 2, stepsWarning: "步骤未同步", repeatWarning: "重复规则未同步" }),
      "任务同步完成：上传 0 条，接收 0 条，2 条冲突；步骤未同步；重复规则未同步",
    ],
    [
      "tasks kept local for their size, after the other warnings",
      report({
        pushed: 1,
        repeatWarning: "重复规则未同步",
        pushWarning: "单条任务同步内容过大，请精简后重试：长备注",
      }),
      "任务同步完成：上传 1 条，接收 0 条；重复规则未同步；单条任务同步内容过大，请精简后重试：长备注",
    ],
    [
      "empty warnings count as none",
      report({ navigationWarning: "", stepsWarning: null }),
      "任务同步完成，数据无变化",
    ],
  ])("%s", (_name, r, expected) => {
    expect(syncSummary("任务同步完成", r)).toBe(expected);
  });
});
