// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandArgs } from "../services/commandClient";
import type { TodoTask } from "../services/records";
import { recordingInvoke } from "../services/testInvoke";
import { headOf, localMs, localStamp, makeTask } from "../tasks/taskFixtures";
import { DEFAULT_WORKFLOW } from "../tasks/workflowInfo";
import { makeSnapshot } from "../settings/testSnapshot";
import { createInterfaceScaleStore, type ScaleWindow } from "../shared/interfaceScale";
import { MainShell } from "./MainShell";
import type { MainShellHost } from "./mainShellHost";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const APP_INFO = {
  serviceMode: "official",
  semanticSearchAvailable: false,
  dataDirectory: "/data",
  version: "1.0.0",
  customers: [],
  categories: [],
  theme: "light",
  panelOpacity: 90,
  windowLevel: "top",
  pinnedToDesktop: false,
  customerLabel: "客户",
  todoSortOrder: "due",
};

type Handler = (args: CommandArgs) => unknown;

// The command interface as the back end answers it, one handler per command; a command without a
// handler is refused as the host refuses an unknown name.
function testHost(handlers: Record<string, Handler>) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const { invoke, calls } = recordingInvoke(async (command, args) => {
    const handler = handlers[command];
    if (!handler) throw `no handler for command ${command}`;
    return handler(args);
  });
  const host: MainShellHost = {
    invoke,
    listen: async (event, handler) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => set!.delete(handler);
    },
    emit: vi.fn(async () => undefined),
    emitTo: vi.fn(async () => undefined),
    hideWindow: vi.fn(async () => undefined),
    isMaximized: async () => false,
    onResized: async () => () => undefined,
  };
  const fire = async (event: string, payload: unknown) => {
    await act(async () => {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    });
    await settle();
  };
  return { host, calls, fire };
}

// A store of tasks behind the task commands, so that what the page shows follows what the
// commands changed.
function taskHandlers(initial: TodoTask[]) {
  let tasks = initial.slice();
  const replace = (task: TodoTask) => {
    tasks = tasks.map((t) => (t.id === task.id ? task : t));
    return task;
  };
  const find = (id: unknown) => tasks.find((t) => t.id === id)!;
  const handlers: Record<string, Handler> = {
    larkwell_app_info: () => APP_INFO,
    larkwell_refresh_window_transparency: () => null,
    larkwell_set_window_flags: () => null,
    larkwell_smart_arrange_state: () => ({
      preferences: { enabled: false, source: "official" },
      available: false,
      message: "智能整理已关闭",
    }),
    larkwell_selection_shortcut_get: () => ({ shortcut: null, active: false, error: null }),
    larkwell_sync_status: () => ({ enabled: false, pendingPush: 0 }),
    larkwell_safe_exit_pending: () => null,
    larkwell_list_tasks: () => tasks.filter((t) => !t.archivedAt),
    larkwell_list_archived: () => tasks.filter((t) => t.archivedAt),
    larkwell_attachment_meta: () => ({}),
    larkwell_get_workflow: () => DEFAULT_WORKFLOW,
    larkwell_get_tasks: (args) => tasks.filter((t) => (args.ids as string[]).includes(t.id) && !t.archivedAt),
    larkwell_advance_task: (args) => {
      const task = find(args.id);
      const next = task.status === "pending" ? "in_progress" : "completed";
      return replace({
        ...task,
        status: next,
        completedAt: next === "completed" ? localStamp(2025, 3, 12, 10) : null,
        updatedAt: localStamp(2025, 3, 12, 10),
      });
    },
  };
  return handlers;
}

async function settle() {
  for (let i = 0; i < 10; i += 1) {
    await act(async () => {
      await Promise.resolve();
    });
  }
}

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(localMs(2025, 3, 12, 10));
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

async function mount(h: MainShellHost) {
  await act(async () => root.render(<MainShell host={h} />));
  await settle();
}

const cards = () =>
  Array.from(document.querySelectorAll<HTMLElement>("article.task-card:not(.skeleton-card)"));
const titles = () => cards().map((card) => card.querySelector("h2")!.textContent);
const tabTexts = () =>
  Array.from(document.querySelectorAll(".narrow-status-nav .status-tab")).map((tab) =>
    tab.getAttribute("aria-label"),
  );
const messageText = () => document.querySelector(".feedback-bar .feedback-text")?.textContent ?? null;

