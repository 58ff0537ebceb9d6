import { describe, expect, it } from "vitest";
import { localMs, localStamp, makeTask } from "../tasks/taskFixtures";
import {
  companionLine,
  dragReaction,
  FeedbackReplyNotifier,
  hoverSummary,
  loadScenes,
  normaliseSpeech,
  taskActionFace,
  urgentIds,
  type FeedbackNotice,
  type FeedbackUnreadEvent,
} from "./speech";

describe("speech text", () => {
  it.each([
    ["整理完成。请核对。", "整理完成，请核对"],
    ["好了。。！", "好了！"],
    ["真的吗．?", "真的吗?"],
    ["先放放，，", "先放放"],
    ["。", ""],
    [
      "我先安静会儿，想让我继续说话时，到设置里打开“奎芭互动话语”。",
      "我先安静会儿，想让我继续说话时，到设置里打开“奎芭互动话语”",
    ],
  ])("%j is said as %j", (text, said) => {
    expect(normaliseSpeech(text)).toBe(said);
  });
});

describe("lines", () => {
  const open = (over = {}) => makeTask({ status: "pending", ...over });

  it.each([
    [
      "a pomodoro runs",
      { tasks: [open()], dueReminders: 1, pomodoroLine: "专注中，还剩 12 分钟" },
      "专注中，还剩 12 分钟",
    ],
    ["reminders due", { tasks: [open()], dueReminders: 2, pomodoroLine: null }, "到点了"],
    [
      "nothing open",
      { tasks: [open({ status: "completed" })], dueReminders: 0, pomodoroLine: null },
      "完活了！",
    ],
    [
      "some urgent",
      {
        tasks: [
          open({ urgentAt: localStamp(2025, 1, 1) }),
          open(),
          open({ archivedAt: localStamp(2025, 1, 1) }),
        ],
        dueReminders: 0,
        pomodoroLine: null,
      },
      "待办2条，加急1条",
    ],
    [
      "plain",
      { tasks: [open(), open({ status: "in_progress" })], dueReminders: 0, pomodoroLine: null },
      "待办2条",
    ],
  ])("the hover summary with %s", (_, facts, line) => {
    expect(hoverSummary(facts)).toBe(line);
  });

  it.each([
    [{ tasks: [open()], dueReminders: 1, hour: 23 }, "到点了"],
    [{ tasks: [open({ urgentAt: localStamp(2025, 1, 1) })], dueReminders: 0, hour: 2 }, "记下就早点歇"],
    [{ tasks: [open({ urgentAt: localStamp(2025, 1, 1) })], dueReminders: 0, hour: 10 }, "行这件先"],
    [{ tasks: [], dueReminders: 0, hour: 10 }, "难得清闲"],
    [{ tasks: [open()], dueReminders: 0, hour: 22 }, "一件件来"],
  ])("the companion line for %j is %s", (facts, line) => {
    expect(companionLine(facts)).toBe(line);
  });

  it("picks the drag reaction by the drag's sequence number", () => {
    expect([0, 1, 2].map((s) => dragReaction("start", s).face)).toEqual(["25", "10", "25"]);
    expect(dragReaction("edge", 0)).toEqual({ face: "10", line: "战术性贴边" });
    expect(dragReaction("free", 3)).toEqual({ face: "10", line: "就这儿吧" });
    expect(dragReaction("docked", 7)).toEqual({ face: "16", line: null });
    expect(dragReaction("start", 4).line).toBe("又换地儿啊！");
  });

  it.each([
    ["today-complete", "22"],
    ["complete", "10"],
    ["reopen", "19"],
    ["hold", "04"],
    ["waiting", "04"],
    ["create", "25"],
    ["waiting-cancel", "25"],
  ] as const)("the face for %s is %s", (action, face) => {
    expect(taskActionFace(action)).toBe(face);
  });

  it("plays the night scene for a fresh change and the urgent scene for a newly urgent task", () => {
    const now = localMs(2025, 3, 3, 23, 30);
    const fresh = makeTask({ updatedAt: new Date(now - 60_000).toISOString() });
    const stale = makeTask({ updatedAt: new Date(now - 200_000).toISOString() });
    const urgent = makeTask({ urgentAt: localStamp(2025, 3, 3, 23) });
    expect(loadScenes([fresh], new Set(), now, 23).map((s) => s.key)).toEqual(["night-add"]);
    expect(loadScenes([stale], new Set(), now, 23)).toEqual([]);
    expect(loadScenes([fresh], new Set(), now, 14)).toEqual([]);
    expect(loadScenes([urgent], new Set(), now, 14)).toEqual([
      { key: "urgent-add", face: "10", line: "置顶了" },
    ]);
    expect(loadScenes([urgent], urgentIds([urgent]), now, 14)).toEqual([]);
  });
});

describe("feedback replies", () => {
  const event = (
    accountKey: string,
    messageId: string | null,
    unreadCount: number,
    latestReplyAt = "2025-01-02T10:00:00Z",
    notify = true,
  ): FeedbackUnreadEvent => ({
    accountKey,
    snapshot: { unreadCount, latestUnreadMessageId: messageId, latestReplyAt },
    notify,
  });

  function notifier(idle = () => true) {
    const shown: string[] = [];
    const dismissed: string[] = [];
    const n = new FeedbackReplyNotifier({
      canAnnounce: idle,
      show: (notice: FeedbackNotice) => (shown.push(notice.messageId), true),
      dismiss: (notice: FeedbackNotice) => void dismissed.push(notice.messageId),
    });
    return { n, shown, dismissed };
  }

  it("announces a reply once, also when the same event comes again after the stream restarts", () => {
    const { n, shown } = notifier();
    n.receive(event("a", "m1", 1));
    n.receive(event("a", "m1", 1));
    n.receive(event("a", "m1", 1));
    expect(shown).toEqual(["m1"]);
    n.receive(event("a", "m2", 2, "2025-01-02T11:00:00Z"));
    expect(shown).toEqual(["m1", "m2"]);
  });

  it("ignores an older reply and dismisses a notice whose message was read", () => {
    const { n, shown, dismissed } = notifier();
    n.receive(event("a", "m2", 1, "2025-01-02T11:00:00Z"));
    n.receive(event("a", "m1", 1, "2025-01-02T09:00:00Z"));
    expect(shown).toEqual(["m2"]);
    expect(n.shown?.messageId).toBe("m2");
    n.receive(event("a", null, 0, "2025-01-02T11:00:00Z", false));
    expect(dismissed).toEqual(["m2"]);
    expect(n.shown).toBeNull();
  });

  it("never announces later a reply that came while the ball was busy", () => {
    let idle = false;
    const { n, shown } = notifier(() => idle);
    n.receive(event("a", "m1", 1));
    idle = true;
    n.receive(event("a", "m1", 1));
    expect(shown).toEqual([]);
  });

  it("opens the notice only while its message is still unread", () => {
    const { n } = notifier();
    n.receive(event("a", "m1", 1));
    const key = n.shown!.key;
    expect(key).toBe('["a","m1"]');
    expect(n.open("other")).toBeNull();
    expect(n.open(key)?.accountKey).toBe("a");
    n.receive(event("a", "m1", 0, "2025-01-02T10:00:00Z", false));
    expect(n.open(key)).toBeNull();
  });
});
