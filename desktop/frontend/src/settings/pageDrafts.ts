import type { AppSettings, BackupImportPreview, DirectoryPreview } from "../services/records";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import type { EscapeFacts, escapeStep } from "./pageState";
import type { ConfirmRequest } from "./paneKit";
import { hasUnsavedChanges } from "./panes";
import type { EditMarker } from "./quickDueRules";

// What the settings page holds beside the stored settings: the inputs not yet saved, the previews
// and the question open over the page, what its panes report as busy, and from them when leaving
// asks first and what Escape closes. The page draws; the panes change these through it.

export interface SettingsDrafts {
  keyDraft: string;
  quickDueMarker: EditMarker | null;
  directoryPreview: DirectoryPreview | null;
  importPreview: BackupImportPreview | null;
  confirm: ConfirmRequest | null;
  categoryDraft: boolean;
  statusDraft: boolean;
  selectionBusy: boolean;
  workflowBusy: boolean;
  feedbackActivity: UnsavedWorkProbe;
}

export type EscapeStep = Exclude<ReturnType<typeof escapeStep>, "none">;

const DISCARD: Omit<ConfirmRequest, "onConfirm"> = {
  title: "放弃未保存的更改？",
  message: "页面中有未提交或未保存的输入，返回后将丢失。",
  confirmLabel: "放弃并返回",
  danger: true,
};

export class SettingsPageDrafts {
  private state: SettingsDrafts = {
    keyDraft: "",
    quickDueMarker: null,
    directoryPreview: null,
    importPreview: null,
    confirm: null,
    categoryDraft: false,
    statusDraft: false,
    selectionBusy: false,
    workflowBusy: false,
    feedbackActivity: { draftOpen: false, busy: false },
  };
  private readonly listeners = new Set<() => void>();

  getSnapshot = (): SettingsDrafts => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  setKeyDraft = (keyDraft: string): void => this.set({ keyDraft });
  setQuickDueMarker = (quickDueMarker: EditMarker | null): void => this.set({ quickDueMarker });
  setDirectoryPreview = (directoryPreview: DirectoryPreview | null): void => this.set({ directoryPreview });
  setImportPreview = (importPreview: BackupImportPreview | null): void => this.set({ importPreview });
  setConfirm = (confirm: ConfirmRequest | null): void => this.set({ confirm });
  setCategoryDraft = (categoryDraft: boolean): void => this.set({ categoryDraft });
  setStatusDraft = (statusDraft: boolean): void => this.set({ statusDraft });
  setSelectionBusy = (selectionBusy: boolean): void => this.set({ selectionBusy });
  setWorkflowBusy = (workflowBusy: boolean): void => this.set({ workflowBusy });
  setFeedbackActivity = (feedbackActivity: UnsavedWorkProbe): void => this.set({ feedbackActivity });

  // A question answered closes only if it is still the one open.
  closeConfirm(answered: ConfirmRequest): void {
    if (this.state.confirm === answered) this.set({ confirm: null });
  }

  unsaved(settings: AppSettings | null): boolean {
    const { statusDraft, keyDraft, quickDueMarker } = this.state;
    return hasUnsavedChanges({
      statusDraft,
      keyDraft,
      quickDueEditing: quickDueMarker !== null,
      dailyReminderEnabled: settings?.dailyReminderEnabled === true,
      dailyReminderTime: settings?.dailyReminderTime,
    });
  }

  // Leaving the page: at once when nothing would be lost, else after asking. Answers whether it
  // asked (the page's message bar is then cleared for the question).
  leave(settings: AppSettings | null, onBack: () => void): "left" | "asked" {
    if (!this.unsaved(settings)) {
      onBack();
      return "left";
    }
    this.set({
      confirm: {
        ...DISCARD,
        onConfirm: () => {
          onBack();
          return true;
        },
      },
    });
    return "asked";
  }

  escapeFacts(feedbackOpen: boolean): EscapeFacts {
    const { directoryPreview, importPreview, confirm, quickDueMarker } = this.state;
    return {
      feedbackOpen,
      previewOpen: !!(directoryPreview || importPreview),
      confirmOpen: !!confirm,
      quickDueEditing: !!quickDueMarker,
    };
  }

  // What Escape closes, innermost first; "back" is the page's own leaving.
  escape(step: EscapeStep, back: () => void): void {
    if (step === "previews") this.set({ directoryPreview: null, importPreview: null });
    else if (step === "confirm") this.set({ confirm: null });
    else if (step === "quickDue") this.set({ quickDueMarker: null });
    else back();
  }

  private set(patch: Partial<SettingsDrafts>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }
}
