import { describe, expect, it } from "vitest";
import type { CommandArgs } from "../../services/commandClient";
import type { TodoTask } from "../../services/records";
import { createTaskService } from "../../services/taskService";
import { recordingInvoke } from "../../services/testInvoke";
import { TaskDataCore } from "../../tasks/taskData";
import { localStamp, makeTask } from "../../tasks/taskFixtures";
import { BoardMoveController } from "./boardMoves";
import type { OverviewColumnId } from "./overviewRules";

const STAMP = localStamp(2027, 3, 1, 10);

// The status commands over one task, as the back end answers them; `refuse` names commands
// that fail with their own text.
async function board(
  task: TodoTask,
  refuse: Record<string, string> = {},
  options: { restoreKeepsArchived?: boolean } = {},
) {
  let current = task;
  const { invoke, calls } = recordingInvoke(async (command, args: CommandArgs) => {
    if (refuse[command]) throw refuse[command];
    const change = (patch: Partial<TodoTask>) => (current = { ...current, ...patch, updatedAt: STAMP });
    switch (command) {
      case "larkwell_list_tasks":
        return current.archivedAt ? [] : [current];
      case "larkwell_list_archived":
        return current.archivedAt ? [current] : [];
      case "larkwell_set_status":
        return change({
          status: args.status as TodoTask["status"],
          completedAt: args.status === "completed" ? STAMP : null,
          waitingAt: args.status === "completed" ? null : current.waitingAt,
        });
      case "larkwell_set_waiting":
        return change({ waitingAt: args.waiting ? STAMP : null });
      case "larkwell_archive_task":
        return change({ archivedAt: STAMP, reminderAt: null });
      case "larkwell_restore_task":
        if (options.restoreKeepsArchived) return change({});
        return change({
          archivedAt: null,
          completedAt: null,
          status: current.workflow?.stageId === "progress" ? "in_progress" : "pending",
        });
      default:
        throw `no handler for command ${command}`;
    }
  });
  const core = new TaskDataCore(createTaskService(invoke));
  await core.loadTasks();
  await core.loadArchived();
  calls.length = 0;
  return {
    core,
    mover: new BoardMoveController(core),
    calls,
    shown: core.getTaskById(task.id)!,
    now: () => current,
  };
}

const pending = () => makeTask({ title: "报价" });
const inProgress = () => makeTask({ title: "报价", status: "in_progress" });
const waitingPending = () => makeTask({ title: "报价", waitingAt: STAMP.replace("10:00", "09:00") });
const waitingInProgress = () =>
  makeTask({ title: "报价", status: "in_progress", waitingAt: localStamp(2027, 3, 1, 9) });
const completed = () =>
  makeTask({ title: "报价", status: "completed", completedAt: localStamp(2027, 3, 1, 8) });
const archived = () => makeTask({ title: "报价", archivedAt: localStamp(2027, 2, 1) });
const withReminder = () => makeTask({ title: "报价", reminderAt: localStamp(2027, 3, 2, 9) });

