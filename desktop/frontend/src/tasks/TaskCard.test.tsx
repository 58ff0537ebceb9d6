// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TodoTask } from "../services/records";
import { cardView } from "./cardView";
import { TaskCard, type TaskCardProps } from "./TaskCard";
import { TaskList } from "./TaskList";
import { groupViews } from "./grouping";
import { localMs, localStamp, makeTask } from "./taskFixtures";
import { DEFAULT_WORKFLOW } from "./workflowInfo";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const NOW = localMs(2025, 3, 12, 10);
let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  document.body.innerHTML = "";
});

const view = (over: Partial<TodoTask> = {}) =>
  cardView(makeTask({ id: "t", title: "报价单", ...over }), { now: NOW, workflow: DEFAULT_WORKFLOW });

function renderCard(props: Partial<TaskCardProps> & { task: TaskCardProps["task"] }) {
  act(() => root.render(<TaskCard {...props} />));
  return host.querySelector<HTMLElement>("article.task-card")!;
}

const byLabel = (label: string) => document.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`);
const menuLabels = () =>
  Array.from(document.querySelectorAll(".larkwell-portal [role=menuitem]")).map((item) => item.textContent);

function click(element: Element) {
  act(() => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  });
}

describe("TaskCard", () => {
  it("runs the primary action and offers the rest in the more menu", () => {
    const onAction = vi.fn();
    const onSelect = vi.fn();
    const card = renderCard({ task: view(), onAction, onSelect, onShowSteps: () => undefined });
    click(byLabel("开始")!);
    expect(onAction).toHaveBeenCalledWith(expect.objectContaining({ id: "t" }), "start");
    expect(onSelect).not.toHaveBeenCalled();
    click(byLabel("打开报价单的更多操作")!);
    expect(menuLabels()).toEqual(["完成", "加急", "步骤", "搁置", "删除"]);
    expect(document.activeElement?.textContent).toBe("完成");
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
    });
    expect(document.activeElement?.textContent).toBe("删除");
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(menuLabels()).toEqual([]);
    expect(document.activeElement).toBe(byLabel("打开报价单的更多操作"));
    click(card.querySelector("h2")!);
    expect(onSelect).toHaveBeenCalledTimes(1);
  });

  it("opens the full menu on a right click", () => {
    const card = renderCard({ task: view(), onShowSteps: () => undefined });
    act(() => {
      card.dispatchEvent(
        new MouseEvent("contextmenu", {
          bubbles: true,
          cancelable: true,
          button: 2,
          clientX: 30,
          clientY: 40,
        }),
      );
    });
    expect(menuLabels()).toEqual(["开始", "完成", "加急", "步骤", "搁置", "删除"]);
  });

  it("ignores clicks, right clicks and keys while busy and disables its buttons", () => {
    const onSelect = vi.fn();
    const onAction = vi.fn();
    const card = renderCard({ task: view({ attachmentPaths: ["a.png"] }), busy: true, onSelect, onAction });
    click(card.querySelector("h2")!);
    act(() => {
      card.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 }));
      card.focus();
      card.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect(onSelect).not.toHaveBeenCalled();
    expect(menuLabels()).toEqual([]);
    expect(Array.from(card.querySelectorAll("button")).every((button) => button.disabled)).toBe(true);
    expect(card.getAttribute("aria-disabled")).toBe("true");
  });

  it("lets Tab move on from a busy card", () => {
    const card = renderCard({ task: view(), busy: true });
    const keys = ["Tab", "Enter"].map(
      (key) => new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }),
    );
    act(() => {
      card.focus();
      for (const key of keys) card.dispatchEvent(key);
    });
    expect(keys.map((key) => key.defaultPrevented)).toEqual([false, true]);
  });

  it("opens a single attachment at once and offers several in a menu, pictures first", () => {
    const onOpenAttachment = vi.fn();
    renderCard({ task: view({ attachmentPaths: ["a.pdf"] }), onOpenAttachment });
    click(byLabel("查看 1 个附件")!);
    expect(onOpenAttachment).toHaveBeenCalledWith("a.pdf");
    renderCard({
      task: view({ attachmentPaths: ["a.pdf", "b.png"] }),
      onOpenAttachment,
      attachmentMeta: { "a.pdf": { name: "合同.pdf", size: 2048 } },
    });
    click(byLabel("查看 2 个附件")!);
    expect(menuLabels()).toEqual(["b.png", "合同.pdf2 KB"]);
    click(document.querySelectorAll(".larkwell-portal [role=menuitem]")[1]);
    expect(onOpenAttachment).toHaveBeenLastCalledWith("a.pdf");
  });

  it("does not open the editor when the click ends a text selection in the note", () => {
    const onSelect = vi.fn();
    const card = renderCard({ task: view({ note: "请确认报价细节" }), onSelect });
    const note = card.querySelector(".task-note")!;
    const range = document.createRange();
    range.selectNodeContents(note);
    const selection = document.getSelection()!;
    selection.removeAllRanges();
    selection.addRange(range);
    click(note);
    expect(onSelect).not.toHaveBeenCalled();
    selection.removeAllRanges();
    click(note);
    expect(onSelect).toHaveBeenCalledTimes(1);
  });

  it("draws one arc per step and marks search hits", () => {
    const steps = [
      { id: "1", text: "一", completed: true },
      { id: "2", text: "二", completed: false },
      { id: "3", text: "三", completed: false },
    ];
    const card = renderCard({ task: view({ steps }), query: "报价", onShowSteps: () => undefined });
    const arcs = card.querySelectorAll(".task-step-ring-arc");
    expect(arcs.length).toBe(3);
    expect(Array.from(arcs).map((arc) => arc.classList.contains("is-done"))).toEqual([true, false, false]);
    expect(byLabel("查看报价单的步骤，已完成1/3步")).not.toBeNull();
    expect(card.querySelector("h2 mark.search-hit")?.textContent).toBe("报价");
  });

  it("shows the date signals with their tones", () => {
    const card = renderCard({
      task: view({
        dueAt: localStamp(2025, 3, 10),
        startAt: localStamp(2025, 3, 12),
        waitingAt: localStamp(2025, 3, 11),
        reminderAt: localStamp(2025, 3, 13, 9),
      }),
    });
    const pills = Array.from(card.querySelectorAll(".task-signals > *")).map((el) => [
      el.className,
      el.textContent,
    ]);
    expect(pills).toEqual([
      ["due-pill warning is-start", "今天开始"],
      ["due-pill danger as-button", "逾期 2 天"],
      ["due-pill muted is-waiting", "待回复"],
      ["due-pill is-reminder as-button", "3月13日 09:00 提醒3/13 09:003/13"],
    ]);
    expect(byLabel("修改交付日期：逾期 2 天")!.disabled).toBe(true);
  });
});

describe("TaskList", () => {
  const views = (n: number, over: Partial<TodoTask> = {}) =>
    Array.from({ length: n }, () => cardView(makeTask(over), { now: NOW }));

  it("cuts the groups to the limit and offers the rest", () => {
    const onLoadMore = vi.fn();
    const groups = [
      {
        key: "a",
        label: "甲",
        tone: "plain" as const,
        collapsible: false,
        defaultExpanded: true,
        tasks: views(6),
      },
      {
        key: "b",
        label: "乙",
        tone: "plain" as const,
        collapsible: false,
        defaultExpanded: true,
        tasks: views(7),
      },
    ];
    act(() =>
      root.render(<TaskList groups={groups} limit={10} hasMore hiddenCount={3} onLoadMore={onLoadMore} />),
    );
    expect(
      Array.from(host.querySelectorAll(".task-group")).map((g) => g.querySelectorAll(".task-card").length),
    ).toEqual([6, 4]);
    expect(Array.from(host.querySelectorAll(".group-count")).map((c) => c.textContent)).toEqual([
      "6 条",
      "4 条",
    ]);
    click(host.querySelector(".load-more-weeks")!);
    expect(host.querySelector(".load-more-weeks")!.textContent).toBe("查看更多（还有 3 项）");
    expect(onLoadMore).toHaveBeenCalled();
  });

  it("shows the today page's headers but none for the urgent group", () => {
    const list = [
      ...views(1, { urgentAt: localStamp(2025, 3, 1) }),
      ...views(1, { dueAt: localStamp(2025, 3, 1) }),
      ...views(2, { status: "in_progress", dueAt: localStamp(2025, 3, 12) }),
    ];
    act(() => root.render(<TaskList groups={groupViews(list, "today", false, NOW)} limit={10} />));
    expect(Array.from(host.querySelectorAll(".group-header")).map((h) => h.textContent)).toEqual([
      "已逾期1 条",
      "进行中2 条",
    ]);
  });

  it("starts the earlier completions collapsed and opens them for a located task", () => {
    const list = [
      cardView(makeTask({ id: "new", status: "completed", completedAt: localStamp(2025, 3, 12, 9) }), {
        now: NOW,
      }),
      cardView(makeTask({ id: "old", status: "completed", completedAt: localStamp(2025, 1, 2) }), {
        now: NOW,
      }),
    ];
    const groups = groupViews(list, "completed", false, NOW);
    act(() => root.render(<TaskList groups={groups} limit={10} />));
    const wraps = () =>
      Array.from(host.querySelectorAll(".collapse-wrap")).map((w) => w.classList.contains("is-open"));
    expect(wraps()).toEqual([true, false]);
    act(() => root.render(<TaskList groups={groups} limit={10} highlightedTaskId="old" />));
    expect(wraps()).toEqual([true, true]);
    click(host.querySelectorAll(".group-header")[1]);
    expect(wraps()).toEqual([true, false]);
  });
});