function clickLabel(label: string, within: ParentNode = document) {
  const button = within.querySelector<HTMLElement>(`[aria-label="${label}"]`);
  if (!button) throw new Error(`no control labelled ${label}`);
  act(() => button.click());
}

describe("MainShell start-up", () => {
  it("makes the start-up calls in order and sends the window's look again once the snapshot is known", async () => {
    const { host: h, calls } = testHost(taskHandlers([]));
    await mount(h);
    const names = calls.map((c) => c.command);
    expect(names.slice(0, 5)).toEqual([
      "larkwell_refresh_window_transparency",
      "larkwell_set_window_flags",
      "larkwell_smart_arrange_state",
      "larkwell_selection_shortcut_get",
      "larkwell_app_info",
    ]);
    expect(calls[0].args).toEqual({ opacity: 100 });
    expect(calls[1].args).toEqual({ pinned: false, topmost: false });
    const later = calls.slice(5);
    expect(later).toContainEqual({ command: "larkwell_refresh_window_transparency", args: { opacity: 90 } });
    expect(later).toContainEqual({
      command: "larkwell_set_window_flags",
      args: { pinned: false, topmost: true },
    });
    expect(document.documentElement.dataset.theme).toBe("light");
  });

  it("keeps the start-up error screen when the first snapshot fails", async () => {
    const handlers = taskHandlers([]);
    handlers.larkwell_app_info = () => {
      throw "本地数据操作失败，请检查磁盘空间和目录权限：磁盘已满";
    };
    const { host: h } = testHost(handlers);
    await mount(h);
    const alert = document.querySelector(".ostrel-startup-state[role=alert]")!;
    expect(alert.textContent).toContain("未能打开本地数据");
    expect(alert.textContent).toContain("本地数据操作失败，请检查磁盘空间和目录权限：磁盘已满");
    expect(alert.textContent).toContain("请检查后重新启动 Larkwell，原数据文件会保留。");
  });

  it("shows what the start found about the store once, until it is closed", async () => {
    const notice =
      "没有找到原有的任务数据库（文件缺失或为空），已新建空白资料。自动备份保存在 /data/backups，可在设置的“备份与恢复”中选择恢复。";
    const handlers = taskHandlers([]);
    handlers.larkwell_app_info = () => ({ ...APP_INFO, startNotice: notice });
    const { host: h, fire } = testHost(handlers);
    await mount(h);
    expect(messageText()).toContain("没有找到原有的任务数据库（文件缺失或为空）");
    expect(messageText()).toContain("自动备份保存在 /data/backups");
    act(() => document.querySelector<HTMLElement>(".feedback-bar .feedback-dismiss")!.click());
    expect(messageText()).toBeNull();
    await fire("larkwell-data-changed", null);
    expect(messageText()).toBeNull();
  });

  it("refuses to show the workspace for another service mode", async () => {
    const handlers = taskHandlers([]);
    handlers.larkwell_app_info = () => ({ ...APP_INFO, serviceMode: "byok" });
    const { host: h } = testHost(handlers);
    await mount(h);
    expect(document.querySelector(".ostrel-startup-state")?.textContent).toContain("程序组件不一致");
    expect(document.querySelector(".larkwell-app")).toBeNull();
  });
});