describe("moving a card between the overview's columns", () => {
  const cases: [
    string,
    () => TodoTask,
    OverviewColumnId,
    OverviewColumnId,
    Record<string, string>,
    string[],
    { ok: boolean; text?: string; message?: string },
  ][] = [
    [
      "pending to in progress",
      pending,
      "pending",
      "in-progress",
      {},
      ["larkwell_set_status:in_progress"],
      { ok: true },
    ],
    [
      "in progress back to pending",
      inProgress,
      "in-progress",
      "pending",
      {},
      ["larkwell_set_status:pending"],
      { ok: true },
    ],
    [
      "onto the waiting column",
      pending,
      "pending",
      "waiting",
      {},
      ["larkwell_set_waiting:true"],
      { ok: true },
    ],
    [
      "a waiting, in-progress card onto in progress only clears the mark",
      waitingInProgress,
      "waiting",
      "in-progress",
      {},
      ["larkwell_set_waiting:false"],
      { ok: true },
    ],
    [
      "a waiting, pending card onto in progress",
      waitingPending,
      "waiting",
      "in-progress",
      {},
      ["larkwell_set_status:in_progress", "larkwell_set_waiting:false"],
      { ok: true },
    ],
    [
      "status changed but the mark not cleared",
      waitingPending,
      "waiting",
      "in-progress",
      { larkwell_set_waiting: "本地数据操作未完成" },
      ["larkwell_set_status:in_progress", "larkwell_set_waiting:false"],
      { ok: false, message: "进度已改为进行中，待回复标记未取消，请重试" },
    ],
    [
      "a waiting card onto completed",
      waitingPending,
      "waiting",
      "completed",
      {},
      ["larkwell_set_status:completed"],
      { ok: true },
    ],
    [
      "completing a card with a reminder",
      withReminder,
      "pending",
      "completed",
      {},
      ["larkwell_set_status:completed"],
      { ok: true, text: "这条待办的提醒已取消" },
    ],
    [
      "archiving a card with a reminder",
      withReminder,
      "pending",
      "stopped",
      {},
      ["larkwell_archive_task"],
      { ok: true, text: "这条待办的提醒已取消" },
    ],
    [
      "archiving without a reminder",
      pending,
      "pending",
      "stopped",
      {},
      ["larkwell_archive_task"],
      { ok: true },
    ],
    [
      "a completed card reopened into progress",
      completed,
      "completed",
      "in-progress",
      {},
      ["larkwell_set_status:in_progress"],
      { ok: true },
    ],
    [
      "a completed card onto waiting",
      completed,
      "completed",
      "waiting",
      {},
      [],
      { ok: false, message: "请先重新打开，再标记待回复" },
    ],
    [
      "a completed card onto the archive",
      completed,
      "completed",
      "stopped",
      {},
      [],
      { ok: false, message: "已完成的待办无需搁置" },
    ],
    [
      "an archived card restored onto pending",
      archived,
      "stopped",
      "pending",
      {},
      ["larkwell_restore_task"],
      { ok: true },
    ],
    [
      "an archived card restored and started",
      archived,
      "stopped",
      "in-progress",
      {},
      ["larkwell_restore_task", "larkwell_set_status:in_progress"],
      { ok: true },
    ],
    [
      "restored but not completed",
      archived,
      "stopped",
      "completed",
      { larkwell_set_status: "请先恢复搁置任务，再完成重复任务" },
      ["larkwell_restore_task", "larkwell_set_status:completed"],
      { ok: false, message: "任务已恢复，请先恢复搁置任务，再完成重复任务" },
    ],
    [
      "a refused command passes its text on",
      pending,
      "pending",
      "in-progress",
      { larkwell_set_status: "这条待办不存在或已删除" },
      ["larkwell_set_status:in_progress"],
      { ok: false, message: "这条待办不存在或已删除" },
    ],
    ["the same column changes nothing", pending, "pending", "pending", {}, [], { ok: true }],
    [
      "a card that no longer stands in the column it is drawn in",
      pending,
      "in-progress",
      "completed",
      {},
      [],
      { ok: false, message: "任务已更新，请直接操作当前任务" },
    ],
  ];
  it.each(cases)("%s", async (_name, make, from, to, refuse, commands, expected) => {
    const { mover, calls, shown } = await board(make(), refuse);
    const result = await mover.move(shown, from, to);
    const sent = calls.map((c) =>
      c.command === "larkwell_set_status"
        ? `${c.command}:${c.args.status}`
        : c.command === "larkwell_set_waiting"
          ? `${c.command}:${c.args.waiting}`
          : c.command,
    );
    expect(sent.filter((c) => !c.startsWith("larkwell_list"))).toEqual(commands);
    expect(result.ok).toBe(expected.ok);
    if (result.ok) expect(result.text).toBe(expected.text);
    else expect(result.message).toBe(expected.message);
  });

  it("refuses a card edited elsewhere since it was drawn", async () => {
    const { mover, shown } = await board(pending());
    const result = await mover.move(
      { ...shown, updatedAt: localStamp(2026, 1, 1) },
      "pending",
      "in-progress",
    );
    expect(result).toEqual({ ok: false, message: "任务已更新，请直接操作当前任务" });
  });

  it("runs one move per task at a time", async () => {
    const { mover, shown, now } = await board(pending());
    const first = mover.move(shown, "pending", "in-progress");
    expect(await mover.move(shown, "pending", "completed")).toEqual({
      ok: false,
      message: "这条任务正在保存，请稍候",
    });
    expect((await first).ok).toBe(true);
    expect(now().status).toBe("in_progress");
  });

  it("a restore that leaves the task archived says the page could not follow", async () => {
    const { mover, shown } = await board(archived(), {}, { restoreKeepsArchived: true });
    expect(await mover.move(shown, "stopped", "in-progress")).toEqual({
      ok: false,
      message: "任务已恢复，但页面暂时无法刷新，请重试",
    });
  });
});
