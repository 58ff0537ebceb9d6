import { describe, expect, it, vi } from "vitest";
import type { CommandArgs } from "../services/commandClient";
import type { TodoTask, WorkflowDefinition } from "../services/records";
import { createTaskService } from "../services/taskService";
import { recordingInvoke } from "../services/testInvoke";
import { ANY_CHANGE, type DataChange } from "../tasks/dataChange";
import { TaskDataCore, type TaskDataState } from "../tasks/taskData";
import { makeTask } from "../tasks/taskFixtures";
import { DEFAULT_WORKFLOW } from "../tasks/workflowInfo";
import type { ShowMessage } from "./page/useWorkspaceMessage";
import {
  handOffPlace,
  WorkspaceController,
  workspaceKey,
  workspacePaste,
  workspaceView,
  type EditorHost,
  type KeyFacts,
  type KeySituation,
  type PasteFacts,
  type TaskDialogs,
  type WorkspaceParts,
  type WorkspaceViewFacts,
} from "./workspaceController";

const settle = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};

const STAGED: WorkflowDefinition = {
  revision: 3,
  stages: [
    { id: "pending", name: "未开始", icon: "circle", hidden: false },
    { id: "review", name: "待审核", icon: "dots", hidden: false },
    { id: "done", name: "已完成", icon: "circle", hidden: false },
  ],
};

// A controller over a real task core whose commands answer from `answer` (a list of one task by
// default), drawn once with the workspace shown.
function start(answer: (command: string, args: CommandArgs) => unknown = () => undefined) {
  const task = makeTask({ id: "t1", title: "报价单" });
  const recorded = recordingInvoke(async (command, args) => {
    const own = answer(command, args);
    if (own !== undefined) return own;
    if (command === "larkwell_list_tasks") return [task];
    if (command === "larkwell_get_tasks") return [task];
    if (command === "larkwell_list_archived") return [];
    if (command === "larkwell_attachment_meta") return { "t1-a": { name: "图.png" } };
    if (command === "larkwell_get_workflow") return STAGED;
    return null;
  });
  const services = createTaskService(recorded.invoke);
  const core = new TaskDataCore(services);
  const messages: { tone: string; text: string }[] = [];
  const showMessage: ShowMessage = (tone, text) => messages.push({ tone, text });
  const live = { current: true };
  const emitTo = vi.fn(async (_target: string, _event: string, _payload: unknown): Promise<unknown> => null);
  const controller = new WorkspaceController(0);
  controller.render({ core, services, emitTo, showMessage, live });
  const commands = () => recorded.calls.map((call) => call.command).sort();
  const clear = () => recorded.calls.splice(0);
  return { controller, core, services, messages, live, emitTo, commands, clear, calls: recorded.calls };
}

// The parts a render hands over, each a recording stand-in.
function parts(over: { editorOpen?: boolean; dialogOpen?: boolean } = {}) {
  const order: string[] = [];
  const list = { current: { scrollTop: 0 } as HTMLElement };
  const drawn: WorkspaceParts = {
    editor: { open: over.editorOpen ?? false } as EditorHost,
    dialogs: { anyOpen: () => over.dialogOpen ?? false } as TaskDialogs,
    completion: {
      message: (task) => order.push(`completed ${task.id}`),
      undo: async (id, inDialog) => {
        order.push(`undo ${id} ${String(inDialog)}`);
        return { ok: true };
      },
    },
    search: {
      changeSearch: (text) => order.push(`search "${text}"`),
      closeSearch: () => order.push("close search"),
    },
    page: {
      choosePage: (page, options) => order.push(`page ${page} ${JSON.stringify(options ?? {})}`),
      setCategoryFilter: (filter) => order.push(`category ${filter}`),
    },
    list,
  };
  return { drawn, order, list };
}