describe("MainShell with the task workspace", () => {
  const fixture = () => [
    makeTask({ id: "overdue", title: "季度报价", customerName: "张三", dueAt: localStamp(2025, 3, 10) }),
    makeTask({ id: "doing", title: "合同审核", status: "in_progress", dueAt: localStamp(2025, 3, 12, 18) }),
    makeTask({ id: "later", title: "样品寄送", dueAt: localStamp(2025, 3, 20) }),
  ];

  it("shows tasks in the right tab and group with their due labels", async () => {
    const { host: h } = testHost(taskHandlers(fixture()));
    await mount(h);
    expect(tabTexts()).toEqual(["今日 2", "未开始 2", "进行中 1", "已完成 0", "已搁置 0"]);
    expect(Array.from(document.querySelectorAll(".group-header")).map((g) => g.textContent)).toEqual([
      "已逾期1 条",
      "进行中1 条",
    ]);
    expect(titles()).toEqual(["季度报价", "合同审核"]);
    const pills = cards().map((card) => card.querySelector(".due-pill.as-button")?.textContent);
    expect(pills).toEqual(["逾期 2 天", "今天交付"]);
    clickLabel("未开始 2");
    expect(titles()).toEqual(["季度报价", "样品寄送"]);
    expect(cards()[1].querySelector(".due-pill")!.textContent).toBe("3月20日");
  });

  it("draws the first cards and the counts from the first answers, and the rest moves none of them", async () => {
    const tasks = Array.from({ length: 30 }, (_, i) =>
      makeTask({
        id: `t${i}`,
        title: `报价${i}`,
        dueAt: localStamp(2025, 3, 12, 18),
        updatedAt: localStamp(2025, 3, 11, 0, 59 - i),
      }),
    );
    const handlers = taskHandlers(tasks);
    // The other tests' store has no first answers: its list alone loads, in one step.
    handlers.larkwell_list_task_heads = () => tasks.map(headOf);
    const byIds = (args: CommandArgs) =>
      (args.ids as string[]).map((id) => tasks.find((t) => t.id === id)).filter((t) => !!t);
    let release: () => void = () => undefined;
    const held = new Promise<void>((done) => (release = done));
    // The first view comes at once, the rest once released.
    let reads = 0;
    handlers.larkwell_get_tasks = async (args) => {
      reads += 1;
      if (reads > 1) await held;
      return byIds(args);
    };
    const { host: h, calls } = testHost(handlers);
    await mount(h);
    // The rest is asked for once the first view is painted: until it is, for two seconds at most.
    for (let waited = 0; waited < 2000 && reads < 2; waited += 10) {
      await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
    }
    await settle();
    const first = titles();
    expect(first).toEqual(tasks.slice(0, 10).map((t) => t.title));
    expect(tabTexts()).toEqual(["今日 30", "未开始 30", "进行中 0", "已完成 0", "已搁置 0"]);
    // Two pages came in full; the cards after them wait for the rest.
    const more = async () => {
      await act(async () => document.querySelector<HTMLElement>(".load-more-weeks")?.click());
      await settle();
    };
    await more();
    expect(titles()).toEqual(tasks.slice(0, 20).map((t) => t.title));
    await more();
    expect(titles()).toEqual(tasks.slice(0, 20).map((t) => t.title));
    release();
    await settle();
    expect(titles()).toEqual(tasks.map((t) => t.title));
    expect(calls.filter((c) => c.command === "larkwell_list_tasks")).toHaveLength(0);
    expect(tabTexts()).toEqual(["今日 30", "未开始 30", "进行中 0", "已完成 0", "已搁置 0"]);
  });

  it("moves a task completed from its card to the completed page", async () => {
    const { host: h, calls } = testHost(taskHandlers(fixture()));
    await mount(h);
    const doing = cards().find((card) => card.dataset.taskId === "doing")!;
    clickLabel("完成", doing);
    await settle();
    expect(calls.filter((c) => c.command === "larkwell_advance_task").map((c) => c.args)).toEqual([
      { id: "doing", expectedUpdatedAt: localStamp(2025, 1, 1) },
    ]);
    expect(titles()).toEqual(["季度报价"]);
    expect(tabTexts()).toContain("已完成 1");
    expect(h.emitTo).toHaveBeenCalledWith("floating", "larkwell-task-action-feedback", {
      action: "complete",
    });
    clickLabel("已完成 1");
    expect(titles()).toEqual(["合同审核"]);
    expect(cards()[0].querySelector(".task-completed-time")!.textContent).toBe("完成于 今天 10:00");
  });

  it("finds a Chinese title by its pinyin initials", async () => {
    const { host: h } = testHost(taskHandlers(fixture()));
    await mount(h);
    clickLabel("展开搜索");
    const input = document.querySelector<HTMLInputElement>("#task-search")!;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, "jdbj");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(titles()).toEqual(["季度报价"]);
    expect(document.querySelector(".list-context strong")!.textContent).toBe("找到 1 项包含「jdbj」的待办");
  });

  it("shows the back end's refusal as the message bar text", async () => {
    const handlers = taskHandlers(fixture());
    handlers.larkwell_advance_task = () => {
      throw "任务已更新，请关闭后重试";
    };
    const { host: h } = testHost(handlers);
    await mount(h);
    clickLabel(
      "完成",
      cards().find((card) => card.dataset.taskId === "doing")!,
    );
    await settle();
    expect(messageText()).toBe("任务已更新，请关闭后重试");
    expect(titles()).toEqual(["季度报价", "合同审核"]);
  });

  it("shows the real error when the task commands are absent", async () => {
    const handlers = taskHandlers([]);
    delete handlers.larkwell_list_tasks;
    const { host: h } = testHost(handlers);
    await mount(h);
    const alert = document.querySelector(".empty-state[role=alert]")!;
    expect(alert.textContent).toContain("no handler for command larkwell_list_tasks");
    expect(alert.querySelector("button")!.textContent).toBe("重试");
  });

  it("asks for the task list beside the settings and takes that answer once the page is drawn", async () => {
    const handlers = taskHandlers(fixture());
    let release: () => void = () => undefined;
    const held = new Promise<void>((done) => (release = done));
    handlers.larkwell_app_info = async () => {
      await held;
      return APP_INFO;
    };
    const { host: h, calls } = testHost(handlers);
    await mount(h);
    const asked = (command: string) => calls.filter((c) => c.command === command).length;
    expect(asked("larkwell_list_task_heads")).toBe(1);
    expect(cards()).toHaveLength(0);
    release();
    await settle();
    expect(titles()).toEqual(["季度报价", "合同审核"]);
    expect(asked("larkwell_list_task_heads")).toBe(1);
    expect(asked("larkwell_list_tasks")).toBe(1);
  });

  it("asks anew when the data changed before the page was drawn", async () => {
    const tasks = fixture();
    const handlers = taskHandlers(tasks);
    let release: () => void = () => undefined;
    const held = new Promise<void>((done) => (release = done));
    handlers.larkwell_app_info = async () => {
      await held;
      return APP_INFO;
    };
    let shown = tasks.slice(0, 1);
    handlers.larkwell_list_tasks = () => shown;
    const { host: h, calls, fire } = testHost(handlers);
    await mount(h);
    shown = tasks;
    await fire("larkwell-data-changed", null);
    release();
    await settle();
    expect(titles()).toEqual(["季度报价", "合同审核"]);
    // The first answer asked at the start is dropped unread; the page asks for the list anew.
    expect(calls.filter((c) => c.command === "larkwell_list_task_heads").length).toBe(1);
    expect(calls.filter((c) => c.command === "larkwell_get_tasks").length).toBe(0);
    expect(calls.filter((c) => c.command === "larkwell_list_tasks").length).toBe(1);
  });

  it("reloads on data-changed and shows a system error", async () => {
    const handlers = taskHandlers(fixture());
    const { host: h, calls, fire } = testHost(handlers);
    await mount(h);
    const before = calls.filter((c) => c.command === "larkwell_list_tasks").length;
    await fire("larkwell-data-changed", null);
    expect(calls.filter((c) => c.command === "larkwell_list_tasks").length).toBe(before + 1);
    expect(calls.filter((c) => c.command === "larkwell_app_info").length).toBe(2);
    await fire("larkwell-system-error", "提醒服务暂时不可用。");
    expect(messageText()).toBe("提醒服务暂时不可用");
    await fire("larkwell-system-error", null);
    expect(messageText()).toBeNull();
  });

  it("reads again what a change wrote but for an answer the list took, and what changed behind the settings page once back", async () => {
    const handlers = taskHandlers(fixture());
    const { host: h, calls, fire } = testHost(handlers);
    await mount(h);
    const asked = (command: string) => calls.filter((c) => c.command === command);
    const lists = asked("larkwell_list_tasks").length;
    const statusOf = (title: string) =>
      cards()
        .find((card) => card.querySelector("h2")!.textContent === title)
        ?.className.match(/status-([a-z-]+)/)?.[1];

    // The ball started a task.
    handlers.larkwell_advance_task({ id: "overdue" });
    await fire("larkwell-data-changed", { taskIds: ["overdue"], window: "floating", answered: "overdue" });
    expect(asked("larkwell_get_tasks").map((c) => c.args)).toEqual([{ ids: ["overdue"] }]);
    expect(statusOf("季度报价")).toBe("in-progress");

    // Named as this window's own, but its answer went round the list (a test driving the host, a
    // control calling the service itself): read like another window's.
    await fire("larkwell-data-changed", { taskIds: ["overdue"], window: "main", answered: "overdue" });
    expect(asked("larkwell_get_tasks")).toHaveLength(2);

    // Heard while the settings page is shown, followed once the list is shown again.
    await fire("larkwell-open", { settings: true, requestId: 7 });
    handlers.larkwell_advance_task({ id: "overdue" });
    await fire("larkwell-data-changed", { taskIds: ["overdue"], window: "floating", answered: "overdue" });
    expect(asked("larkwell_get_tasks")).toHaveLength(2);
    await fire("larkwell-open", { settings: false, requestId: 8 });
    expect(asked("larkwell_get_tasks")).toHaveLength(3);
    expect(asked("larkwell_list_tasks")).toHaveLength(lists);
    await act(async () => {
      document.querySelector<HTMLElement>('.status-tab[aria-label^="已完成"]')?.click();
    });
    await settle();
    expect(statusOf("季度报价")).toBe("completed");
  });

  it("hides the window on Escape only when nothing is open", async () => {
    const { host: h } = testHost(taskHandlers(fixture()));
    await mount(h);
    const overdue = cards()[0];
    clickLabel("打开季度报价的更多操作", overdue);
    const del = Array.from(document.querySelectorAll<HTMLElement>("[role=menuitem]")).find(
      (item) => item.textContent === "删除",
    )!;
    act(() => del.click());
    expect(document.querySelector(".confirm-dialog")).not.toBeNull();
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    });
    expect(document.querySelector(".confirm-dialog")).toBeNull();
    expect(h.hideWindow).not.toHaveBeenCalled();
    await settle();
    await act(async () => {
      document.body.dispatchEvent(
        new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
      );
    });
    await settle();
    expect(h.hideWindow).toHaveBeenCalledTimes(1);
    expect(h.emit).toHaveBeenCalledWith("larkwell-main-visibility", false);
  });
});

