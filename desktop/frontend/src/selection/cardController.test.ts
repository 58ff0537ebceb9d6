import { describe, expect, it } from "vitest";
import type { CommandArgs } from "../services/commandClient";
import {
  createSelectionService,
  type SelectionCapture,
  type SelectionSnapshot,
} from "../services/selectionService";
import { recordingInvoke } from "../services/testInvoke";
import { CardController, cardSpeechOf, NO_DRAFTS_FOUND, type CardMode } from "./cardController";
import { PINNED_ESCAPE_HINT } from "./ToolbarView";

const RECT = [10, 10, 100, 30] as unknown as SelectionCapture["rect"];
const TASK = { id: "t1", title: "报价", status: "pending", archivedAt: null };

const snapshotOf = (over: Partial<SelectionSnapshot> = {}): SelectionSnapshot => ({
  epoch: 3,
  capture: { id: 9, text: "明天给李总回电话", app: "gedit", rect: RECT, exact: true },
  mode: "generate",
  pinned: false,
  preferences: { enabled: true, excludedApps: [], actions: [] },
  status: "",
  theme: "light",
  receipt: null,
  speech: null,
  ...over,
});

const settle = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

// A card over a real selection service whose back end answers from `answers`; an answer that is
// an Error fails the command with its message.
async function card(
  mode: CardMode,
  answers: Record<string, unknown> = {},
  over: Partial<SelectionSnapshot> = {},
) {
  let snapshot = snapshotOf({ mode, ...over });
  const backend = recordingInvoke((command: string, _args: CommandArgs) => {
    const answer = answers[command];
    if (answer instanceof Error) throw answer;
    return answer ?? null;
  });
  const controller = new CardController(snapshot, {
    service: createSelectionService(backend.invoke),
    invoke: backend.invoke,
    now: () => Date.UTC(2026, 0, 5, 2),
    latest: () => snapshot,
  });
  const unmount = controller.mount();
  controller.open(mode);
  await settle();
  const sent = (command: string) => backend.calls.filter((c) => c.command === command).map((c) => c.args);
  return {
    controller,
    unmount,
    sent,
    state: () => controller.getSnapshot(),
    update: (next: Partial<SelectionSnapshot>) => void (snapshot = { ...snapshot, ...next }),
  };
}

const CATEGORIES = {
  categories: [
    { originalName: "a", displayName: "工作", hidden: false },
    { originalName: "b", displayName: "旧", hidden: true },
  ],
};

describe("the selection card's opening work", () => {
  it("reads the visible categories and the drafts of a capture", async () => {
    const c = await card("generate", {
      larkwell_settings_load: CATEGORIES,
      larkwell_selection_recognize: [{ title: "回电话" }, { title: "发报价" }],
    });
    expect(c.state().categories.map((x) => x.displayName)).toEqual(["工作"]);
    expect(c.state().drafts.map((d) => d.title)).toEqual(["回电话", "发报价"]);
    expect(c.state()).toMatchObject({ busy: false, error: "", hint: "" });
    expect(c.sent("larkwell_selection_recognize")).toEqual([{ epoch: 3, id: 9 }]);
  });

  it.each<[string, CardMode, Record<string, unknown>, Record<string, unknown>]>([
    [
      "says when the text holds no task",
      "generate",
      { larkwell_selection_recognize: [] },
      { drafts: [], hint: NO_DRAFTS_FOUND },
    ],
    [
      "shows a failed recognition as its error",
      "generate",
      { larkwell_selection_recognize: new Error("额度已用完") },
      { drafts: [], error: "额度已用完", busy: false },
    ],
    [
      "lists the open tasks to append to",
      "append",
      {
        larkwell_list_tasks: [
          TASK,
          { ...TASK, id: "t2", status: "completed" },
          { ...TASK, id: "t3", archivedAt: "2026-01-01T00:00:00Z" },
        ],
      },
      { tasks: [TASK] },
    ],
    [
      "translates into the language the text does not use",
      "translate",
      { larkwell_selection_translate: { targetText: "Call Mr Li tomorrow" } },
      { translation: "Call Mr Li tomorrow", target: "en-US" },
    ],
    [
      "keeps no translation of a strange answer",
      "translate",
      { larkwell_selection_translate: { targetText: 7 } },
      { translation: "" },
    ],
    [
      "shows a failed category read as its error",
      "append",
      { larkwell_settings_load: new Error("读取失败") },
      { error: "读取失败" },
    ],
  ])("%s", async (_name, mode, answers, expected) => {
    const c = await card(mode, answers);
    expect(c.state()).toMatchObject(expected);
  });

  it("does its opening work once", async () => {
    const c = await card("generate", { larkwell_selection_recognize: [{ title: "回电话" }] });
    c.controller.open("generate");
    await settle();
    expect(c.sent("larkwell_selection_recognize")).toHaveLength(1);
  });
});

