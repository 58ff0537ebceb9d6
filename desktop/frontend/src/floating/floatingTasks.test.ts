import { describe, expect, it, vi } from "vitest";
import type { TodoTask } from "../services/records";
import { createTaskService } from "../services/taskService";
import { recordingInvoke } from "../services/testInvoke";
import { snoozeWording } from "../mascot/tips";
import { readsTasks, storeAnswer, makeTask } from "../tasks/taskFixtures";
import { isBallHead } from "./ballList";
import { FloatingTasks, WORKFLOW_NOT_READ, type FloatingTasksEffects } from "./floatingTasks";
import type { CardActionId } from "../tasks/cardActions";

const WORKFLOW = { revision: 1, stages: [] };
const REMINDER = { instanceId: "r1", taskId: "t1", title: "回电话" };

// A floating window's copy over a back end whose answers the test scripts: a function answers
// per call, an Error fails the command. `larkwell_list_tasks` is the store's list, of which the
// heads and the tasks by id are read (each read a call of its own). The effects are recorded in
// order.
function floating(
  answers: Record<string, unknown>,
  settings: Record<string, unknown> = { floatingBallSkin: "quibba" },
  firstRead?: () => Promise<void>,
) {
  const table: Record<string, unknown> = {
    larkwell_list_tasks: [],
    larkwell_app_info: { theme: "dark" },
    larkwell_settings_load: { settings },
    larkwell_list_reminders: [],
    larkwell_get_workflow: WORKFLOW,
    larkwell_attachment_meta: {},
    ...answers,
  };
  const backend = recordingInvoke((command, args) => {
    const answer = table[readsTasks(command) ? "larkwell_list_tasks" : command];
    let value = typeof answer === "function" ? (answer as (a: unknown) => unknown)(args) : answer;
    if (readsTasks(command)) value = storeAnswer(command, args, value);
    if (value instanceof Error) throw value;
    return value ?? null;
  });
  const effects: string[] = [];
  const fx: FloatingTasksEffects = {
    applyLook: (theme, next) => effects.push(`look ${String(theme)} ${next.skin}`),
    opensOnHoverEnded: () => effects.push("hover off"),
    errorShown: (shown) => effects.push(shown ? "error line" : "no error line"),
    loaded: (_next, tasks, reminders) => effects.push(`loaded ${tasks.length} ${reminders.length}`),
    collapse: () => effects.push("collapse"),
    say: (text) => effects.push(`say ${text}`),
    taskAction: (payload) => effects.push(`react ${payload.action}`),
  };
  const tasks = new FloatingTasks(
    createTaskService(backend.invoke),
    backend.invoke,
    fx,
    () => Date.now(),
    firstRead,
  );
  const sent = (command: string) => backend.calls.filter((c) => c.command === command).map((c) => c.args);
  return { tasks, effects, sent, state: () => tasks.getSnapshot() };
}

// Answers one list, then the next, and the last for every call after.
const lists = (...answers: unknown[]) => {
  let n = 0;
  return () => answers[Math.min(n++, answers.length - 1)];
};

