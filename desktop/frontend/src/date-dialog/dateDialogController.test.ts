import { describe, expect, it, vi } from "vitest";
import { presetRule } from "../repeat/repeatRules";
import type { RepeatRule } from "../services/records";
import {
  DateDialogController,
  dateDialogNote,
  dateDialogTitle,
  type DateDialogCallbacks,
  type DateKind,
  type DraftStart,
} from "./dateDialogController";

const weekly = presetRule("weekly", "2026-03-02")!;
// Ends before the day it is anchored on: no due day can keep it.
const ended: RepeatRule = { ...weekly, until: "2026-03-01" };

function dialog(kind: DateKind, start: DraftStart, extra: Partial<DateDialogCallbacks> = {}) {
  const calls = { onDraft: vi.fn(), onClose: vi.fn(), onDismiss: vi.fn(), onClear: vi.fn() };
  const callbacks: DateDialogCallbacks = { kind, saving: false, ...calls, ...extra };
  const controller = new DateDialogController(start, callbacks);
  return { controller, calls, state: () => controller.getSnapshot() };
}

describe("DateDialogController putting the dialog away", () => {
  it.each<[string, DateKind, DraftStart, (c: DateDialogController) => void, string]>([
    [
      "a time that cannot be read",
      "due",
      { date: "2026-03-02", time: "" },
      (c) => c.setTimeValid(false),
      "请输入有效时间后再收起",
    ],
    [
      "a reminder's day without a time",
      "reminder",
      { date: "2026-03-02", time: "" },
      () => undefined,
      "请选择日期和具体提醒时间后再收起",
    ],
    [
      "a reminder's time without a day",
      "reminder",
      { date: "", time: "09:00" },
      () => undefined,
      "请选择日期和具体提醒时间后再收起",
    ],
    [
      "a due day the repeat rule cannot keep",
      "due",
      { date: "2026-03-02", time: "", repeat: ended },
      () => undefined,
      "请检查交付日期和重复设置后再收起",
    ],
  ])("keeps it open for %s", (_name, kind, start, prepare, message) => {
    const { controller, calls, state } = dialog(kind, start);
    prepare(controller);
    controller.dismiss();
    expect(calls.onDismiss).not.toHaveBeenCalled();
    expect(state().localError).toBe(message);
  });

  it("hands over a draft that can be kept, and clears the complaint", () => {
    const { controller, calls, state } = dialog("reminder", { date: "2026-03-02", time: "" });
    controller.dismiss();
    controller.changeTime("09:30");
    expect(state().localError).toBe("");
    controller.dismiss();
    expect(calls.onDismiss).toHaveBeenCalledWith({ date: "2026-03-02", time: "09:30", repeat: null });
  });

  it("does nothing while saving", () => {
    const { controller, calls } = dialog("reminder", { date: "2026-03-02", time: "09:00" }, { saving: true });
    controller.dismiss();
    controller.remove();
    expect(controller.escape()).toBe("none");
    expect(
      [calls.onDismiss, calls.onClose, calls.onClear, calls.onDraft].map((f) => f.mock.calls.length),
    ).toEqual([0, 0, 0, 0]);
  });

  it.each<[string, Partial<DateDialogCallbacks>, "onClear" | "onDismiss" | "onClose"]>([
    ["clears through onClear first", {}, "onClear"],
    ["else hands the empty draft over", { onClear: undefined }, "onDismiss"],
    ["else closes", { onClear: undefined, onDismiss: undefined }, "onClose"],
  ])("a removed reminder %s", (_name, extra, called) => {
    const { controller, calls, state } = dialog("reminder", { date: "2026-03-02", time: "09:00" }, extra);
    controller.remove();
    const empty = { date: "", time: "", repeat: null };
    expect(calls.onDraft).toHaveBeenCalledWith(empty);
    expect(calls[called]).toHaveBeenCalledTimes(1);
    if (called === "onDismiss") expect(calls.onDismiss).toHaveBeenCalledWith(empty);
    expect({ date: state().date, time: state().time }).toEqual({ date: "", time: "" });
  });
});

