import assert from "node:assert/strict";
import { test } from "./harness.mjs";

test("a floating window's page marks itself as the floating kind", async ({ page, host }) => {
  await page.goto(host.pageUrl("floating"));
  await page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0);
  assert.equal(await page.getAttribute("html", "data-window"), "floating");
  assert.equal(await page.getAttribute("html", "data-platform"), "other");
  assert.equal(new URL(page.url()).searchParams.get("token"), null, "the token leaves the address");
});

test("the main window's page sets no window kind", async ({ page, host }) => {
  await page.goto(host.pageUrl(""));
  await page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0);
  assert.equal(await page.getAttribute("html", "data-window"), null);
  assert.equal(await page.title(), "Larkwell 待办");
});

test("a page talks to its host with the cookie it was given", async ({ page, host }) => {
  await page.goto(host.pageUrl("selection-card"));
  const answer = await page.evaluate(async () => {
    const r = await fetch("/ipc/larkwell_semantic_status", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Larkwell-Window": "selection-card" },
      body: "{}",
    });
    return { status: r.status, body: await r.json() };
  });
  assert.equal(answer.status, 200);
  assert.equal(answer.body.prepareState, "failed");

  // Events sent to this window arrive on its stream.
  const received = page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const es = new EventSource("/events?window=selection-card");
        es.addEventListener("larkwell-test", (e) => resolve(JSON.parse(e.data)));
        es.addEventListener("open", () => fetch("/ipc/framework%3Aevent.emit_to", {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Larkwell-Window": "selection-card" },
          body: JSON.stringify({ target: "selection-card", event: "larkwell-test", payload: { n: 1 } }),
        }).then((r) => (r.ok ? null : reject(new Error(`emit answered ${r.status}`)))));
      }),
  );
  assert.deepEqual(await received, { n: 1 });
});

test("the policy keeps a page from reaching any other address", async ({ page, host }) => {
  await page.goto(host.pageUrl("floating"));
  const violated = await page.evaluate(async () => {
    const seen = new Promise((resolve) =>
      document.addEventListener("securitypolicyviolation", (e) => resolve(e.effectiveDirective), { once: true }),
    );
    await fetch("http://example.invalid/").catch(() => {});
    return seen;
  });
  assert.equal(violated, "connect-src");
});

test("a selection window's page may not resize itself; the main window's may", async ({ host }) => {
  const args = { width: 320, height: 200 };
  assert.equal((await host.invoke("framework:window.set_size", args, "selection-toolbar")).status, 403);
  assert.equal((await host.invoke("framework:window.set_size", args, "main")).status, 200);
  const windows = (await host.get("/host/windows")).body;
  assert.deepEqual(windows.find((w) => w.label === "main").size, { width: 320, height: 240 });
});
