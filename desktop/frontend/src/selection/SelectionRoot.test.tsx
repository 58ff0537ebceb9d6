// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { CommandArgs } from "../services/commandClient";
import type { SelectionCapture, SelectionSnapshot } from "../services/selectionService";
import { recordingInvoke } from "../services/testInvoke";
import { SelectionRoot } from "./SelectionRoot";
import type { SelectionHost } from "./selectionHost";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The pages never read the rectangle; only the back end places windows by it.
const RECT = [10, 10, 100, 30] as unknown as SelectionCapture["rect"];

const allActions = ["generate", "copy", "readAloud", "translate", "append"] as const;

const snapshotOf = (over: Partial<SelectionSnapshot> = {}): SelectionSnapshot => ({
  epoch: 3,
  capture: { id: 9, text: "hello", app: "gedit", rect: RECT, exact: true },
  mode: "toolbar",
  pinned: false,
  preferences: { enabled: true, excludedApps: [], actions: allActions.map((id) => ({ id, visible: true })) },
  status: "划词按钮已开启",
  theme: "light",
  receipt: null,
  speech: null,
  ...over,
});

let root: Root;
let container: HTMLDivElement;
let frames: Map<number, () => void>;
let nextFrame: number;

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  frames = new Map();
  nextFrame = 1;
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

type Answer = (command: string, args: CommandArgs) => unknown;

// A selection window with a hand-driven event source and frame clock; `first` is what the
// snapshot command answers.
function mount(
  kind: "selection-toolbar" | "selection-card",
  first: SelectionSnapshot | null,
  answer: Answer = () => null,
) {
  let deliver: ((payload: unknown) => void) | null = null;
  let releaseSnapshot: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (releaseSnapshot = resolve));
  const recorded = recordingInvoke(async (command, args) => {
    if (command === "larkwell_selection_snapshot") {
      await gate;
      return first;
    }
    return answer(command, args);
  });
  const host: SelectionHost = {
    invoke: recorded.invoke,
    listen: async (_event, handler) => {
      deliver = handler;
      return () => (deliver = null);
    },
    startDragging: async () => undefined,
    requestFrame: (callback) => {
      frames.set(nextFrame, callback);
      return nextFrame++;
    },
    cancelFrame: (handle) => frames.delete(handle),
    now: () => Date.UTC(2027, 0, 2),
  };
  return {
    calls: recorded.calls,
    sent: (command: string) => recorded.calls.filter((c) => c.command === command).map((c) => c.args),
    start: async (release = true) => {
      await act(async () => root.render(<SelectionRoot kind={kind} host={host} />));
      if (release) await act(async () => releaseSnapshot());
    },
    releaseSnapshot: () => act(async () => releaseSnapshot()),
    push: (s: SelectionSnapshot) => act(async () => deliver?.(s)),
  };
}

async function runFrame() {
  await act(async () => {
    const due = [...frames];
    frames.clear();
    for (const [, callback] of due) callback();
  });
}

const q = <T extends Element = HTMLElement>(selector: string) =>
  container.querySelector(selector) as T | null;
const byName = (name: string) => container.querySelector(`[aria-label="${name}"]`) as HTMLElement | null;
const buttonText = (text: string) =>
  Array.from(container.querySelectorAll("button")).find((b) => b.textContent === text) as
    HTMLButtonElement | undefined;
const click = (element: Element | null | undefined) => act(async () => (element as HTMLElement).click());
const press = (key: string, init: KeyboardEventInit = {}) =>
  act(async () => {
    document.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });
