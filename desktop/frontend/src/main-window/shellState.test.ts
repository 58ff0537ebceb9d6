import { describe, expect, it } from "vitest";
import {
  canInstall,
  checkMessage,
  NO_REQUESTS,
  shellActivity,
  shellRequestsReducer,
  smartArrangeReady,
  updateInfoOf,
  type ShellFacts,
  type ShellRequestAction,
  type ShellRequests,
} from "./shellState";
import type { UpdateSnapshot } from "./updateController";

const run = (actions: ShellRequestAction[]) => actions.reduce(shellRequestsReducer, NO_REQUESTS);
const drop = {
  requestId: 1,
  mode: "new-task" as const,
  taskId: null,
  attachmentPaths: ["a"],
  draft: null,
  notice: "",
  arranged: false,
};

describe("the requests the main shell hands its pages", () => {
  it.each<[string, ShellRequestAction[], Partial<ShellRequests>]>([
    ["a change of the data reloads", [{ type: "refresh" }, { type: "refresh" }], { refreshRequest: 2 }],
    [
      "an open without a request changes nothing",
      [{ type: "open", payload: { settings: true } }],
      NO_REQUESTS,
    ],
    [
      "a pending open counts on",
      [
        { type: "open", payload: { pending: true } },
        { type: "open", payload: { pending: true } },
      ],
      { pendingRequest: 2 },
    ],
    [
      "a numbered pending open keeps its number",
      [{ type: "open", payload: { pending: true, requestId: 7 } }],
      { pendingRequest: 7 },
    ],
    [
      "a restore counts on",
      [{ type: "open", payload: { restore: true } }],
      { restoreRequest: 1, pendingRequest: 0 },
    ],
    [
      "pending wins over restore",
      [{ type: "open", payload: { pending: true, restore: true } }],
      { pendingRequest: 1, restoreRequest: 0 },
    ],
    [
      "a task's open focuses it with its intent",
      [{ type: "open", payload: { taskId: "t1", intent: "steps", pending: true } }],
      { focusTaskRequest: { taskId: "t1", intent: "steps", requestId: 1 }, pendingRequest: 0 },
    ],
    [
      "a second task's open counts on from the first",
      [
        { type: "open", payload: { taskId: "t1", requestId: 4 } },
        { type: "open", payload: { taskId: "t2" } },
      ],
      { focusTaskRequest: { taskId: "t2", intent: null, requestId: 5 } },
    ],
    ["a drop from the ball is handed on", [{ type: "drop", payload: drop }], { floatingDropRequest: drop }],
  ])("%s", (_name, actions, expected) => {
    expect(run(actions)).toMatchObject(expected);
  });
});

const idle: ShellFacts = {
  loaded: true,
  todoBusy: false,
  todoEditorOpen: false,
  settingsBusy: false,
  settingsActivity: { draftOpen: false, busy: false },
  accountBusy: false,
  accountEditorBusy: false,
  scaleBusy: false,
  controlsBusy: false,
  shortcutSaving: false,
  recognizing: false,
  recognitionWaiting: false,
  installing: false,
};

describe("when the main window is busy", () => {
  it.each<[string, Partial<ShellFacts>, { busy: boolean; draftOpen: boolean }, boolean]>([
    ["idle", {}, { busy: false, draftOpen: false }, true],
    ["before the snapshot", { loaded: false }, { busy: true, draftOpen: false }, true],
    ["while the task editor is open", { todoEditorOpen: true }, { busy: false, draftOpen: true }, false],
    [
      "while a settings save runs",
      { settingsActivity: { draftOpen: false, busy: true } },
      { busy: true, draftOpen: false },
      false,
    ],
    [
      "while the settings hold a draft",
      { settingsActivity: { draftOpen: true, busy: false } },
      { busy: false, draftOpen: true },
      true,
    ],
    [
      "while the account logs in the editor",
      { accountEditorBusy: true },
      { busy: false, draftOpen: false },
      false,
    ],
    ["while the scale changes", { scaleBusy: true }, { busy: true, draftOpen: false }, true],
    ["while a capture is recognised", { recognizing: true }, { busy: true, draftOpen: false }, true],
    [
      "while a captured draft waits for the editor",
      { recognitionWaiting: true },
      { busy: false, draftOpen: true },
      true,
    ],
    ["while an update installs", { installing: true }, { busy: false, draftOpen: false }, false],
  ])("%s", (_name, over, activity, installable) => {
    const facts = { ...idle, ...over };
    expect(shellActivity(facts)).toEqual(activity);
    expect(canInstall(facts)).toBe(installable);
  });
});

describe("the update as the about pane shows it", () => {
  const snapshot = (check: Partial<NonNullable<UpdateSnapshot["check"]>> | null): UpdateSnapshot => ({
    check: check
      ? ({
          available: true,
          release: { version: "2.1.0" },
          installationMode: "installed",
          channel: "direct",
          ...check,
        } as UpdateSnapshot["check"])
      : null,
    checking: false,
    download: "idle",
    installing: false,
    progress: null,
    actionError: null,
  });
  const actions = { download: () => undefined, install: () => undefined, redownload: () => undefined };

  it("shows nothing before the first check", () => {
    expect(updateInfoOf(snapshot(null), true, actions)).toBeNull();
  });

  it.each<[string, Partial<NonNullable<UpdateSnapshot["check"]>>, Record<string, unknown>]>([
    [
      "offers a new release",
      {},
      { available: true, release: { version: "2.1.0" }, progress: { downloadedBytes: 0, totalBytes: null } },
    ],
    ["offers no release the server did not name", { release: null }, { available: true, release: null }],
    ["offers nothing when up to date", { available: false }, { available: false, release: null }],
  ])("%s", (_name, check, expected) => {
    expect(updateInfoOf(snapshot(check), true, actions)).toMatchObject(expected);
  });

  it("lets a store copy update itself through the store alone", () => {
    expect(updateInfoOf(snapshot({ channel: "store" }), true, actions)?.onDownload).toBeUndefined();
    expect(updateInfoOf(snapshot({}), true, actions)?.onDownload).toBe(actions.download);
  });

  it.each<[string, Parameters<typeof checkMessage>[0], string]>([
    ["a failed check", { ok: false, error: "网络不可用" }, "网络不可用"],
    [
      "a new version",
      { ok: true, check: { available: true, release: { version: "2.1.0" } } as never },
      "发现新版本 v2.1.0",
    ],
    ["no new version", { ok: true, check: { available: false, release: null } as never }, "已是最新版本"],
  ])("says what a check found: %s", (_name, result, text) => {
    expect(checkMessage(result).text).toBe(text);
  });
});

describe("smart arrange before a capture", () => {
  it.each<[string, unknown, boolean]>([
    ["serves when on and available", { available: true, preferences: { enabled: true } }, true],
    ["not when switched off", { available: true, preferences: { enabled: false } }, false],
    ["not when unavailable", { available: false, preferences: { enabled: true } }, false],
    ["not without a state", null, false],
  ])("%s", (_name, state, ready) => {
    expect(smartArrangeReady(state)).toBe(ready);
  });
});
