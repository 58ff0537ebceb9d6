// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localMs, localStamp, makeTask } from "../tasks/taskFixtures";
import { createBudgetStore } from "./budget";
import { FACE_BLOCKS_KEY } from "./faces";
import { COMPANION_KEY, createMascot, SILENCE_NOTE_KEY } from "./mascot";

let clock = localMs(2025, 6, 10, 14);

function mascot(opts: { idle?: () => boolean; openFeedback?: (id: string) => Promise<unknown> } = {}) {
  const budget = createBudgetStore(localStorage, () => clock);
  const gone = vi.fn();
  const m = createMascot({
    storage: localStorage,
    now: () => clock,
    budget,
    ballIdle: opts.idle,
    openFeedback: opts.openFeedback,
    onBubbleGone: gone,
  });
  return { m, budget, gone };
}
const text = (m: ReturnType<typeof mascot>["m"]) => m.getState().bubble?.text ?? null;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  clock = localMs(2025, 6, 10, 14);
});
afterEach(() => vi.useRealTimers());

describe("the bubble", () => {
  it("keeps a reply over a scene line, and lets a reply replace a hover line", () => {
    const { m } = mascot();
    expect(m.speak("hover", "待办2条", null, "interaction")).toBe(true);
    expect(m.say("记下了")).toBe(true);
    expect(text(m)).toBe("记下了");
    expect(m.speak("scene", "置顶了", 4200, "interaction")).toBe(false);
    expect(text(m)).toBe("记下了");
    vi.advanceTimersByTime(4000);
    expect(text(m)).toBeNull();
    expect(m.speak("scene", "置顶了", 4200, "interaction")).toBe(true);
    expect(m.speak("hover", "待办2条", null, "interaction")).toBe(false);
  });

  it("normalises its text and refuses what it may not say", () => {
    const { m } = mascot();
    m.say("整理完成。请核对。");
    expect(text(m)).toBe("整理完成，请核对");
    expect(m.say("。")).toBe(false);
    m.setFacts({ talk: false });
    expect(m.say("成了")).toBe(false);
    expect(m.say("按住Ctrl可操作", 4000, "instruction")).toBe(true);
    m.setFacts({ skin: "classic" });
    expect(text(m)).toBeNull();
    expect(m.say("按住Ctrl可操作", 4000, "instruction")).toBe(false);
  });

  it("removes an interaction line when talk goes off, and drops the drop face with the bubble", () => {
    const { m, gone } = mascot();
    m.shortcutFeedback({ phase: "start", text: "正在读取选中文字" });
    expect([m.getState().face, m.getState().bubble?.purpose]).toEqual(["25", "progress"]);
    m.shortcutFeedback({ phase: "complete", text: "已复制" });
    expect([m.getState().face, text(m), m.getState().bubble?.purpose]).toEqual([
      "10",
      "已复制",
      "interaction",
    ]);
    m.setFacts({ talk: false });
    expect(text(m)).toBeNull();
    // Back to idle for the second time (the progress line went before): the pool's third face.
    expect(m.getState().face).toBe("04");
    expect(gone).toHaveBeenCalledWith({ tipCard: false, dropActive: false });
  });

  it("keeps the drop face while a drop is still being processed", () => {
    const { m } = mascot();
    m.setFacts({ dropActive: true });
    m.dropFace("25");
    m.say("收到！", 4000);
    vi.advanceTimersByTime(4000);
    expect(m.getState().face).toBe("25");
  });
});