describe("what the page draws", () => {
  const base: WorkspaceViewFacts = {
    overviewActive: false,
    view: "pending",
    activeStageId: null,
    workflow: STAGED,
    tabLabels: undefined,
    todayWord: "今天",
    editorOpen: false,
    editorOverlay: false,
    taskCount: 2,
    loading: false,
    loadError: null,
    initialLoadSettled: true,
    displayMode: "quick",
    switchingMode: false,
    systemMessage: null,
    message: null,
  };
  it.each([
    {
      name: "a page is named as its tab",
      facts: { view: "in-progress" },
      want: { listLabel: "进行中", body: "list", replacesPage: false },
    },
    {
      name: "a renamed tab by its own name",
      facts: { tabLabels: { pending: "排队" } },
      want: { listLabel: "排队" },
    },
    { name: "today by the scene's word", facts: { view: "today" }, want: { listLabel: "今天" } },
    {
      name: "a workflow stage by its name",
      facts: { view: "in-progress", activeStageId: "review" },
      want: { listLabel: "待审核" },
    },
    {
      name: "a stage the workflow no longer has by its page",
      facts: { view: "in-progress", activeStageId: "gone" },
      want: { listLabel: "进行中" },
    },
    {
      name: "the overview as the overview, over its board",
      facts: { overviewActive: true, activeStageId: "review" },
      want: { listLabel: "总览", body: "overview", placeholderShown: false },
    },
    {
      name: "the overview without a task yet while the list loads: the list's placeholder",
      facts: { overviewActive: true, taskCount: 0, loading: true },
      want: { body: "list", placeholderShown: true },
    },
    {
      name: "no task before the first load settled: the placeholder",
      facts: { taskCount: 0, initialLoadSettled: false },
      want: { placeholderShown: true },
    },
    {
      name: "no task after a failed load: the placeholder",
      facts: { taskCount: 0, loadError: "读取失败" },
      want: { placeholderShown: true },
    },
    {
      name: "no task, all loaded: the empty list",
      facts: { taskCount: 0 },
      want: { placeholderShown: false },
    },
    {
      name: "tasks shown while they load again",
      facts: { loading: true },
      want: { placeholderShown: false },
    },
    {
      name: "the quick mode's editor in the page's place",
      facts: { editorOpen: true },
      want: {
        replacesPage: true,
        editorOverlaid: false,
        rootClass: "larkwell-app app-shell is-new is-quick",
      },
    },
    {
      name: "the workbench's editor over the list",
      facts: { editorOpen: true, editorOverlay: true, displayMode: "workbench" },
      want: {
        replacesPage: false,
        editorOverlaid: true,
        rootClass: "larkwell-app app-shell is-list is-workbench",
      },
    },
    {
      name: "an overlay editor that is closed is not drawn",
      facts: { editorOverlay: true },
      want: { replacesPage: false, editorOverlaid: false },
    },
    {
      name: "a mode switch under way",
      facts: { switchingMode: true },
      want: { rootClass: "larkwell-app app-shell is-list is-quick is-mode-switching" },
    },
    {
      name: "the shell's message over the workspace's own",
      facts: {
        systemMessage: { tone: "notice", text: "已同步" },
        message: { tone: "info", text: "任务已删除" },
      },
      want: { message: { tone: "notice", text: "已同步" }, messageFrom: "system" },
    },
    {
      name: "the workspace's own message when the shell has none",
      facts: { message: { tone: "info", text: "任务已删除" } },
      want: { message: { tone: "info", text: "任务已删除" }, messageFrom: "workspace" },
    },
  ] as { name: string; facts: Partial<WorkspaceViewFacts>; want: Record<string, unknown> }[])(
    "$name",
    ({ facts, want }) => {
      expect(workspaceView({ ...base, ...facts })).toMatchObject(want);
    },
  );
});

