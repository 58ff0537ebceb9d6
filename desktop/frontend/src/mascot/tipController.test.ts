// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TodoTask } from "../services/records";
import { localMs, localStamp, makeTask } from "../tasks/taskFixtures";
import { BUDGET_KEY, createBudgetStore } from "./budget";
import { createTipController, type TipCheck } from "./tipController";
import { BLOCKS_KEY, PROACTIVE_KEY } from "./tips";

let clock = localMs(2025, 6, 10, 14);
const older = localStamp(2025, 6, 1);
const late = () =>
  makeTask({
    id: "late",
    title: "报价单",
    dueAt: localStamp(2025, 6, 8),
    receivedAt: older,
    updatedAt: older,
  });

function setup(listed: () => TodoTask[] = () => [late()]) {
  const budget = createBudgetStore(localStorage, () => clock);
  const calls: string[] = [];
  const said: Array<[string, string | undefined]> = [];
  const faces: Array<string | null> = [];
  const scenes: string[] = [];
  let failNext = false;
  const tips = createTipController({
    storage: localStorage,
    now: () => clock,
    budget,
    tasks: {
      getTasks: async (ids) => {
        calls.push(`read ${ids.join(" ")}`);
        return listed().filter((t) => ids.includes(t.id));
      },
      advanceTask: async (id, expected) => {
        calls.push(`advance ${id} ${expected}`);
        if (failNext) throw new Error("任务已更新，请关闭后重试");
        return listed()[0];
      },
    },
    openMain: async (taskId) => void calls.push(`open ${taskId}`),
    reload: () => void calls.push("refresh"),
    mascot: {
      proactiveFace: (face) => void faces.push(face),
      scene: (face) => void scenes.push(face),
      say: (text, _d, purpose) => (said.push([text, purpose]), true),
      silenceNote: () => void said.push(["silence", undefined]),
    },
  });
  const check = (over: Partial<TipCheck> = {}) =>
    tips.check({
      skin: "quibba",
      talk: true,
      reminderCard: false,
      expanded: false,
      bubbleShown: false,
      menuOpen: false,
      tasks: listed(),
      customerLabel: "客户",
      reminderSnoozeMinutes: 30,
      ...over,
    });
  return { tips, budget, calls, said, faces, scenes, check, failOnce: () => (failNext = true) };
}

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null");

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  clock = localMs(2025, 6, 10, 14);
});
afterEach(() => vi.useRealTimers());

