import { describe, expect, it } from "vitest";
import {
  centreReducer,
  composerView,
  escapeStep,
  EXPORT_FAILED,
  INITIAL_CENTRE,
  watchesUnread,
  type CentreAction,
  type CentreState,
  type Viewing,
} from "./centreState";
import { SEND_FALLBACK } from "./feedbackRules";
import { INITIAL_FEEDBACK, type FeedbackState } from "./feedbackStore";

const viewing = (index: number, ids = ["a", "b", "c"]): Viewing => ({
  source: "history",
  ticketId: "t1",
  ids,
  index,
  opener: null,
});
const run = (actions: CentreAction[], from: CentreState = INITIAL_CENTRE) =>
  actions.reduce(centreReducer, from);

const store = (over: Partial<FeedbackState> = {}): FeedbackState => ({
  ...INITIAL_FEEDBACK,
  accountKey: "acct",
  includeDiagnostics: false,
  ...over,
});
const image = (id: string): FeedbackState["images"][number] => ({
  id,
  dataBase64: "",
  width: 1,
  height: 1,
  byteLength: 1,
});

describe("the feedback centre's own state", () => {
  it.each<[string, CentreAction[], Partial<CentreState>]>([
    ["opens and closes the menu", [{ type: "toggleMenu" }], { menuOpen: true }],
    ["toggles the menu shut", [{ type: "toggleMenu" }, { type: "toggleMenu" }], { menuOpen: false }],
    [
      "steps to the next screenshot",
      [
        { type: "view", viewing: viewing(0) },
        { type: "step", step: 1 },
      ],
      { viewing: viewing(1) },
    ],
    [
      "stops at the last screenshot",
      [
        { type: "view", viewing: viewing(2) },
        { type: "step", step: 1 },
      ],
      { viewing: viewing(2) },
    ],
    [
      "stops at the first screenshot",
      [
        { type: "view", viewing: viewing(0) },
        { type: "step", step: -1 },
      ],
      { viewing: viewing(0) },
    ],
    ["steps nowhere without a viewer", [{ type: "step", step: 1 }], { viewing: null }],
    [
      "closes the viewer and the menu together",
      [{ type: "toggleMenu" }, { type: "view", viewing: viewing(1) }, { type: "closeAll" }],
      { menuOpen: false, viewing: null },
    ],
    [
      "closes the menu as an export starts and clears its last failure",
      [
        { type: "exportStarted" },
        { type: "exportEnded", failed: true },
        { type: "toggleMenu" },
        { type: "exportStarted" },
      ],
      { menuOpen: false, exporting: true, exportError: null },
    ],
    [
      "keeps an export's failure",
      [{ type: "exportStarted" }, { type: "exportEnded", failed: true }],
      { exporting: false, exportError: EXPORT_FAILED },
    ],
    [
      "ends a good export without a message",
      [{ type: "exportStarted" }, { type: "exportEnded", failed: false }],
      { exporting: false, exportError: null },
    ],
    [
      "watches anew when the page shows again",
      [{ type: "restartWatch" }, { type: "restartWatch" }],
      { watchGeneration: 2 },
    ],
    [
      "stops watching while the main window is hidden",
      [{ type: "mainVisibility", shown: false }],
      { mainShown: false, watchGeneration: 0 },
    ],
    [
      "watches anew when the main window shows",
      [
        { type: "mainVisibility", shown: false },
        { type: "mainVisibility", shown: true },
      ],
      { mainShown: true, watchGeneration: 1 },
    ],
    [
      "counts an unknown visibility as shown without watching anew",
      [{ type: "mainVisibility", shown: null }],
      { mainShown: true, watchGeneration: 0 },
    ],
  ])("%s", (_name, actions, expected) => {
    expect(run(actions)).toMatchObject(expected);
  });

  it.each<[string, CentreAction[], ReturnType<typeof escapeStep>]>([
    ["closes the centre when nothing else is open", [], "close"],
    ["closes the menu first", [{ type: "toggleMenu" }], "menu"],
    [
      "closes the viewer before the menu",
      [{ type: "toggleMenu" }, { type: "view", viewing: viewing(0) }],
      "viewer",
    ],
  ])("Escape %s", (_name, actions, step) => {
    expect(escapeStep(run(actions))).toBe(step);
  });

  it.each<[string, CentreAction[], boolean, Partial<FeedbackState>, boolean]>([
    ["watches the open chat of this account", [], true, {}, true],
    ["not while closed", [], false, {}, false],
    ["not while a screenshot is shown large", [{ type: "view", viewing: viewing(0) }], true, {}, false],
    ["not while the tickets load", [], true, { loading: true }, false],
    ["not over another account's tickets", [], true, { accountKey: "other" }, false],
    ["not while the main window is hidden", [{ type: "mainVisibility", shown: false }], true, {}, false],
  ])("the last reply %s", (_name, actions, open, over, expected) => {
    expect(watchesUnread(run(actions), open, store(over), "acct")).toBe(expected);
  });
});

describe("the composer's buttons and status line", () => {
  it.each<[string, Partial<FeedbackState>, boolean, boolean, boolean]>([
    ["sends a typed message", { draft: "好用" }, true, true, true],
    ["sends the diagnostics alone", { includeDiagnostics: true }, true, true, true],
    ["sends screenshots alone", { images: [image("1")] }, true, true, true],
    ["sends nothing empty", { draft: "   " }, true, false, true],
    ["sends nothing without an account", { draft: "好用" }, false, false, false],
    ["sends nothing while sending", { draft: "好用", sending: true }, true, false, false],
    ["sends nothing while loading", { draft: "好用", loading: true }, true, false, true],
    [
      "adds no fourth screenshot",
      { draft: "好用", images: [image("1"), image("2"), image("3")] },
      true,
      true,
      false,
    ],
    [
      "adds nothing while pictures are prepared",
      { draft: "好用", preparingImages: true },
      true,
      false,
      false,
    ],
  ])("%s", (_name, over, hasAccount, canSend, canAddImages) => {
    expect(composerView(store(over), hasAccount, null)).toMatchObject({ canSend, canAddImages });
  });

  it.each<[string, Partial<FeedbackState>, string | null, string | null, string | null]>([
    ["shows nothing when all went well", {}, null, null, null],
    ["shortens the generic send failure", { sendError: SEND_FALLBACK }, null, SEND_FALLBACK, "发送未成功"],
    [
      "puts a picture's refusal before the send failure",
      { imageError: "截图过大", sendError: SEND_FALLBACK },
      null,
      "截图过大",
      "截图过大",
    ],
    ["shows an export failure last", {}, EXPORT_FAILED, EXPORT_FAILED, EXPORT_FAILED],
  ])("%s", (_name, over, exportError, statusText, shownStatus) => {
    expect(composerView(store(over), true, exportError)).toMatchObject({ statusText, shownStatus });
  });
});