describe("reading again", () => {
  const rows: DataChange = { kind: "rows", taskIds: ["t1"], window: "floating", answered: null };
  it.each([
    { name: "the first drawing's refresh counter asks for nothing", act: [["refresh", 0, true]], want: [] },
    {
      name: "a new refresh request reads both lists, the metadata and the workflow",
      act: [["refresh", 1, true]],
      want: ["larkwell_attachment_meta", "larkwell_list_archived", "larkwell_list_tasks"],
      asks: 1,
    },
    {
      name: "a refresh request is taken once",
      act: [
        ["refresh", 1, true],
        ["refresh", 1, true],
      ],
      want: ["larkwell_attachment_meta", "larkwell_list_archived", "larkwell_list_tasks"],
      asks: 1,
    },
    { name: "a refresh request waits while the workspace is hidden", act: [["refresh", 1, false]], want: [] },
    {
      name: "and is taken once it is shown",
      act: [
        ["refresh", 1, false],
        ["refresh", 1, true],
      ],
      want: ["larkwell_attachment_meta", "larkwell_list_archived", "larkwell_list_tasks"],
      asks: 1,
    },
    {
      name: "a change of some tasks reads those, the metadata and the workflow",
      act: [["change", rows]],
      want: ["larkwell_attachment_meta", "larkwell_get_tasks"],
      asks: 1,
    },
    {
      name: "a change of anything reads both lists",
      act: [["change", ANY_CHANGE]],
      want: ["larkwell_attachment_meta", "larkwell_list_archived", "larkwell_list_tasks"],
      asks: 1,
    },
  ] as { name: string; act: unknown[][]; want: string[]; asks?: number }[])(
    "$name",
    async ({ act, want, asks = 0 }) => {
      const { controller, commands } = start();
      for (const [kind, a, b] of act) {
        if (kind === "refresh") controller.refreshRequested(a as number, b as boolean);
        else controller.followChange(a as DataChange);
      }
      await settle();
      expect(commands()).toEqual(want);
      expect(controller.getSnapshot().workflowAsks).toBe(asks);
    },
  );

  it("starts with the archived list and the attachment metadata, which it keeps", async () => {
    const { controller, core, commands } = start();
    controller.start(core);
    await settle();
    expect(commands()).toEqual(["larkwell_attachment_meta", "larkwell_list_archived"]);
    expect(controller.getSnapshot().attachmentMeta).toEqual({ "t1-a": { name: "图.png" } });
  });

  it.each([
    { name: "metadata answered after the workspace is gone is dropped", meta: { a: 1 }, live: false },
    { name: "a metadata answer that is no object is dropped", meta: "nothing", live: true },
  ])("$name", async ({ meta, live }) => {
    const run = start((command) => (command === "larkwell_attachment_meta" ? meta : undefined));
    run.live.current = live;
    run.controller.loadMeta();
    await settle();
    expect(run.controller.getSnapshot().attachmentMeta).toEqual({});
  });

  it("keeps the metadata read again after a change as it was, and takes it once it differs", async () => {
    let meta: Record<string, { name: string }> = { "t1-a": { name: "图.png" } };
    const run = start((command) =>
      command === "larkwell_attachment_meta" ? JSON.parse(JSON.stringify(meta)) : undefined,
    );
    run.controller.loadMeta();
    await settle();
    const first = run.controller.getSnapshot();
    run.controller.loadMeta();
    await settle();
    expect(run.controller.getSnapshot()).toBe(first);
    meta = { ...meta, "t2-b": { name: "单.pdf" } };
    run.controller.loadMeta();
    await settle();
    expect(run.controller.getSnapshot().attachmentMeta).toEqual(meta);
  });

  it("pushes the sort order into the store, due order for anything but the order added", () => {
    const { controller, core } = start();
    controller.sortOrderChosen(core, "added");
    expect(core.getState().sortOrder).toBe("added");
    controller.sortOrderChosen(core, "whatever");
    expect(core.getState().sortOrder).toBe("due");
  });
});