describe("MainShell keys around the editor", () => {
  const key = (init: KeyboardEventInit) =>
    act(async () => {
      document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
    });

  it("opens the search on Ctrl+F only while no editor is open", async () => {
    const { host: h } = testHost(
      taskHandlers([makeTask({ title: "季度报价", dueAt: localStamp(2025, 3, 12, 18) })]),
    );
    await mount(h);
    clickLabel("新增任务");
    await settle();
    expect(document.querySelector(".larkwell-app")!.classList.contains("is-new")).toBe(true);
    await key({ key: "f", ctrlKey: true });
    await key({ key: "Escape" });
    await settle();
    expect(document.querySelector(".larkwell-app")!.classList.contains("is-list")).toBe(true);
    expect(document.querySelector("#task-search")).toBeNull();
    await key({ key: "f", ctrlKey: true });
    await act(async () => {
      await new Promise((done) => requestAnimationFrame(() => done(null)));
    });
    expect(document.querySelector("#task-search")).not.toBeNull();
  });
});

describe("MainShell opening a task behind a hidden tab", () => {
  it("keeps the archived page open for a task it was asked to show", async () => {
    const handlers = taskHandlers([
      makeTask({ id: "held", title: "样品寄送", archivedAt: localStamp(2025, 3, 11) }),
      makeTask({ id: "open", title: "季度报价", dueAt: localStamp(2025, 3, 12, 18) }),
    ]);
    handlers.larkwell_app_info = () => ({ ...APP_INFO, todoTabHidden: ["archived"] });
    const { host: h, fire } = testHost(handlers);
    await mount(h);
    expect(tabTexts()).not.toContain("已搁置 1");
    await fire("larkwell-open", { taskId: "held", requestId: 7 });
    await settle();
    expect(titles()).toEqual(["样品寄送"]);
    expect(cards()[0].classList.contains("is-location-highlighted")).toBe(true);
  });
});

