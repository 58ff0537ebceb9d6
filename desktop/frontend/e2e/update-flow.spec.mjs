// The update flow against the real program and an update server on the fake's loopback HTTPS: the
// release letter greets the first start of this version once, the start-up check finds a newer
// release, the title bar leads to it, and the download runs with its progress to ready.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { fakeService, test } from "./harness.mjs";
import { invokeOk, openMain } from "./mainWindow.mjs";

const WIDE = { width: 1200, height: 900 };
const MANIFEST = "/downloads/larkwell/latest/release.json";

async function publish(fake, version, packageBody) {
  const origin = new URL(fake.officialBaseUrl).origin;
  const path = `/downloads/larkwell/releases/LarkwellSetup-${version}.exe`;
  await fake.control.post("/script", {
    path,
    body: packageBody,
    headers: { "Content-Type": "application/octet-stream" },
  });
  await fake.control.post("/script", {
    path: MANIFEST,
    body: {
      ok: true,
      product: "larkwell",
      platform: "windows-x86_64",
      channel: "standalone",
      installerType: "nsis",
      version,
      downloadUrl: origin + path,
      sha256: createHash("sha256").update(packageBody).digest("hex"),
      byteLength: Buffer.byteLength(packageBody),
      releaseNotes: "修复了提醒",
      publishedAt: "2026-12-01T08:00:00+08:00",
    },
  });
}

test(
  "the first start of this version shows its release letter once",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    const { version } = await invokeOk(host, "larkwell_app_info", {});
    await page.setViewportSize(WIDE);
    await page.goto(host.pageUrl(""));
    const letter = page.getByRole("dialog", { name: `${version} 更新说明（v${version}）` });
    await letter.waitFor();
    assert.equal(await letter.locator(".release-letter-section-title").textContent(), "更新与安装");
    assert.equal(await letter.locator(".release-letter-list li").count(), 4);
    // Escape closes the letter and leaves the window showing.
    await page.keyboard.press("Escape");
    await letter.waitFor({ state: "detached" });
    const main = (await host.get("/host/windows")).body.find((w) => w.label === "main");
    assert.equal(main.visible, true);
    await page.reload();
    await page.locator(".larkwell-app").waitFor();
    await page.locator(".skeleton-card").first().waitFor({ state: "detached" });
    assert.equal(await page.locator(".release-letter").count(), 0);
  },
  { releaseLetterSeen: false },
);

test(
  "a newer release is found at start, downloaded with its progress and ready to install",
  async ({ page, host }) => {
    page.setDefaultTimeout(30000);
    const fake = fakeService();
    const packageBody = "#!/bin/sh\n# a stand-in installer that is never started here\n".repeat(4000);
    await publish(fake, "99.0.0", packageBody);
    await page.setViewportSize(WIDE);
    await openMain(page, host);
    const entry = page.locator("button.window-update-entry");
    await entry.waitFor();
    await entry.click();
    const row = page.locator(".settings-row", { hasText: "软件更新" });
    await row.getByText("发现新版本 v99.0.0").waitFor();
    const seen = [];
    await page.exposeFunction("noteProgress", (text) => seen.push(text));
    await page.evaluate(() => {
      new MutationObserver(() => {
        const text = document.querySelector(".settings-update-progress-text")?.textContent;
        if (text) window.noteProgress(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await row.getByRole("button", { name: "立即更新" }).click();
    await row.getByText("已下载好，点「立即安装」会自动退出并重新打开。").waitFor();
    assert.equal(await row.getByRole("button", { name: "立即安装" }).isEnabled(), true);
    const requests = (await fake.control.get("/requests?service=official")).body.map((r) => r.path);
    assert.ok(requests.includes(MANIFEST));
    assert.ok(requests.some((p) => p.startsWith("/downloads/larkwell/releases/")));
    // Whatever the page caught of the progress reads as percent and bytes.
    for (const text of seen) assert.match(text, /^(\d+% · .+ \/ .+|已下载 .+)$/);
  },
  { timeoutMs: 60000 },
);
