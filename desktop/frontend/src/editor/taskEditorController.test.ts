import { describe, expect, it, vi } from "vitest";
import { todayPlus } from "../pickers/dateText";
import { presetRule } from "../repeat/repeatRules";
import { newDraft, type EditorDraft } from "./editorDraft";
import { dayRowView, editorReady, TaskEditorController, type DateMode } from "./taskEditorController";

const weekly = presetRule("weekly", "2026-03-02")!;

function editor(draft: Partial<EditorDraft> = {}) {
  const changes: [string, unknown][] = [];
  const callbacks = {
    onChange: (field: string, value: unknown) => void changes.push([field, value]),
    onNotice: vi.fn(),
    onAddAttachments: vi.fn(),
  };
  const controller = new TaskEditorController({ startDate: "", dueDate: "", ...draft }, callbacks);
  return { controller, changes, callbacks, state: () => controller.getSnapshot() };
}

describe("TaskEditorController", () => {
  it.each<[string, Partial<EditorDraft>, DateMode]>([
    ["a start day alone opens on the start", { startDate: "2026-03-02" }, "start"],
    ["both days open on the due day", { startDate: "2026-03-01", dueDate: "2026-03-02" }, "due"],
    ["no day opens on the due day", {}, "due"],
  ])("%s", (_name, draft, mode) => {
    expect(editor(draft).state().mode).toBe(mode);
  });

  it.each<
    [string, DateMode, { date: string; time: string; repeat: typeof weekly | null }, [string, unknown][]]
  >([
    [
      "a start day with its time",
      "start",
      { date: "2026-03-02", time: "09:00", repeat: weekly },
      [
        ["startDate", "2026-03-02"],
        ["startTime", "09:00"],
      ],
    ],
    [
      "no start day drops its time",
      "start",
      { date: "", time: "09:00", repeat: null },
      [
        ["startDate", ""],
        ["startTime", ""],
      ],
    ],
    [
      "a due day with its time and rule",
      "due",
      { date: "2026-03-02", time: "18:00", repeat: weekly },
      [
        ["dueDate", "2026-03-02"],
        ["dueTime", "18:00"],
        ["repeat", weekly],
      ],
    ],
    [
      "no due day drops its time and rule",
      "due",
      { date: "", time: "18:00", repeat: weekly },
      [
        ["dueDate", ""],
        ["dueTime", ""],
        ["repeat", null],
      ],
    ],
  ])("records %s", (_name, mode, next, expected) => {
    const { controller, changes } = editor(mode === "start" ? { startDate: "2026-03-01" } : {});
    controller.setDay(next);
    expect(changes).toEqual(expected);
  });

  it("switches between the start and the due day and says which it records", () => {
    const { controller, callbacks, state } = editor();
    controller.switchMode();
    expect(state().mode).toBe("start");
    controller.switchMode();
    expect(callbacks.onNotice.mock.calls).toEqual([["现在记录的是开始时间"], ["现在记录的是交付时间"]]);
  });

  it("keeps the drop look while files move over its children and hands over what is dropped", () => {
    const { controller, callbacks, state } = editor();
    controller.dragEnter();
    controller.dragEnter();
    controller.dragLeave();
    expect(state().dragDepth).toBe(1);
    controller.dragLeave();
    controller.dragLeave();
    expect(state().dragDepth).toBe(0);
    controller.dragEnter();
    controller.drop([]);
    expect(state().dragDepth).toBe(0);
    expect(callbacks.onAddAttachments).not.toHaveBeenCalled();
    const file = new File(["x"], "a.txt");
    controller.drop([file]);
    expect(callbacks.onAddAttachments).toHaveBeenCalledWith([file]);
  });

  it.each<[string, string, string, string]>([
    ["a day and a time", "2026-03-02", "09:30", "2026-03-02T09:30"],
    ["a day without a time", "2026-03-02", "", ""],
    ["nothing", "", "", ""],
  ])("sets the reminder from %s", (_name, date, time, reminderAt) => {
    const { controller, changes } = editor();
    controller.setReminder({ date, time, repeat: null });
    expect(changes).toEqual([["reminderAt", reminderAt]]);
  });

  it("tells its views only when what fits has changed", () => {
    const { controller } = editor();
    const heard = vi.fn();
    controller.subscribe(heard);
    controller.setHiddenChips([2, 3]);
    controller.setHiddenChips([2, 3]);
    controller.setDetail("full");
    controller.setDetail("icon");
    expect(heard).toHaveBeenCalledTimes(2);
  });
});

describe("the editor's views", () => {
  const draft = { ...newDraft(), dueDate: "", startDate: "", title: "报价" };
  it.each<[string, boolean, EditorDraft, EditorDraft | null, boolean]>([
    ["a new task with a title", false, draft, null, true],
    ["a new task with only spaces", false, { ...draft, title: "  " }, null, false],
    ["an edit that changed nothing", true, draft, { ...draft }, false],
    ["an edit that changed the note", true, { ...draft, note: "新" }, draft, true],
  ])("saving is ready for %s: %s", (_name, editing, now, original, ready) => {
    expect(editorReady(editing, now, original)).toBe(ready);
  });

  const quick = [
    { label: "今天", days: 0 },
    { label: "明天", days: 1 },
    { label: "后天", days: 2 },
  ];
  it("offers every quick day in the dialog once a day is set, else only those that did not fit", () => {
    const unset = dayRowView(draft, { mode: "due", hiddenChips: [2] }, quick);
    expect(unset.overflow).toEqual([{ label: "后天", value: todayPlus(2) }]);
    const set = dayRowView({ ...draft, dueDate: "2026-03-02" }, { mode: "due", hiddenChips: [2] }, quick);
    expect(set.overflow.map((c) => c.label)).toEqual(["今天", "明天", "后天"]);
  });

  it.each<[string, DateMode, Partial<EditorDraft>, string]>([
    [
      "a due day, its time and its rule",
      "due",
      { dueDate: "2026-03-02", dueTime: "18:00", repeat: weekly },
      "3月2日 18:00 · ",
    ],
    ["a start day keeps no rule", "start", { startDate: "2026-03-02", repeat: weekly }, "3月2日"],
    ["no day", "due", {}, ""],
  ])("the chip shows %s", (_name, mode, patch, text) => {
    const view = dayRowView({ ...draft, ...patch }, { mode, hiddenChips: [] }, quick);
    if (text.endsWith(" · ")) expect(view.chipText.startsWith(text)).toBe(true);
    else expect(view.chipText).toBe(text);
    expect(view.modeWord).toBe(mode === "start" ? "开始" : "交付");
  });
});