describe("the floating window's load", () => {
  it("applies the look and settings, then the lists, and says it loaded", async () => {
    const f = floating({
      larkwell_list_tasks: [makeTask({ id: "t1" })],
      larkwell_list_reminders: [REMINDER, { nope: true }],
    });
    await f.tasks.load();
    expect(f.effects).toEqual(["look dark quibba", "no error line", "loaded 1 1"]);
    expect(f.state()).toMatchObject({
      loadedOnce: true,
      error: null,
      data: { workflowLoaded: true, reminders: [REMINDER] },
    });
    expect(f.state().settings?.skin).toBe("quibba");
  });

  it.each<[string, Record<string, unknown>, string, boolean]>([
    [
      "a stage list that cannot be read",
      { larkwell_get_workflow: new Error("x") },
      "状态流转读取失败，请打开主面板重试",
      false,
    ],
    [
      "attachment names that cannot be read",
      {
        larkwell_list_tasks: [makeTask({ attachmentPaths: ["a"] })],
        larkwell_attachment_meta: new Error("x"),
      },
      "附件名称未能读取，仍可按附件编号打开。",
      true,
    ],
    [
      "a task list that cannot be read",
      { larkwell_list_tasks: new Error("x") },
      "待办没读出来。打开主窗口查一下。",
      false,
    ],
  ])("shows %s", async (_name, answers, error, workflowLoaded) => {
    const f = floating(answers);
    await f.tasks.load();
    expect(f.state().error).toBe(error);
    expect(f.state().data.workflowLoaded).toBe(workflowLoaded);
    expect(f.effects).toContain("error line");
  });

  it("reads no list while the ball is switched off, and reads it once it is switched on", async () => {
    let enabled = false;
    const f = floating({
      larkwell_settings_load: () => ({
        settings: { floatingBallSkin: "quibba", floatingBallEnabled: enabled },
      }),
      larkwell_list_tasks: [makeTask({ id: "t1" })],
    });
    let settled = false;
    void f.tasks.firstRead.then(() => (settled = true));
    await f.tasks.load();
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(0);
    expect(f.sent("larkwell_get_workflow")).toHaveLength(0);
    expect(f.state()).toMatchObject({ loadedOnce: true, listed: false, data: { tasks: [] } });
    expect(f.state().settings?.enabled).toBe(false);
    expect(f.effects).toEqual(["look dark quibba"]);
    expect(settled).toBe(true);
    // The switch's refresh: something changed that the ball has not read.
    enabled = true;
    await f.tasks.refresh();
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(1);
    expect(f.state()).toMatchObject({ listed: true, data: { tasks: [{ id: "t1" }] } });
  });

  it("knows of no tasks until a list is in, a failed read included", async () => {
    let failing = true;
    const f = floating({ larkwell_list_tasks: () => (failing ? new Error("x") : []) });
    await f.tasks.load();
    expect(f.state()).toMatchObject({ listed: false, error: "待办没读出来。打开主窗口查一下。" });
    failing = false;
    await f.tasks.load();
    expect(f.state()).toMatchObject({ listed: true, error: null });
  });

  it("reads once more after the read on its way for every load asked meanwhile, and keeps the newest", async () => {
    let release: (value: unknown) => void = () => undefined;
    const first = new Promise((resolve) => (release = resolve));
    const f = floating({ larkwell_list_tasks: lists(first, [makeTask({ id: "new" })]) });
    const older = f.tasks.load();
    const asked = [f.tasks.load(), f.tasks.load(), f.tasks.load()];
    // The list is asked for once the settings are in.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(1);
    release([makeTask({ id: "old" })]);
    await older;
    await Promise.all(asked);
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(2);
    expect(f.state().data.tasks.map((t) => t.id)).toEqual(["new"]);
    await f.tasks.load();
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(3);
  });

  it("holds its first read until what it waits for, as one read for every load asked meanwhile", async () => {
    let open: () => void = () => undefined;
    let waits = 0;
    const f = floating({}, undefined, () => {
      waits += 1;
      return new Promise((resolve) => (open = resolve));
    });
    const asked = [f.tasks.load(), f.tasks.load(), f.tasks.refresh()];
    await Promise.resolve();
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(0);
    open();
    await Promise.all(asked);
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(1);
    expect(f.state().loadedOnce).toBe(true);
    await f.tasks.load();
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(2);
    expect(waits).toBe(1);
  });

  // The 30 s reload over a list that no change touched: the time moves on for the panel's dates;
  // the mascot's faces, lines and tips follow it too, the plain count has nothing else to follow.
  it.each([
    { skin: "quibba", worked: ["loaded 1 0"] },
    { skin: "classic", worked: [] },
  ])("takes the time at a reload that reads nothing, with the $skin skin", async ({ skin, worked }) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date(2026, 2, 1, 23, 59, 50));
      const f = floating({ larkwell_list_tasks: [makeTask({ id: "t1" })] }, { floatingBallSkin: skin });
      f.tasks.listening();
      await f.tasks.load();
      const data = f.state().data;
      expect(f.state().clock).toBe(Date.now());
      f.effects.length = 0;
      vi.setSystemTime(new Date(2026, 2, 2, 0, 0, 20));
      await f.tasks.refresh();
      expect(f.state().clock).toBe(new Date(2026, 2, 2, 0, 0, 20).getTime());
      expect(f.effects).toEqual(worked);
      expect(f.state().data).toBe(data);
      expect(f.sent("larkwell_list_task_heads")).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads all the same when what its first read waits for fails", async () => {
    const f = floating({}, undefined, () => Promise.reject(new Error("gone")));
    await f.tasks.load();
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(1);
    expect(f.state().error).toBeNull();
  });

  it("keeps the data it drew while the answers stay the same, and takes a changed or a locally changed list", async () => {
    let title = "交样稿";
    let updatedAt = "2026-03-01T08:00:00.000Z";
    const f = floating({
      larkwell_list_tasks: () => [makeTask({ id: "t1", title, updatedAt })],
      larkwell_list_reminders: () => [REMINDER],
    });
    await f.tasks.load();
    const first = f.state().data;
    await f.tasks.load();
    expect(f.state().data).toBe(first);
    expect(f.effects.filter((e) => e.startsWith("loaded"))).toEqual(["loaded 1 1", "loaded 1 1"]);
    // Every change of a task is a new updatedAt in its head.
    title = "回电话";
    updatedAt = "2026-03-01T09:00:00.000Z";
    await f.tasks.load();
    expect(f.state().data).not.toBe(first);
    expect(f.state().data.tasks[0].title).toBe("回电话");
    // A reminder handled here drops out of the copy; the next read must bring back what the back
    // end still holds even though its answer is the one read before.
    await f.tasks.reminderAction(REMINDER, "ignore");
    expect(f.state().data.reminders).toEqual([]);
    await f.tasks.load();
    expect(f.state().data.reminders).toEqual([REMINDER]);
  });

  it("tells the panel when the settings switch opening on hover off, after the first load", async () => {
    let hover = true;
    const f = floating({ larkwell_settings_load: () => ({ settings: { floatingBallOpenOnHover: hover } }) });
    await f.tasks.load();
    hover = false;
    await f.tasks.load();
    expect(f.effects.filter((e) => e === "hover off")).toHaveLength(f.tasks.settings.opensOnHover ? 0 : 1);
  });
});