describe("MainShell meaning-based guesses", () => {
  async function typeSearch(text: string) {
    const input = document.querySelector<HTMLInputElement>("#task-search")!;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }

  it("prepares the model once, then shows guessed cards below the literal results with the note", async () => {
    const tasks = [
      makeTask({ id: "quote", title: "季度报价", dueAt: localStamp(2025, 3, 12, 18) }),
      makeTask({ id: "contract", title: "合同审核", dueAt: localStamp(2025, 3, 12, 18) }),
      makeTask({ id: "sample", title: "样品寄送", category: "生活" }),
    ];
    const handlers = taskHandlers(tasks);
    let ready = false;
    handlers.larkwell_app_info = () => ({
      ...APP_INFO,
      semanticSearchAvailable: true,
      floatingBallSkin: "quibba",
    });
    handlers.larkwell_semantic_status = () => ({ modelReady: ready, prepareState: ready ? "ready" : "none" });
    handlers.larkwell_semantic_prepare = () => {
      ready = true;
      return { modelReady: true, prepareState: "ready" };
    };
    // The answer waits until the test has seen the searching note: a slow machine may pass the
    // debounce before the first look.
    let answer: () => void = () => undefined;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    handlers.larkwell_semantic_search = async () => {
      await answered;
      return { fieldHits: ["sample", "quote"], guesses: [{ taskId: "contract" }, { taskId: "quote" }] };
    };
    const { host: h, calls } = testHost(handlers);
    await mount(h);
    expect(calls.filter((c) => c.command === "larkwell_semantic_prepare")).toHaveLength(1);

    clickLabel("展开搜索");
    await typeSearch("报价");
    expect(document.querySelector(".guess-note")?.textContent).toBe("奎芭在帮你找…");
    await act(async () => {
      await new Promise((done) => setTimeout(done, 200));
    });
    answer();
    await settle();
    expect(calls.filter((c) => c.command === "larkwell_semantic_search").map((c) => c.args)).toEqual([
      { query: "报价" },
    ]);
    expect(titles()).toEqual(["季度报价", "样品寄送", "合同审核"]);
    expect(document.querySelector(".task-group.is-field-match h2")?.textContent).toBe("样品寄送");
    expect(document.querySelector(".task-group.is-guessed h2")?.textContent).toBe("合同审核");
    expect(document.querySelector(".guess-note")?.textContent).toBe("奎芭也找出几条但不一定对…");

    // Switched off by the user: no guesses, no note.
    localStorage.setItem("larkwell-search-guess-enabled", "0");
    await act(async () => {
      window.dispatchEvent(new Event("larkwell:search-guess-changed"));
    });
    await settle();
    expect(titles()).toEqual(["季度报价"]);
    expect(document.querySelector(".guess-note")).toBeNull();
    localStorage.removeItem("larkwell-search-guess-enabled");
  });

  it("sends nothing to the model when the snapshot does not allow it", async () => {
    const handlers = taskHandlers([makeTask({ title: "季度报价" })]);
    handlers.larkwell_semantic_status = () => ({ modelReady: true, prepareState: "ready" });
    const { host: h, calls } = testHost(handlers);
    await mount(h);
    clickLabel("展开搜索");
    await typeSearch("报价");
    await act(async () => {
      await new Promise((done) => setTimeout(done, 200));
    });
    expect(calls.some((c) => c.command.startsWith("larkwell_semantic"))).toBe(false);
  });
});

