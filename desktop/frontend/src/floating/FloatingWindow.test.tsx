// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandArgs } from "../services/commandClient";
import { recordingInvoke } from "../services/testInvoke";
import { localStamp, makeTask, readsTasks, storeAnswer } from "../tasks/taskFixtures";
import type { FloatingHost } from "./floatingHost";
import { FloatingWindow } from "./FloatingWindow";
import { POMODORO_KEY } from "../shared/pomodoro";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const WORKFLOW = {
  revision: 1,
  stages: [
    { id: "pending", name: "未开始", icon: "circle", hidden: false },
    { id: "progress", name: "进行中", icon: "dots", hidden: false },
    { id: "done", name: "已完成", icon: "circle", hidden: false },
  ],
};

function today(hour: number) {
  const d = new Date();
  return localStamp(d.getFullYear(), d.getMonth() + 1, d.getDate(), hour);
}

let root: Root;
let element: HTMLDivElement;
let handlers: Map<string, Set<(payload: unknown) => void>>;
let emitted: Array<{ event: string; payload: unknown }>;

function fire(event: string, payload: unknown) {
  for (const h of handlers.get(event) ?? []) h(payload);
}

function start(answer: (command: string, args: CommandArgs) => unknown) {
  const recorded = recordingInvoke(answer);
  const host: FloatingHost = {
    invoke: recorded.invoke,
    listen: async (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)?.delete(handler);
    },
    emit: async (event, payload) => {
      emitted.push({ event, payload });
      return null;
    },
  };
  act(() => root.render(<FloatingWindow host={host} />));
  return recorded.calls;
}

const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i += 1) await new Promise((r) => setTimeout(r, 0));
  });

// The fake clock moved on, and what it set off settled.
async function advance(ms: number) {
  await act(async () => vi.advanceTimersByTime(ms));
  await settle();
}

