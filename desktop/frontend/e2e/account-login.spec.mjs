// Binding WeChat from the main window against the real program and larkwell-fake-service: the
// editor's smart row opens the QR dialog, the phone confirms, smart arrange is switched on, the
// account pane shows the bound account, and unbinding brings the bind row back. Closing a dialog
// whose code still waits withdraws that code at the service.
import assert from "node:assert/strict";
import { fakeService, test } from "./harness.mjs";
import { clearStore, eventually, invokeOk, openMain } from "./mainWindow.mjs";

const WIDE = { width: 1200, height: 900 };

const officialPaths = async (fake) =>
  (await fake.control.get("/requests?service=official")).body.map((r) => r.path);

test(
  "signing in through the QR dialog switches smart arrange on and shows the account",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    const fake = fakeService();
    await clearStore(host);
    await page.setViewportSize(WIDE);
    await openMain(page, host);
    await page.getByRole("button", { name: "新增任务" }).click();
    await page.locator("button.smart-row", { hasText: "开启智能整理" }).click();
    const dialog = page.getByRole("dialog", { name: "绑定微信" });
    const image = dialog.locator("img.official-qr-image");
    await image.waitFor();
    assert.match(await image.getAttribute("src"), /^data:image\/png;base64,/);
    assert.equal(await dialog.locator("h3").textContent(), "扫码绑定微信");

    // The phone confirms; the dialog polls, closes and smart arrange is on.
    assert.equal(
      (await fake.control.post("/confirm", { accountId: "e2e-wechat-account-0042" })).body.confirmed,
      true,
    );
    await dialog.waitFor({ state: "detached" });
    await page.locator(".feedback-bar .feedback-text", { hasText: "智能整理已开启" }).waitFor();
    const state = await invokeOk(host, "larkwell_smart_arrange_state", {});
    assert.deepEqual(state.preferences, { enabled: true, source: "official" });
    await page.locator("button.smart-row", { hasText: "从剪贴板智能整理" }).waitFor();

    // The account pane shows the bound account, and unbinding brings back the bind row.
    await page.keyboard.press("Escape");
    await invokeOk(host, "larkwell_open_main", { settings: true });
    await page.locator(".settings-root .settings-sidebar").waitFor();
    await page.locator(".sidebar-category", { hasText: "账户与同步" }).click();
    const card = page.locator(".official-account-card");
    await card.locator(".settings-row", { hasText: "已绑定" }).waitFor();
    await card.locator(".settings-row", { hasText: "e2e-wech…0042" }).waitFor();
    await card.locator(".settings-row", { hasText: "自动同步到微信小程序" }).waitFor();
    await card.locator("button.official-signout").click();
    await page.getByRole("button", { name: "解除绑定", exact: true }).last().click();
    await card.locator("button.smart-arrange-bind-action", { hasText: "去绑定" }).waitFor();
    await eventually(async () =>
      assert.equal((await invokeOk(host, "larkwell_official_account", {})).loggedIn, false),
    );
    assert.equal(await card.locator(".settings-row", { hasText: "自动同步到微信小程序" }).count(), 0);
  },
  { timeoutMs: 60000 },
);

test(
  "closing the dialog while its code waits withdraws the code once",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    const fake = fakeService();
    await page.setViewportSize(WIDE);
    await openMain(page, host);
    await invokeOk(host, "larkwell_open_main", { settings: true });
    await page.locator(".settings-root .settings-sidebar").waitFor();
    await page.locator(".sidebar-category", { hasText: "账户与同步" }).click();
    await fake.control.post("/clear");
    await page.locator("button.smart-arrange-bind-action").click();
    const dialog = page.getByRole("dialog", { name: "绑定微信" });
    await dialog.locator("img.official-qr-image").waitFor();
    await page.locator(".official-login-cancel").click();
    await dialog.waitFor({ state: "detached" });
    await eventually(async () => assert.ok((await officialPaths(fake)).includes("/v1/larkwell/auth/cancel")));
    const paths = await officialPaths(fake);
    assert.equal(paths.filter((p) => p === "/v1/larkwell/auth/begin").length, 1);
    assert.equal(paths.filter((p) => p === "/v1/larkwell/auth/cancel").length, 1);
    // The page is still the settings page: the dialog's Escape and mask were its own.
    await page.locator(".settings-root").waitFor();
  },
  { timeoutMs: 60000 },
);
