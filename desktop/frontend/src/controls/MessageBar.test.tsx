// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MessageBar, MESSAGE_TIMEOUT_MS } from "./MessageBar";
import type { MessageRecord } from "./messageText";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

function render(message: MessageRecord | null, onDismiss: () => void, aboveDialog = false) {
  act(() => root.render(<MessageBar message={message} onDismiss={onDismiss} aboveDialog={aboveDialog} />));
}

describe("MessageBar", () => {
  it.each<[string, MessageRecord, number]>([
    ["a success message goes away", { tone: "success", text: "已保存。" }, 1],
    ["a persistent message stays", { tone: "error", text: "失败", persistent: true }, 0],
    [
      "a message with an action stays",
      { tone: "notice", text: "有新版本", actionLabel: "查看", onAction: () => undefined },
      0,
    ],
  ])("%s", (_name, message, dismissals) => {
    const onDismiss = vi.fn();
    render(message, onDismiss);
    act(() => vi.advanceTimersByTime(MESSAGE_TIMEOUT_MS - 1));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDismiss).toHaveBeenCalledTimes(dismissals);
  });

  it("restarts the timer for a new text and calls the newest callback", () => {
    const first = vi.fn();
    const second = vi.fn();
    render({ tone: "success", text: "一" }, first);
    act(() => vi.advanceTimersByTime(3000));
    render({ tone: "success", text: "二" }, first);
    act(() => vi.advanceTimersByTime(3000));
    render({ tone: "success", text: "二" }, second);
    act(() => vi.advanceTimersByTime(600));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("shows the normalised text in the neutral style for an unknown tone, and a portal above dialogs", () => {
    render({ tone: "hint", text: "提示。" }, () => undefined, true);
    const bar = document.querySelector(".feedback-bar")!;
    expect(bar.className).toBe("feedback-bar neutral feedback-above-dialog");
    expect(bar.parentElement?.classList.contains("larkwell-portal")).toBe(true);
    expect(bar.textContent).toContain("提示");
    expect(bar.textContent).not.toContain("。");
    expect(bar.getAttribute("role")).toBe("status");
  });

  it("runs the action, then dismisses", () => {
    const steps: string[] = [];
    render({ tone: "notice", text: "x", actionLabel: "撤销", onAction: () => steps.push("action") }, () =>
      steps.push("dismiss"),
    );
    act(() => (document.querySelector(".feedback-action") as HTMLButtonElement).click());
    expect(steps).toEqual(["action", "dismiss"]);
  });
});
