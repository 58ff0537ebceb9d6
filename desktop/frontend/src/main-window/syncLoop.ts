import { syncSummary } from "../services/syncSummary";

// The main window's automatic sync: it reads the sync status now and then and, when sync is on,
// runs a sync. One run at a time; a request during a run that has already read the status asks
// for one more pass, and one before that is absorbed by the run's own pass.

export type SyncReason = "resume" | "interval" | "local-change";

export interface SyncStatusRecord {
  enabled?: boolean;
  pendingPush?: number;
}

export interface SyncResultRecord {
  pushed?: number;
  pulled?: number;
  conflicts?: number;
  navigationChanged?: boolean;
  navigationWarning?: string | null;
  stepsWarning?: string | null;
  repeatWarning?: string | null;
  pushWarning?: string | null;
}

export const SYNC_INTERVAL_MS = 30_000;

export interface SyncLoop {
  request(reason: SyncReason): Promise<void>;
  dispose(): void;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  return String(error);
}

export function createSyncLoop(options: {
  status: () => Promise<SyncStatusRecord>;
  syncNow: () => Promise<SyncResultRecord>;
  onFailure: (text: string) => void;
  onSuccess: (result: SyncResultRecord) => void;
}): SyncLoop {
  let running: Promise<void> | null = null;
  let again = false;
  let forced = false;
  let nextForced = false;
  let statusRead = false;
  let disposed = false;

  const report = (run: () => void) => {
    if (disposed) return;
    try {
      run();
    } catch {
      // A report that fails is not the sync's failure.
    }
  };

  const pass = async () => {
    statusRead = false;
    let status: SyncStatusRecord;
    try {
      status = await options.status();
    } catch (error) {
      report(() => options.onFailure(errorText(error)));
      return;
    }
    statusRead = true;
    if (disposed || status?.enabled !== true) return;
    if (!forced && !((status.pendingPush ?? 0) > 0)) return;
    try {
      const result = await options.syncNow();
      report(() => options.onSuccess(result));
    } catch (error) {
      report(() => options.onFailure(errorText(error)));
    }
  };

  const run = async () => {
    try {
      do {
        again = false;
        forced = nextForced;
        nextForced = false;
        await pass();
      } while (again && !disposed);
    } finally {
      running = null;
      again = false;
      forced = false;
      nextForced = false;
      statusRead = false;
    }
  };

  return {
    request(reason) {
      if (disposed) return Promise.resolve();
      const forces = reason !== "local-change";
      if (running) {
        if (statusRead) {
          again = true;
          if (forces) nextForced = true;
        } else if (forces) {
          // Absorbed by the pass under way, which then counts as forced.
          forced = true;
        }
        return running;
      }
      nextForced = forces;
      running = run();
      return running;
    },
    dispose() {
      disposed = true;
    },
  };
}

// What the shell says after an automatic run: a new navigation warning, or a new list of tasks
// kept local for their size, as a notice, and the recovery from a warning or a failure as a
// success; a failure once per distinct text.
export function createSyncMessages(show: (tone: "error" | "notice" | "success", text: string) => void) {
  let lastFailure = "";
  let lastWarning = "";
  let lastPushWarning = "";
  return {
    failure(text: string) {
      if (text === lastFailure) return;
      lastFailure = text;
      show("error", `自动同步没成功：${text}；会自动重试`);
    },
    success(record: SyncResultRecord) {
      const result = { pushed: 0, pulled: 0, conflicts: 0, ...record };
      const pushNews = !!result.pushWarning && result.pushWarning !== lastPushWarning;
      lastPushWarning = result.pushWarning ?? "";
      if (result.navigationWarning) {
        if (result.navigationWarning !== lastWarning || pushNews)
          show("notice", syncSummary("任务同步完成", result));
        lastWarning = result.navigationWarning;
        return;
      }
      if (pushNews) show("notice", syncSummary("任务同步完成", result));
      let text: string | null = null;
      if (lastWarning !== "") {
        lastWarning = "";
        text = syncSummary("导航同步已恢复", result);
      }
      if (lastFailure !== "") {
        lastFailure = "";
        text = syncSummary("自动同步已恢复", result);
      }
      if (text !== null) show("success", text);
    },
  };
}