describe("MainShell's exchanges with the program", () => {
  it("answers an installer's request with ready once nothing is open, and then takes no input", async () => {
    const handlers = taskHandlers([makeTask({ title: "季度报价" })]);
    handlers.larkwell_safe_exit_reply = () => null;
    const { host: h, calls, fire } = testHost(handlers);
    await mount(h);
    await fire("larkwell-safe-exit-request", { requestId: "install-1", deadlineMs: Date.now() + 25_000 });
    expect(calls.filter((c) => c.command === "larkwell_safe_exit_reply").map((c) => c.args)).toEqual([
      { requestId: "install-1", status: "ready" },
    ]);
    const shell = document.querySelector(".larkwell-shell")!;
    expect(shell.hasAttribute("inert")).toBe(true);
    expect(shell.getAttribute("aria-busy")).toBe("true");
    // A task opened from elsewhere while frozen is not shown.
    await fire("larkwell-open", { settings: true, requestId: 5 });
    expect(document.querySelector(".ostrel-page[hidden]")).toBeNull();
  });

  it("blocks the request while the editor is open and says why", async () => {
    const handlers = taskHandlers([]);
    handlers.larkwell_safe_exit_reply = () => null;
    const { host: h, calls, fire } = testHost(handlers);
    await mount(h);
    clickLabel("新增任务");
    await settle();
    await fire("larkwell-safe-exit-request", { requestId: "install-2", deadlineMs: Date.now() + 25_000 });
    expect(calls.filter((c) => c.command === "larkwell_safe_exit_reply").map((c) => c.args)).toEqual([
      { requestId: "install-2", status: "blocked" },
    ]);
    // The message bar shows the notice in its own punctuation.
    expect(messageText()).toContain("还有正在编辑的内容，请先保存或取消编辑");
  });

  it("syncs after a local change with changes waiting, and words a failure once", async () => {
    const handlers = taskHandlers([]);
    let pending = 0;
    handlers.larkwell_sync_status = () => ({ enabled: true, pendingPush: pending });
    handlers.larkwell_sync_now = () => {
      throw "服务暂时不可用";
    };
    const { host: h, calls, fire } = testHost(handlers);
    await mount(h);
    // The start's resume run syncs although nothing waits.
    expect(calls.filter((c) => c.command === "larkwell_sync_now")).toHaveLength(1);
    expect(messageText()).toBe("自动同步没成功：服务暂时不可用；会自动重试");
    await fire("larkwell-data-changed", null);
    expect(calls.filter((c) => c.command === "larkwell_sync_now")).toHaveLength(1);
    pending = 1;
    await fire("larkwell-data-changed", null);
    expect(calls.filter((c) => c.command === "larkwell_sync_now")).toHaveLength(2);
  });

  it("refuses a capture while smart arrange is off, and tells the floating ball", async () => {
    const { host: h, fire } = testHost(taskHandlers([]));
    await mount(h);
    await fire("larkwell-selection-shortcut-request", { keyCode: 81, targetWindow: 1, targetProcessId: 2 });
    expect(messageText()).toBe("请先启用智能整理");
    expect(h.emit).toHaveBeenCalledWith("larkwell-selection-shortcut-feedback", {
      phase: "blocked",
      text: "请先启用智能整理",
    });
  });

  // The shortcut status read at start: an error it carries, or a failed read, is worded for the bar.
  it.each<[string, Handler, string | null]>([
    ["a registered shortcut", () => ({ shortcut: "ControlLeft+KeyK", active: true, error: null }), null],
    [
      "a taken shortcut",
      () => ({ shortcut: "ControlLeft+KeyK", active: false, error: "快捷键注册失败：already registered" }),
      "快捷键已被占用",
    ],
    ["a blank error", () => ({ shortcut: null, active: false, error: "  " }), "快捷键设置失败"],
    [
      "a failed read",
      () => {
        throw "读取快捷键设置失败：权限不足";
      },
      "读取快捷键设置失败：权限不足",
    ],
  ])("words %s read at start for the message bar", async (_, read, shown) => {
    const { host: h } = testHost({ ...taskHandlers([]), larkwell_selection_shortcut_get: read });
    await mount(h);
    expect(messageText()).toBe(shown);
  });
});

