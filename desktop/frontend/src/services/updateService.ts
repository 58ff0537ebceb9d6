import { subscribe, type Invoke, type Listen } from "./commandClient";
import { EVENTS } from "./events";

export interface UpdateCheck {
  currentVersion: string;
  channel: "store" | "standalone";
  installationMode: string;
  available: boolean;
  release: ({ version: string } & Record<string, unknown>) | null;
}

export interface UpdateProgress {
  stage: "downloading" | "ready" | "installing";
  downloadedBytes: number;
  totalBytes: number;
}

export type UpdateService = ReturnType<typeof createUpdateService>;

// Rejections pass through unchanged: the update controller maps them with its own fallback texts.
export function createUpdateService(invoke: Invoke, listen: Listen) {
  return {
    check: () => invoke("larkwell_check_update") as Promise<UpdateCheck>,
    download: () => invoke("larkwell_download_update"),
    install: () => invoke("larkwell_install_update"),
    // Heard until the returned release; a failed listen leaves the progress unshown.
    onProgress: (callback: (progress: UpdateProgress) => void): (() => void) =>
      subscribe<UpdateProgress>(listen, EVENTS.updateProgress, callback),
  };
}
