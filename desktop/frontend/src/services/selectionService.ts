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

export function captureRef(snapshot: Pick<SelectionSnapshot, "epoch" | "capture"> | null | undefined): CaptureRef {
  if (!snapshot || !snapshot.capture) throw new Error(STALE_SELECTION_MESSAGE);
  return { epoch: snapshot.epoch, id: snapshot.capture.id };
}

export type SelectionService = ReturnType<typeof createSelectionService>;

export function createSelectionService(invoke: Invoke) {
  const send = <T>(command: string, args?: CommandArgs) => call<T>(invoke, command, args);
  // A stale snapshot fails before anything is sent; the capture pair always leads the arguments.
  const bound = async <T>(command: string, snapshot: SelectionSnapshot, args?: CommandArgs) =>
    send<T>(command, { ...captureRef(snapshot), ...args });

  return {
    snapshot: () => send<SelectionSnapshot>("larkwell_selection_snapshot"),
    preferences: (preferences?: SelectionPreferences | null) =>
      send<SelectionSnapshot>("larkwell_selection_preferences", { preferences: preferences ?? null }),
    open: (snapshot: SelectionSnapshot, action: SelectionActionId) => bound<unknown>("larkwell_selection_open", snapshot, { action }),
    copy: (snapshot: SelectionSnapshot, text?: string | null) =>
      bound<unknown>("larkwell_selection_copy", snapshot, { text: text ?? null }),
    dismiss: (escape?: boolean) => send<unknown>("larkwell_selection_dismiss", { escape: escape ?? false }),
    pin: (pinned: boolean) => send<unknown>("larkwell_selection_pin", { pinned }),
    resize: (snapshot: SelectionSnapshot, width: number, height: number) =>
      bound<unknown>("larkwell_selection_resize", snapshot, { width, height }),
    present: (snapshot: SelectionSnapshot) => bound<unknown>("larkwell_selection_present", snapshot),
    exclude: (snapshot: SelectionSnapshot) => bound<unknown>("larkwell_selection_exclude", snapshot),
    settings: () => send<unknown>("larkwell_selection_settings"),
    recognize: (snapshot: SelectionSnapshot) => bound<Partial<TodoDraft>[]>("larkwell_selection_recognize", snapshot),
    receiptPresent: (id: number, width: number, height: number) =>
      send<unknown>("larkwell_selection_receipt_present", { id, width, height }),
    receiptDismiss: (id: number) => send<unknown>("larkwell_selection_receipt_dismiss", { id }),
    save: (snapshot: SelectionSnapshot, drafts: TodoDraft[]) => bound<unknown>("larkwell_selection_save", snapshot, { drafts }),
    append: (snapshot: SelectionSnapshot, taskId: string) => bound<unknown>("larkwell_selection_append", snapshot, { taskId }),
    translate: (snapshot: SelectionSnapshot, targetLanguage: string) =>
      bound<{ targetText: string }>("larkwell_selection_translate", snapshot, { targetLanguage }),
    speechStart: (snapshot: SelectionSnapshot, translated: boolean) =>
      bound<unknown>("larkwell_selection_speech_start", snapshot, { translated }),
    speechControl: (id: number, action: "pause" | "resume" | "stop") =>
      send<unknown>("larkwell_selection_speech_control", { id, action }),
    speechStatus: (id: number, phase: SpeechPhase) => send<unknown>("larkwell_selection_speech_status", { id, phase }),
    speech: (id: number, text: string, requestId: string) =>
      send<{ audioBase64: string }>("larkwell_selection_speech", { id, text, requestId }),
    speechPresent: (id: number, width: number, height: number) =>
      send<unknown>("larkwell_selection_speech_present", { id, width, height }),
  };
}
