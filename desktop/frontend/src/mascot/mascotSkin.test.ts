// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createTaskService } from "../services/taskService";
import { recordingInvoke } from "../services/testInvoke";
import { localMs, localStamp, makeTask } from "../tasks/taskFixtures";
import { createMascotSkin } from "./mascotSkin";

const NOW = localMs(2025, 6, 10, 14);
const older = localStamp(2025, 6, 1);
const late = makeTask({ id: "late", dueAt: localStamp(2025, 6, 8), receivedAt: older, updatedAt: older });
const fresher = { ...late, updatedAt: localStamp(2025, 6, 10, 13) };

function skin() {
  const { invoke, calls } = recordingInvoke((command) => {
    if (command === "larkwell_get_tasks") return [fresher];
    if (command === "larkwell_advance_task") return { ...fresher, status: "in_progress" };
    return null;
  });
  const reloads: string[] = [];
  const s = createMascotSkin({
    invoke,
    tasks: createTaskService(invoke),
    reload: () => void reloads.push("reload"),
    storage: localStorage,
    now: () => NOW,
  });
  return { s, calls, reloads };
}

beforeEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe("the mascot skin", () => {
  it("starts a tip's task through the task service, with the task read again first", async () => {
    const { s, calls, reloads } = skin();
    s.loaded({ tasks: [late], menuOpen: false, customerLabel: "客户" });
    expect(s.tips.card?.tip.taskId).toBe("late");
    expect(s.mascot.getState().face).toBe("07");
    await s.tips.act("start");
    expect(calls).toEqual([
      { command: "larkwell_get_tasks", args: { ids: ["late"] } },
      { command: "larkwell_advance_task", args: { id: "late", expectedUpdatedAt: fresher.updatedAt } },
    ]);
    expect(reloads).toEqual(["reload"]);
    expect(s.tips.card).toBeNull();
    expect(s.mascot.facts.tipCard).toBe(false);
  });

  it("names the task a tip would be about, and shows it only once the task's whole record is held", () => {
    const { s } = skin();
    const load = { tasks: [late], menuOpen: false, customerLabel: "客户" };
    expect(s.tipTask(load)).toBe("late");
    s.loaded({ ...load, whole: () => false });
    expect(s.tips.card).toBeNull();
    expect(s.tipTask(load)).toBe("late");
    s.loaded({ ...load, whole: (task) => task.id === "late" });
    expect(s.tips.card?.title).toBe(late.title);
    // None while one is shown.
    expect(s.tipTask(load)).toBeNull();
  });

  it("opens the tip's task in the main window", async () => {
    const { s, calls } = skin();
    s.loaded({ tasks: [late], menuOpen: false });
    await s.tips.act("open");
    expect(calls).toEqual([{ command: "larkwell_open_main", args: { taskId: "late", settings: false } }]);
  });

  it("ends a tip when talk goes off or a reminder card comes", () => {
    const { s } = skin();
    s.loaded({ tasks: [late], menuOpen: false });
    expect(s.mascot.facts.tipCard).toBe(true);
    s.setFacts({ talk: false });
    expect(s.tips.card).toBeNull();
    s.setFacts({ talk: true });
    localStorage.clear();
    s.loaded({ tasks: [late], menuOpen: false });
    s.setFacts({ reminderCard: true });
    expect(s.tips.card).toBeNull();
  });

  it("opens the feedback centre from the reply notice", async () => {
    const { s, calls } = skin();
    s.mascot.feedbackUnread({
      accountKey: "acc",
      snapshot: { unreadCount: 1, latestUnreadMessageId: "m1" },
      notify: true,
    });
    await s.mascot.openFeedback(s.mascot.getState().bubble!.feedbackKey!);
    expect(calls).toEqual([{ command: "larkwell_feedback_open", args: { accountId: "acc" } }]);
  });
});
