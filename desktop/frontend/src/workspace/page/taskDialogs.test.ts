import { describe, expect, it } from "vitest";
import { localStamp, makeTask } from "../../tasks/taskFixtures";
import { sourceOptions } from "./taskDialogs";

describe("sourceOptions", () => {
  const at = (day: number) => localStamp(2025, 3, day, 9);
  it.each<[string, Parameters<typeof makeTask>[0][], string[], [string, number][]]>([
    [
      "orders the sources by their latest task and counts their tasks",
      [
        { customerName: "张三", updatedAt: at(1) },
        { customerName: "李四", updatedAt: at(3) },
        { customerName: " 张三 ", updatedAt: at(5) },
        { customerName: "王五", updatedAt: at(2) },
      ],
      [],
      [
        ["张三", 2],
        ["李四", 1],
        ["王五", 1],
      ],
    ],
    [
      "puts the one met first first when their latest tasks changed at the same moment",
      [
        { customerName: "乙", updatedAt: at(4) },
        { customerName: "甲", updatedAt: at(4) },
        { customerName: "乙", updatedAt: at(1) },
      ],
      [],
      [
        ["乙", 2],
        ["甲", 1],
      ],
    ],
    [
      "leaves out blank sources and adds the known names after, once",
      [
        { customerName: "  ", updatedAt: at(9) },
        { customerName: "甲", updatedAt: at(2) },
      ],
      ["乙", "甲", " 丙"],
      [
        ["甲", 1],
        ["乙", 0],
        ["丙", 0],
      ],
    ],
  ])("%s", (_name, tasks, names, expected) => {
    expect(
      sourceOptions(
        tasks.map((task) => makeTask(task)),
        names,
      ).map((option) => [option.label, option.usageCount]),
    ).toEqual(expected);
  });
});
