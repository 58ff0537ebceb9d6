// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandArgs } from "../services/commandClient";
import type { TodoTask } from "../services/records";
import { createTaskService } from "../services/taskService";
import { recordingInvoke } from "../services/testInvoke";
import { localMs, localStamp, makeTask } from "../tasks/taskFixtures";
import { DEFAULT_WORKFLOW } from "../tasks/workflowInfo";
import { Workspace, type WorkspaceProps } from "./Workspace";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Handler = (args: CommandArgs) => unknown;

// The task commands over a list of tasks; a command without a handler is refused as the host
// refuses an unknown name.
function backEnd(initial: TodoTask[], extra: Record<string, Handler> = {}) {
  let tasks = initial.slice();
  const stamp = localStamp(2027, 2, 10, 9, 30);
  const handlers: Record<string, Handler> = {
    larkwell_list_tasks: () => tasks.filter((t) => !t.archivedAt),
    larkwell_list_archived: () => tasks.filter((t) => t.archivedAt),
    larkwell_attachment_meta: () => ({}),
    larkwell_attachment_data_url: () => "data:image/png;base64,AA==",
    larkwell_get_workflow: () => DEFAULT_WORKFLOW,
    larkwell_create_task: (args) => {
      const draft = args.draft as Partial<TodoTask>;
      const task = makeTask({ ...draft, updatedAt: stamp } as Partial<TodoTask>);
      tasks.push(task);
      return task;
    },
    larkwell_update_task: (args) => {
      const at = tasks.findIndex((t) => t.id === args.id);
      if (args.expectedUpdatedAt !== undefined && tasks[at].updatedAt !== args.expectedUpdatedAt)
        throw "任务已更新，请关闭后重试";
      tasks[at] = { ...tasks[at], ...(args.draft as Partial<TodoTask>), updatedAt: stamp };
      return tasks[at];
    },
    larkwell_archive_task: (args) => {
      const at = tasks.findIndex((t) => t.id === args.id);
      tasks[at] = { ...tasks[at], archivedAt: stamp };
      return tasks[at];
    },
    larkwell_delete_task: (args) => {
      tasks = tasks.filter((t) => t.id !== args.id);
      return null;
    },
    ...extra,
  };
  const { invoke, calls } = recordingInvoke(async (command, args) => {
    const handler = handlers[command];
    if (!handler) throw `no handler for command ${command}`;
    return handler(args);
  });
  return { services: createTaskService(invoke), calls, tasks: () => tasks };
}

async function settle() {
  for (let i = 0; i < 12; i += 1) {
    await act(async () => {
      await Promise.resolve();
    });
  }
}

let root: Root;
let host: HTMLDivElement;
let emitTo: ReturnType<typeof vi.fn<(target: string, event: string, payload: unknown) => Promise<unknown>>>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(localMs(2027, 2, 10, 9));
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  emitTo = vi.fn(async (_target: string, _event: string, _payload: unknown): Promise<unknown> => undefined);
  localStorage.clear();
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

async function show(props: Partial<WorkspaceProps> & Pick<WorkspaceProps, "services">) {
  await act(async () => root.render(<Workspace emitTo={emitTo} {...props} />));
  await settle();
}

const q = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const messageText = () => q(".feedback-bar .feedback-text")?.textContent ?? null;
// The commands that change or read tasks, without the workflow reads that follow every change.
const commands = (calls: { command: string }[]) =>
  calls.map((c) => c.command).filter((c) => c !== "larkwell_get_workflow");

function click(element: HTMLElement | null) {
  if (!element) throw new Error("nothing to click");
  act(() => element.click());
}
const button = (label: string) =>
  q(`[aria-label="${label}"]`) ??
  Array.from(document.querySelectorAll<HTMLElement>("button")).find((b) => b.textContent?.trim() === label) ??
  null;

