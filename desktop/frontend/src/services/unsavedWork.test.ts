import { describe, expect, it } from "vitest";
import {
  categoryManagerDirty,
  combineProbes,
  feedbackProbe,
  settingsProbe,
  statusManagerDirty,
  STATUS_MANAGER_DEFAULT_NAMES,
  type SettingsProbeInput,
} from "./unsavedWork";

const idle: SettingsProbeInput = {
  keyDraft: "",
  quickDueEditor: null,
  categoryDraft: false,
  statusDraft: false,
  directoryPreview: null,
  importPreview: null,
  confirm: null,
  feedback: null,
  opacityDraft: null,
  savedOpacity: 80,
  saving: false,
  selectionBusy: false,
  opacityPending: false,
};

describe("settings page probe", () => {
  it.each<[string, Partial<SettingsProbeInput>, boolean, boolean]>([
    ["nothing open", {}, false, false],
    ["a key being typed", { keyDraft: "sk-" }, true, false],
    ["a quick-due edit", { quickDueEditor: { index: 0 } }, true, false],
    ["a directory preview", { directoryPreview: { token: "t" } }, true, false],
    ["an import preview", { importPreview: { token: "t" } }, true, false],
    ["a confirmation", { confirm: { kind: "delete" } }, true, false],
    ["a category draft", { categoryDraft: true }, true, false],
    ["a status draft", { statusDraft: true }, true, false],
    ["a feedback draft", { feedback: { draftOpen: true, busy: false } }, true, false],
    ["a feedback send", { feedback: { draftOpen: false, busy: true } }, false, true],
    ["the slider away from the stored value", { opacityDraft: 60 }, true, false],
    ["the slider released at the stored value", { opacityDraft: 80 }, false, false],
    ["a save running", { saving: true }, false, true],
    ["the selection pane busy", { selectionBusy: true }, false, true],
    ["an opacity save scheduled", { opacityPending: true }, false, true],
  ])("%s", (_name, extra, draftOpen, busy) => {
    expect(settingsProbe({ ...idle, ...extra })).toEqual({ draftOpen, busy });
  });
});

describe("feedback centre probe", () => {
  it.each<[string, string, number, boolean, boolean, { draftOpen: boolean; busy: boolean }]>([
    ["empty", "", 0, false, false, { draftOpen: false, busy: false }],
    ["text typed", "卡住了", 0, false, false, { draftOpen: true, busy: false }],
    ["an image attached", "", 1, false, false, { draftOpen: true, busy: false }],
    ["sending", "", 0, true, false, { draftOpen: false, busy: true }],
    ["preparing images", "", 0, false, true, { draftOpen: false, busy: true }],
  ])("%s", (_name, draft, images, sending, preparingImages, expected) => {
    expect(feedbackProbe({ draft, images: new Array(images).fill("png"), sending, preparingImages })).toEqual(
      expected,
    );
  });
});

describe("category manager dirty flag", () => {
  const categories = [
    { originalName: "工作", displayName: "工作" },
    { originalName: "生活", displayName: "家里" },
  ];
  it.each<[string, Record<string, string>, boolean, string[] | null, boolean]>([
    ["untouched", {}, false, null, false],
    ["drag order equal to the stored one", { 生活: "家里" }, false, ["工作", "生活"], false],
    ["a renamed category", { 工作: "公司" }, false, null, true],
    ["the add field open", {}, true, null, true],
    ["a new order", {}, false, ["生活", "工作"], true],
    ["an emptied name", { 工作: "" }, false, null, true],
  ])("%s", (_name, nameDrafts, adding, dragOrder, expected) => {
    expect(categoryManagerDirty({ categories, nameDrafts, adding, dragOrder })).toBe(expected);
  });
});

describe("status manager dirty flag", () => {
  const names = { ...STATUS_MANAGER_DEFAULT_NAMES };
  const order = ["today", "pending", "in_progress", "completed"];
  it.each<[string, Partial<typeof names>, Record<string, string>, string[], string[] | null, boolean]>([
    ["defaults, nothing stored", {}, {}, order, null, false],
    ["a name edited back to its default", { pending: "未开始" }, {}, order, null, false],
    ["a stored label kept", { archived: "暂停" }, { archived: "暂停" }, order, order, false],
    ["a changed name", { today: "今天" }, {}, order, null, true],
    ["a stored label reset to the default", {}, { archived: "暂停" }, order, null, true],
    ["a new order", {}, {}, ["pending", "today", "in_progress", "completed"], null, true],
  ])("%s", (_name, edited, storedLabels, editedOrder, storedOrder, expected) => {
    expect(
      statusManagerDirty({ names: { ...names, ...edited }, storedLabels, order: editedOrder, storedOrder }),
    ).toBe(expected);
  });
});

describe("combining probes", () => {
  it("reports busy and drafts from any view", () => {
    expect(combineProbes([])).toEqual({ draftOpen: false, busy: false });
    expect(
      combineProbes([
        { draftOpen: true, busy: false },
        { draftOpen: false, busy: true },
      ]),
    ).toEqual({ draftOpen: true, busy: true });
  });
});
