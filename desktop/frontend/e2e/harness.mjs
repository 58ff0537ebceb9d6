// A small test harness for spec files: `test(name, fn, { timeoutMs, releaseLetterSeen })` registers a
// test (30 s unless given; the running version's release letter counts as read unless
// releaseLetterSeen is false, as for a user past the first start after an update); once the spec module has loaded, the harness runs its tests in Debian's chromium against
// the headless host that run.mjs started, and prints "N passed, N failed". Each test gets
// { page, context, host }:
//   host.url, host.token, host.origin
//   host.pageUrl(kind)          the page of a window kind ("" for main), with the token
//   host.invoke(cmd, args, win) POST /ipc/<cmd> as window `win` → { status, body }
//   host.get(path), host.post(path, body), host.put(path, body) → { status, body }
// hostFor(ready) gives the same client for a program that a spec starts itself.
// The host is LARKWELL_HOST_JSON (the ready line), else $XDG_RUNTIME_DIR/larkwell/headless-host.json.
// fakeService() is the program's own fake of the official service and the AI providers (run.mjs
// starts it): fake.control.post(path, body) and fake.control.get(path) drive it as described in
// desktop/app/src/testing/fake_service_main.cpp.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "playwright-core";

const TEST_TIMEOUT_MS = 30000;
const tests = [];
let scheduled = false;

export function test(name, fn, { timeoutMs = TEST_TIMEOUT_MS, releaseLetterSeen = true } = {}) {
  tests.push({ name, fn, timeoutMs, releaseLetterSeen });
  if (!scheduled) {
    scheduled = true;
    // After the spec module has registered all of its tests.
    setTimeout(() => runAll().then((code) => process.exit(code)), 0);
  }
}

export function fakeService() {
  const text = process.env.LARKWELL_FAKE_SERVICE_JSON;
  if (!text) throw new Error("no fake service: set LARKWELL_FAKE_SERVICE_JSON");
  const ready = JSON.parse(text);
  const call = async (method, path, body) => {
    const response = await fetch(new URL(path.replace(/^\//, ""), ready.control), {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, body: await response.json() };
  };
  return {
    ...ready,
    control: { post: (path, body = {}) => call("POST", path, body), get: (path) => call("GET", path) },
  };
}

export function readHost() {
  let text = process.env.LARKWELL_HOST_JSON;
  if (!text && process.env.XDG_RUNTIME_DIR) {
    const file = join(process.env.XDG_RUNTIME_DIR, "larkwell", "headless-host.json");
    if (existsSync(file)) text = readFileSync(file, "utf8");
  }
  if (!text) throw new Error("no headless host: set LARKWELL_HOST_JSON or XDG_RUNTIME_DIR");
  return hostFor(JSON.parse(text));
}

// A client of one headless host, from its ready line's JSON.
export function hostFor(ready) {
  const origin = new URL(ready.url).origin;
  const call = async (method, path, body, headers = {}) => {
    const response = await fetch(origin + path, {
      method,
      headers: { Authorization: `Bearer ${ready.token}`, "Content-Type": "application/json", ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let parsed = text;
    try {
      parsed = text === "" ? null : JSON.parse(text);
    } catch {
      // not JSON: keep the text
    }
    return { status: response.status, body: parsed };
  };
  return {
    url: ready.url,
    token: ready.token,
    origin,
    pageUrl: (kind = "") =>
      `${origin}/?${kind ? `window=${encodeURIComponent(kind)}&` : ""}token=${ready.token}`,
    invoke: (command, args = {}, window = "main") =>
      call("POST", `/ipc/${encodeURIComponent(command)}`, args, { "X-Larkwell-Window": window }),
    get: (path) => call("GET", path),
    post: (path, body) => call("POST", path, body),
    put: (path, body) => call("PUT", path, body),
  };
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise(
      (_, reject) => (timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms)),
    ),
  ]).finally(() => clearTimeout(timer));
}

async function runAll() {
  const host = readHost();
  // Playwright starts the browser on a new empty user-data folder of its own; every test then
  // gets a context of its own, so no cookie or stored value passes from one test to the next.
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  let passed = 0;
  let failed = 0;
  const version =
    (await host.invoke("larkwell_app_info").catch(() => ({ body: null }))).body?.version ?? null;
  const markLetterSeen = (context) =>
    typeof version === "string"
      ? context.addInitScript((seen) => {
          try {
            if (!localStorage.getItem("larkwell.release-letter-seen"))
              localStorage.setItem("larkwell.release-letter-seen", seen);
          } catch {
            // a page without storage shows no letter either way
          }
        }, version)
      : Promise.resolve();
  // Contexts that a test makes itself start the same way.
  const plainContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const made = await plainContext(options);
    await markLetterSeen(made);
    return made;
  };
  try {
    for (const t of tests) {
      const context = t.releaseLetterSeen ? await browser.newContext() : await plainContext();
      const page = await context.newPage();
      try {
        await withTimeout(t.fn({ page, context, host }), t.timeoutMs, t.name);
        passed += 1;
        console.log(`ok - ${t.name}`);
      } catch (error) {
        failed += 1;
        console.log(
          `not ok - ${t.name}\n  ${String(error?.stack ?? error)
            .split("\n")
            .join("\n  ")}`,
        );
      } finally {
        await context.close();
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}