describe("the tip card", () => {
  it("shows a tip with the mascot's face and charges it after 1.5 s on screen", () => {
    const { tips, budget, faces, check } = setup();
    check();
    expect(tips.card).toMatchObject({ label: "奎芭提醒：逾期2天", title: "报价单", tone: "overdue" });
    expect(tips.card!.items[0]).toEqual({ id: "start", label: "开始" });
    expect(tips.card!.items[1].detail).toBe("30分钟后");
    expect(faces).toEqual(["07"]);
    vi.advanceTimersByTime(1400);
    expect(budget.read().advice).toBe(0);
    vi.advanceTimersByTime(100);
    expect(budget.read()).toMatchObject({ advice: 1, total: 1 });
  });

  it.each<[string, Partial<TipCheck>]>([
    ["the classic skin", { skin: "classic" }],
    ["talk off", { talk: false }],
    ["a reminder card", { reminderCard: true }],
    ["an expanded panel", { expanded: true }],
    ["a speech bubble", { bubbleShown: true }],
    ["the floating menu", { menuOpen: true }],
  ])("shows nothing with %s", (_, over) => {
    const { tips, check } = setup();
    check(over);
    expect(tips.card).toBeNull();
    expect(stored(BLOCKS_KEY)).toBeNull();
  });

  it("starts the task with its updatedAt as read again just before", async () => {
    let version = older;
    const { tips, calls, faces, check } = setup(() => [{ ...late(), updatedAt: version }]);
    check();
    version = localStamp(2025, 6, 10, 13, 59);
    await tips.act("start");
    expect(calls).toEqual(["read late", `advance late ${version}`, "refresh"]);
    expect(tips.card).toBeNull();
    expect(faces).toEqual(["07", null]);
    expect(stored(PROACTIVE_KEY)).toMatchObject({
      day: "2025-06-10",
      shown: ["late:overdue"],
      done: ["late:overdue"],
    });
    expect(stored(BUDGET_KEY)).toMatchObject({ advice: 1, ignoreStreak: 0 });
  });

  it("says 操作失败 and leaves the record and budget alone when the task call fails", async () => {
    const { tips, calls, said, check, failOnce } = setup();
    check();
    failOnce();
    await tips.act("start");
    expect(said).toEqual([["操作失败", "error"]]);
    expect(tips.card).toBeNull();
    expect(calls).not.toContain("refresh");
    expect(stored(PROACTIVE_KEY)).toBeNull();
    expect(stored(BUDGET_KEY)).toBeNull();
  });

  it("fails when the task is gone by the time it is read again", async () => {
    let present = true;
    const { tips, said, check } = setup(() => (present ? [late()] : []));
    check();
    present = false;
    await tips.act("start");
    expect(said).toEqual([["操作失败", "error"]]);
  });

  it("snoozes a tip and says when it comes back", async () => {
    const { tips, said, check } = setup();
    check();
    await tips.act("snooze");
    expect(said).toEqual([["30分钟后再提醒", undefined]]);
    expect(stored(PROACTIVE_KEY).later).toEqual([
      { key: "late:overdue", at: new Date(clock + 30 * 60_000).toISOString() },
    ]);
    clock += 31 * 60_000;
    check();
    expect(tips.card?.tip.key).toBe("late:overdue");
  });

  it("counts opening as an ignore and looks by the new streak", async () => {
    const today = makeTask({
      id: "today",
      dueAt: localStamp(2025, 6, 10, 20),
      receivedAt: older,
      updatedAt: older,
    });
    const { tips, calls, scenes, budget, check } = setup(() => [today]);
    const streaks: number[] = [];
    for (const hour of [8, 13, 19]) {
      clock = localMs(2025, 6, 10, hour);
      localStorage.removeItem(PROACTIVE_KEY);
      check();
      await tips.act("open");
      streaks.push(budget.read().ignoreStreak);
    }
    expect(calls.filter((c) => c.startsWith("open"))).toEqual(["open today", "open today", "open today"]);
    expect(streaks).toEqual([1, 2, 3]);
    expect(scenes).toEqual(["14", "11", "24"]);
  });

  it("blocks after the fourth ignore and says the silence note", () => {
    const { tips, budget, said, check } = setup();
    for (let i = 0; i < 4; i++) budget.ignore();
    check();
    expect(tips.card).toBeNull();
    expect(said).toEqual([["silence", undefined]]);
    expect(stored(BLOCKS_KEY)).toEqual([
      { at: new Date(clock).toISOString(), taskId: null, reason: null, blockedBy: "silenced" },
    ]);
  });

  it("neither charges nor records a tip dismissed by a hover expand within 1.5 s", () => {
    const { tips, budget, check } = setup();
    check();
    vi.advanceTimersByTime(1000);
    tips.dismiss();
    vi.advanceTimersByTime(1000);
    expect(budget.read().total).toBe(0);
    expect(stored(PROACTIVE_KEY)).toBeNull();
  });

  it("records a charged tip as shown when a click expands the panel", () => {
    const { tips, check } = setup();
    check();
    vi.advanceTimersByTime(1500);
    tips.expandedWithFocus();
    expect(tips.card).toBeNull();
    expect(stored(PROACTIVE_KEY)).toMatchObject({ shown: ["late:overdue"], done: [] });
  });

  it("drops the card when its task is no longer open", () => {
    let done = false;
    const { tips, faces, check } = setup(() => [{ ...late(), status: done ? "completed" : "pending" }]);
    check();
    done = true;
    check();
    expect(tips.card).toBeNull();
    expect(faces).toEqual(["07", null]);
    expect(stored(PROACTIVE_KEY)).toBeNull();
  });

  it("never shows two tips within 30 minutes", async () => {
    const second = makeTask({
      id: "soon",
      dueAt: localStamp(2025, 6, 10, 17),
      receivedAt: older,
      updatedAt: older,
    });
    const { tips, check } = setup(() => [late(), second]);
    check();
    await tips.act("never-this");
    clock += 20 * 60_000;
    check();
    expect(tips.card).toBeNull();
    expect(stored(BLOCKS_KEY).at(-1).blockedBy).toBe("min-gap");
    clock += 11 * 60_000;
    check();
    expect(tips.card?.tip.taskId).toBe("late");
  });
});
