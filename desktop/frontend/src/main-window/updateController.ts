import type { UpdateCheck, UpdateProgress, UpdateService } from "../services/updateService";

// Finding, downloading and starting a new version, one step at a time, for the main window. The
// automatic check runs at most every six hours, counted from the last check that succeeded.

export const AUTO_CHECK_INTERVAL_MS = 21_600_000;

export type DownloadState = "idle" | "downloading" | "ready" | "failed";

export interface UpdateSnapshot {
  check: UpdateCheck | null;
  checking: boolean;
  download: DownloadState;
  installing: boolean;
  progress: UpdateProgress | null;
  actionError: string | null;
}

export type CheckResult = { ok: true; check: UpdateCheck } | { ok: false; error: string };

const INITIAL: UpdateSnapshot = {
  check: null,
  checking: false,
  download: "idle",
  installing: false,
  progress: null,
  actionError: null,
};

// An error's message, or a text that is not blank; else the action's own fallback.
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  if (typeof error === "string" && error.trim() !== "") return error;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    const text = (error as { message: string }).message;
    if (text.trim() !== "") return text;
  }
  return fallback;
}

export class UpdateController {
  private state: UpdateSnapshot = INITIAL;
  private readonly listeners = new Set<() => void>();
  private mounts = 0;
  private disposed = false;
  private unlisten: (() => void) | null = null;
  private lastSuccess: number | null = null;

  constructor(
    private readonly service: UpdateService,
    private readonly now: () => number = Date.now,
  ) {}

  getSnapshot = (): UpdateSnapshot => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private get active() {
    return this.mounts > 0 && !this.disposed;
  }

  mount(): () => void {
    if (this.mounts === 0) this.disposed = false;
    this.mounts += 1;
    this.listen();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.mounts -= 1;
      if (this.mounts === 0) this.dispose();
    };
  }

  private listen() {
    if (this.unlisten) return;
    this.unlisten = this.service.onProgress((payload) => this.progress(payload));
  }

  private dispose() {
    this.disposed = true;
    this.unlisten?.();
    this.unlisten = null;
  }

  private progress(payload: UpdateProgress) {
    if (!this.active || !payload || typeof payload !== "object") return;
    const patch: Partial<UpdateSnapshot> = { progress: payload };
    if (payload.stage === "downloading") patch.download = "downloading";
    else if (payload.stage === "ready") patch.download = "ready";
    else if (payload.stage === "installing") patch.installing = true;
    this.set(patch);
  }

  checkAuto(): Promise<CheckResult> | null {
    if (this.lastSuccess !== null && this.now() - this.lastSuccess < AUTO_CHECK_INTERVAL_MS) return null;
    return this.check();
  }

  checkManual(): Promise<CheckResult> {
    return this.check();
  }

  private async check(): Promise<CheckResult> {
    const s = this.state;
    if (!this.active || s.checking) return { ok: false, error: "正在检查更新" };
    if (s.installing) return { ok: false, error: "正在安装更新" };
    if (s.download === "downloading") return { ok: false, error: "正在下载更新" };
    this.set({ check: null, checking: true, download: "idle", progress: null, actionError: null });
    try {
      const check = await this.service.check();
      if (!this.active) return { ok: false, error: "检查已取消" };
      this.lastSuccess = this.now();
      this.set({ check, checking: false });
      return { ok: true, check };
    } catch (error) {
      const text = failureText(error, "检查更新失败，请稍后重试");
      this.set({ checking: false });
      return { ok: false, error: text };
    }
  }

  download(): Promise<void> {
    return this.fetchPackage(false);
  }

  redownload(): Promise<void> {
    return this.fetchPackage(true);
  }

  private async fetchPackage(again: boolean) {
    const s = this.state;
    if (!this.active || s.checking || s.download === "downloading" || s.installing) return;
    if (s.download === "ready" && !again) return;
    if (!s.check?.available || !s.check.release || s.check.channel === "store") return;
    if (again && s.check.installationMode !== "manual") return;
    this.set({ download: "downloading", progress: null, actionError: null });
    try {
      await this.service.download();
      this.set({ download: "ready" });
    } catch (error) {
      this.set({ download: "failed", actionError: failureText(error, "下载失败，请稍后重试") });
    }
  }

  async install(): Promise<void> {
    const s = this.state;
    if (!this.active || s.checking || s.installing || s.download !== "ready") return;
    this.set({ installing: true, actionError: null });
    try {
      await this.service.install();
      this.set({ installing: false });
    } catch (error) {
      const fallback =
        s.check?.installationMode === "manual" ? "打开安装包失败，请重试" : "启动安装失败，请重试";
      this.set({ installing: false, actionError: failureText(error, fallback) });
    }
  }

  private set(patch: Partial<UpdateSnapshot>) {
    if (!this.active) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
