import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import type { MessageRecord } from "../controls/messageText";
import type {
  AiProvider,
  AppSettings,
  BackupImportPreview,
  BackupNowResult,
  DirectoryChangeResult,
  DirectoryPreview,
  ExportResult,
  SettingsSnapshot,
  SyncReport,
  SyncStatus,
} from "../services/records";
import type { ImportBackupResult, RevealTarget } from "../services/settingsService";
import { userMessageOr } from "../services/userError";
import { SettingsTexts } from "./texts";

// The one holder of the settings page's data: it loads the snapshot, runs one settings action at a
// time, takes the snapshot an action answers, and keeps the one message the page's bar shows.

export type SettingsPhase = "loading" | "ready" | "loadError";

export interface SettingsState {
  phase: SettingsPhase;
  snapshot: SettingsSnapshot | null;
  loadError: string | null;
  busy: boolean;
  actionMessage: MessageRecord | null;
}

export type ActionResult<T = unknown> = { ok: true; value: T } | { ok: false; message: string };

// What the controller needs of the settings service; the diagnostics and Markdown exports are
// optional because a service without them still runs every other action.
export interface SettingsControllerService {
  load(): Promise<SettingsSnapshot>;
  update(patch: Partial<AppSettings>): Promise<SettingsSnapshot>;
  renameCategory(originalName: string, displayName: string): Promise<SettingsSnapshot>;
  setCategoryHidden(originalName: string, hidden: boolean): Promise<SettingsSnapshot>;
  setCategoryColor(originalName: string, color: string): Promise<SettingsSnapshot>;
  reorderCategories(order: string[]): Promise<SettingsSnapshot>;
  addCategory(name: string): Promise<SettingsSnapshot>;
  deleteCategory(originalName: string): Promise<SettingsSnapshot>;
  saveApiKey(provider: AiProvider, key: string): Promise<SettingsSnapshot>;
  clearApiKey(provider: AiProvider): Promise<SettingsSnapshot>;
  chooseDirectory(kind: string): Promise<DirectoryPreview | null>;
  applyDirectoryChange(token: string): Promise<DirectoryChangeResult>;
  exportBackup(): Promise<ExportResult | null>;
  exportMarkdown?: () => Promise<ExportResult | null>;
  exportDiagnostics?: () => Promise<{ message: string } | null>;
  openPublicRepo?: () => Promise<unknown>;
  syncStatus?: () => Promise<SyncStatus>;
  syncNow?: () => Promise<SyncReport>;
  backupNow(): Promise<BackupNowResult | string>;
  revealFolder(target: RevealTarget): Promise<unknown>;
  chooseBackupImport(): Promise<BackupImportPreview | null>;
  importBackup(token: string): Promise<ImportBackupResult>;
}

export type SettingsController = ReturnType<typeof createSettingsController>;

const INITIAL: SettingsState = {
  phase: "loading",
  snapshot: null,
  loadError: null,
  busy: false,
  actionMessage: null,
};

// A result that says how many attachments are missing is an error as soon as one is.
function resultMessage(result: {
  message?: unknown;
  missingAttachmentCount?: unknown;
}): MessageRecord | null {
  const text = typeof result.message === "string" ? result.message : "";
  if (text === "") return null;
  const missing = typeof result.missingAttachmentCount === "number" ? result.missingAttachmentCount : 0;
  return { tone: missing > 0 ? "error" : "success", text };
}