describe("a task action from the panel", () => {
  const pending = makeTask({ id: "t1", status: "pending", updatedAt: "u1" });

  it.each<[CardActionId, string, Record<string, unknown>]>([
    ["start", "larkwell_advance_task", { id: "t1", expectedUpdatedAt: "u1" }],
    ["reopen", "larkwell_undo_task", { id: "t1", expectedUpdatedAt: "u1" }],
    ["stop", "larkwell_archive_task", { id: "t1" }],
    ["delete", "larkwell_delete_task", { id: "t1" }],
  ])("%s reads the task afresh and sends %s", async (action, command, args) => {
    const f = floating({ larkwell_list_tasks: [pending], [command]: { ...pending, status: "in_progress" } });
    await f.tasks.load();
    await f.tasks.taskAction(pending, action);
    expect(f.sent(command)).toEqual([args]);
    expect(f.state().busy).toBe(false);
  });

  it("refuses a status change before the stages are read", async () => {
    const f = floating({ larkwell_get_workflow: new Error("x"), larkwell_list_tasks: [pending] });
    await f.tasks.load();
    await f.tasks.taskAction(pending, "complete");
    expect(f.state().error).toBe(WORKFLOW_NOT_READ);
    expect(f.sent("larkwell_advance_task")).toEqual([]);
  });

  it("takes one action at a time", async () => {
    let release: (value: unknown) => void = () => undefined;
    const saving = new Promise((resolve) => (release = resolve));
    const f = floating({ larkwell_list_tasks: [pending], larkwell_archive_task: saving });
    await f.tasks.load();
    const first = f.tasks.taskAction(pending, "stop");
    await Promise.resolve();
    expect(f.state().busy).toBe(true);
    await f.tasks.taskAction(pending, "stop");
    release({ ...pending, archivedAt: "now" });
    await first;
    expect(f.sent("larkwell_archive_task")).toHaveLength(1);
  });

  it("says the stage a task moved to, and that the last task of today is done", async () => {
    const today = new Date().toISOString();
    const due = makeTask({ id: "t1", dueAt: today, updatedAt: "u1" });
    const f = floating({
      larkwell_list_tasks: lists([due], [due], [due], []),
      larkwell_advance_task: { ...due, status: "completed" },
    });
    await f.tasks.load();
    await f.tasks.taskAction(due, "complete");
    expect(f.effects.at(-1)).toMatch(/^react (today-complete|complete)$/);
    const moving = floating({
      larkwell_list_tasks: [pending],
      larkwell_advance_task: { ...pending, status: "in_progress" },
    });
    await moving.tasks.load();
    await moving.tasks.taskAction(pending, "start");
    expect(moving.effects.at(-1)).toMatch(/^say 已到/);
  });

  it("keeps the saved task when the list after it cannot be read", async () => {
    const saved: TodoTask = { ...pending, urgentAt: "now" };
    const f = floating({
      larkwell_list_tasks: lists([pending], [pending], [pending], new Error("x")),
      larkwell_set_urgent: saved,
    });
    await f.tasks.load();
    await f.tasks.taskAction(pending, "urgent");
    expect(f.state().data.tasks).toEqual([saved]);
    expect(f.state().error).toBe("操作已保存，列表刷新未完成，请重新展开查看。");
  });
});

