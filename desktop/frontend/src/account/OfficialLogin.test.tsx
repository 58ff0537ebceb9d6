// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { createOfficialAccountService } from "../services/officialAccountService";
import { recordingInvoke } from "../services/testInvoke";
import { LoginController } from "./loginController";
import { AccountCard, BindBlock } from "./OfficialLogin";
import { smartArrangeEntry } from "./useOfficialAccount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const QR = "data:image/png;base64,iVBORw0KGgo=";
const OUT = { configured: true, loggedIn: false, accountId: null, message: null };
const IN = { configured: true, loggedIn: true, accountId: "acct-1234567890abcd", message: null };
const UNCONFIGURED = {
  configured: false,
  loggedIn: false,
  accountId: null,
  message: "官方服务暂未配置，请使用自有 Key 或手动记录",
};

let root: Root | null = null;
let host: HTMLDivElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
  host = null;
  document.body.innerHTML = "";
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });

function official(account: unknown) {
  const recorded = recordingInvoke((command) => {
    if (command === "larkwell_official_account") return account;
    if (command === "larkwell_official_begin" || command === "larkwell_official_poll")
      return {
        status: "pending",
        qrCodeDataUrl: QR,
        expiresAt: new Date(Date.now() + 300_000).toISOString(),
        pollIntervalMs: 60_000,
      };
    return null;
  });
  return { ...recorded, service: createOfficialAccountService(recorded.invoke) };
}

function draw(node: React.ReactNode) {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(node));
}

describe("the smart-arrange entry", () => {
  it.each([
    { state: { available: true }, account: IN, label: "粘贴并整理", action: "arrange", autoLogin: false },
    {
      state: { available: false, preferences: { enabled: true, source: "byok" } },
      account: IN,
      label: "配置智能整理",
      action: "settings",
      autoLogin: false,
    },
    {
      state: { available: false },
      account: OUT,
      label: "绑定微信体验智能整理",
      action: "account",
      autoLogin: true,
    },
    { state: { available: false }, account: IN, label: "启用智能整理", action: "enable", autoLogin: false },
    {
      state: { available: false },
      account: UNCONFIGURED,
      label: "暂不可用",
      action: "account",
      autoLogin: false,
    },
    { state: null, account: null, label: "暂不可用", action: "account", autoLogin: false },
  ])("reads $label", ({ state, account, label, action, autoLogin }) => {
    expect(smartArrangeEntry(state, account)).toMatchObject({ label, action, autoLogin });
  });
});

describe("the account card", () => {
  it.each([
    { account: UNCONFIGURED, shows: "官方服务暂未配置，请使用自有 Key 或手动记录", sync: true },
    { account: IN, shows: "acct-123…abcd", sync: true },
    { account: OUT, shows: "去绑定", sync: false },
  ])("shows $shows, with the sync row: $sync", async ({ account, shows, sync }) => {
    const o = official(account);
    draw(
      <AccountCard
        controller={new LoginController(o.service)}
        service={o.service}
        syncRow={<p>sync-row</p>}
      />,
    );
    await settle();
    expect(host!.textContent).toContain(shows);
    expect(host!.textContent!.includes("sync-row")).toBe(sync);
  });

  it("asks for a code when the bind dialog opens and withdraws it once when the dialog closes", async () => {
    const o = official(OUT);
    function Harness() {
      const [controller] = useState(() => new LoginController(o.service));
      return <BindBlock controller={controller} service={o.service} />;
    }
    draw(<Harness />);
    await settle();
    act(() => host!.querySelector<HTMLButtonElement>(".smart-arrange-bind-action")!.click());
    await settle();
    const image = document.querySelector<HTMLImageElement>(".larkwell-portal .official-qr-image");
    expect(image?.alt).toBe("Larkwell 微信登录二维码");
    expect(document.querySelector(".official-login-dialog h3")!.textContent).toBe("扫码绑定微信");
    act(() => document.querySelector<HTMLButtonElement>(".official-login-cancel")!.click());
    await settle();
    expect(document.querySelector(".official-login-dialog")).toBeNull();
    expect(o.calls.filter((c) => c.command === "larkwell_official_begin")).toHaveLength(1);
    expect(o.calls.filter((c) => c.command === "larkwell_official_cancel")).toHaveLength(1);
  });
});