describe("the workflow definition", () => {
  it.each([
    {
      name: "an answer is the workflow",
      answers: [STAGED],
      want: { workflow: STAGED, workflowLoaded: true, workflowError: "" },
    },
    {
      name: "an answer without stages leaves the built-in one, read",
      answers: [{ revision: 1 }],
      want: { workflow: DEFAULT_WORKFLOW, workflowLoaded: true, workflowError: "" },
    },
    {
      name: "a refusal says why in its own words",
      answers: [new Error("设置文件损坏")],
      want: { workflowLoaded: false, workflowError: "设置文件损坏" },
    },
    {
      name: "a refusal without words says it in the workspace's",
      answers: [new Error(" ")],
      want: { workflowLoaded: false, workflowError: "状态流转读取失败" },
    },
    {
      name: "a read that succeeds after a refusal clears it",
      answers: [new Error("设置文件损坏"), STAGED],
      want: { workflow: STAGED, workflowLoaded: true, workflowError: "" },
    },
  ] as { name: string; answers: unknown[]; want: Record<string, unknown> }[])(
    "$name",
    async ({ answers, want }) => {
      const queue = [...answers];
      const { controller, services, live } = start((command) => {
        if (command !== "larkwell_get_workflow") return undefined;
        const next = queue.shift();
        if (next instanceof Error) throw next;
        return next;
      });
      for (let i = 0; i < answers.length; i += 1) {
        controller.loadWorkflow(services, live);
        await settle();
      }
      expect(controller.getSnapshot()).toMatchObject(want);
    },
  );

  it("keeps a definition read again as it was, so nothing derived from it is made again", async () => {
    const { controller, services, live } = start((command) =>
      command === "larkwell_get_workflow" ? JSON.parse(JSON.stringify(STAGED)) : undefined,
    );
    controller.loadWorkflow(services, live);
    await settle();
    const first = controller.getSnapshot();
    controller.loadWorkflow(services, live);
    await settle();
    expect(controller.getSnapshot()).toBe(first);
  });

  it("takes only the newest read's answer, and none after the workspace is gone", async () => {
    const waiting: ((value: WorkflowDefinition) => void)[] = [];
    const { controller, services, live } = start((command) =>
      command === "larkwell_get_workflow" ? new Promise((done) => waiting.push(done)) : undefined,
    );
    controller.loadWorkflow(services, live);
    controller.loadWorkflow(services, live);
    await settle();
    waiting[1](STAGED);
    await settle();
    waiting[0](DEFAULT_WORKFLOW);
    await settle();
    expect(controller.getSnapshot().workflow).toBe(STAGED);
    controller.loadWorkflow(services, live);
    await settle();
    live.current = false;
    waiting[2](DEFAULT_WORKFLOW);
    await settle();
    expect(controller.getSnapshot().workflow).toBe(STAGED);
  });
});

describe("a failed reload", () => {
  it.each([
    { name: "is told while tasks are shown", seen: [["读取失败", 3]], told: ["读取失败"] },
    { name: "is the placeholder's to tell when no task is shown", seen: [["读取失败", 0]], told: [] },
    {
      name: "is told once while it stays",
      seen: [
        ["读取失败", 3],
        ["读取失败", 3],
      ],
      told: ["读取失败"],
    },
    {
      name: "is told again after a reload that succeeded",
      seen: [
        ["读取失败", 3],
        [null, 3],
        ["读取失败", 3],
      ],
      told: ["读取失败", "读取失败"],
    },
    {
      name: "another failure is told",
      seen: [
        ["读取失败", 3],
        ["连接中断", 3],
      ],
      told: ["读取失败", "连接中断"],
    },
  ] as { name: string; seen: [string | null, number][]; told: string[] }[])("$name", ({ seen, told }) => {
    const { controller, messages } = start();
    const showMessage: ShowMessage = (tone, text) => messages.push({ tone, text });
    for (const [error, count] of seen) controller.loadErrorSeen(error, count, showMessage);
    expect(messages).toEqual(told.map((text) => ({ tone: "error", text })));
  });
});

describe("the delete confirmation", () => {
  it.each([
    { name: "a cancel closes it", deleting: null, open: null },
    { name: "a cancel while the task is being deleted keeps it", deleting: "t1", open: "t1" },
  ])("$name", ({ deleting, open }) => {
    const { controller } = start();
    const drawn = vi.fn();
    controller.subscribe(drawn);
    controller.setDeleteTaskId("t1");
    controller.cancelDelete(deleting);
    expect(controller.getSnapshot().deleteTaskId).toBe(open);
    expect(drawn).toHaveBeenCalledTimes(open === null ? 2 : 1);
  });

  it("closes without a redraw when nothing is asked", () => {
    const { controller } = start();
    const drawn = vi.fn();
    controller.subscribe(drawn);
    controller.closeDeleteConfirm();
    expect(drawn).not.toHaveBeenCalled();
  });
});