describe("a reminder handled from the panel", () => {
  it.each<[string, "snooze" | "ignore" | "open", string[]]>([
    ["snoozes and says for how long", "snooze", [`say ${snoozeWording(10)}`, "collapse"]],
    ["is put aside", "ignore", ["say 先放放", "collapse"]],
    ["opens the task and leaves the panel open", "open", []],
  ])("%s", async (_name, action, effects) => {
    const f = floating(
      { larkwell_list_reminders: [REMINDER] },
      { floatingBallSkin: "quibba", reminderSnoozeMinutes: 10 },
    );
    await f.tasks.load();
    f.tasks.showReminder(REMINDER);
    const before = f.effects.length;
    await f.tasks.reminderAction(REMINDER, action);
    expect(f.effects.slice(before)).toEqual(effects);
    expect(f.sent("larkwell_handle_reminder")).toEqual([{ instanceId: "r1", action }]);
    expect(f.state()).toMatchObject({ reminderCard: null, data: { reminders: [] } });
  });

  it("keeps the reminder when the back end refuses it", async () => {
    const f = floating({ larkwell_list_reminders: [REMINDER], larkwell_handle_reminder: new Error("x") });
    await f.tasks.load();
    await f.tasks.reminderAction(REMINDER, "ignore");
    expect(f.state()).toMatchObject({
      error: "提醒没处理成功。回主窗口再试。",
      data: { reminders: [REMINDER] },
    });
  });
});