const ballButton = () => element.querySelector<HTMLButtonElement>("button.ostrel-floating-ball")!;
const panel = () => element.querySelector<HTMLElement>(".ostrel-float-panel");
const byLabel = (label: string) => element.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`);
const byText = (text: string) =>
  Array.from(element.querySelectorAll<HTMLButtonElement>("button")).find((b) => b.textContent === text) ??
  null;

async function clickBall() {
  await act(async () => {
    ballButton().dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 0 }));
  });
  await settle();
}

beforeEach(() => {
  localStorage.clear();
  handlers = new Map();
  emitted = [];
  element = document.createElement("div");
  document.body.appendChild(element);
  root = createRoot(element);
});
afterEach(() => {
  act(() => root.unmount());
  element.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function backend(
  tasks: ReturnType<typeof makeTask>[],
  extra: (command: string, args: CommandArgs) => unknown = () => undefined,
) {
  return (command: string, args: CommandArgs) => {
    const special = extra(command, args);
    if (special !== undefined) return special;
    switch (command) {
      case "larkwell_app_info":
        return { theme: "light" };
      case "larkwell_settings_load":
        return {
          settings: { floatingBallSkin: "classic", floatingBallOpenOn: "click", reminderSnoozeMinutes: 90 },
        };
      case "larkwell_list_reminders":
        return [];
      case "larkwell_get_workflow":
        return WORKFLOW;
      case "larkwell_float_click_settings":
        return { intervalMs: 500, width: 4, height: 4 };
      default:
        return storeAnswer(command, args, tasks) ?? null;
    }
  };
}

describe("the floating window", () => {
  it("shows a task due today in the panel and completes it there with the task's current version", async () => {
    const task = makeTask({
      id: "t1",
      title: "交样稿",
      status: "in_progress",
      dueAt: today(18),
      updatedAt: "2026-03-01T08:00:00+08:00",
    });
    const fresh = { ...task, updatedAt: "2026-03-02T08:00:00+08:00" };
    let listed = 0;
    const calls = start(
      backend([task], (command, args) => {
        if (readsTasks(command)) return storeAnswer(command, args, listed++ === 0 ? [task] : [fresh]);
        if (command === "larkwell_advance_task") return { ...fresh, status: "completed" };
        return undefined;
      }),
    );
    await settle();
    expect(ballButton().getAttribute("aria-label")).toBe(
      "展开待办浮球，共 1 项；可以把图片或文件拖到球上；右键更多操作",
    );
    expect(element.querySelector(".ostrel-float-classic strong")?.textContent).toBe("1");
    await clickBall();
    expect(panel()?.getAttribute("aria-label")).toBe("最近待办");
    const row = element.querySelector('[data-task-id="t1"]')!;
    expect(row.querySelector(".ostrel-float-task-title")?.textContent).toBe("交样稿");
    expect(row.querySelector(".ostrel-float-due")?.textContent).toBe("今日交付");
    expect(calls.find((c) => c.command === "larkwell_float_set_expanded")?.args).toEqual({
      expanded: true,
      focus: true,
    });
    await act(async () => row.querySelector<HTMLButtonElement>('[aria-label="完成任务"]')!.click());
    await settle();
    expect(calls.find((c) => c.command === "larkwell_advance_task")?.args).toEqual({
      id: "t1",
      expectedUpdatedAt: "2026-03-02T08:00:00+08:00",
    });
  });

  it("follows another window's change of a row it shows by reading that row alone", async () => {
    let tasks = [
      makeTask({ id: "t1", title: "交样稿", status: "pending", dueAt: today(18) }),
      makeTask({ id: "t2", title: "回电话", status: "pending" }),
    ];
    const calls = start(backend([], (command, args) => storeAnswer(command, args, tasks)));
    await settle();
    // The first read began before the events were heard: the first change reads everything.
    await act(async () => fire("larkwell-floating-refresh", null));
    await settle();
    await clickBall();
    const titles = () =>
      [...element.querySelectorAll(".ostrel-float-task-title")].map((title) => title.textContent);
    expect(titles()).toEqual(["交样稿", "回电话"]);
    const reads = () => calls.filter((c) => readsTasks(c.command)).length;
    const before = reads();
    tasks = [{ ...tasks[0], title: "交样稿（改）", updatedAt: "2026-03-02T08:00:00+08:00" }, tasks[1]];
    await act(async () =>
      fire("larkwell-floating-refresh", { taskIds: ["t1"], window: "main", answered: "t1" }),
    );
    await settle();
    expect(titles()).toEqual(["交样稿（改）", "回电话"]);
    expect(calls.filter((c) => readsTasks(c.command)).slice(before)).toEqual([
      { command: "larkwell_get_tasks", args: { ids: ["t1"] } },
    ]);
    // Deleted there: it leaves the panel, and the ball counts one task.
    tasks = [tasks[1]];
    await act(async () =>
      fire("larkwell-floating-refresh", { taskIds: ["t1"], window: "main", answered: "t1" }),
    );
    await settle();
    expect(titles()).toEqual(["回电话"]);
    expect(ballButton().getAttribute("aria-label")).toContain("共 1 项");
    expect(calls.filter((c) => c.command === "larkwell_list_task_heads")).toHaveLength(2);
  });

  it("shows a reminder that falls due as its own card, and snoozes it from the card's menu", async () => {
    const task = makeTask({ id: "t2", title: "回电话", status: "pending" });
    const calls = start(
      backend([task], (command) => (command === "larkwell_handle_reminder" ? "t2" : undefined)),
    );
    await settle();
    await act(async () =>
      fire("larkwell-floating-remind", { instanceId: "r1", taskId: "t2", title: "回电话", customerName: "" }),
    );
    await settle();
    expect(panel()?.getAttribute("aria-label")).toBe("到点提醒");
    expect(element.querySelector(".is-standalone-notice")?.getAttribute("aria-label")).toBe(
      "到点提醒：回电话",
    );
    expect(calls.filter((c) => c.command === "larkwell_float_set_expanded").map((c) => c.args)).toEqual([
      { expanded: true, focus: false },
    ]);
    await act(async () => byLabel("更多操作")!.click());
    const snooze = byText("稍后提醒90分钟后");
    expect(snooze).not.toBeNull();
    await act(async () => snooze!.click());
    await settle();
    expect(calls.find((c) => c.command === "larkwell_handle_reminder")?.args).toEqual({
      instanceId: "r1",
      action: "snooze",
    });
    expect(panel()).toBeNull();
  });

  it("runs a pomodoro from the menu into its break", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const calls = start(backend([]));
    await settle();
    await act(async () => fire("larkwell-floating-pomodoro", { action: "advance" }));
    await settle();
    expect(element.querySelector('[aria-label="选择专注时间"]')).not.toBeNull();
    await act(async () => byText("自定义…")!.click());
    const input = element.querySelector<HTMLInputElement>('input[aria-label="自定义专注时长"]')!;
    const type = async (text: string) => {
      await act(async () => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        setter.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
      await act(async () => input.form!.requestSubmit());
    };
    await type("13小时");
    expect(element.querySelector('[role="alert"].ostrel-float-pomodoro-custom-hint')?.textContent).toBe(
      "填 1 分钟到 12 小时，如 90、2小时",
    );
    await type("1.5h");
    await settle();
    expect(JSON.parse(localStorage.getItem(POMODORO_KEY)!)).toMatchObject({
      phase: "focus",
      focusMinutes: 90,
    });
    expect(element.querySelector(".ostrel-float-pomodoro-count")?.textContent).toBe("90");
    expect(ballButton().getAttribute("aria-label")).toContain("，番茄钟专注中，还剩 90 分钟");
    // Edge-hide is suspended while the pomodoro runs.
    expect(calls.find((c) => c.command === "larkwell_settings_update")?.args).toEqual({
      patch: { floatingBallEdgeHide: false },
    });
    expect(localStorage.getItem("larkwell-pomodoro-edgehide-v1")).toBe("true");

    vi.setSystemTime(Date.now() + 90 * 60_000);
    await act(async () => window.dispatchEvent(new Event("focus")));
    await settle();
    expect(element.querySelector(".ostrel-float-reminder-title")?.textContent).toBe(
      "专注时间到了，歇 5 分钟",
    );
    await act(async () => byText("休息")!.click());
    await settle();
    expect(JSON.parse(localStorage.getItem(POMODORO_KEY)!)).toMatchObject({
      phase: "break",
      breakKind: "short",
      roundsDone: 1,
      focusMsToday: 90 * 60_000,
    });
  });

  it("hands a dropped file to the main window as a new task and waits for its answer", async () => {
    const calls = start(
      backend([], (command) =>
        command === "larkwell_settings_load" ? { settings: { floatingBallSkin: "quibba" } } : undefined,
      ),
    );
    await settle();
    await act(async () =>
      fire("larkwell-floating-dropped", { files: [{ path: "/tmp/需求.txt", id: "a1.txt" }], extra: 0 }),
    );
    await settle();
    expect(calls.find((c) => c.command === "larkwell_open_main")?.args).toEqual({
      taskId: null,
      settings: false,
    });
    const drop = emitted.find((e) => e.event === "larkwell-floating-drop")?.payload as Record<
      string,
      unknown
    >;
    expect(drop).toMatchObject({
      mode: "new-task",
      taskId: null,
      attachmentPaths: ["a1.txt"],
      draft: null,
      notice: "文件先落附件，不走整理。",
      arranged: false,
    });
    await act(async () => fire("larkwell-floating-drop-ack", { requestId: drop.requestId, ok: true }));
    await settle();
    expect(element.querySelector(".ostrel-float-bubble")?.textContent).toBe("收到！");
  });

  // The panel's dates follow the clock between reads (nothing changed, nothing is read): over
  // midnight, a task due tomorrow is due today and one due today is overdue, in a panel opened
  // between two reloads and in one left open until the next reload.
  it.each([
    {
      name: "opened after midnight",
      open: "after",
      wait: 40_000,
      dueIn: 1,
      before: "明天交付",
      after: "今日交付",
      tone: "today",
    },
    {
      name: "left open over midnight",
      open: "before",
      wait: 60_000,
      dueIn: 1,
      before: "明天交付",
      after: "今日交付",
      tone: "today",
    },
    {
      name: "opened once its task is overdue",
      open: "after",
      wait: 40_000,
      dueIn: 0,
      before: "今日交付",
      after: "逾期1天",
      tone: "overdue",
    },
    {
      name: "left open while its task turns overdue",
      open: "before",
      wait: 60_000,
      dueIn: 0,
      before: "今日交付",
      after: "逾期1天",
      tone: "overdue",
    },
  ])(
    "dates the panel's rows at the time now when $name",
    async ({ open, wait, dueIn, before, after, tone }) => {
      vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
      const startedAt = new Date();
      startedAt.setHours(23, 58, 55, 0);
      vi.setSystemTime(startedAt);
      const day = new Date(startedAt);
      day.setDate(day.getDate() + dueIn);
      const dueAt = localStamp(day.getFullYear(), day.getMonth() + 1, day.getDate(), 9);
      const calls = start(backend([makeTask({ id: "t1", title: "交样稿", dueAt })]));
      await settle();
      const dueChip = () => element.querySelector('[data-task-id="t1"] .ostrel-float-due');
      const lists = () => calls.filter((c) => c.command === "larkwell_list_task_heads").length;
      // The first 30 s reload reads again (the events were not yet heard when the first read began).
      await advance(30_000);
      const read = lists();
      if (open === "before") {
        await clickBall();
        expect(dueChip()?.textContent).toBe(before);
      }
      await advance(wait);
      if (open === "after") await clickBall();
      expect(dueChip()?.textContent).toBe(after);
      expect(dueChip()?.classList.contains(tone)).toBe(true);
      expect(lists()).toBe(read);
    },
  );

  it("reads no list while the page is hidden, and reads it as soon as the page shows again", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    let visibility: DocumentVisibilityState = "visible";
    const own = Object.getOwnPropertyDescriptor(document, "visibilityState");
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
    try {
      const calls = start(backend([]));
      await settle();
      const lists = () => calls.filter((c) => c.command === "larkwell_list_task_heads").length;
      const turn = async (state: DocumentVisibilityState) => {
        visibility = state;
        await act(async () => document.dispatchEvent(new Event("visibilitychange")));
        await settle();
      };
      const wait = advance;
      expect(lists()).toBe(1);
      await wait(30_000);
      expect(lists()).toBe(2);
      await turn("hidden");
      await wait(5 * 60_000);
      expect(lists()).toBe(2);
      await turn("visible");
      expect(lists()).toBe(3);
    } finally {
      if (own) Object.defineProperty(document, "visibilityState", own);
      else delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  it("reads again at the 30 s reload only when a change may have gone unheard", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    let failing = false;
    const calls = start(
      backend([], (command) => {
        if (command === "larkwell_list_task_heads" && failing) throw "磁盘读不出来";
        return undefined;
      }),
    );
    await settle();
    const lists = () => calls.filter((c) => c.command === "larkwell_list_task_heads").length;
    const wait = advance;
    // The first read began before the window heard the events that announce changes.
    expect(lists()).toBe(1);
    await wait(30_000);
    expect(lists()).toBe(2);
    // Nothing announced since: the time has moved on, the data has not.
    await wait(90_000);
    expect(lists()).toBe(2);
    await act(async () => fire("larkwell-floating-refresh", null));
    await settle();
    expect(lists()).toBe(3);
    await wait(30_000);
    expect(lists()).toBe(3);
    failing = true;
    await act(async () => fire("larkwell-reminders-changed", null));
    await settle();
    expect(lists()).toBe(4);
    failing = false;
    await wait(30_000);
    expect(lists()).toBe(5);
    await wait(30_000);
    expect(lists()).toBe(5);
    // An event stream that broke off may have lost announcements.
    await act(async () => fire("framework:events-resumed", null));
    await settle();
    expect(lists()).toBe(6);
  });

  it("holds the mascot still while nobody can see the ball move, and lets it move again", async () => {
    // Frames of this test's own: jsdom's stop for good once a test with fake timers has asked for one.
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) =>
      setTimeout(() => callback(performance.now()), 16),
    );
    vi.stubGlobal("cancelAnimationFrame", (handle: number) => clearTimeout(handle));
    start(
      backend([], (command) =>
        command === "larkwell_settings_load"
          ? { settings: { floatingBallSkin: "quibba", floatingBallOpenOn: "click" } }
          : undefined,
      ),
    );
    await settle();
    const figure = () => element.querySelector(".ostrel-vindra svg")?.innerHTML ?? "";
    const wait = (ms: number) => act(() => new Promise<void>((resolve) => setTimeout(resolve, ms)));
    expect(figure()).not.toBe("");
    await act(async () => fire("larkwell-floating-unseen", true));
    await wait(1200);
    const held = figure();
    await wait(700);
    expect(figure()).toBe(held);
    await act(async () => fire("larkwell-floating-unseen", false));
    await wait(700);
    expect(figure()).not.toBe(held);
  });

  it("asks for a full collection once a minute while the mascot draws, and once when nobody can see it", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const asked: string[] = [];
    vi.stubGlobal("__LARKWELL_COLLECTOR__", { ask: (reason: string) => asked.push(reason) });
    // Beside the lists the page reads (each asks too, see the task service).
    const drawingAndAway = () => asked.filter((r) => r !== "list");
    let settings: unknown = { settings: { floatingBallSkin: "quibba", floatingBallOpenOn: "click" } };
    start(backend([], (command) => (command === "larkwell_settings_load" ? settings : undefined)));
    await settle();
    expect(asked).toEqual(["list"]);
    await advance(59_000);
    expect(drawingAndAway()).toEqual([]);
    await advance(1_000);
    expect(drawingAndAway()).toEqual(["drawing"]);
    await advance(120_000);
    expect(drawingAndAway()).toEqual(["drawing", "drawing", "drawing"]);
    asked.length = 0;
    await act(async () => fire("larkwell-floating-unseen", true));
    await advance(180_000);
    expect(drawingAndAway()).toEqual(["away"]);
    await act(async () => fire("larkwell-floating-unseen", false));
    await advance(60_000);
    expect(drawingAndAway()).toEqual(["away", "drawing"]);
    // The classic count draws nothing between its changes; a ball switched off draws nothing.
    for (const next of [
      { settings: { floatingBallSkin: "classic" } },
      { settings: { floatingBallSkin: "quibba", floatingBallEnabled: false } },
    ]) {
      settings = next;
      await act(async () => fire("larkwell-settings-changed", null));
      await settle();
      asked.length = 0;
      await advance(180_000);
      expect(drawingAndAway()).toEqual([]);
    }
  });

  it("says nothing of the tasks and takes no drop until its first read is in, which waits for the main window", async () => {
    const task = makeTask({ id: "t1", title: "交样稿", status: "pending" });
    const calls = start(
      backend([task], (command) => {
        if (command === "larkwell_main_visible") return true;
        if (command === "larkwell_settings_load")
          return { settings: { floatingBallSkin: "quibba", floatingBallOpenOn: "click" } };
        return undefined;
      }),
    );
    await settle();
    // The main window is drawing its first view.
    await act(async () => fire("larkwell-main-first-view", false));
    expect(calls.some((c) => readsTasks(c.command))).toBe(false);
    expect(ballButton().getAttribute("aria-label")).toBe(
      "展开待办浮球；可以把图片或文件拖到球上；右键更多操作",
    );
    await clickBall();
    expect(panel()).not.toBeNull();
    expect(panel()!.textContent).not.toContain("完活了！");
    await act(async () =>
      fire("larkwell-floating-dropped", { files: [{ path: "/tmp/需求.txt", id: "a1.txt" }], extra: 0 }),
    );
    await settle();
    expect(emitted.some((e) => e.event === "larkwell-floating-drop")).toBe(false);
    expect(calls.some((c) => c.command === "larkwell_open_main")).toBe(false);

    await act(async () => fire("larkwell-main-first-view", true));
    await settle();
    // The drop closed the panel, as a drop does, and went to the main window.
    const drop = emitted.find((e) => e.event === "larkwell-floating-drop")?.payload as Record<
      string,
      unknown
    >;
    expect(drop).toMatchObject({ mode: "new-task", attachmentPaths: ["a1.txt"] });
    expect(ballButton().getAttribute("aria-label")).toBe(
      "展开待办浮球，共 1 项；可以把图片或文件拖到球上；右键更多操作",
    );
    await clickBall();
    expect(element.querySelector('[data-task-id="t1"]')).not.toBeNull();
  });

  it("shows no count on the classic ball until its list is in", async () => {
    let answer: (tasks: unknown) => void = () => undefined;
    const list = new Promise((resolve) => (answer = resolve));
    start(backend([], (command, args) => storeAnswer(command, args, list)));
    await settle();
    expect(element.querySelector(".ostrel-float-classic strong")?.textContent).toBe("");
    expect(element.querySelector(".ostrel-float-classic")?.getAttribute("aria-label")).toBe("经典待办浮球");
    await act(async () => answer([makeTask({ id: "t1", status: "pending" })]));
    await settle();
    expect(element.querySelector(".ostrel-float-classic strong")?.textContent).toBe("1");
  });

  it("ignores drops with the classic skin", async () => {
    start(backend([]));
    await settle();
    await act(async () =>
      fire("larkwell-floating-dropped", { files: [{ path: "/tmp/a.txt", id: "a1.txt" }], extra: 0 }),
    );
    await settle();
    expect(emitted.some((e) => e.event === "larkwell-floating-drop")).toBe(false);
  });
});
