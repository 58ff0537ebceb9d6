import {
  OfficialServiceError,
  type OfficialAccount,
  type OfficialAccountService,
  type OfficialLogin,
} from "../services/officialAccountService";

// The WeChat sign-in as the account views drive it: the account read, the QR code asked for and
// polled until the phone confirms it, the attempt cancelled when the last view goes, and unbinding.

export interface LoginSnapshot {
  account: OfficialAccount | null;
  accountLoading: boolean;
  accountError: string | null;
  login: OfficialLogin | null;
  loginLoading: boolean;
  loginError: string | null;
  busy: "logout" | null;
}

export interface LoginMessage {
  tone: "hint" | "error" | "notice";
  text: string;
}

export interface LoginCallbacks {
  onMessage?: (message: LoginMessage) => void;
  onChanged?: () => void;
  onSignedIn?: () => void;
  onBack?: () => void;
  // What signing in switches on; a failure is shown and the sign-in is not reported.
  signIn?: () => Promise<unknown>;
}

export const MIN_POLL_MS = 250;
export const DEFAULT_POLL_MS = 1500;
export const MAX_RETRY_POLL_MS = 10_000;

const INITIAL: LoginSnapshot = {
  account: null,
  accountLoading: true,
  accountError: null,
  login: null,
  loginLoading: false,
  loginError: null,
  busy: null,
};

const errorText = (error: unknown) =>
  error instanceof Error && error.message ? error.message : "操作未完成，请重试";

// One queue per service object: begin, poll and cancel never overlap, whoever sends them, and a
// failed call does not hold up the next.
const queues = new WeakMap<object, Promise<unknown>>();
function enqueue<T>(service: object, job: () => Promise<T>): Promise<T> {
  const previous = queues.get(service) ?? Promise.resolve();
  const run = previous.then(job);
  queues.set(
    service,
    run.catch(() => undefined),
  );
  return run;
}

const intervalOf = (login: OfficialLogin | null) =>
  typeof login?.pollIntervalMs === "number" &&
  Number.isFinite(login.pollIntervalMs) &&
  login.pollIntervalMs > 0
    ? login.pollIntervalMs
    : DEFAULT_POLL_MS;

const expiryOf = (login: OfficialLogin | null) => {
  const at = typeof login?.expiresAt === "string" ? Date.parse(login.expiresAt) : Number.NaN;
  return Number.isFinite(at) ? at : null;
};

export class LoginController {
  private state: LoginSnapshot = INITIAL;
  private readonly listeners = new Set<() => void>();
  private views = 0;
  private stopped = false;
  private loads = 0;
  private pollTimer: ReturnType<typeof setTimeout> | null = null;
  private lastStatus: string | null = null;
  private beginRunning = false;
  private autoLogin = false;
  private autoHandled = false;
  private signedInUnreported = false;

  constructor(
    private readonly service: OfficialAccountService,
    private callbacks: LoginCallbacks = {},
  ) {}

  getSnapshot = (): LoginSnapshot => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  setCallbacks(callbacks: LoginCallbacks) {
    this.callbacks = callbacks;
  }

  get active() {
    return this.views > 0 && !this.stopped;
  }

  mount(autoLogin = false): () => void {
    const first = this.views === 0;
    this.views += 1;
    this.autoLogin = autoLogin;
    if (first) {
      // A controller that stopped starts afresh: its attempt was cancelled.
      this.stopped = false;
      this.autoHandled = false;
      this.lastStatus = null;
      this.state = { ...INITIAL };
      void this.reload();
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.views -= 1;
      if (this.views === 0) {
        queueMicrotask(() => {
          if (this.views === 0) this.stop();
        });
      }
    };
  }

  async reload(): Promise<void> {
    if (!this.active || this.state.busy) return;
    const load = ++this.loads;
    this.set({ accountLoading: true, accountError: null });
    let account: OfficialAccount;
    try {
      account = await this.service.account();
    } catch (error) {
      if (load !== this.loads || !this.active) return;
      const text = errorText(error);
      this.set({ accountLoading: false, accountError: text });
      this.message("error", text);
      return;
    }
    if (load !== this.loads || !this.active) return;
    this.set({ account, accountLoading: false });
    if (this.autoLogin && !this.autoHandled && account?.configured) {
      this.autoHandled = true;
      if (!account.loggedIn) void this.begin();
      else await this.signInStep();
    }
  }

  private signedIn() {
    return this.lastStatus === "confirmed" || this.state.account?.loggedIn === true;
  }

