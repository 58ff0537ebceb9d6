// The context-menu page against the real program: the tray's right click (played by the headless
// host) opens the menu in the window `context-menu`, and its items act on the main window.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { eventually } from "./mainWindow.mjs";

const WAIT_MS = 20000;

async function visible(host, label) {
  return (await host.get("/host/windows")).body.find((w) => w.label === label)?.visible;
}

test(
  "the tray's right click opens the menu window, and 打开面板 shows the main window again",
  async ({ page, host }) => {
    await host.post("/host/close", { window: "main" });
    await eventually(async () => assert.equal(await visible(host, "main"), false), WAIT_MS);
    await page.goto(host.pageUrl("context-menu"));
    assert.equal((await host.post("/host/tray", { event: "right-up", x: 1800, y: 1050 })).status, 200);

    const menu = page.getByRole("menu", { name: "托盘菜单" });
    await menu.waitFor({ timeout: WAIT_MS });
    const items = await menu.getByRole("menuitem").allTextContents();
    assert.equal(items.length, 5);
    assert.equal(items[0], "打开面板");
    assert.match(items[1], /^(隐藏|显示)浮球$/);
    assert.deepEqual(items.slice(2), ["贴在桌面", "设置...", "退出应用"]);
    // Shown once drawn, with the keys on its panel.
    await eventually(async () => assert.equal(await visible(host, "context-menu"), true), WAIT_MS);
    await page.keyboard.press("ArrowUp");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "退出应用");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "打开面板");

    await page.getByRole("menuitem", { name: "打开面板" }).click();
    await eventually(async () => assert.equal(await visible(host, "main"), true), WAIT_MS);
    assert.equal(await visible(host, "context-menu"), false);
  },
  { timeoutMs: 60000 },
);

test(
  "Escape closes the menu without an action",
  async ({ page, host }) => {
    await page.goto(host.pageUrl("context-menu"));
    assert.equal((await host.post("/host/tray", { event: "right-up", x: 1800, y: 1050 })).status, 200);
    await page.getByRole("menu", { name: "托盘菜单" }).waitFor({ timeout: WAIT_MS });
    await eventually(async () => assert.equal(await visible(host, "context-menu"), true), WAIT_MS);
    const mainBefore = await visible(host, "main");
    await page.keyboard.press("Escape");
    await eventually(async () => assert.equal(await visible(host, "context-menu"), false), WAIT_MS);
    assert.equal(await visible(host, "main"), mainBefore);
    assert.equal((await host.invoke("larkwell_menu_snapshot", {}, "context-menu")).body, null);
  },
  { timeoutMs: 60000 },
);
