import { describe, expect, it } from "vitest";
import type { WorkflowStage } from "../services/records";
import { stagesToSend } from "./workflowRules";

describe("the stages a workflow save sends", () => {
  // [what, stage as shown, stage as sent]
  const table: [string, WorkflowStage, WorkflowStage][] = [
    [
      "the first stage drops an icon it was given",
      { id: "pending", name: "未开始", icon: "circle", hidden: false },
      { id: "pending", name: "未开始", hidden: false },
    ],
    [
      "the first stage is never hidden",
      { id: "pending", name: "未开始", hidden: true },
      { id: "pending", name: "未开始", hidden: false },
    ],
    [
      "the last stage drops an icon it was given",
      { id: "done", name: "已完成", icon: "circle", hidden: false },
      { id: "done", name: "已完成", hidden: false },
    ],
    [
      "the last stage with none stays without",
      { id: "done", name: "完成", hidden: false },
      { id: "done", name: "完成", hidden: false },
    ],
    [
      "progress keeps its hidden flag",
      { id: "progress", name: "进行中", icon: "clock", hidden: true },
      { id: "progress", name: "进行中", icon: "clock", hidden: true },
    ],
    [
      "a middle stage without an icon is sent with dots",
      { id: "progress", name: "进行中", hidden: false },
      { id: "progress", name: "进行中", icon: "dots", hidden: false },
    ],
    [
      "another middle stage is sent as shown",
      { id: "stage-a", name: "复核", icon: "flag", hidden: true },
      { id: "stage-a", name: "复核", icon: "flag", hidden: false },
    ],
  ];
  it.each(table)("%s", (_what, shown, sent) => {
    expect(stagesToSend([shown])).toStrictEqual([sent]);
  });
});