  async begin(): Promise<void> {
    const s = this.state;
    if (!this.active || this.beginRunning || s.busy || s.account?.loggedIn) return;
    if (s.login?.status === "pending" && !s.loginError) return;
    this.beginRunning = true;
    this.clearPoll();
    this.set({ loginLoading: true, loginError: null, login: null });
    try {
      const attempt = await enqueue(this.service, async () => {
        if (!this.active || this.signedIn()) return null;
        if (this.lastStatus === "pending") {
          // The abandoned code is withdrawn before a new one is asked for.
          await this.service.cancel().catch(() => undefined);
          this.lastStatus = "cancelled";
          if (!this.active || this.signedIn()) return null;
        }
        const answer = await this.service.begin();
        this.lastStatus = answer?.status ?? null;
        return answer;
      });
      if (attempt) await this.apply(attempt);
      else if (this.active) this.set({ loginLoading: false });
    } catch (error) {
      if (!this.active) return;
      const text = errorText(error);
      this.set({ loginLoading: false, loginError: text });
      this.message("error", text);
    } finally {
      this.beginRunning = false;
    }
  }

  private async apply(attempt: OfficialLogin) {
    if (!this.active) return;
    const previousImage = this.state.login?.qrCodeDataUrl ?? null;
    const login: OfficialLogin = { ...attempt, qrCodeDataUrl: attempt.qrCodeDataUrl || previousImage };
    this.set({ login, loginLoading: false, loginError: null });
    if (login.status === "confirmed") {
      if (!login.account?.loggedIn) {
        this.set({ loginError: "登录状态未返回，请重新获取二维码" });
        return;
      }
      this.set({ account: login.account });
      this.signedInUnreported = true;
      this.callbacks.onChanged?.();
      await this.signInStep();
    } else if (login.status === "pending") {
      if (!login.qrCodeDataUrl) this.set({ loginError: "二维码未返回，请重新获取" });
      else this.schedulePoll();
    }
  }

  private schedulePoll() {
    this.clearPoll();
    const login = this.state.login;
    if (!this.active || login?.status !== "pending") return;
    const delay = Math.max(MIN_POLL_MS, intervalOf(login));
    this.pollTimer = setTimeout(() => {
      this.pollTimer = null;
      void this.poll();
    }, delay);
  }

  private async poll() {
    const login = this.state.login;
    if (!this.active || login?.status !== "pending") return;
    const expiry = expiryOf(login);
    if (expiry !== null && Date.now() >= expiry) {
      // An expired code is shown as such; the service is not asked about it.
      this.lastStatus = "expired";
      this.set({ login: { ...login, status: "expired" } });
      return;
    }
    try {
      const attempt = await enqueue(this.service, async () => {
        if (!this.active) return null;
        const answer = await this.service.poll();
        this.lastStatus = answer?.status ?? null;
        return answer;
      });
      if (attempt) await this.apply(attempt);
    } catch (error) {
      if (!this.active) return;
      const text = errorText(error);
      this.set({ loginError: text });
      this.message("error", text);
      const current = this.state.login;
      const until = expiryOf(current);
      if (
        error instanceof OfficialServiceError &&
        error.retryable &&
        current &&
        until !== null &&
        until > Date.now()
      ) {
        const backedOff = Math.min(MAX_RETRY_POLL_MS, Math.max(1000, intervalOf(current)) * 2);
        this.set({ login: { ...current, pollIntervalMs: backedOff } });
        this.schedulePoll();
      }
    }
  }

  private async signInStep() {
    const s = this.state;
    if (!this.active || s.busy || s.accountLoading || s.loginLoading || !s.account?.loggedIn) return;
    this.callbacks.onChanged?.();
    try {
      await this.callbacks.signIn?.();
    } catch (error) {
      this.message("error", errorText(error));
      return;
    }
    if (this.signedInUnreported) {
      this.signedInUnreported = false;
      if (this.active) this.callbacks.onSignedIn?.();
    }
  }

  async logout(): Promise<void> {
    if (!this.active || this.state.busy) return;
    this.loads += 1;
    this.set({ busy: "logout" });
    try {
      await this.service.logout();
    } catch (error) {
      if (!this.active) return;
      this.set({ busy: null });
      this.message("error", errorText(error));
      await this.reload();
      return;
    }
    if (!this.active) return;
    this.loads += 1;
    this.lastStatus = null;
    this.signedInUnreported = false;
    this.set({ account: null, login: null, loginError: null, busy: null });
    this.callbacks.onChanged?.();
    await this.reload();
  }

  back() {
    this.stop();
    this.callbacks.onBack?.();
  }

  stop() {
    if (this.stopped) return;
    this.stopped = true;
    this.loads += 1;
    this.clearPoll();
    void enqueue(this.service, async () => {
      if (this.lastStatus !== "pending") return;
      this.lastStatus = "cancelled";
      await this.service.cancel().catch(() => undefined);
    });
  }

  private clearPoll() {
    if (this.pollTimer !== null) clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  private message(tone: LoginMessage["tone"], text: string) {
    if (this.active) this.callbacks.onMessage?.({ tone, text });
  }

  private set(patch: Partial<LoginSnapshot>) {
    if (!this.active) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