describe("faces", () => {
  it("answers task actions with a scene and its line", () => {
    const { m } = mascot();
    m.taskAction({ action: "today-complete" });
    expect([m.getState().face, text(m)]).toEqual(["22", "完活儿！"]);
    vi.advanceTimersByTime(4000);
    expect([m.getState().face, text(m)]).toEqual(["05", null]);
    m.taskAction({ action: "delete" });
    expect(text(m)).toBeNull();
  });

  it("lets a newer scene outlive an older scene's timer", () => {
    const { m } = mascot();
    m.scene("10", 1000);
    vi.advanceTimersByTime(500);
    m.scene("19", 1000);
    vi.advanceTimersByTime(600);
    expect(m.getState().face).toBe("19");
    vi.advanceTimersByTime(400);
    expect(m.getState().face).not.toBe("19");
  });

  it("shows 20 while reminders are due, and rises a nudge with every alarm", () => {
    const { m } = mascot();
    m.setFacts({ dueReminders: 2 });
    m.scene("17", 4000);
    expect(m.getState().face).toBe("20");
    m.setFacts({ dueReminders: 0 });
    expect(m.getState().face).toBe("17");
    m.alarm();
    m.alarm();
    expect([m.getState().face, m.getState().nudge]).toEqual(["20", 2]);
    m.setFacts({ pomodoroDue: true });
    m.setFacts({ pomodoroDue: false });
    expect(m.getState().face).toBe("17");
  });

  it("sleeps on the dock at night, and logs the night rule for a docked ball by day", () => {
    const { m } = mascot();
    m.setFacts({ dockedHidden: true });
    expect(m.getState().face).toBe("01");
    const log = JSON.parse(localStorage.getItem(FACE_BLOCKS_KEY)!);
    expect(
      log.map((e: { id: string; layer: string; blockedBy: string }) => [e.id, e.layer, e.blockedBy]),
    ).toEqual([["01", "dock", "01/06/27 这类睡脸只在深夜 23:00–05:00"]]);
    m.setFacts({ dockedHidden: false });
    expect(m.getState().face).toBe("03");
  });

  it("cycles the panel's faces when the pointer rests, at most twice an expansion", () => {
    const { m } = mascot();
    m.setFacts({ expanded: true });
    expect(m.getState().face).toBe("14");
    m.panelPointerMove();
    vi.advanceTimersByTime(1500);
    expect(m.getState().face).toBe("14");
    const faces: string[] = [];
    for (let i = 0; i < 3; i++) {
      clock += 6000;
      m.panelPointerMove();
      vi.advanceTimersByTime(1500);
      faces.push(m.getState().face);
    }
    expect(faces).toEqual(["21", "16", "16"]);
    m.setFacts({ expanded: false });
    expect(m.getState().face).toBe("05");
  });

  it("reacts to a drag by its sequence number and lets the face go 1.8 s later", () => {
    const { m } = mascot();
    m.setFacts({ dragging: true });
    m.drag("start", 1);
    expect([m.getState().face, text(m)]).toEqual(["10", "又换地儿啊！"]);
    vi.advanceTimersByTime(1800);
    expect(m.getState().face).toBe("10");
    m.setFacts({ dragging: false });
    m.drag("free", 1);
    expect([m.getState().face, text(m)]).toEqual(["10", "就这儿吧"]);
    vi.advanceTimersByTime(1800);
    expect([m.getState().face, text(m)]).toEqual(["05", null]);
    m.setFacts({ talk: false });
    m.drag("start", 0);
    expect(m.getState().face).toBe("05");
  });

  it("plays the load scenes after the first load, once a day each", () => {
    const { m } = mascot();
    const plain = makeTask({ id: "a" });
    const urgent = { ...plain, urgentAt: localStamp(2025, 6, 10, 13) };
    m.loaded([urgent]);
    expect(text(m)).toBeNull();
    m.loaded([plain]);
    m.loaded([urgent]);
    expect([m.getState().face, text(m)]).toEqual(["10", "置顶了"]);
    vi.advanceTimersByTime(4200);
    m.loaded([plain]);
    m.loaded([urgent]);
    expect(text(m)).toBeNull();
  });
});

