import assert from "node:assert/strict";
import { createServer } from "node:http";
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

test("a page talks to its host with the token it was opened with, and no other port is sent it", async ({
  page,
  host,
}) => {
  await page.goto(host.pageUrl("selection-card"));
  const answer = await page.evaluate(async () => {
    const token = sessionStorage.getItem("larkwell-token");
    const bare = await fetch("/ipc/larkwell_semantic_status", { method: "POST", body: "{}" });
    const r = await fetch("/ipc/larkwell_semantic_status", {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "X-Larkwell-Window": "selection-card",
        Authorization: `Bearer ${token}`,
      },
      body: "{}",
    });
    return { bare: bare.status, status: r.status, body: await r.json(), cookie: document.cookie };
  });
  assert.equal(answer.bare, 401, "without the token a command is refused");
  assert.equal(answer.status, 200);
  assert.equal(answer.body.prepareState, "failed");
  assert.equal(answer.cookie, "", "no cookie is set");

  // Events sent to this window arrive on its stream.
  const received = page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const token = sessionStorage.getItem("larkwell-token");
        const es = new EventSource(`/events?window=selection-card&token=${token}`);
        es.addEventListener("larkwell-test", (e) => resolve(JSON.parse(e.data)));
        es.addEventListener("open", () =>
          fetch("/ipc/framework%3Aevent.emit_to", {
            method: "POST",
            headers: {
              "Content-Type": "application/json",
              "X-Larkwell-Window": "selection-card",
              Authorization: `Bearer ${token}`,
            },
            body: JSON.stringify({ target: "selection-card", event: "larkwell-test", payload: { n: 1 } }),
          }).then((r) => (r.ok ? null : reject(new Error(`emit answered ${r.status}`)))),
        );
      }),
  );
  assert.deepEqual(await received, { n: 1 });

  // A server on another port of the same address sees every header the browser sends it.
  const seen = [];
  const other = createServer((req, res) => {
    seen.push(JSON.stringify(req.headers));
    res.end("<html><body>other</body></html>");
  });
  await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
  try {
    await page.goto(`http://127.0.0.1:${other.address().port}/`);
    assert.ok(seen.length > 0, "the other server was reached");
    for (const headers of seen)
      assert.ok(!headers.includes(host.token), `the token went to another port: ${headers}`);
  } finally {
    other.close();
  }
});

test("the policy keeps a page from reaching any other address", async ({ page, host }) => {
  await page.goto(host.pageUrl("floating"));
  const violated = await page.evaluate(async () => {
    const seen = new Promise((resolve) =>
      document.addEventListener("securitypolicyviolation", (e) => resolve(e.effectiveDirective), {
        once: true,
      }),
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
