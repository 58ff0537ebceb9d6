import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createOfficialAccountService, type OfficialLogin } from "../services/officialAccountService";
import { recordingInvoke } from "../services/testInvoke";
import { LoginController, type LoginCallbacks } from "./loginController";

const QR = "data:image/png;base64,iVBORw0KGgo=";
const LOGGED_OUT = { configured: true, loggedIn: false, accountId: null, message: null };
const LOGGED_IN = {
  configured: true,
  loggedIn: true,
  accountId: "acct-1234567890abcd",
  message: "已登录 Larkwell",
};

const inMinutes = (minutes: number) => new Date(Date.now() + minutes * 60_000).toISOString();

function attempt(over: Partial<OfficialLogin> = {}): OfficialLogin {
  return { status: "pending", qrCodeDataUrl: QR, expiresAt: inMinutes(5), pollIntervalMs: 1000, ...over };
}

// A back end whose answers the test scripts: `begin` and `poll` answer from queues (an answer that
// is a function throws what it returns), the account from a value.
function backend(script: { account?: unknown; begin?: unknown[]; poll?: unknown[] }) {
  const begins = [...(script.begin ?? [])];
  const polls = [...(script.poll ?? [])];
  const next = (queue: unknown[], fallback: unknown) => {
    const value = queue.length > 1 ? queue.shift() : (queue[0] ?? fallback);
    if (typeof value === "function") throw (value as () => unknown)();
    return value;
  };
  const recorded = recordingInvoke((command) => {
    switch (command) {
      case "larkwell_official_account":
        return script.account ?? LOGGED_OUT;
      case "larkwell_official_begin":
        return next(begins, attempt());
      case "larkwell_official_poll":
        return next(polls, attempt({ qrCodeDataUrl: null }));
      default:
        return null;
    }
  });
  const count = (command: string) => recorded.calls.filter((c) => c.command === command).length;
  return { service: createOfficialAccountService(recorded.invoke), calls: recorded.calls, count };
}

const settle = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

async function started(
  script: Parameters<typeof backend>[0],
  callbacks: LoginCallbacks = {},
  autoLogin = false,
) {
  const b = backend(script);
  const controller = new LoginController(b.service, callbacks);
  const unmount = controller.mount(autoLogin);
  await settle();
  return { ...b, controller, unmount };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("polling a pending code", () => {
  it.each([
    { interval: 100, every: 250, why: "never faster than 250 ms" },
    { interval: undefined, every: 1500, why: "1,500 ms without an interval" },
    { interval: 2000, every: 2000, why: "the service's own interval" },
  ])("polls every $every ms for an interval of $interval ($why)", async ({ interval, every }) => {
    const t = await started({
      begin: [attempt({ pollIntervalMs: interval as number })],
      poll: [attempt({ qrCodeDataUrl: null, pollIntervalMs: interval as number })],
    });
    await t.controller.begin();
    for (const round of [1, 2, 3]) {
      await vi.advanceTimersByTimeAsync(every - 1);
      expect(t.count("larkwell_official_poll")).toBe(round - 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(t.count("larkwell_official_poll")).toBe(round);
    }
  });

  it("backs off 3, 6 and 10 s after retryable failures and stops after one that is not", async () => {
    const busy = () => ({ message: "操作过于频繁，请稍后重试", retryable: true });
    const gone = () => ({ message: "请重新开始登录", retryable: false });
    const messages: string[] = [];
    const t = await started(
      { begin: [attempt({ pollIntervalMs: 1500 })], poll: [busy, busy, busy, busy, gone] },
      { onMessage: (m) => messages.push(`${m.tone}:${m.text}`) },
    );
    await t.controller.begin();
    await vi.advanceTimersByTimeAsync(1500);
    expect(t.count("larkwell_official_poll")).toBe(1);
    for (const wait of [3000, 6000, 10_000, 10_000]) {
      await vi.advanceTimersByTimeAsync(wait - 1);
      const before = t.count("larkwell_official_poll");
      await vi.advanceTimersByTimeAsync(1);
      expect(t.count("larkwell_official_poll")).toBe(before + 1);
    }
    expect(t.controller.getSnapshot().loginError).toBe("请重新开始登录");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.count("larkwell_official_poll")).toBe(5);
    expect(messages.at(-1)).toBe("error:请重新开始登录");
  });

  it("treats a retryable member that is not exactly true as not retryable", async () => {
    const odd = () => ({ message: "官方服务暂不可用，请稍后再试", retryable: "true" });
    const t = await started({ begin: [attempt()], poll: [odd] });
    await t.controller.begin();
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.count("larkwell_official_poll")).toBe(1);
  });

  it("keeps the previous picture when a poll brings none, and refuses a code without one", async () => {
    const t = await started({ begin: [attempt(), attempt({ qrCodeDataUrl: null })] });
    await t.controller.begin();
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.count("larkwell_official_poll")).toBe(1);
    expect(t.controller.getSnapshot().login?.qrCodeDataUrl).toBe(QR);
    expect(t.controller.getSnapshot().loginError).toBeNull();

    const bare = await started({ begin: [attempt({ qrCodeDataUrl: null })] });
    await bare.controller.begin();
    expect(bare.controller.getSnapshot().loginError).toBe("二维码未返回，请重新获取");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bare.count("larkwell_official_poll")).toBe(0);
  });

  it("marks a code past its expiry as expired without asking the service", async () => {
    const t = await started({ begin: [attempt({ expiresAt: new Date(Date.now() + 500).toISOString() })] });
    await t.controller.begin();
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.count("larkwell_official_poll")).toBe(0);
    expect(t.controller.getSnapshot().login?.status).toBe("expired");
  });
});