describe("MainShell's interface scale in the settings page", () => {
  // A window that takes every size it is given, as the desktop host's does.
  function resizableWindow(): ScaleWindow {
    let size = { width: 1180, height: 820 };
    let zoom = 1;
    return {
      innerSize: async () => ({ ...size }),
      setSize: async (next) => {
        size = { ...next };
      },
      setMinSize: async () => undefined,
      setMaxSize: async () => undefined,
      setZoom: async (factor) => {
        zoom = factor;
      },
      outerPosition: async () => ({ x: 0, y: 0 }),
      outerSize: async () => ({ ...size }),
      setPosition: async () => undefined,
      workArea: async () => ({ x: 0, y: 0, width: 1920, height: 1040 }),
      isMaximized: async () => false,
      unmaximize: async () => undefined,
      contentSize: () => ({ width: size.width / zoom, height: size.height / zoom }),
      delay: async () => undefined,
    };
  }

  it.each([
    ["a window that can change its size", true],
    ["a page whose window the host does not size", false],
  ])("offers the 界面大小 row for %s: %s", async (_what, resizes) => {
    const handlers = taskHandlers([]);
    handlers.larkwell_settings_load = () => makeSnapshot();
    const { host: h, fire } = testHost(handlers);
    h.scaleStore = createInterfaceScaleStore({ window: resizes ? resizableWindow() : null, storage: null });
    await mount(h);
    await fire("larkwell-open", { settings: true, requestId: 3 });
    const appearance = Array.from(document.querySelectorAll<HTMLElement>(".sidebar-category")).find(
      (item) => item.querySelector(".sidebar-category-label")?.textContent === "外观",
    );
    expect(appearance).toBeDefined();
    act(() => appearance!.click());
    await settle();
    const rows = Array.from(document.querySelectorAll(".settings-row strong")).map((row) => row.textContent);
    expect(rows).toContain("主题");
    expect(rows.includes("界面大小")).toBe(resizes);
  });
});