describe("the tasks the ball holds, and a change followed by its rows", () => {
  const DAY = 86_400_000;
  const inDays = (days: number) => new Date(Date.now() + days * DAY).toISOString();
  const BEFORE = "2026-03-01T08:00:00.000Z";
  const LATER = "2026-03-01T09:00:00.000Z";
  // Five open tasks in panel order: four due on the next days, the last undated.
  const store = () =>
    ["a", "b", "c", "d", "e"].map((id, i) =>
      makeTask({ id, title: `任务${id}`, dueAt: i < 4 ? inDays(i + 2) : null, updatedAt: BEFORE }),
    );
  const order = (f: ReturnType<typeof floating>) => f.state().data.tasks.map((t) => t.id);
  const whole = (f: ReturnType<typeof floating>) =>
    f
      .state()
      .data.tasks.filter((t) => !isBallHead(t))
      .map((t) => [t.id, t.title]);
  const rows = (...taskIds: string[]) => ({ kind: "rows" as const, taskIds, window: "main", answered: null });

  it("holds the whole records of the rows its panel shows and the heads of the others", async () => {
    const tasks = store();
    const f = floating({ larkwell_list_tasks: tasks });
    await f.tasks.load();
    expect(order(f)).toEqual(["a", "b", "c", "d", "e"]);
    expect(whole(f)).toEqual([
      ["a", "任务a"],
      ["b", "任务b"],
      ["c", "任务c"],
    ]);
    expect(f.sent("larkwell_get_tasks")).toEqual([{ ids: ["a", "b", "c"] }]);
    const head = f.state().data.tasks[3];
    expect([head.id, head.title, head.dueAt, head.steps]).toEqual(["d", "", tasks[3].dueAt, []]);
  });

  it.each<[string, (tasks: TodoTask[]) => TodoTask[], string, string[], string[], string[][]]>([
    [
      "a shown row changed by another window",
      (tasks) => tasks.map((t) => (t.id === "b" ? { ...t, title: "改过", updatedAt: LATER } : t)),
      "b",
      ["a", "b", "c", "d", "e"],
      ["a", "b", "c"],
      [["b"]],
    ],
    [
      "a shown row deleted by another window",
      (tasks) => tasks.filter((t) => t.id !== "b"),
      "b",
      ["a", "c", "d", "e"],
      ["a", "c", "d"],
      [["b"], ["d"]],
    ],
    [
      "a shown row completed by another window",
      (tasks) => tasks.map((t) => (t.id === "b" ? { ...t, status: "completed", updatedAt: LATER } : t)),
      "b",
      ["a", "c", "d", "e"],
      ["a", "c", "d"],
      [["b"], ["d"]],
    ],
    [
      "a row coming into today",
      (tasks) => tasks.map((t) => (t.id === "e" ? { ...t, dueAt: inDays(0.02), updatedAt: LATER } : t)),
      "e",
      ["e", "a", "b", "c", "d"],
      ["e", "a", "b"],
      [["e"]],
    ],
    [
      "a row not shown changed where it stands",
      (tasks) => tasks.map((t) => (t.id === "d" ? { ...t, title: "改过", updatedAt: LATER } : t)),
      "d",
      ["a", "b", "c", "d", "e"],
      ["a", "b", "c"],
      [["d"]],
    ],
  ])("follows %s by reading its rows alone", async (_name, change, id, after, shown, asked) => {
    let tasks = store();
    const f = floating({ larkwell_list_tasks: () => tasks });
    f.tasks.listening();
    await f.tasks.load();
    tasks = change(tasks);
    await f.tasks.load(rows(id));
    expect(order(f)).toEqual(after);
    expect(whole(f)).toEqual(shown.map((s) => [s, tasks.find((t) => t.id === s)!.title]));
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(1);
    expect(f.sent("larkwell_get_tasks").slice(1)).toEqual(asked.map((ids) => ({ ids })));
    expect(f.effects.at(-1)).toBe(`loaded ${after.length} 0`);
  });

  it("reads everything for a change before it has heard every change, and after rows it could not read", async () => {
    let failing = false;
    const f = floating({
      larkwell_list_tasks: () => {
        if (!failing) return store();
        failing = false;
        return new Error("x");
      },
    });
    await f.tasks.load();
    // Not yet listening: a change may have gone unheard.
    await f.tasks.load(rows("a"));
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(2);
    f.tasks.listening();
    await f.tasks.load();
    failing = true;
    await f.tasks.load(rows("a"));
    await vi.waitFor(() => expect(f.sent("larkwell_list_task_heads")).toHaveLength(4));
    await f.tasks.firstRead;
    await vi.waitFor(() => expect(whole(f).map(([id]) => id)).toEqual(["a", "b", "c"]));
    expect(f.state().error).toBeNull();
  });

  it("reads the rows of the changes heard while a read is on its way together, and everything once any change of anything came", async () => {
    let release: () => void = () => undefined;
    let held: Promise<void> | null = null;
    const f = floating({
      larkwell_list_tasks: () => (held ? held.then(() => store()) : store()),
    });
    f.tasks.listening();
    await f.tasks.load();
    held = new Promise((resolve) => (release = resolve));
    const reading = f.tasks.load(rows("a"));
    const asked = [f.tasks.load(rows("b")), f.tasks.load(rows("c", "b"))];
    held = null;
    release();
    await Promise.all([reading, ...asked]);
    expect(f.sent("larkwell_get_tasks").slice(1)).toEqual([{ ids: ["a"] }, { ids: ["b", "c"] }]);
    held = new Promise((resolve) => (release = resolve));
    const again = f.tasks.load(rows("a"));
    const any = [f.tasks.load(rows("b")), f.tasks.load()];
    held = null;
    release();
    await Promise.all([again, ...any]);
    expect(f.sent("larkwell_list_task_heads")).toHaveLength(2);
  });

  it("reads the task of a reminder card that comes, for its stage", async () => {
    const f = floating({ larkwell_list_tasks: store() });
    await f.tasks.load();
    f.tasks.showReminder({ instanceId: "r9", taskId: "e", title: "任务e" });
    await vi.waitFor(() => expect(whole(f).map(([id]) => id)).toEqual(["a", "b", "c", "e"]));
  });
});
