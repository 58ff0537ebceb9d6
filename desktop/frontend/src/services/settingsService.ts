import { sendClientMetrics } from "./clientMetrics";
import { call, type Invoke } from "./commandClient";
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
} from "./records";

export type SettingsService = ReturnType<typeof createSettingsService>;

export type RevealTarget = "backups" | "storage" | "data" | "screenshots";

export interface ImportBackupResult {
  snapshot: SettingsSnapshot;
  message: string;
  missingAttachmentCount: number;
}

export function createSettingsService(invoke: Invoke) {
  // The one piece of state: a sync run that has not settled yet, shared by every caller.
  let pendingSync: Promise<SyncReport> | null = null;

  return {
    load: () => call<SettingsSnapshot>(invoke, "larkwell_settings_load"),
    update: (patch: Partial<AppSettings>) =>
      call<SettingsSnapshot>(invoke, "larkwell_settings_update", { patch }),
    renameCustomer: (originalName: string, displayName: string) =>
      call<SettingsSnapshot>(invoke, "larkwell_customer_rename", { originalName, displayName }),
    hideCustomer: (originalName: string) =>
      call<SettingsSnapshot>(invoke, "larkwell_customer_hide", { originalName }),
    renameCategory: (originalName: string, displayName: string) =>
      call<SettingsSnapshot>(invoke, "larkwell_category_rename", { originalName, displayName }),
    setCategoryHidden: (originalName: string, hidden: boolean) =>
      call<SettingsSnapshot>(invoke, "larkwell_category_hide", { originalName, hidden }),
    setCategoryColor: (originalName: string, color: string) =>
      call<SettingsSnapshot>(invoke, "larkwell_category_color", { originalName, color }),
    reorderCategories: (order: string[]) =>
      call<SettingsSnapshot>(invoke, "larkwell_category_reorder", { order }),
    addCategory: (name: string) => call<SettingsSnapshot>(invoke, "larkwell_category_add", { name }),
    deleteCategory: (originalName: string) =>
      call<SettingsSnapshot>(invoke, "larkwell_category_delete", { originalName }),
    saveApiKey: (provider: AiProvider, key: string) =>
      call<SettingsSnapshot>(invoke, "larkwell_key_save", { provider, key }),
    clearApiKey: (provider: AiProvider) => call<SettingsSnapshot>(invoke, "larkwell_key_clear", { provider }),
    chooseDirectory: (kind: string) =>
      call<DirectoryPreview | null>(invoke, "larkwell_choose_directory", { kind }),
    applyDirectoryChange: (token: string) =>
      call<DirectoryChangeResult>(invoke, "larkwell_apply_directory", { token }),
    exportBackup: () => call<ExportResult | null>(invoke, "larkwell_export_backup"),
    exportMarkdown: () => call<ExportResult | null>(invoke, "larkwell_export_markdown"),
    // Both steps reject with the command's own rejection: the caller shows its own fixed text.
    exportDiagnostics: async () => {
      await sendClientMetrics(invoke, "manual-export", "main");
      return (await invoke("larkwell_diagnostics_export")) as { message: string } | null;
    },
    backupNow: () => call<BackupNowResult>(invoke, "larkwell_backup_now"),
    revealFolder: (target: RevealTarget) => call<unknown>(invoke, "larkwell_reveal_folder", { target }),
    openPublicRepo: () => call<unknown>(invoke, "larkwell_open_public_repo"),
    chooseBackupImport: () => call<BackupImportPreview | null>(invoke, "larkwell_choose_backup_import"),
    importBackup: (token: string) => call<ImportBackupResult>(invoke, "larkwell_import_backup", { token }),
    syncStatus: () => call<SyncStatus>(invoke, "larkwell_sync_status"),
    syncNow: () => {
      if (pendingSync) return pendingSync;
      const run = call<SyncReport>(invoke, "larkwell_sync_now");
      pendingSync = run;
      const clear = () => {
        if (pendingSync === run) pendingSync = null;
      };
      run.then(clear, clear);
      return run;
    },
  };
}