export function createSettingsController(
  service: SettingsControllerService,
  onSnapshotApplied?: (snapshot: SettingsSnapshot) => void,
) {
  let state = INITIAL;
  const listeners = new Set<() => void>();
  let loadNumber = 0;
  let applied = onSnapshotApplied;

  const set = (change: Partial<SettingsState>) => {
    state = { ...state, ...change };
    for (const listener of Array.from(listeners)) listener();
  };

  const applySnapshot = (snapshot: SettingsSnapshot, message: MessageRecord | null = null) => {
    set({ snapshot, actionMessage: message });
    applied?.(snapshot);
  };

  const load = async (): Promise<void> => {
    const number = ++loadNumber;
    if (state.phase === "ready") set({ phase: "loading", loadError: null });
    try {
      const snapshot = await service.load();
      if (number !== loadNumber) return;
      set({ phase: "ready", snapshot, loadError: null });
    } catch (error) {
      if (number !== loadNumber) return;
      set({ phase: "loadError", loadError: userMessageOr(error, SettingsTexts.loadFailed), snapshot: null });
    }
  };

  // One action at a time: a second one while it runs is refused, never queued.
  // A quiet action leaves the failure to its caller instead of the message bar.
  const serialised = async <T>(
    run: () => Promise<T>,
    failureText: (error: unknown) => string,
    quiet = false,
  ): Promise<ActionResult<T>> => {
    if (state.busy) return { ok: false, message: SettingsTexts.actionBusy };
    set({ busy: true });
    try {
      return { ok: true, value: await run() };
    } catch (error) {
      const message = failureText(error);
      if (!quiet) set({ actionMessage: { tone: "error", text: message } });
      return { ok: false, message };
    } finally {
      set({ busy: false });
    }
  };

  const snapshotAction = (
    run: () => Promise<SettingsSnapshot>,
    fallback: string = SettingsTexts.saveFailed,
    quiet = false,
  ) =>
    serialised(
      async () => {
        const snapshot = await run();
        // A quiet save keeps the bar's message: its caller says what happened.
        if (quiet) {
          set({ snapshot });
          applied?.(snapshot);
        } else applySnapshot(snapshot);
        return snapshot;
      },
      (error) => userMessageOr(error, fallback),
      quiet,
    );

  const withRetryLine = (fallback: string, line: string) => (error: unknown) =>
    `${userMessageOr(error, fallback)}\n${line}`;

  return {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    dispose() {
      listeners.clear();
    },
    setOnSnapshotApplied(callback: ((snapshot: SettingsSnapshot) => void) | undefined) {
      applied = callback;
    },
    load,
    clearMessage() {
      if (state.actionMessage !== null) set({ actionMessage: null });
    },
    setMessage(message: MessageRecord | null) {
      set({ actionMessage: message });
    },

    update: (patch: Partial<AppSettings>, options: { quiet?: boolean } = {}) =>
      snapshotAction(() => service.update(patch), SettingsTexts.saveFailed, options.quiet === true),
    renameCategory: (originalName: string, displayName: string) =>
      snapshotAction(() => service.renameCategory(originalName, displayName)),
    setCategoryHidden: (originalName: string, hidden: boolean) =>
      snapshotAction(() => service.setCategoryHidden(originalName, hidden)),
    setCategoryColor: (originalName: string, color: string) =>
      snapshotAction(() => service.setCategoryColor(originalName, color)),
    reorderCategories: (order: string[]) => snapshotAction(() => service.reorderCategories(order)),
    addCategory: (name: string) => snapshotAction(() => service.addCategory(name)),
    deleteCategory: (originalName: string) =>
      snapshotAction(() => service.deleteCategory(originalName), SettingsTexts.categoryDeleteFailed),
    saveApiKey: (provider: AiProvider, key: string) =>
      snapshotAction(() => service.saveApiKey(provider, key)),
    clearApiKey: (provider: AiProvider) => snapshotAction(() => service.clearApiKey(provider)),

    chooseDirectory: (kind: string) =>
      serialised(
        () => service.chooseDirectory(kind),
        (error) => userMessageOr(error, SettingsTexts.chooseDirectoryFailed),
      ),
    applyDirectoryChange: (token: string) =>
      serialised(
        async () => {
          const result = await service.applyDirectoryChange(token);
          applySnapshot(result.snapshot, resultMessage(result));
          return result;
        },
        withRetryLine(SettingsTexts.saveFailed, SettingsTexts.directoryRetry),
      ),
    chooseBackupImport: () =>
      serialised(
        () => service.chooseBackupImport(),
        (error) => userMessageOr(error, SettingsTexts.chooseImportFailed),
      ),
    importBackup: (token: string) =>
      serialised(
        async () => {
          const result = await service.importBackup(token);
          applySnapshot(result.snapshot, resultMessage(result));
          return result;
        },
        withRetryLine(SettingsTexts.backupFailed, SettingsTexts.importRetry),
      ),
    exportBackup: () =>
      serialised(
        async () => {
          const result = await service.exportBackup();
          // A cancelled save dialog answers null: nothing to say, an earlier message stays.
          if (result) set({ actionMessage: resultMessage(result) });
          return result;
        },
        (error) => userMessageOr(error, SettingsTexts.backupFailed),
      ),
    exportMarkdown: () => {
      const run = service.exportMarkdown;
      if (!run)
        return Promise.resolve<ActionResult<ExportResult | null>>({
          ok: false,
          message: SettingsTexts.markdownFailed,
        });
      return serialised(
        async () => {
          const result = await run();
          if (result) set({ actionMessage: resultMessage(result) });
          return result;
        },
        (error) => userMessageOr(error, SettingsTexts.markdownFailed),
      );
    },
    exportDiagnostics: () => {
      const run = service.exportDiagnostics;
      if (!run)
        return Promise.resolve<ActionResult<{ message: string } | null>>({
          ok: false,
          message: SettingsTexts.diagnosticsUnsupported,
        });
      return serialised(
        async () => {
          const result = await run();
          if (result && typeof result.message === "string" && result.message !== "") {
            set({ actionMessage: { tone: "success", text: result.message } });
          }
          return result;
        },
        () => SettingsTexts.diagnosticsFailed,
      );
    },
    backupNow: () =>
      serialised(
        async () => {
          const result = await service.backupNow();
          const path =
            typeof result === "string" ? result : typeof result?.path === "string" ? result.path : "";
          if (path === "") throw new SkippedBackup();
          await load();
          set({
            actionMessage:
              typeof result === "string"
                ? { tone: "success", text: SettingsTexts.backupDone }
                : (resultMessage(result) ?? { tone: "success", text: SettingsTexts.backupDone }),
          });
          return path;
        },
        (error) =>
          error instanceof SkippedBackup
            ? SettingsTexts.backupSkipped
            : userMessageOr(error, SettingsTexts.backupFailed),
      ),
    // Not serialised: opening a folder may happen while a backup runs, and says nothing on success.
    revealFolder: async (target: RevealTarget): Promise<ActionResult<null>> => {
      try {
        await service.revealFolder(target);
        return { ok: true, value: null };
      } catch (error) {
        const message = userMessageOr(error, SettingsTexts.revealFailed);
        set({ actionMessage: { tone: "error", text: message } });
        return { ok: false, message };
      }
    },
  };
}

// The back end skips a backup when automatic backup is off; that is a refusal the user can act on.
class SkippedBackup extends Error {}

// One controller per settings service, bound to the view's life: it loads when the page mounts,
// always reports to the newest callback, and drops its listeners when the page goes away.
export function useSettingsController(
  service: SettingsControllerService,
  onSnapshotApplied?: (snapshot: SettingsSnapshot) => void,
): { controller: SettingsController; state: SettingsState } {
  const callback = useRef(onSnapshotApplied);
  callback.current = onSnapshotApplied;
  const controller = useMemo(() => {
    const made = createSettingsController(service);
    made.setOnSnapshotApplied((snapshot) => callback.current?.(snapshot));
    return made;
  }, [service]);
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  useEffect(() => {
    void controller.load();
    return () => controller.dispose();
  }, [controller]);
  return { controller, state };
}
