// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { createFeedbackService } from "../services/feedbackService";
import { recordingInvoke } from "../services/testInvoke";
import { FeedbackCentre } from "./FeedbackCentre";
import { FeedbackStore } from "./feedbackStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });

function typeInto(field: HTMLTextAreaElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setter.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function draw(accountKey = "acct-1") {
  const recorded = recordingInvoke((command) => (command === "larkwell_feedback_list" ? [] : null));
  const services = createFeedbackService(recorded.invoke, accountKey);
  const store = new FeedbackStore();
  let closed = 0;
  let logins = 0;
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  act(() =>
    root!.render(
      <FeedbackCentre
        open
        store={store}
        services={services}
        accountKey={accountKey}
        onClose={() => (closed += 1)}
        onLogin={() => (logins += 1)}
      />,
    ),
  );
  await settle();
  return { calls: recorded.calls, closed: () => closed, logins: () => logins };
}

const field = () => document.querySelector<HTMLTextAreaElement>(".larkwell-feedback-dialog textarea")!;
const status = () => document.querySelector(".larkwell-feedback-submit-status")!.textContent;

describe("the feedback centre", () => {
  it("counts from 450 characters and sends exactly 500", async () => {
    const d = await draw();
    expect(document.querySelector(".larkwell-feedback-empty")!.textContent).toBe("暂无反馈记录");
    typeInto(field(), "字".repeat(449));
    expect(document.querySelector(".larkwell-feedback-count")).toBeNull();
    typeInto(field(), "字".repeat(500));
    expect(document.querySelector(".larkwell-feedback-count")!.textContent).toBe("500/500");
    act(() => document.querySelector<HTMLButtonElement>(".larkwell-feedback-send")!.click());
    await settle();
    expect(d.calls.filter((c) => c.command === "larkwell_feedback_send")).toHaveLength(1);
  });

  it("refuses a link in the status line and sends nothing", async () => {
    const d = await draw();
    typeInto(field(), "看这里 https://example.com");
    act(() => document.querySelector<HTMLButtonElement>(".larkwell-feedback-send")!.click());
    await settle();
    expect(status()).toMatch(/^请发送纯文字，暂不支持网址、HTML 或 Markdown 链接。/);
    expect(d.calls.some((c) => c.command === "larkwell_feedback_send")).toBe(false);
  });

  it("closes on Escape, and offers the login without an account", async () => {
    const d = await draw("");
    expect(document.querySelector(".larkwell-feedback-empty p")!.textContent).toBe(
      "登录后发送反馈、查看回复",
    );
    expect(field().disabled).toBe(true);
    act(() => document.querySelector<HTMLButtonElement>(".larkwell-feedback-login")!.click());
    expect(d.logins()).toBe(1);
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    });
    expect(d.closed()).toBe(1);
  });
});
