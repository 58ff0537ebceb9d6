import { call, type CommandArgs, type Invoke } from "./commandClient";
import type { TodoDraft, ThemeSetting } from "./records";

export type SelectionActionId = "generate" | "copy" | "readAloud" | "translate" | "append";
export type SpeechPhase = "loading" | "playing" | "paused" | "ended" | "error";

export interface SelectionPreferences {
  enabled: boolean;
  excludedApps: string[];
  actions: { id: SelectionActionId; visible: boolean }[];
}

export interface SelectionCapture {
  id: number;
  text: string;
  app: string;
  // Physical screen pixels as the worker reports them.
  rect: [left: number, top: number, right: number, bottom: number];
  exact: boolean;
}

export interface SelectionSnapshot {
  epoch: number;
  capture: SelectionCapture | null;
  mode: string;
  pinned: boolean;
  preferences: SelectionPreferences;
  status: string;
  maxHeight?: number;
  maxWidth?: number;
  theme: ThemeSetting;
  receipt: { id: number; text: string } | null;
  speech: {
    id: number;
    epoch: number;
    captureId: number;
    translated: boolean;
    text: string;
    paused: boolean;
    phase: SpeechPhase;
  } | null;
}

export interface CaptureRef {
  epoch: number;
  id: number;
}

export const STALE_SELECTION_MESSAGE = "选区已失效";

export function captureRef(
  snapshot: Pick<SelectionSnapshot, "epoch" | "capture"> | null | undefined,
): CaptureRef {
  if (!snapshot || !snapshot.capture) throw new Error(STALE_SELECTION_MESSAGE);
  return { epoch: snapshot.epoch, id: snapshot.capture.id };
}

export type SelectionService = ReturnType<typeof createSelectionService>;

export function createSelectionService(invoke: Invoke) {
  const send = <T>(command: string, args?: CommandArgs) => call<T>(invoke, command, args);
  // A stale snapshot fails before anything is sent (the methods are async, so as a rejection); the
  // capture pair always leads the arguments.

  return {
    snapshot: () => send<SelectionSnapshot>("larkwell_selection_snapshot"),
    preferences: (preferences?: SelectionPreferences | null) =>
      send<SelectionSnapshot>("larkwell_selection_preferences", { preferences: preferences ?? null }),
    open: async (snapshot: SelectionSnapshot, action: SelectionActionId) =>
      send<unknown>("larkwell_selection_open", { ...captureRef(snapshot), action }),
    copy: async (snapshot: SelectionSnapshot, text?: string | null) =>
      send<unknown>("larkwell_selection_copy", { ...captureRef(snapshot), text: text ?? null }),
    dismiss: (escape?: boolean) => send<unknown>("larkwell_selection_dismiss", { escape: escape ?? false }),
    pin: (pinned: boolean) => send<unknown>("larkwell_selection_pin", { pinned }),
    resize: async (snapshot: SelectionSnapshot, width: number, height: number) =>
      send<unknown>("larkwell_selection_resize", { ...captureRef(snapshot), width, height }),
    present: async (snapshot: SelectionSnapshot) =>
      send<unknown>("larkwell_selection_present", { ...captureRef(snapshot) }),
    exclude: async (snapshot: SelectionSnapshot) =>
      send<unknown>("larkwell_selection_exclude", { ...captureRef(snapshot) }),
    settings: () => send<unknown>("larkwell_selection_settings"),
    recognize: async (snapshot: SelectionSnapshot) =>
      send<Partial<TodoDraft>[]>("larkwell_selection_recognize", { ...captureRef(snapshot) }),
    receiptPresent: (id: number, width: number, height: number) =>
      send<unknown>("larkwell_selection_receipt_present", { id, width, height }),
    receiptDismiss: (id: number) => send<unknown>("larkwell_selection_receipt_dismiss", { id }),
    save: async (snapshot: SelectionSnapshot, drafts: TodoDraft[]) =>
      send<unknown>("larkwell_selection_save", { ...captureRef(snapshot), drafts }),
    append: async (snapshot: SelectionSnapshot, taskId: string) =>
      send<unknown>("larkwell_selection_append", { ...captureRef(snapshot), taskId }),
    translate: async (snapshot: SelectionSnapshot, targetLanguage: string) =>
      send<{ targetText: string }>("larkwell_selection_translate", {
        ...captureRef(snapshot),
        targetLanguage,
      }),
    speechStart: async (snapshot: SelectionSnapshot, translated: boolean) =>
      send<unknown>("larkwell_selection_speech_start", { ...captureRef(snapshot), translated }),
    speechControl: (id: number, action: "pause" | "resume" | "stop") =>
      send<unknown>("larkwell_selection_speech_control", { id, action }),
    speechStatus: (id: number, phase: SpeechPhase) =>
      send<unknown>("larkwell_selection_speech_status", { id, phase }),
    speech: (id: number, text: string, requestId: string) =>
      send<{ audioBase64: string }>("larkwell_selection_speech", { id, text, requestId }),
    speechPresent: (id: number, width: number, height: number) =>
      send<unknown>("larkwell_selection_speech_present", { id, width, height }),
  };
}
