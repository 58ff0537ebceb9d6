import { describe, expect, it } from "vitest";
import type { TodoTask } from "../services/records";
import { presetRule } from "../repeat/repeatRules";
import {
  draftFromTask,
  draftHasContent,
  newDraft,
  reminderTexts,
  saveProblem,
  setField,
  todoDraftOf,
} from "./editorDraft";

function task(over: Partial<TodoTask> = {}): TodoTask {
  return {
    repeat: null,
    repeatCompletion: null,
    repeatSourceId: null,
    id: "t1",
    steps: [{ id: "s1", text: "起草", completed: false }],
    customerName: "张三",
    category: " 工作 ",
    title: "报价",
    note: "",
    status: "pending",
    createdAt: "2027-02-01T01:00:00.000Z",
    receivedAt: new Date(2027, 1, 1, 15, 42, 17, 250).toISOString(),
    startAt: null,
    dueAt: new Date(2027, 1, 14, 9, 30).toISOString(),
    reminderAt: null,
    reminderRevision: 0,
    reminderNextAt: null,
    urgentAt: null,
    waitingAt: null,
    completedAt: null,
    attachmentPaths: ["a.png"],
    updatedAt: "2027-02-01T01:00:00.000Z",
    archivedAt: null,
    ...over,
  };
}

const NOW = new Date(2027, 1, 10, 12).getTime();

describe("saving a new draft", () => {
  it("maps every field, with a day alone at local midnight", () => {
    let draft = newDraft("工作", NOW);
    draft = {
      ...draft,
      customerName: " 李四 ",
      title: " 写周报 ",
      dueDate: "2027-02-14",
      dueTime: "17:00",
      startDate: "2027-02-11",
      reminderAt: "2027-02-14T16:30",
    };
    draft.repeat = presetRule("weekly", "2027-02-14");
    const out = todoDraftOf({ draft, now: NOW });
    expect(out).toEqual({
      customerName: "李四",
      category: "工作",
      title: "写周报",
      note: "",
      receivedAt: new Date(2027, 1, 10).toISOString(),
      startAt: new Date(2027, 1, 11).toISOString(),
      dueAt: new Date(2027, 1, 14, 17).toISOString(),
      reminderAt: new Date(2027, 1, 14, 16, 30).toISOString(),
      attachmentPaths: [],
      repeat: presetRule("weekly", "2027-02-14"),
      steps: [],
    });
    expect(todoDraftOf({ draft: { ...draft, dueTime: "" }, now: NOW }).dueAt).toBe(
      new Date(2027, 1, 14).toISOString(),
    );
    expect(todoDraftOf({ draft: { ...draft, receivedAt: "" }, now: NOW }).receivedAt).toBe(
      new Date(NOW).toISOString(),
    );
  });

  it.each([
    ["blank title", { title: "  " }, "title"],
    ["rule without due day", { title: "x", repeat: presetRule("daily", "2027-02-14") }, "repeat"],
    [
      "rule ending before the due day",
      {
        title: "x",
        dueDate: "2027-02-14",
        repeat: { ...presetRule("daily", "2027-02-14")!, until: "2027-02-13" },
      },
      "repeat",
    ],
    ["good", { title: "x", dueDate: "2027-02-14", repeat: presetRule("daily", "2027-02-14") }, null],
  ])("refuses a %s", (_name, over, problem) => {
    expect(saveProblem({ ...newDraft("", NOW), ...over })).toBe(problem);
  });

  it("clears the rule with the due day", () => {
    const draft = { ...newDraft("", NOW), dueDate: "2027-02-14", repeat: presetRule("daily", "2027-02-14") };
    expect(setField(draft, "dueDate", "").repeat).toBeNull();
  });
});

describe("saving an edit", () => {
  it("round-trips an unchanged task, leaving out rule and steps, keeping the received moment", () => {
    const t = task({ repeat: presetRule("weekly", "2027-02-14") });
    const draft = draftFromTask(t);
    expect(draft.category).toBe("工作");
    expect(draft.dueTime).toBe("09:30");
    const out = todoDraftOf({ draft: { ...draft, note: "加急" }, original: { draft, task: t }, now: NOW });
    expect(out).not.toHaveProperty("repeat");
    expect(out).not.toHaveProperty("steps");
    expect(out.receivedAt).toBe(t.receivedAt);
    expect(out.dueAt).toBe(t.dueAt);
    expect(out.note).toBe("加急");
  });

  it("keeps the received time of day when only the day changes", () => {
    const t = task();
    const draft = draftFromTask(t);
    const out = todoDraftOf({
      draft: { ...draft, receivedAt: "2027-02-03" },
      original: { draft, task: t },
      now: NOW,
    });
    expect(out.receivedAt).toBe(new Date(2027, 1, 3, 15, 42, 17, 250).toISOString());
  });

  it("sends a changed rule, a cleared rule and changed steps", () => {
    const t = task({ repeat: presetRule("weekly", "2027-02-14") });
    const draft = draftFromTask(t);
    const original = { draft, task: t };
    expect(todoDraftOf({ draft: { ...draft, repeat: null }, original }).repeat).toBeNull();
    const steps = [...draft.steps!, { id: "s2", text: "发出", completed: false }];
    expect(todoDraftOf({ draft: { ...draft, steps, completedStepId: null }, original }).steps).toEqual(steps);
    expect(
      todoDraftOf({ draft: { ...draft, steps, completedStepId: "s2" }, original, forArchive: true }),
    ).not.toHaveProperty("completedStepId");
  });

  it("reads a date-only due day without a time", () => {
    expect(draftFromTask(task({ dueAt: new Date(2027, 1, 14).toISOString() })).dueTime).toBe("");
  });
});

describe("draft content and reminder texts", () => {
  it("sees content only where the user put some", () => {
    const empty = newDraft("工作", NOW);
    expect(draftHasContent(empty, null)).toBe(false);
    expect(draftHasContent({ ...empty, title: "x" }, null)).toBe(true);
    expect(draftHasContent({ ...empty, title: "x" }, { ...empty, title: "x" })).toBe(false);
    expect(draftHasContent({ ...empty, steps: [{ id: "1", text: " ", completed: false }] }, null)).toBe(
      false,
    );
  });

  it.each([
    ["2027-02-11T09:30", { full: "2027-02-11 09:30", compact: "09:30", summary: "明天09:30" }],
    ["2027-02-10T18:05", { full: "2027-02-10 18:05", compact: "18:05", summary: "今天18:05" }],
    ["2027-02-12T07:00", { full: "2027-02-12 07:00", compact: "07:00", summary: "后天07:00" }],
    ["2027-03-01T07:00", { full: "2027-03-01 07:00", compact: "07:00", summary: "3月1日 07:00" }],
    [
      "2028-02-29T08:00:00.000+08:00",
      { full: "2028-02-29 08:00", compact: "08:00", summary: "2028年2月29日 08:00" },
    ],
    ["2027-02-29T08:00", null],
    ["2027-02-11T24:00", null],
    ["", null],
  ])("reminder %s", (text, texts) => {
    expect(reminderTexts(text, NOW)).toEqual(texts);
  });
});