describe("hover lines", () => {
  it("says nothing that counts the tasks before the list is read, but what is due and the pomodoro", () => {
    const { m } = mascot();
    m.hoverStart();
    expect(m.hoverSummary()).toBe(false);
    expect(m.offerCompanion()).toBe(false);
    expect(text(m)).toBeNull();
    m.hoverSummary("专注中，还剩 20 分钟");
    expect(text(m)).toBe("专注中，还剩 20 分钟");
    expect(m.offerCompanion()).toBe(false);
    m.hoverEnd();
    m.setFacts({ dueReminders: 1 });
    m.hoverStart();
    m.hoverSummary();
    expect(text(m)).toBe("到点了");
    m.hoverEnd();
    m.setFacts({ dueReminders: 0, tasks: [] });
    m.hoverStart();
    m.hoverSummary();
    expect(text(m)).toBe("完活了！");
  });

  it("says the summary and then at most two companion lines a day", () => {
    const { m, budget } = mascot();
    m.setFacts({ tasks: [makeTask({ status: "pending" })] });
    const offers: boolean[] = [];
    for (const hour of [15, 19, 20]) {
      clock = localMs(2025, 6, 10, hour);
      m.hoverStart();
      expect(m.getState().face).toBe("02");
      m.hoverSummary();
      expect(text(m)).toBe("待办1条");
      offers.push(m.offerCompanion());
      m.hoverEnd();
    }
    expect(offers).toEqual([true, true, false]);
    expect(JSON.parse(localStorage.getItem(COMPANION_KEY)!)).toEqual({ day: "2025-06-10", count: 2 });
    expect(budget.read().total).toBe(2);
    expect(text(m)).toBeNull();
  });

  it("offers no companion line when the budget refuses", () => {
    const { m, budget } = mascot();
    budget.spend("advice");
    budget.spend("advice");
    m.setFacts({ tasks: [] });
    m.hoverSummary();
    expect(m.offerCompanion()).toBe(false);
    expect(text(m)).toBe("完活了！");
  });
});

describe("notes and feedback", () => {
  it("says the silence note once a day", () => {
    const { m } = mascot();
    m.silenceNote();
    expect(text(m)).toBe("我先安静会儿，想让我继续说话时，到设置里打开“奎芭互动话语”");
    m.unsay();
    m.silenceNote();
    expect(text(m)).toBeNull();
    expect(JSON.parse(localStorage.getItem(SILENCE_NOTE_KEY)!)).toBe("2025-06-10");
    clock += 86_400_000;
    m.silenceNote();
    expect(text(m)).not.toBeNull();
  });

  it("announces a feedback reply as a link that opens the feedback centre", async () => {
    const opened: string[] = [];
    const { m } = mascot({ openFeedback: async (id) => void opened.push(id) });
    const event = {
      accountKey: "acc",
      snapshot: { unreadCount: 1, latestUnreadMessageId: "m1", latestReplyAt: "2025-06-10T05:00:00Z" },
      notify: true,
    };
    m.feedbackUnread(event);
    const bubble = m.getState().bubble!;
    expect([bubble.text, bubble.layer, bubble.feedbackKey]).toEqual([
      "反馈有新回复",
      "scene",
      '["acc","m1"]',
    ]);
    await m.openFeedback(bubble.feedbackKey!);
    expect(opened).toEqual(["acc"]);
    expect(text(m)).toBeNull();
    m.feedbackUnread(event);
    expect(text(m)).toBeNull();
  });

  it("does not announce a reply while the ball is busy or talk is off", () => {
    const { m } = mascot({ idle: () => false });
    m.feedbackUnread({
      accountKey: "acc",
      snapshot: { unreadCount: 1, latestUnreadMessageId: "m1" },
      notify: true,
    });
    expect(text(m)).toBeNull();
  });

  it("says the pin hint as an instruction", () => {
    const { m } = mascot();
    m.setFacts({ talk: false });
    m.pinned();
    expect(m.getState().bubble).toMatchObject({ text: "按住Ctrl可操作", purpose: "instruction" });
  });
});
