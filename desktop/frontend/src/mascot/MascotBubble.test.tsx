// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { createBudgetStore } from "./budget";
import { createMascot, type Mascot } from "./mascot";
import { MascotBubble, useMascotState } from "./MascotBubble";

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

function View({ mascot }: { mascot: Mascot }) {
  const state = useMascotState(mascot);
  return (
    <div data-face={state.face}>
      {state.bubble && (
        <MascotBubble bubble={state.bubble} onOpenFeedback={(key) => void mascot.openFeedback(key)} />
      )}
    </div>
  );
}

it("shows the bubble while the mascot speaks, and a feedback notice as a link", async () => {
  const opened: string[] = [];
  const mascot = createMascot({
    storage: localStorage,
    budget: createBudgetStore(localStorage),
    openFeedback: async (id) => void opened.push(id),
  });
  act(() => root.render(<View mascot={mascot} />));
  expect(host.querySelector(".ostrel-float-bubble")).toBeNull();
  act(() => void mascot.say("记下了"));
  const bubble = host.querySelector(".ostrel-float-bubble")!;
  expect([bubble.getAttribute("role"), bubble.getAttribute("aria-label"), bubble.textContent]).toEqual([
    "status",
    "奎芭说：记下了",
    "记下了",
  ]);
  act(() => vi.advanceTimersByTime(4000));
  expect(host.querySelector(".ostrel-float-bubble")).toBeNull();

  act(() =>
    mascot.feedbackUnread({
      accountKey: "acc",
      snapshot: { unreadCount: 1, latestUnreadMessageId: "m" },
      notify: true,
    }),
  );
  const link = host.querySelector("button.ostrel-float-feedback-link") as HTMLButtonElement;
  expect([link.getAttribute("aria-label"), link.textContent]).toEqual(["查看反馈新回复", "反馈有新回复"]);
  await act(async () => link.click());
  expect(opened).toEqual(["acc"]);
  expect(host.querySelector(".ostrel-float-bubble")).toBeNull();
});
