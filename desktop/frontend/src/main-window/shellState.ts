import type { UnsavedWorkProbe } from "../services/unsavedWork";
import type { UpdateInfo } from "../settings/AboutPane";
import type { FloatingDropRequest, FocusTaskRequest, SystemMessage } from "../shared/requests";
import type { CheckResult, UpdateSnapshot } from "./updateController";

// What the main shell hands its pages as numbered requests (reload, show the pending list, put
// back the last page, focus a task, take a drop from the ball), how the back end's "open" event
// becomes one, and the rules that say when the window is busy or may install an update.

export interface ShellRequests {
  refreshRequest: number;
  pendingRequest: number;
  restoreRequest: number;
  focusTaskRequest: FocusTaskRequest | null;
  floatingDropRequest: FloatingDropRequest | null;
}

export interface OpenRequest {
  settings?: boolean;
  taskId?: string | null;
  intent?: string | null;
  requestId?: number;
  pending?: boolean;
  restore?: boolean;
}

export type ShellRequestAction =
  | { type: "refresh" }
  | { type: "open"; payload: OpenRequest }
  | { type: "drop"; payload: FloatingDropRequest };

export const NO_REQUESTS: ShellRequests = {
  refreshRequest: 0,
  pendingRequest: 0,
  restoreRequest: 0,
  focusTaskRequest: null,
  floatingDropRequest: null,
};

export function shellRequestsReducer(state: ShellRequests, action: ShellRequestAction): ShellRequests {
  switch (action.type) {
    case "refresh":
      return { ...state, refreshRequest: state.refreshRequest + 1 };
    case "drop":
      return { ...state, floatingDropRequest: action.payload };
    case "open": {
      // A numbered request keeps the sender's number; else it counts on from the last.
      const payload = action.payload;
      const next = (n: number) => (typeof payload.requestId === "number" ? payload.requestId : n + 1);
      if (payload.taskId) {
        const intent = (payload.intent ?? null) as FocusTaskRequest["intent"];
        return {
          ...state,
          focusTaskRequest: {
            taskId: payload.taskId,
            intent,
            requestId: next(state.focusTaskRequest?.requestId ?? 0),
          },
        };
      }
      if (payload.pending) return { ...state, pendingRequest: next(state.pendingRequest) };
      if (payload.restore) return { ...state, restoreRequest: next(state.restoreRequest) };
      return state;
    }
  }
}

// A capture may run only while smart arrange is switched on and can serve.
export function smartArrangeReady(state: unknown): boolean {
  if (!state || typeof state !== "object") return false;
  const record = state as { available?: unknown; preferences?: { enabled?: unknown } | null };
  return record.available === true && record.preferences?.enabled === true;
}

export interface ShellFacts {
  loaded: boolean;
  todoBusy: boolean;
  todoEditorOpen: boolean;
  settingsBusy: boolean;
  settingsActivity: UnsavedWorkProbe;
  accountBusy: boolean;
  accountEditorBusy: boolean;
  scaleBusy: boolean;
  controlsBusy: boolean;
  shortcutSaving: boolean;
  recognizing: boolean;
  recognitionWaiting: boolean;
  installing: boolean;
}

// What a safe exit and Escape ask of the window: is it busy, and is a draft open.
export function shellActivity(f: ShellFacts): UnsavedWorkProbe {
  return {
    busy:
      !f.loaded ||
      f.todoBusy ||
      f.settingsBusy ||
      f.accountBusy ||
      f.settingsActivity.busy ||
      f.scaleBusy ||
      f.controlsBusy ||
      f.shortcutSaving ||
      f.recognizing,
    draftOpen: f.todoEditorOpen || f.settingsActivity.draftOpen || f.recognitionWaiting,
  };
}

// An update installs only while nothing in the window is being edited or saved.
export function canInstall(f: ShellFacts): boolean {
  return (
    !f.todoEditorOpen &&
    !f.settingsBusy &&
    !f.settingsActivity.busy &&
    !f.accountBusy &&
    !f.accountEditorBusy &&
    !f.controlsBusy &&
    !f.installing
  );
}

export interface UpdateActions {
  download: () => void;
  install: () => void;
  redownload: () => void;
}

// What the about pane shows of the update: nothing before the first check; a store copy cannot
// download itself.
export function updateInfoOf(
  update: UpdateSnapshot,
  installable: boolean,
  actions: UpdateActions,
): UpdateInfo | null {
  const check = update.check;
  if (!check) return null;
  const offered = check.available === true && !!check.release;
  return {
    available: check.available === true,
    release: offered ? check.release : null,
    download: update.download,
    progress: {
      downloadedBytes: update.progress?.downloadedBytes ?? 0,
      totalBytes: update.progress?.totalBytes ?? null,
    },
    installing: update.installing,
    canInstall: installable,
    installationMode: check.installationMode,
    actionError: update.actionError,
    onDownload: check.channel === "store" ? undefined : actions.download,
    onInstall: actions.install,
    onRedownload: actions.redownload,
  };
}

export function updateOffered(update: UpdateSnapshot): boolean {
  return update.check?.available === true && !!update.check.release;
}

// The message a check the user asked for leaves.
export function checkMessage(result: CheckResult): SystemMessage {
  if (!result.ok) return { tone: "error", text: result.error };
  if (result.check.available && result.check.release)
    return { tone: "notice", text: `发现新版本 v${result.check.release.version}` };
  return { tone: "notice", text: "已是最新版本" };
}
