// The feedback centre against the real program and the fake feedback desk: a signed-in user sends
// a message with a pasted screenshot, the desk's reply appears in the conversation, and seeing it
// reports it read; the screenshot reaches the desk scaled to 1,600 px.
import assert from "node:assert/strict";
import { fakeService, test } from "./harness.mjs";
import { eventually, invokeOk, openMain } from "./mainWindow.mjs";

const WIDE = { width: 1200, height: 900 };
const ACCOUNT = "e2e-feedback-account";

async function signIn(host, fake) {
  await invokeOk(host, "larkwell_official_begin", {});
  assert.equal((await fake.control.post("/confirm", { accountId: ACCOUNT })).body.confirmed, true);
  const confirmed = await invokeOk(host, "larkwell_official_poll", {});
  assert.equal(confirmed.status, "confirmed");
}

test(
  "a feedback with a pasted screenshot is sent and the developers' reply shows",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    const fake = fakeService();
    await signIn(host, fake);
    await page.setViewportSize(WIDE);
    await openMain(page, host);
    await invokeOk(host, "larkwell_open_main", { settings: true });
    await page.locator(".settings-root .settings-sidebar").waitFor();
    await page.locator(".sidebar-category", { hasText: "反馈与建议" }).click();
    const dialog = page.getByRole("dialog", { name: "反馈中心" });
    await dialog.getByText("暂无反馈记录").waitFor();

    // A 3,200 x 1,600 picture pasted into the dialog becomes one draft screenshot.
    await dialog.getByRole("textbox", { name: "反馈消息" }).fill("提醒没有响");
    await page.evaluate(async () => {
      const canvas = document.createElement("canvas");
      canvas.width = 3200;
      canvas.height = 1600;
      const context = canvas.getContext("2d");
      context.fillStyle = "#3a7";
      context.fillRect(0, 0, 3200, 1600);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
      const data = new DataTransfer();
      data.items.add(new File([blob], "screen.png", { type: "image/png" }));
      document
        .querySelector(".larkwell-feedback-dialog textarea")
        .dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await dialog.getByRole("img", { name: "待发送截图 1" }).waitFor();
    await dialog.getByRole("button", { name: "发送反馈" }).click();
    const mine = dialog.locator(".larkwell-feedback-message.is-user");
    await mine.locator(".larkwell-feedback-bubble", { hasText: "提醒没有响" }).waitFor();
    await dialog.locator(".larkwell-feedback-draft-images").waitFor({ state: "detached" });

    const tickets = (await fake.control.get(`/feedback-tickets?accountId=${ACCOUNT}`)).body;
    assert.equal(tickets.length, 1);
    const sent = (await fake.control.get("/requests?service=official")).body.filter(
      (r) => r.path === "/v1/larkwell/feedback" && r.method === "POST",
    );
    assert.equal(sent.length, 1);
    const input = JSON.parse(sent[0].body);
    assert.equal(input.attachments.length, 1);
    const png = Buffer.from(input.attachments[0].dataBase64, "base64");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1600, 800]);

    // The developers answer; a refresh shows the reply, and seeing it marks it read at the desk.
    const reply = (
      await fake.control.post("/feedback-reply", { ticketId: tickets[0], body: "我们已修复，请更新后再试" })
    ).body;
    assert.ok(reply.messageId);
    await dialog.getByRole("button", { name: "刷新反馈" }).click();
    const answer = dialog.locator(".larkwell-feedback-message.is-admin");
    await answer.locator(".larkwell-feedback-bubble", { hasText: "我们已修复，请更新后再试" }).waitFor();
    assert.equal(
      await answer.locator(".larkwell-feedback-message-meta span").first().textContent(),
      "开发者回复",
    );
    await eventually(async () => {
      const reads = (await fake.control.get("/requests?service=official")).body.filter((r) =>
        r.path.endsWith("/read"),
      );
      assert.equal(reads.length, 1);
    });
    await eventually(async () =>
      assert.equal((await invokeOk(host, "larkwell_feedback_unread", { accountId: ACCOUNT })).unreadCount, 0),
    );

    // Escape closes the centre and leaves the settings page.
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.locator(".settings-root").waitFor();
  },
  { timeoutMs: 60000 },
);