describe("DateDialogController choices", () => {
  it("clears the day, time and rule of a due day picked again", () => {
    const { controller, calls, state } = dialog("due", { date: "2026-03-02", time: "18:00", repeat: weekly });
    controller.pickDay("");
    expect(state()).toMatchObject({ date: "", time: "", repeat: null });
    expect(calls.onDraft).toHaveBeenLastCalledWith({ date: "", time: "", repeat: null });
  });

  it("keeps the start day of a start date picked again", () => {
    const { controller, state } = dialog("start", { date: "2026-03-02", time: "18:00" });
    controller.pickDay("");
    expect(state()).toMatchObject({ date: "", time: "18:00" });
  });

  it("a custom rule left with an interval out of range takes the last valid one", () => {
    const { controller, calls, state } = dialog("due", { date: "2026-03-02", time: "", repeat: weekly });
    controller.enterCustom();
    controller.changeCustom({ interval: 3 });
    controller.changeCustom({ interval: 0 });
    expect(controller.takePageChange()).toBe(true);
    expect(controller.escape()).toBe("none");
    expect(state().page).toBe("date");
    // The form shows the kept interval when it is opened again.
    expect(state().custom?.interval).toBe(3);
    expect(state().repeat?.interval).toBe(3);
    expect(calls.onDraft).toHaveBeenLastCalledWith({
      date: "2026-03-02",
      time: "",
      repeat: { ...weekly, interval: 3 },
    });
  });

  it("Escape closes an open repeat list first, then goes back a page, then puts the dialog away", () => {
    const { controller, calls, state } = dialog("due", { date: "2026-03-02", time: "", repeat: weekly });
    controller.enterCustom();
    controller.goPage("end");
    controller.setMenuOpen(true);
    expect(controller.escape()).toBe("focus-repeat-entry");
    expect(state()).toMatchObject({ menuOpen: false, page: "end" });
    controller.escape();
    expect(state().page).toBe("custom");
    controller.escape();
    expect(state().page).toBe("date");
    controller.escape();
    expect(calls.onDismiss).toHaveBeenCalledWith({ date: "2026-03-02", time: "", repeat: weekly });
  });

  it("picks the rule's end on its own page and goes back to the rule", () => {
    const { controller, state } = dialog("due", { date: "2026-03-02", time: "", repeat: weekly });
    controller.enterCustom();
    controller.goPage("end");
    controller.pickEnd("2026-06-01");
    expect(state().page).toBe("custom");
    expect(state().custom?.until).toBe("2026-06-01");
    expect(state().repeat?.until).toBe("2026-06-01");
  });
});

describe("the date dialog's texts", () => {
  it.each<[DateKind, "date" | "custom" | "end", string]>([
    ["reminder", "date", "设置提醒"],
    ["start", "date", "选择开始日期"],
    ["due", "date", "选择交付日期"],
    ["due", "custom", "重复"],
    ["due", "end", "重复截止日期"],
  ])("the title of %s on the %s page is %s", (kind, page, title) => {
    expect(dateDialogTitle(kind, page)).toBe(title);
  });

  const base = dialog("reminder", { date: "2026-03-02", time: "" }).state();
  it.each<
    [string, Partial<typeof base>, { kind: DateKind; error: string; snoozeNote?: string }, string, boolean]
  >([
    [
      "the caller's error first",
      { localError: "本地" },
      { kind: "reminder", error: "保存失败" },
      "保存失败",
      true,
    ],
    ["a day without a time", {}, { kind: "reminder", error: "" }, "选择具体时间后生效", false],
    ["the snooze note over that", {}, { kind: "reminder", error: "", snoozeNote: "已推迟" }, "已推迟", false],
    [
      "the typing hint while the time is open",
      { timeExpanded: true },
      { kind: "reminder", error: "" },
      "输入1430，即14:30（下午2:30）",
      false,
    ],
    ["nothing for a start day", {}, { kind: "start", error: "" }, "", true],
    [
      "a rule the due day passes",
      { repeat: ended },
      { kind: "due", error: "" },
      "交付日期晚于重复截止日期，请调整重复设置。",
      true,
    ],
  ])("%s", (_name, patch, facts, text, isError) => {
    expect(dateDialogNote({ ...base, ...patch }, "2026-03-02", facts)).toEqual({ text, isError });
  });
});