describe("withdrawing and signing in", () => {
  it("cancels a pending code once when the last view goes, and polls no more", async () => {
    const t = await started({});
    await t.controller.begin();
    t.unmount();
    t.unmount();
    await settle();
    t.controller.stop();
    await settle();
    expect(t.count("larkwell_official_cancel")).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.count("larkwell_official_poll")).toBe(0);
  });

  it("keeps the code when a view remounts within the same turn", async () => {
    const t = await started({});
    await t.controller.begin();
    t.unmount();
    const again = t.controller.mount();
    await settle();
    expect(t.count("larkwell_official_cancel")).toBe(0);
    again();
  });

  it("withdraws the pending code before asking for a new one after an error", async () => {
    const t = await started({ begin: [attempt({ qrCodeDataUrl: null }), attempt()] });
    await t.controller.begin();
    expect(t.controller.getSnapshot().loginError).not.toBeNull();
    await t.controller.begin();
    await settle();
    expect(t.calls.map((c) => c.command).filter((c) => c !== "larkwell_official_account")).toEqual([
      "larkwell_official_begin",
      "larkwell_official_cancel",
      "larkwell_official_begin",
    ]);
  });

  it("reports a confirmed sign-in once the sign-in handler has run, and not when it fails", async () => {
    for (const handlerFails of [false, true]) {
      const events: string[] = [];
      const t = await started(
        {
          begin: [attempt()],
          poll: [attempt({ status: "confirmed", qrCodeDataUrl: null, account: LOGGED_IN })],
        },
        {
          onChanged: () => events.push("changed"),
          onSignedIn: () => events.push("signed-in"),
          onMessage: (m) => events.push(`${m.tone}:${m.text}`),
          signIn: async () => {
            events.push("handler");
            if (handlerFails) throw new Error("智能整理暂不可用");
          },
        },
      );
      await t.controller.begin();
      await vi.advanceTimersByTimeAsync(1000);
      await settle();
      expect(t.controller.getSnapshot().account?.accountId).toBe(LOGGED_IN.accountId);
      expect(events).toEqual(
        handlerFails
          ? ["changed", "changed", "handler", "error:智能整理暂不可用"]
          : ["changed", "changed", "handler", "signed-in"],
      );
      await vi.advanceTimersByTimeAsync(10_000);
      expect(t.count("larkwell_official_poll")).toBe(1);
    }
  });

  it("calls a confirmation without an account a failure to show", async () => {
    const t = await started({ begin: [attempt()], poll: [attempt({ status: "confirmed" })] });
    await t.controller.begin();
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.controller.getSnapshot().loginError).toBe("登录状态未返回，请重新获取二维码");
    expect(t.controller.getSnapshot().account?.loggedIn).toBe(false);
  });

  it.each([
    {
      account: LOGGED_OUT,
      begins: 1,
      afterAsking: 1,
      why: "logged out: a code is asked for, and a second ask waits for it",
    },
    { account: LOGGED_IN, begins: 0, afterAsking: 0, why: "already bound: nothing to ask" },
    {
      account: { ...LOGGED_OUT, configured: false, message: "官方服务暂未配置，请使用自有 Key 或手动记录" },
      begins: 0,
      afterAsking: 1,
      why: "not configured",
    },
  ])("auto-login begins only when it can ($why)", async ({ account, begins, afterAsking }) => {
    const t = await started({ account }, {}, true);
    expect(t.count("larkwell_official_begin")).toBe(begins);
    await t.controller.begin();
    expect(t.count("larkwell_official_begin")).toBe(afterAsking);
  });

  it("unbinds, forgets the attempt and reads the account again", async () => {
    let changed = 0;
    const t = await started({ account: LOGGED_IN }, { onChanged: () => (changed += 1) });
    await t.controller.logout();
    await settle();
    expect(t.count("larkwell_official_logout")).toBe(1);
    expect(t.count("larkwell_official_account")).toBe(2);
    expect(changed).toBe(1);
    expect(t.controller.getSnapshot().busy).toBeNull();
  });
});
