// The official sign-in as the whole program does it, against larkwell-fake-service: the QR code,
// the phone's confirmation, the account, and signing out again.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { fakeService, test } from "./harness.mjs";

function filesUnder(folder) {
  const out = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    const info = statSync(path, { throwIfNoEntry: false });
    if (!info) continue;
    if (info.isDirectory()) out.push(...filesUnder(path));
    else if (info.isFile()) out.push(path);
  }
  return out;
}

test("signing in with the QR code, then out again", async ({ host }) => {
  const fake = fakeService();
  const before = await host.invoke("larkwell_official_account");
  assert.equal(before.status, 200);
  assert.equal(before.body.configured, true);
  assert.equal(before.body.loggedIn, false);

  const begun = await host.invoke("larkwell_official_begin");
  assert.equal(begun.status, 200, JSON.stringify(begun.body));
  assert.equal(begun.body.status, "pending");
  assert.match(begun.body.qrCodeDataUrl, /^data:image\/png;base64,/);
  assert.equal(begun.body.pollIntervalMs, 1000);

  const waiting = await host.invoke("larkwell_official_poll");
  assert.deepEqual(Object.keys(waiting.body), [
    "status",
    "qrCodeDataUrl",
    "expiresAt",
    "pollIntervalMs",
    "account",
  ]);
  assert.equal(waiting.body.status, "pending");
  assert.equal(waiting.body.qrCodeDataUrl, null);

  assert.equal((await fake.control.post("/confirm", { accountId: "e2e-account" })).body.confirmed, true);
  const confirmed = await host.invoke("larkwell_official_poll");
  assert.equal(confirmed.body.status, "confirmed");
  assert.deepEqual(confirmed.body.account, {
    configured: true,
    loggedIn: true,
    accountId: "e2e-account",
    message: "已登录 Larkwell",
  });
  const account = await host.invoke("larkwell_official_account");
  assert.equal(account.body.accountId, "e2e-account");

  // The service saw exactly these bodies, and only the sign-out carried the token.
  const log = (await fake.control.get("/requests?service=official")).body;
  assert.deepEqual(log.map((r) => [r.path, r.body]).slice(0, 2), [
    ["/v1/larkwell/auth/begin", '{"deviceLabel":"Larkwell on Linux"}'],
    ["/v1/larkwell/auth/poll", log[1].body],
  ]);
  assert.match(log[1].body, /^\{"loginId":"[^"]+","pollToken":"[^"]+"\}$/);
  assert.ok(log.every((r) => !("Authorization" in r.headers)));

  const signedOut = await host.invoke("larkwell_official_logout");
  assert.equal(signedOut.status, 200, JSON.stringify(signedOut.body));
  assert.equal(signedOut.body, null);
  const logout = (await fake.control.get("/requests?service=official")).body.at(-1);
  assert.equal(logout.path, "/v1/larkwell/auth/logout");
  assert.equal(logout.body, "{}");
  assert.match(logout.headers.Authorization, /^Bearer lat_/);
  const devices = (await fake.control.get("/devices")).body;
  assert.ok(Object.values(devices).every((d) => d.signedOut));
  const after = await host.invoke("larkwell_official_account");
  assert.equal(after.body.loggedIn, false);

  // No token or device secret is left in any file of the user's folders.
  const token = logout.headers.Authorization.slice("Bearer ".length);
  for (const file of filesUnder(process.env.HOME + "/..")) {
    const bytes = readFileSync(file);
    assert.equal(bytes.includes(token), false, `${file} holds the access token`);
    assert.equal(bytes.includes("lds_secret"), false, `${file} holds the device secret`);
  }
});

test("a poll with no sign-in started is refused as not retryable", async ({ host }) => {
  await host.invoke("larkwell_official_cancel");
  const answer = await host.invoke("larkwell_official_poll");
  assert.equal(answer.status, 422);
  assert.deepEqual(answer.body, { message: "请重新开始登录", retryable: false });
  const unknown = await host.invoke("larkwell_official_status");
  assert.equal(unknown.status, 404);
});