const type = (element: Element | null, value: string) =>
  act(async () => {
    const input = element as HTMLInputElement | HTMLTextAreaElement;
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

describe("selection root", () => {
  it("lets an event that arrives while the snapshot is fetched win, and follows the theme", async () => {
    const page = mount("selection-toolbar", snapshotOf({ capture: null, mode: "idle" }));
    await page.start(false);
    await page.push(snapshotOf({ theme: "dark" }));
    await page.releaseSnapshot();
    expect(q("[role=toolbar]")?.getAttribute("aria-label")).toBe("划词工具条");
    expect(document.documentElement.dataset.selectionTheme).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
  });

  it.each<[string, "selection-toolbar" | "selection-card", Partial<SelectionSnapshot>, string | null]>([
    [
      "the toolbar draws the receipt before anything else",
      "selection-toolbar",
      { receipt: { id: 1, text: "已添加成功" } },
      ".sc-receipt",
    ],
    [
      "the toolbar draws the read-aloud control without a capture",
      "selection-toolbar",
      {
        capture: null,
        speech: {
          id: 4,
          epoch: 3,
          captureId: 9,
          translated: false,
          text: "x",
          paused: false,
          phase: "playing",
        },
      },
      ".sc-audio",
    ],
    ["the toolbar draws nothing once the card took over", "selection-toolbar", { mode: "generate" }, null],
    ["the card draws nothing for the toolbar mode", "selection-card", { mode: "toolbar" }, null],
    ["the card draws itself for translate", "selection-card", { mode: "translate" }, ".sc-panel"],
  ])("%s", async (_name, kind, over, selector) => {
    const page = mount(kind, snapshotOf(over), () => ({ targetText: "你好", categories: [] }));
    await page.start();
    if (selector) expect(q(selector)).not.toBeNull();
    else expect(container.innerHTML).toBe("");
  });

  it("shows a failed first snapshot as an alert line", async () => {
    const host: SelectionHost = {
      invoke: async () => Promise.reject("划词状态不可用"),
      listen: async () => () => undefined,
      startDragging: async () => undefined,
    };
    await act(async () => root.render(<SelectionRoot kind="selection-card" host={host} />));
    expect(q("[role=alert]")?.textContent).toBe("划词状态不可用");
  });
});

describe("toolbar", () => {
  it("puts four actions on the bar and the rest in the more menu, with a separator only when needed", async () => {
    const page = mount("selection-toolbar", snapshotOf());
    await page.start();
    const inline = Array.from(container.querySelectorAll(".sc-toolbar-content > button")).map(
      (b) => b.textContent || b.getAttribute("aria-label"),
    );
    expect(inline).toEqual(["生成待办", "复制", "朗读", "翻译", "更多划词操作"]);
    await click(byName("更多划词操作"));
    expect(
      Array.from(container.querySelectorAll(".sc-more > *")).map((e) => e.textContent || e.className),
    ).toEqual(["追加到已有待办", "sc-menu-line", "在此应用中关闭", "更多设置…"]);

    const four = mount(
      "selection-toolbar",
      snapshotOf({
        preferences: {
          enabled: true,
          excludedApps: [],
          actions: allActions.map((id) => ({ id, visible: id !== "copy" })),
        },
      }),
    );
    await four.start();
    expect(buttonText("追加待办")).toBeDefined();
    await click(byName("更多划词操作"));
    await click(byName("更多划词操作"));
    expect(Array.from(container.querySelectorAll(".sc-more > *")).map((e) => e.textContent)).toEqual([
      "在此应用中关闭",
      "更多设置…",
    ]);
  });

  it("sizes the window, waits two frames and presents once the size holds", async () => {
    const page = mount("selection-toolbar", snapshotOf());
    await page.start();
    await runFrame();
    expect(page.sent("larkwell_selection_resize")).toEqual([{ epoch: 3, id: 9, width: 44, height: 24 }]);
    expect(page.sent("larkwell_selection_present")).toEqual([]);
    await runFrame();
    await runFrame();
    expect(page.sent("larkwell_selection_present")).toEqual([{ epoch: 3, id: 9 }]);
  });

  it("sends the actions with the capture, and Escape closes the menu first, then dismisses", async () => {
    const page = mount("selection-toolbar", snapshotOf());
    await page.start();
    await click(buttonText("生成待办"));
    await click(buttonText("复制"));
    expect(page.sent("larkwell_selection_open")).toEqual([{ epoch: 3, id: 9, action: "generate" }]);
    expect(page.sent("larkwell_selection_copy")).toEqual([{ epoch: 3, id: 9, text: null }]);
    await click(byName("更多划词操作"));
    await click(buttonText("在此应用中关闭"));
    expect(page.sent("larkwell_selection_exclude")).toEqual([{ epoch: 3, id: 9 }]);
    await click(byName("更多划词操作"));
    await press("Escape");
    expect(q(".sc-more")).toBeNull();
    expect(page.sent("larkwell_selection_dismiss")).toEqual([]);
    await press("Escape");
    expect(page.sent("larkwell_selection_dismiss")).toEqual([{ escape: true }]);
  });

  it("keeps a pinned selection on Escape with a hint, and shows a failure in the notice line", async () => {
    const page = mount("selection-toolbar", snapshotOf({ pinned: true }), (command) => {
      if (command === "larkwell_selection_open") throw "选区已失效，请重新划选";
      return null;
    });
    await page.start();
    await press("Escape");
    expect(q(".sc-toolbar-notice")?.textContent).toBe("取消置顶后可用 Esc 收起");
    expect(q(".sc-toolbar-notice")?.getAttribute("role")).toBe("status");
    await click(buttonText("翻译"));
    expect(q(".sc-toolbar-notice")?.textContent).toBe("选区已失效，请重新划选");
    expect(q(".sc-toolbar-notice")?.getAttribute("role")).toBe("alert");
  });

  it("starts, pauses and resumes the read-aloud of this capture, and reports its failure", async () => {
    const page = mount("selection-toolbar", snapshotOf());
    await page.start();
    await click(buttonText("朗读"));
    expect(page.sent("larkwell_selection_speech_start")).toEqual([{ epoch: 3, id: 9, translated: false }]);
    const speech = {
      id: 4,
      epoch: 3,
      captureId: 9,
      translated: false,
      text: "hello",
      paused: false,
      phase: "playing" as const,
    };
    await page.push(snapshotOf({ speech }));
    expect(byName("暂停朗读")?.textContent).toBe("朗读中");
    expect(q(".sc-voice-bars")).not.toBeNull();
    await click(byName("暂停朗读"));
    await page.push(snapshotOf({ speech: { ...speech, paused: true, phase: "paused" } }));
    await click(byName("继续朗读"));
    expect(page.sent("larkwell_selection_speech_control")).toEqual([
      { id: 4, action: "pause" },
      { id: 4, action: "resume" },
    ]);
    await page.push(snapshotOf({ speech: { ...speech, paused: true, phase: "error" } }));
    expect(q(".sc-toolbar-notice")?.textContent).toBe("朗读未完成，请点击重试");
    expect(byName("继续朗读")?.getAttribute("title")).toBe("朗读失败，点击重试");
  });
});

describe("read-aloud control and receipt", () => {
  it("toggles, closes and reports its size", async () => {
    const speech = {
      id: 4,
      epoch: 3,
      captureId: 9,
      translated: false,
      text: "x",
      paused: false,
      phase: "playing" as const,
    };
    const page = mount("selection-toolbar", snapshotOf({ capture: null, speech }));
    await page.start();
    await runFrame();
    expect(page.sent("larkwell_selection_speech_present")).toEqual([{ id: 4, width: 24, height: 24 }]);
    await click(byName("暂停朗读"));
    await click(byName("关闭朗读"));
    expect(page.sent("larkwell_selection_speech_control")).toEqual([
      { id: 4, action: "pause" },
      { id: 4, action: "stop" },
    ]);
    await page.push(snapshotOf({ capture: null, speech: { ...speech, paused: true, phase: "error" } }));
    expect(byName("重试朗读")?.getAttribute("title")).toBe("朗读未完成，点击重试");
  });

  it("presents the receipt two frames after it is drawn and dismisses it from its close button", async () => {
    const page = mount(
      "selection-toolbar",
      snapshotOf({ capture: null, receipt: { id: 2, text: "已添加 3 项待办" } }),
    );
    await page.start();
    expect(q(".sc-receipt .feedback-bar")?.textContent).toContain("已添加 3 项待办");
    await runFrame();
    expect(page.sent("larkwell_selection_receipt_present")).toEqual([]);
    await runFrame();
    expect(page.sent("larkwell_selection_receipt_present")).toEqual([{ id: 2, width: 48, height: 36 }]);
    await click(byName("关闭提示"));
    expect(page.sent("larkwell_selection_receipt_dismiss")).toEqual([{ id: 2 }]);
  });
});

const categories = [
  { originalName: "work", displayName: "工作", hidden: false, builtIn: false, color: null, activeCount: 0 },
  { originalName: "old", displayName: "旧的", hidden: true, builtIn: false, color: null, activeCount: 0 },
];

function cardAnswer(over: Record<string, unknown> = {}): Answer {
  return (command) => {
    if (command in over) {
      const value = over[command];
      if (value instanceof Error) throw value;
      return typeof value === "function" ? (value as () => unknown)() : value;
    }
    if (command === "larkwell_settings_load") return { categories };
    return null;
  };
}

describe("card: generate", () => {
  const local = (y: number, m: number, d: number, h = 0, min = 0) =>
    new Date(y, m - 1, d, h, min).toISOString();

  it("shows three drafts with their options, and two removed leave one whose options move to the footer", async () => {
    const entries = [
      { title: "甲", dueAt: "2027-03-05" },
      { title: "乙", dueAt: local(2027, 3, 6, 9, 30) },
      { title: "丙" },
    ];
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "generate" }),
      cardAnswer({ larkwell_selection_recognize: entries }),
    );
    await page.start();
    expect(page.sent("larkwell_selection_recognize")).toEqual([{ epoch: 3, id: 9 }]);
    expect(Array.from(container.querySelectorAll(".sc-draft-label")).map((e) => e.textContent)).toEqual([
      "待办 1",
      "待办 2",
      "待办 3",
    ]);
    expect(container.querySelectorAll(".sc-draft .sc-options")).toHaveLength(3);
    expect(byName("日期：2027年3月5日")?.textContent).toBe("3月5日");
    expect(byName("日期：2027年3月6日 09:30")?.textContent).toBe("3月6日 09:30");
    expect(q(".sc-save")?.textContent).toBe("保存 3 项待办");
    await click(byName("删除待办 3"));
    await click(byName("删除待办 2"));
    expect(container.querySelectorAll(".sc-draft .sc-options")).toHaveLength(0);
    expect(q(".sc-footer .sc-options")).not.toBeNull();
    expect(q(".sc-save")?.textContent).toBe("保存待办");
    expect(q(".sc-draft-label")).toBeNull();
  });

  it("saves the drafts as tasks, dated at local midnight, with the chosen category", async () => {
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "generate" }),
      cardAnswer({ larkwell_selection_recognize: [{ title: " 交报告 ", dueAt: "2027-03-05" }] }),
    );
    await page.start();
    await click(byName("分类：未分类"));
    expect(q(".sc-popover")?.getAttribute("aria-label")).toBe("选择分类");
    expect(Array.from(container.querySelectorAll(".sc-popover > button")).map((b) => b.textContent)).toEqual([
      "未分类",
      "工作",
    ]);
    await click(buttonText("工作"));
    expect(q(".sc-popover")).toBeNull();
    await press("Enter", { ctrlKey: true });
    expect(page.sent("larkwell_selection_save")).toEqual([
      {
        epoch: 3,
        id: 9,
        drafts: [
          {
            customerName: "",
            title: "交报告",
            note: "",
            receivedAt: "2027-01-02T00:00:00.000Z",
            dueAt: local(2027, 3, 5),
            attachmentPaths: [],
            category: "work",
          },
        ],
      },
    ]);
  });

  it("refuses a blank title without sending, and offers to fill in by hand when nothing was found", async () => {
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "generate" }),
      cardAnswer({ larkwell_selection_recognize: [] }),
    );
    await page.start();
    expect(q(".sc-empty")?.textContent).toBe("这段文字中暂未识别到待办");
    await click(buttonText("手动填写"));
    expect((byName("待办 1 内容") as HTMLTextAreaElement).value).toBe("hello");
    await type(byName("待办 1 内容"), "   ");
    await click(q(".sc-save"));
    expect(q(".sc-error")?.textContent).toBe("请先填写待办内容");
    expect(page.sent("larkwell_selection_save")).toEqual([]);
  });

  it("closes only the date popover on Escape, and dismisses the card on the next one", async () => {
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "generate" }),
      cardAnswer({ larkwell_selection_recognize: [{ title: "a" }] }),
    );
    await page.start();
    await click(byName("日期：未设置"));
    expect(q(".sc-date-popover")?.getAttribute("aria-label")).toBe("选择日期");
    await press("Escape");
    expect(q(".sc-popover")).toBeNull();
    expect(page.sent("larkwell_selection_dismiss")).toEqual([]);
    await press("Escape");
    expect(page.sent("larkwell_selection_dismiss")).toEqual([{ escape: true }]);
  });

  it("shows the back end's refusal and keeps the card", async () => {
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "generate" }),
      cardAnswer({ larkwell_selection_recognize: new Error("划词整理未完成") }),
    );
    await page.start();
    expect(q(".sc-error")?.textContent).toBe("划词整理未完成");
    expect(q(".sc-empty")?.textContent).toBe("未能整理出待办");
  });
});