describe("what the workspace tells and asks of others", () => {
  it("tells the floating window of each task action, and a window that cannot hear it is no error", async () => {
    const { controller, emitTo } = start();
    controller.taskAction("complete");
    expect(emitTo).toHaveBeenCalledWith("floating", "larkwell-task-action-feedback", { action: "complete" });
    emitTo.mockRejectedValueOnce(new Error("no window"));
    controller.taskAction("reopen");
    await settle();
    expect(emitTo).toHaveBeenCalledTimes(2);
  });

  it("shows a hand-off's task on its page, with no search and every category, even a hidden page", () => {
    const { controller } = start();
    const { drawn, order } = parts();
    controller.partsDrawn(drawn);
    controller.showTaskPage("in-progress", "review");
    expect(order).toEqual([
      "close search",
      'search ""',
      "category all",
      'page in-progress {"stageId":"review","revealHiddenTarget":true}',
    ]);
  });

  it.each([
    { name: "a pending task on the pending page", task: {}, want: { page: "pending", stageId: "pending" } },
    {
      name: "a task in progress at its own stage",
      task: { status: "in_progress", workflow: { stageId: "review", history: [] } },
      want: { page: "in-progress", stageId: "review" },
    },
    {
      name: "a task at a stage the workflow lost at its status's",
      task: { status: "in_progress", workflow: { stageId: "gone", history: [] } },
      want: { page: "in-progress", stageId: "progress" },
    },
    { name: "a completed task", task: { status: "completed" }, want: { page: "completed", stageId: "done" } },
    {
      name: "an archived task on the archived page, at no stage",
      task: { status: "in_progress", archivedAt: "2027-02-10T09:00:00+08:00" },
      want: { page: "stopped", stageId: undefined },
    },
  ] as { name: string; task: Partial<TodoTask>; want: unknown }[])(
    "a hand-off finds $name",
    ({ task, want }) => {
      expect(handOffPlace(makeTask(task), STAGED)).toEqual(want);
    },
  );

  it("brings the quick panel back after the full editor with its search, page and, once drawn, scroll", () => {
    const timers: { fn: () => void; ms: number }[] = [];
    const controller = new WorkspaceController(0, { set: (fn, ms) => timers.push({ fn, ms }) });
    const { drawn, order, list } = parts();
    controller.partsDrawn(drawn);
    controller.fullEditorReturned({ page: "completed", search: "报价", scrollTop: 240 });
    expect(order).toEqual(['search "报价"', "page completed {}"]);
    expect(timers.map((t) => t.ms)).toEqual([80]);
    expect(list.current?.scrollTop).toBe(0);
    timers[0].fn();
    expect(list.current?.scrollTop).toBe(240);
  });

  it("passes the completion messages on to the card actions of the latest render", async () => {
    const { controller } = start();
    const { drawn, order } = parts();
    controller.partsDrawn(drawn);
    controller.completed(makeTask({ id: "t9" }));
    expect(await controller.undoCompletion("t9")).toEqual({ ok: true });
    expect(order).toEqual(["completed t9", "undo t9 true"]);
  });

  it.each([
    { name: "free", parts: {}, store: {}, blocked: false },
    { name: "the editor open", parts: { editorOpen: true }, store: {}, blocked: true },
    { name: "a dialog open", parts: { dialogOpen: true }, store: {}, blocked: true },
    { name: "a save running", parts: {}, store: { saving: true }, blocked: true },
    { name: "a recognition running", parts: {}, store: { recognizing: true }, blocked: true },
    { name: "the list loading", parts: {}, store: { loading: true }, blocked: true },
    { name: "an attachment being added", parts: {}, store: { addingAttachment: true }, blocked: false },
  ] as {
    name: string;
    parts: { editorOpen?: boolean; dialogOpen?: boolean };
    store: Partial<TaskDataState>;
    blocked: boolean;
  }[])("the calendar moves a task only when nothing else runs: $name", ({ parts: over, store, blocked }) => {
    const run = start();
    vi.spyOn(run.core, "getState").mockReturnValue({ ...run.core.getState(), ...store });
    run.controller.partsDrawn(parts(over).drawn);
    expect(run.controller.calendarBlocked()).toBe(blocked);
  });
});