describe("the selection card's drafts", () => {
  it("saves the edited drafts and refuses an empty one", async () => {
    const c = await card("generate", {
      larkwell_selection_recognize: [{ title: "回电话" }, { title: "发报价" }],
    });
    c.controller.editDraft("draft-1", { title: " " });
    expect(c.controller.save()).toBe(false);
    expect(c.state().error).toBe("请先填写待办内容");
    c.controller.editDraft("draft-1", { title: "发报价单" });
    expect(c.state().error).toBe("");
    expect(c.controller.save()).toBe(true);
    await settle();
    const [saved] = c.sent("larkwell_selection_save");
    expect((saved.drafts as { title: string }[]).map((d) => d.title)).toEqual(["回电话", "发报价单"]);
  });

  it("takes no edit while an operation runs, and one operation at a time", async () => {
    let release: (value: unknown) => void = () => undefined;
    const saving = new Promise((resolve) => (release = resolve));
    const c = await card("generate", {
      larkwell_selection_recognize: [{ title: "回电话" }],
      larkwell_selection_save: saving,
    });
    c.controller.editDraft("draft-0", { title: "x" });
    c.controller.save();
    expect(c.state().busy).toBe(true);
    c.controller.editDraft("draft-0", { title: "y" });
    c.controller.save();
    expect(c.state().drafts[0].title).toBe("x");
    release(null);
    await settle();
    expect(c.state().busy).toBe(false);
    expect(c.sent("larkwell_selection_save")).toHaveLength(1);
  });

  it("writes the capture by hand when nothing was found, and removes a draft", async () => {
    const c = await card("generate", { larkwell_selection_recognize: [] });
    c.controller.writeByHand();
    expect(c.state()).toMatchObject({ hint: "", error: "" });
    expect(c.state().drafts.map((d) => d.title)).toEqual(["明天给李总回电话"]);
    c.controller.removeDraft("draft-0");
    expect(c.state().drafts).toEqual([]);
  });

  it("appends to the chosen task only", async () => {
    const c = await card("append", { larkwell_list_tasks: [TASK] });
    c.controller.append();
    c.controller.chooseTask("t1");
    c.controller.append();
    await settle();
    expect(c.sent("larkwell_selection_append")).toEqual([{ epoch: 3, id: 9, taskId: "t1" }]);
  });
});

describe("the selection card's pin, close and translation", () => {
  it("keeps a pinned card open on Escape and says why", async () => {
    const c = await card("append");
    await c.controller.togglePin();
    expect(c.state().pinned).toBe(true);
    c.controller.escape();
    expect(c.state().hint).toBe(PINNED_ESCAPE_HINT);
    await c.controller.togglePin();
    c.controller.escape();
    c.controller.close();
    await settle();
    expect(c.sent("larkwell_selection_pin")).toEqual([{ pinned: true }, { pinned: false }]);
    expect(c.sent("larkwell_selection_dismiss")).toEqual([{ escape: true }, { escape: false }]);
  });

  it("keeps its pin when the back end refuses it", async () => {
    const c = await card("append", { larkwell_selection_pin: new Error("窗口已关闭") });
    await c.controller.togglePin();
    expect(c.state()).toMatchObject({ pinned: false, error: "窗口已关闭" });
  });

  it("stops its own reading before a new translation, and copies the translation", async () => {
    const c = await card("translate", { larkwell_selection_translate: { targetText: "Call" } });
    c.update({
      speech: {
        id: 4,
        epoch: 3,
        captureId: 9,
        translated: true,
        text: "Call",
        paused: false,
        phase: "playing",
      },
    });
    c.controller.chooseLanguage("ja-JP");
    await settle();
    expect(c.sent("larkwell_selection_speech_control")).toEqual([{ id: 4, action: "stop" }]);
    expect(c.sent("larkwell_selection_translate").map((a) => a.targetLanguage)).toEqual(["en-US", "ja-JP"]);
    await c.controller.copyTranslation();
    expect(c.sent("larkwell_selection_copy")).toEqual([{ epoch: 3, id: 9, text: "Call" }]);
    expect(c.state().hint).toBe("已复制");
  });

  it.each<[string, SelectionSnapshot["speech"], string, Record<string, unknown>]>([
    [
      "starts a reading of the translation",
      null,
      "larkwell_selection_speech_start",
      { epoch: 3, id: 9, translated: true },
    ],
    [
      "pauses its reading",
      { id: 4, epoch: 3, captureId: 9, translated: true, text: "", paused: false, phase: "playing" },
      "larkwell_selection_speech_control",
      { id: 4, action: "pause" },
    ],
    [
      "resumes its reading",
      { id: 4, epoch: 3, captureId: 9, translated: true, text: "", paused: true, phase: "playing" },
      "larkwell_selection_speech_control",
      { id: 4, action: "resume" },
    ],
    [
      "starts anew after a failed reading",
      { id: 4, epoch: 3, captureId: 9, translated: true, text: "", paused: false, phase: "error" },
      "larkwell_selection_speech_start",
      { epoch: 3, id: 9, translated: true },
    ],
  ])("%s", async (_name, speech, command, args) => {
    const c = await card("translate");
    await c.controller.toggleReadAloud(speech);
    expect(c.sent(command)).toEqual([args]);
    expect(c.state().starting).toBe(false);
  });

  it.each<[string, Partial<NonNullable<SelectionSnapshot["speech"]>>, boolean]>([
    ["its translation's reading", {}, true],
    ["not the selection's own reading", { translated: false }, false],
    ["not a reading of an earlier epoch", { epoch: 2 }, false],
    ["not a reading of another capture", { captureId: 8 }, false],
  ])("counts as the card's speech: %s", (_name, over, mine) => {
    const speech = {
      id: 4,
      epoch: 3,
      captureId: 9,
      translated: true,
      text: "",
      paused: false,
      phase: "playing" as const,
      ...over,
    };
    expect(cardSpeechOf(snapshotOf({ speech })) !== null).toBe(mine);
  });

  it("drops what arrives after the card has gone", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const c = await card("translate", {
      larkwell_selection_translate: new Promise((resolve) => (answer = resolve)),
    });
    c.unmount();
    answer({ targetText: "late" });
    await settle();
    expect(c.state()).toMatchObject({ translation: "", busy: true });
  });
});
