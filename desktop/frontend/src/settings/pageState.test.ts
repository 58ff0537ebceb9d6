import { describe, expect, it } from "vitest";
import {
  escapeStep,
  initialNav,
  navReducer,
  pageMessage,
  summaryInputOf,
  type EscapeFacts,
  type NavAction,
  type PageNav,
} from "./pageState";
import { makeSnapshot } from "./testSnapshot";

describe("the settings page's navigation", () => {
  it.each<[string, boolean, NavAction[], Partial<PageNav>]>([
    ["a wide window opens on the first pane", true, [], { selectedPane: "general", narrowIndexOpen: false }],
    ["a narrow window opens on the index", false, [], { selectedPane: "general", narrowIndexOpen: true }],
    [
      "choosing a pane leaves the index",
      false,
      [{ type: "select", id: "reminder" }],
      { selectedPane: "reminder", narrowIndexOpen: false },
    ],
    [
      "back goes to the index again",
      false,
      [{ type: "select", id: "reminder" }, { type: "openIndex" }],
      { selectedPane: "reminder", narrowIndexOpen: true },
    ],
    [
      "feedback opens over the pane that is shown",
      false,
      [
        { type: "select", id: "about" },
        { type: "select", id: "feedback" },
      ],
      { selectedPane: "about", narrowIndexOpen: false, feedbackOpen: true },
    ],
    [
      "feedback from the index keeps the index",
      false,
      [{ type: "select", id: "feedback" }],
      { narrowIndexOpen: true, feedbackOpen: true },
    ],
    [
      "closing feedback shows the page again",
      true,
      [{ type: "select", id: "feedback" }, { type: "closeFeedback" }],
      { feedbackOpen: false },
    ],
    [
      "the sidebar folds and unfolds",
      true,
      [{ type: "toggleCollapsed" }, { type: "toggleCollapsed" }, { type: "toggleCollapsed" }],
      { collapsed: true },
    ],
  ])("%s", (_name, wide, actions, expected) => {
    expect(actions.reduce(navReducer, initialNav(wide))).toMatchObject(expected);
  });
});

describe("Escape on the settings page", () => {
  const none: EscapeFacts = {
    feedbackOpen: false,
    previewOpen: false,
    confirmOpen: false,
    quickDueEditing: false,
  };
  it.each<[string, Partial<EscapeFacts>, ReturnType<typeof escapeStep>]>([
    ["leaves the page when nothing is open", {}, "back"],
    [
      "leaves it to the feedback centre",
      { feedbackOpen: true, previewOpen: true, confirmOpen: true },
      "none",
    ],
    ["closes a preview first", { previewOpen: true, confirmOpen: true, quickDueEditing: true }, "previews"],
    ["then the confirm dialog", { confirmOpen: true, quickDueEditing: true }, "confirm"],
    ["then the quick-due label being edited", { quickDueEditing: true }, "quickDue"],
  ])("%s", (_name, facts, step) => {
    expect(escapeStep({ ...none, ...facts })).toBe(step);
  });
});

describe("the settings page's one message", () => {
  const action = { tone: "success" as const, text: "已保存" };
  it.each<[string, Parameters<typeof pageMessage>, ReturnType<typeof pageMessage>]>([
    [
      "the shell's message comes first",
      [{ tone: "error", text: "同步失败" }, true, action],
      { message: { tone: "error", text: "同步失败" }, fromShell: true },
    ],
    [
      "then the update check under way",
      [null, true, action],
      { message: { tone: "notice", text: "正在检查更新…", persistent: true }, fromShell: false },
    ],
    ["then the page's own action", [undefined, false, action], { message: action, fromShell: false }],
    ["else none", [null, false, null], { message: null, fromShell: false }],
  ])("%s", (_name, args, expected) => {
    expect(pageMessage(...args)).toEqual(expected);
  });
});

describe("the navigation's summaries", () => {
  it.each<[string, Parameters<typeof summaryInputOf>[2], Record<string, unknown>]>([
    [
      "read an own key's smart arrange",
      {
        floatingBallEnabled: true,
        officialServicesEnabled: true,
        smartArrange: { snapshot: { preferences: { source: "byok", enabled: true } } },
      },
      { byokServing: true, smartArrangeEnabled: true, smartArrangeSummary: null },
    ],
    [
      "read no smart arrange without its snapshot",
      { floatingBallEnabled: false, officialServicesEnabled: false, smartArrangeSummary: "官方服务" },
      {
        byokServing: false,
        smartArrangeEnabled: false,
        floatingBallEnabled: false,
        officialServicesEnabled: false,
        smartArrangeSummary: "官方服务",
      },
    ],
  ])("%s", (_name, facts, expected) => {
    const s = makeSnapshot();
    expect(summaryInputOf(s, s.settings, facts)).toMatchObject(expected);
  });
});