describe("card: append and translate", () => {
  const task = (id: string, title: string, customerName: string, over: Record<string, unknown> = {}) => ({
    id,
    title,
    customerName,
    status: "pending",
    archivedAt: null,
    ...over,
  });

  it("lists the open tasks, finds one by its customer and appends to it", async () => {
    const tasks = [
      task("1", "报价", "甲公司"),
      task("2", "合同", "乙公司"),
      task("3", "旧", "甲公司", { status: "completed" }),
      task("4", "归档", "甲公司", { archivedAt: "2026-01-01T00:00:00Z" }),
    ];
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "append" }),
      cardAnswer({ larkwell_list_tasks: tasks }),
    );
    await page.start();
    expect(Array.from(container.querySelectorAll(".sc-existing > button")).map((b) => b.textContent)).toEqual(
      ["报价", "合同"],
    );
    expect(buttonText("追加到待办")?.disabled).toBe(true);
    await type(byName("搜索已有待办"), "乙");
    expect(Array.from(container.querySelectorAll(".sc-existing > button")).map((b) => b.textContent)).toEqual(
      ["合同"],
    );
    await click(buttonText("合同"));
    await click(buttonText("追加到待办"));
    expect(page.sent("larkwell_selection_append")).toEqual([{ epoch: 3, id: 9, taskId: "2" }]);
  });

  it("says so when there is no open task", async () => {
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "append" }),
      cardAnswer({ larkwell_list_tasks: [task("3", "旧", "", { status: "completed" })] }),
    );
    await page.start();
    expect(q(".sc-empty")?.textContent).toBe("暂无可追加的待办");
  });

  it("translates Latin text into Chinese first, and Japanese cannot be read aloud", async () => {
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "translate" }),
      cardAnswer({ larkwell_selection_translate: { targetText: "你好" } }),
    );
    await page.start();
    expect(page.sent("larkwell_selection_translate")).toEqual([{ epoch: 3, id: 9, targetLanguage: "zh-CN" }]);
    expect(q(".sc-translation")?.textContent).toBe("你好");
    expect((byName("朗读译文") as HTMLButtonElement).disabled).toBe(false);
    await click(q(".sc-languages button"));
    await click(buttonText("日本語"));
    expect(page.sent("larkwell_selection_translate").at(-1)).toEqual({
      epoch: 3,
      id: 9,
      targetLanguage: "ja-JP",
    });
    expect((byName("朗读译文") as HTMLButtonElement).disabled).toBe(true);
    await click(byName("复制译文"));
    expect(page.sent("larkwell_selection_copy")).toEqual([{ epoch: 3, id: 9, text: "你好" }]);
    expect(q(".sc-hint")?.textContent).toBe("已复制");
  });

  it("translates Chinese text into English first", async () => {
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "translate", capture: { id: 9, text: "你好", app: "x", rect: RECT, exact: true } }),
      cardAnswer({ larkwell_selection_translate: { targetText: "hello" } }),
    );
    await page.start();
    expect(page.sent("larkwell_selection_translate")).toEqual([{ epoch: 3, id: 9, targetLanguage: "en-US" }]);
  });

  it("pins and reports its size", async () => {
    const page = mount(
      "selection-card",
      snapshotOf({ mode: "translate", maxHeight: 500 }),
      cardAnswer({ larkwell_selection_translate: { targetText: "x" } }),
    );
    await page.start();
    expect(q(".sc-host")?.getAttribute("style")).toContain("--sc-max-height: 500px");
    await click(byName("置顶"));
    expect(page.sent("larkwell_selection_pin")).toEqual([{ pinned: true }]);
    expect(byName("取消置顶")?.getAttribute("aria-pressed")).toBe("true");
    await press("Escape");
    expect(q(".sc-hint")?.textContent).toBe("取消置顶后可用 Esc 收起");
    await runFrame();
    expect(page.sent("larkwell_selection_resize")).toEqual([{ epoch: 3, id: 9, width: 438, height: 24 }]);
  });
});