function type(field: HTMLTextAreaElement | HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")!.set!;
  act(() => {
    setter.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function paste(target: Element, files = false) {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(event, "clipboardData", {
    value: { items: files ? [{ kind: "file" }] : [{ kind: "string" }] },
  });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function press(key: string, target: Element = document.activeElement ?? document.body) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
}

describe("pasting into the workspace", () => {
  it("without smart arrange opens a draft and stores the clipboard, showing the command's own refusal", async () => {
    const back = backEnd([]);
    await show({ services: back.services, onImportAttachment: async () => "x.png" });
    paste(document.body);
    await settle();
    expect(q("#task-title")).not.toBeNull();
    expect(commands(back.calls)).toContain("larkwell_save_clipboard_attachment");
    expect(commands(back.calls)).not.toContain("larkwell_recognize_clipboard");
    expect(messageText()).toBe("no handler for command larkwell_save_clipboard_attachment");
  });

  it("leaves text pasted into a field to the field, but takes a file pasted there", async () => {
    const back = backEnd([], {
      larkwell_save_clipboard_attachment: () => ({
        ids: ["11111111-1111-4111-8111-111111111111.png"],
        notice: null,
      }),
    });
    await show({ services: back.services });
    click(button("新增任务"));
    const title = q<HTMLTextAreaElement>("#task-title")!;
    expect(paste(title).defaultPrevented).toBe(false);
    await settle();
    expect(commands(back.calls)).not.toContain("larkwell_save_clipboard_attachment");
    expect(paste(title, true).defaultPrevented).toBe(true);
    await settle();
    expect(q(".attachment-entry")?.textContent).toContain("已添加 1 张图片");
  });

  it("adds what a paste stored and tells what of the clipboard was refused beside it", async () => {
    const refused = "已保留 1 个附件；部分内容未能保存：gone.txt：文件不存在或已被移动";
    const back = backEnd([], {
      larkwell_save_clipboard_attachment: () => ({
        ids: ["11111111-1111-4111-8111-111111111111.png"],
        notice: refused,
      }),
    });
    await show({ services: back.services });
    click(button("新增任务"));
    paste(q<HTMLTextAreaElement>("#task-title")!, true);
    await settle();
    expect(q(".attachment-entry")?.textContent).toContain("已添加 1 张图片");
    expect(messageText()).toBe(refused);
  });

  it("with smart arrange fills an untouched draft, but only adds files to one the user typed into", async () => {
    let answer = {
      kind: "ai",
      draft: {
        customerName: "张三",
        title: "写周报",
        note: "",
        receivedAt: "2027-02-09",
        dueAt: "2027/2/12",
        attachmentPaths: ["a.png"],
      },
    };
    const back = backEnd([], { larkwell_recognize_clipboard: () => answer });
    await show({ services: back.services, smartArrangeAvailable: true });
    paste(document.body);
    await act(async () => vi.advanceTimersByTime?.(0));
    await new Promise((r) => setTimeout(r, 5));
    await settle();
    expect(q<HTMLTextAreaElement>("#task-title")!.value).toBe("写周报");
    expect(q<HTMLInputElement>("#task-source")!.value).toBe("张三");
    expect(q(".smart-row[role=status]")?.textContent).toBe("已完成整理 · 1附件");
    expect(messageText()).toBe("整理完成，请核对后保存");

    click(button("取消并返回"));
    click(button("新增任务"));
    type(q<HTMLTextAreaElement>("#task-title")!, "我自己写的");
    answer = {
      kind: "ai",
      draft: {
        customerName: "李四",
        title: "别的",
        note: "",
        receivedAt: "",
        dueAt: "",
        attachmentPaths: ["b.png"],
      },
    };
    click(q(".smart-row"));
    await settle();
    expect(q<HTMLTextAreaElement>("#task-title")!.value).toBe("我自己写的");
    expect(q<HTMLInputElement>("#task-source")!.value).toBe("");
    expect(q(".attachment-entry")?.textContent).toContain("已添加 1 张图片");
  });

  it("shows a failed recognition as its error, with the smart row offering a retry", async () => {
    const back = backEnd([]);
    await show({ services: back.services, smartArrangeAvailable: true });
    click(button("新增任务"));
    click(q(".smart-row"));
    await settle();
    expect(messageText()).toBe("no handler for command larkwell_recognize_clipboard");
    expect(q(".smart-row")?.classList.contains("is-error")).toBe(true);
    expect(q(".smart-row")?.textContent).toContain("整理未完成，稍后可重试");
  });
});

function drag(type: string, target: Element, files: File[]) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", { value: { types: ["Files"], files, dropEffect: "none" } });
  Object.defineProperty(event, "clientY", { value: 0 });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

describe("files dragged over the panel", () => {
  it("over the list header make a new task with them; over a card they are left to the card", async () => {
    const task = makeTask({ id: "c", title: "卡片", dueAt: localStamp(2027, 2, 10, 18) });
    const back = backEnd([task]);
    const imported: string[] = [];
    const onImportAttachment = async (file: File) => {
      imported.push(file.name);
      return `${file.name}.id`;
    };
    // Over the list as the workbench shows it: there the editor opens beside the list's header.
    await show({ services: back.services, onImportAttachment, displayMode: "workbench" });
    const file = new File(["x"], "报价单.pdf", { type: "application/pdf" });
    const header = q(".workspace-header")!;
    expect(drag("dragover", header, [file]).defaultPrevented).toBe(true);
    expect(q(".new-task-file-drop-feedback")?.textContent).toBe("添加附件并新建待办");
    const card = q('[data-task-id="c"]')!;
    drag("dragover", card, [file]);
    expect(q(".new-task-file-drop-feedback")).toBeNull();
    drag("drop", header, [file]);
    await settle();
    expect(imported).toEqual(["报价单.pdf"]);
    expect(q("#task-title")).not.toBeNull();
    expect(q(".attachment-entry")?.textContent).toContain("已添加 1 个文件");
    // With the editor open, a drag outside it targets the draft.
    drag("dragover", header, [file]);
    expect(q(".panel-file-drop-feedback")?.textContent).toBe("添加附件到当前待办");
  });
});

describe("hand-offs to the editor", () => {
  it("keeps a shortcut draft while another task is edited, and opens it once that editor closes", async () => {
    const task = makeTask({ id: "t1", title: "旧任务", updatedAt: localStamp(2027, 2, 1) });
    const back = backEnd([task]);
    const opened = vi.fn();
    const result = {
      kind: "ai",
      draft: {
        title: "选中的待办",
        customerName: "",
        note: "",
        receivedAt: "",
        dueAt: null,
        attachmentPaths: [],
      },
    };
    await show({
      services: back.services,
      focusTaskRequest: { requestId: 1, taskId: "t1", intent: "edit" },
      onSelectionShortcutOpened: opened,
    });
    expect(q<HTMLTextAreaElement>("#task-title")!.value).toBe("旧任务");
    await show({
      services: back.services,
      focusTaskRequest: { requestId: 1, taskId: "t1", intent: "edit" },
      onSelectionShortcutOpened: opened,
      selectionShortcutResult: { requestId: 1, result },
    });
    expect(messageText()).toBe("选中内容已整理好，当前操作结束后会自动打开新草稿");
    expect(q<HTMLTextAreaElement>("#task-title")!.value).toBe("旧任务");
    click(button("取消并返回"));
    await settle();
    expect(q<HTMLTextAreaElement>("#task-title")!.value).toBe("选中的待办");
    expect(messageText()).toBe("整理完成，请核对后保存");
    expect(opened).toHaveBeenCalledExactlyOnceWith(1);
  });

  it("refuses a shortcut result without content, and says so", async () => {
    const back = backEnd([]);
    await show({
      services: back.services,
      selectionShortcutResult: {
        requestId: 1,
        result: { kind: "local", draft: { title: " " }, message: "" },
      },
    });
    expect(messageText()).toBe("没有整理出可确认的待办内容");
    expect(q("#task-title")).toBeNull();
  });

  it("answers an open request for a task deleted meanwhile, and opens one that is there", async () => {
    const task = makeTask({ id: "t2", title: "在这里", status: "in_progress" });
    const back = backEnd([task]);
    await show({ services: back.services, focusTaskRequest: { requestId: 7, taskId: "gone" } });
    expect(messageText()).toBe("任务已不存在，请重新查看");
    expect(commands(back.calls).filter((c) => c === "larkwell_list_tasks").length).toBeGreaterThanOrEqual(2);
    await show({ services: back.services, focusTaskRequest: { requestId: 8, taskId: "t2", intent: "edit" } });
    expect(q<HTMLTextAreaElement>("#task-title")!.value).toBe("在这里");
    expect(emitTo).toHaveBeenCalledWith("floating", "larkwell-editor-task", { taskId: "t2" });
  });

  it("answers drops from the floating ball: nothing to append to without an edited task, a new draft otherwise", async () => {
    const back = backEnd([]);
    const drop = {
      mode: "append-attachment" as const,
      taskId: null,
      attachmentPaths: ["p.png"],
      draft: null,
      notice: "已添加",
      arranged: false,
    };
    await show({ services: back.services, floatingDropRequest: { ...drop, requestId: 1 } });
    expect(emitTo).toHaveBeenCalledWith("floating", "larkwell-floating-drop-ack", {
      requestId: 1,
      ok: false,
    });
    await show({
      services: back.services,
      floatingDropRequest: {
        ...drop,
        requestId: 2,
        mode: "new-task",
        draft: { title: "图里的事", note: "" },
        arranged: true,
        notice: "整理好了",
      },
    });
    expect(emitTo).toHaveBeenCalledWith("floating", "larkwell-floating-drop-ack", { requestId: 2, ok: true });
    expect(q<HTMLTextAreaElement>("#task-title")!.value).toBe("图里的事");
    expect(q(".attachment-entry")?.textContent).toContain("已添加 1 张图片");
    expect(messageText()).toBe("整理好了");
  });
  it("lists a file dropped on the ball under the name it was stored with, not its stored id", async () => {
    const id = "6fc7fba2-c2df-455b-a4af-9116583b286f.txt";
    let stored: Record<string, { name: string; size: number }> = {};
    const back = backEnd([], { larkwell_attachment_meta: () => stored });
    await show({ services: back.services });
    // The ball stores the file after the workspace read the names.
    stored = { [id]: { name: "报价单.txt", size: 2048 } };
    await show({
      services: back.services,
      floatingDropRequest: {
        requestId: 3,
        mode: "new-task",
        taskId: null,
        attachmentPaths: [id],
        draft: null,
        notice: "",
        arranged: false,
      },
    });
    expect(emitTo).toHaveBeenCalledWith("floating", "larkwell-floating-drop-ack", { requestId: 3, ok: true });
    const entry = q(".attachment-entry")?.textContent ?? "";
    expect(entry).toContain("报价单");
    expect(entry).not.toContain("6fc7fba2");
  });
});

describe("the editor's own actions", () => {
  it("archives the edited task after saving its edits, and deletes it after the confirmation", async () => {
    const a = makeTask({ id: "a", title: "要搁置", updatedAt: localStamp(2027, 2, 1) });
    const b = makeTask({ id: "b", title: "要删除", updatedAt: localStamp(2027, 2, 1) });
    const back = backEnd([a, b]);
    await show({ services: back.services, focusTaskRequest: { requestId: 1, taskId: "a", intent: "edit" } });
    type(q<HTMLTextAreaElement>("#task-note")!, "改一下");
    click(button("搁置"));
    await settle();
    expect(commands(back.calls).slice(-2)).toEqual(["larkwell_update_task", "larkwell_archive_task"]);
    expect(back.calls.filter((c) => c.command === "larkwell_update_task").at(-1)!.args).toMatchObject({
      id: "a",
      draft: { note: "改一下" },
    });
    expect(messageText()).toBe("已搁置，随时可从顶部菜单找回");
    expect(q("#task-title")).toBeNull();

    await show({ services: back.services, focusTaskRequest: { requestId: 2, taskId: "b", intent: "edit" } });
    click(button("删除"));
    const dialog = q(".confirm-dialog")!;
    expect(dialog.textContent).toContain("「要删除」删除后无法恢复。");
    press("Escape");
    expect(q(".confirm-dialog")).toBeNull();
    expect(q("#task-title")).not.toBeNull();
    click(button("删除"));
    click(
      Array.from(q(".confirm-dialog")!.querySelectorAll<HTMLElement>("button")).find(
        (el) => el.textContent === "删除",
      )!,
    );
    await settle();
    expect(back.tasks().map((t) => t.id)).toEqual(["a"]);
    expect(q("#task-title")).toBeNull();
    expect(messageText()).toBe("任务已删除");
  });

  it("keeps the quick list behind its editor and shows it as it stood once the editor closes", async () => {
    const tasks = ["a", "b"].map((id) =>
      makeTask({ id, title: `任务${id}`, updatedAt: localStamp(2027, 2, 1) }),
    );
    const back = backEnd(tasks);
    await show({ services: back.services });
    click(button("未开始 2"));
    await settle();
    const card = q('article.task-card[data-task-id="a"]')!;
    click(card);
    await settle();
    // The editor takes the page's place; the list stays in the document, hidden and out of reach.
    expect(q(".add-page.quick-editor")).not.toBeNull();
    const frame = card.closest(".workspace")!;
    expect(card.isConnected).toBe(true);
    expect(frame.getAttribute("aria-hidden")).toBe("true");
    expect(frame.hasAttribute("inert")).toBe(true);
    type(q<HTMLTextAreaElement>("#task-title")!, "改过的任务");
    click(button("保存"));
    await settle();
    expect(q("#task-title")).toBeNull();
    // The same card, drawn under its new title: the list was not made anew.
    expect(q('article.task-card[data-task-id="a"]')).toBe(card);
    expect(card.getAttribute("aria-label")).toBe("改过的任务");
    expect(frame.hasAttribute("aria-hidden") || frame.hasAttribute("inert")).toBe(false);
  });

  it("opens over the completed history as a dialog that Escape closes", async () => {
    const done = makeTask({
      id: "d",
      title: "做完了",
      status: "completed",
      completedAt: localStamp(2027, 2, 9),
    });
    const back = backEnd([done]);
    await show({ services: back.services });
    click(button("已完成 1"));
    await settle();
    await show({ services: back.services, focusTaskRequest: { requestId: 3, taskId: "d", intent: "edit" } });
    const overlay = q(
      ".workspace-editor-overlay .task-detail-panel.workspace-editor-overlay-panel[role=dialog]",
    );
    expect(overlay?.getAttribute("aria-label")).toBe("任务编辑");
    expect(q(".main-panel")!.hasAttribute("inert")).toBe(true);
    expect(q(".add-page")!.classList.contains("quick-editor")).toBe(false);
    press("Escape", q("#task-title")!);
    expect(q(".workspace-editor-overlay")).toBeNull();
    expect(q(".main-panel")!.hasAttribute("inert")).toBe(false);
  });

  it("says a step that finished the task finished it, and its undo brings the task back with its steps", async () => {
    const step = { id: "s1", text: "最后一步", completed: false };
    const task = makeTask({ id: "w", title: "差一步", status: "in_progress", steps: [step] });
    const back = backEnd([task], {
      larkwell_set_steps: (args) => ({
        ...task,
        steps: args.steps,
        status: "completed",
        completedAt: localStamp(2027, 2, 10, 9),
      }),
      larkwell_set_status: (args) => ({
        ...task,
        steps: [{ ...step, completed: true }],
        status: args.status,
      }),
    });
    await show({ services: back.services, focusTaskRequest: { requestId: 1, taskId: "w", intent: "steps" } });
    click(q<HTMLInputElement>(".steps-dialog input[type=checkbox]"));
    await settle();
    expect(q(".steps-dialog")).toBeNull();
    expect(messageText()).toBe("任务已完成");
    click(button("撤回"));
    await settle();
    expect(back.calls.filter((c) => c.command === "larkwell_set_status").map((c) => c.args)).toEqual([
      { id: "w", status: "pending" },
    ]);
    expect(messageText()).toBe("已撤回完成，之前完成的步骤已保留");
  });
});
