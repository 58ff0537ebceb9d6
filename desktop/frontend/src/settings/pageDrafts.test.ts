import { describe, expect, it, vi } from "vitest";
import type { AppSettings, DirectoryPreview } from "../services/records";
import { escapeStep } from "./pageState";
import { SettingsPageDrafts } from "./pageDrafts";
import type { EditMarker } from "./quickDueRules";

const settings = (patch: Partial<AppSettings> = {}) =>
  ({ dailyReminderEnabled: false, ...patch }) as AppSettings;
const marker = {} as EditMarker;

describe("SettingsPageDrafts leaving the page", () => {
  it.each<[string, (d: SettingsPageDrafts) => void, AppSettings, "left" | "asked"]>([
    ["nothing held", () => undefined, settings(), "left"],
    ["spaces in the key field", (d) => d.setKeyDraft("   "), settings(), "left"],
    ["a key typed", (d) => d.setKeyDraft("sk-1"), settings(), "asked"],
    ["a workflow draft", (d) => d.setStatusDraft(true), settings(), "asked"],
    ["a quick day being edited", (d) => d.setQuickDueMarker(marker), settings(), "asked"],
    [
      "a daily reminder without a time",
      () => undefined,
      settings({ dailyReminderEnabled: true, dailyReminderTime: "" }),
      "asked",
    ],
    [
      "a daily reminder with its time",
      () => undefined,
      settings({ dailyReminderEnabled: true, dailyReminderTime: "09:00" }),
      "left",
    ],
  ])("with %s", (_name, prepare, stored, outcome) => {
    const drafts = new SettingsPageDrafts();
    prepare(drafts);
    const onBack = vi.fn();
    expect(drafts.leave(stored, onBack)).toBe(outcome);
    expect(onBack).toHaveBeenCalledTimes(outcome === "left" ? 1 : 0);
    const asked = drafts.getSnapshot().confirm;
    expect(asked?.title ?? null).toBe(outcome === "asked" ? "放弃未保存的更改？" : null);
    if (asked) {
      expect(asked.onConfirm()).toBe(true);
      expect(onBack).toHaveBeenCalledTimes(1);
    }
  });

  it("closes an answered question only while it is still the open one", () => {
    const drafts = new SettingsPageDrafts();
    const first = { title: "一", message: "", confirmLabel: "好", onConfirm: () => true };
    const second = { ...first, title: "二" };
    drafts.setConfirm(first);
    drafts.setConfirm(second);
    drafts.closeConfirm(first);
    expect(drafts.getSnapshot().confirm).toBe(second);
    drafts.closeConfirm(second);
    expect(drafts.getSnapshot().confirm).toBeNull();
  });
});

describe("SettingsPageDrafts and Escape", () => {
  const preview = {} as DirectoryPreview;
  it("closes the innermost first: previews, then the question, then the quick day, then leaves", () => {
    const drafts = new SettingsPageDrafts();
    const back = vi.fn();
    drafts.setDirectoryPreview(preview);
    drafts.setConfirm({ title: "一", message: "", confirmLabel: "好", onConfirm: () => true });
    drafts.setQuickDueMarker(marker);
    const steps: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      const step = escapeStep(drafts.escapeFacts(false));
      steps.push(step);
      if (step !== "none") drafts.escape(step, back);
    }
    expect(steps).toEqual(["previews", "confirm", "quickDue", "back"]);
    expect(back).toHaveBeenCalledTimes(1);
  });

  it("leaves Escape to the feedback centre while it is open", () => {
    const drafts = new SettingsPageDrafts();
    drafts.setDirectoryPreview(preview);
    expect(escapeStep(drafts.escapeFacts(true))).toBe("none");
  });
});