describe("what a key does", () => {
  const press = (key: string, over: Partial<KeyFacts> = {}): KeyFacts => ({
    key,
    ctrl: false,
    meta: false,
    alt: false,
    shift: false,
    repeat: false,
    composing: false,
    ...over,
  });
  const free: KeySituation = {
    editorOpen: false,
    deleteOpen: false,
    dialogsOpen: false,
    searchOpen: false,
    searchText: "",
  };
  it.each([
    { name: "Ctrl+F opens the search", key: press("f", { ctrl: true }), at: {}, want: "open-search" },
    { name: "⌘F opens the search", key: press("F", { meta: true }), at: {}, want: "open-search" },
    {
      name: "Ctrl+Shift+F is not the search",
      key: press("F", { ctrl: true, shift: true }),
      at: {},
      want: null,
    },
    { name: "Ctrl+Alt+F is not the search", key: press("f", { ctrl: true, alt: true }), at: {}, want: null },
    {
      name: "Ctrl+F is the editor's own while it is open",
      key: press("f", { ctrl: true }),
      at: { editorOpen: true },
      want: null,
    },
    {
      name: "Ctrl+F is the confirmation's own while it asks",
      key: press("f", { ctrl: true }),
      at: { deleteOpen: true },
      want: null,
    },
    { name: "Ctrl+N opens a new task", key: press("n", { ctrl: true }), at: {}, want: "new-task" },
    {
      name: "Ctrl+N with the editor open opens no other, nor a window",
      key: press("N", { ctrl: true }),
      at: { editorOpen: true },
      want: "swallow",
    },
    {
      name: "Ctrl+N under a dialog is taken and does nothing",
      key: press("n", { ctrl: true }),
      at: { dialogsOpen: true },
      want: "swallow",
    },
    { name: "⌘N is no shortcut", key: press("n", { meta: true }), at: {}, want: null },
    {
      name: "Escape closes the confirmation first",
      key: press("Escape"),
      at: { deleteOpen: true, editorOpen: true },
      want: "close-delete",
    },
    {
      name: "Escape closes the editor",
      key: press("Escape"),
      at: { editorOpen: true },
      want: "close-editor",
    },
    {
      name: "Escape leaves the editor to a dialog over it",
      key: press("Escape"),
      at: { editorOpen: true, dialogsOpen: true },
      want: "swallow",
    },
    {
      name: "a held Escape closes nothing",
      key: press("Escape", { repeat: true }),
      at: { editorOpen: true },
      want: null,
    },
    {
      name: "Escape closes an empty search",
      key: press("Escape"),
      at: { searchOpen: true },
      want: "close-search",
    },
    {
      name: "Escape keeps a search with text",
      key: press("Escape"),
      at: { searchOpen: true, searchText: "报价" },
      want: "swallow",
    },
    {
      name: "Escape leaves the search to a dialog",
      key: press("Escape"),
      at: { searchOpen: true, dialogsOpen: true },
      want: null,
    },
    { name: "Escape with nothing open is the page's", key: press("Escape"), at: {}, want: null },
    {
      name: "a key of an input method is its own",
      key: press("Escape", { composing: true }),
      at: { editorOpen: true },
      want: null,
    },
  ] as { name: string; key: KeyFacts; at: Partial<KeySituation>; want: string | null }[])(
    "$name",
    ({ key, at, want }) => {
      expect(workspaceKey(key, { ...free, ...at })).toBe(want);
    },
  );
});

describe("what a paste does", () => {
  const plain: PasteFacts = {
    intoField: false,
    hasFile: false,
    busy: false,
    draftKeepsPaste: false,
    smartArrangeAvailable: false,
  };
  it.each([
    { name: "text into a field is the field's", facts: { intoField: true }, want: "leave" },
    {
      name: "text into a field is the field's even while the workspace is busy",
      facts: { intoField: true, busy: true },
      want: "leave",
    },
    {
      name: "a file into a field goes to the draft",
      facts: { intoField: true, hasFile: true },
      want: "paste",
    },
    { name: "outside a field it goes to a draft as it is", facts: {}, want: "paste" },
    {
      name: "through smart arrange where that is available",
      facts: { smartArrangeAvailable: true },
      want: "arrange",
    },
    {
      name: "into a draft worked on as it is, smart arrange or not",
      facts: { draftKeepsPaste: true, smartArrangeAvailable: true },
      want: "into-draft",
    },
    {
      name: "a busy workspace takes it and does nothing",
      facts: { busy: true, draftKeepsPaste: true },
      want: "swallow",
    },
  ] as { name: string; facts: Partial<PasteFacts>; want: string }[])("$name", ({ facts, want }) => {
    expect(workspacePaste({ ...plain, ...facts })).toBe(want);
  });
});
