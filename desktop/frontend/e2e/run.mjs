// Runs every e2e/*.spec.mjs against the built larkwell-desktop on the headless host, in Debian's
// chromium. One program per spec file, with its own temporary HOME and XDG folders.
//
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM            the browser (default: /usr/bin/chromium)
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readdirSync, rmSync, chmodSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { registered } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = resolve(process.env.LARKWELL_BUILD_DIR ?? join(here, "../../../build/test"));
const program = join(buildDir, "desktop/app/larkwell-desktop");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
const TEST_TIMEOUT_MS = 30000;

function privateFolders() {
  const root = mkdtempSync(join(tmpdir(), "larkwell-e2e-"));
  const env = {};
  for (const [name, sub] of [
    ["HOME", "home"],
    ["XDG_DATA_HOME", "data"],
    ["XDG_CONFIG_HOME", "config"],
    ["XDG_CACHE_HOME", "cache"],
    ["XDG_RUNTIME_DIR", "runtime"],
    ["TMPDIR", "tmp"],
  ]) {
    const folder = join(root, sub);
    mkdirSync(folder, { recursive: true });
    chmodSync(folder, 0o700);
    env[name] = folder;
  }
  return { root, env };
}

async function startProgram(folders) {
  const child = spawn(program, [], {
    env: { PATH: process.env.PATH, ...pick(process.env, /^(ASAN|UBSAN|LSAN)_OPTIONS$/), ...folders.env, LARKWELL_HOST: "headless" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const lines = createInterface({ input: child.stdout });
  const ready = await new Promise((resolveReady, reject) => {
    const timer = setTimeout(() => reject(new Error("no ready line within 30 s\n" + stderr)), 30000);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolveReady(JSON.parse(line));
    });
    child.once("exit", (code) => reject(new Error(`larkwell-desktop ended with ${code} before it was ready\n${stderr}`)));
  });
  const stop = () =>
    new Promise((done) => {
      if (child.exitCode !== null) return done(child.exitCode);
      child.once("exit", (code) => done(code));
      child.kill("SIGTERM");
    });
  return { ready, stop, stderr: () => stderr };
}

function pick(object, pattern) {
  return Object.fromEntries(Object.entries(object).filter(([k, v]) => pattern.test(k) && v !== undefined));
}

function hostFor(ready) {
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
    } catch {}
    return { status: response.status, body: parsed };
  };
  return {
    url: ready.url,
    token: ready.token,
    origin,
    pageUrl: (kind = "") => `${origin}/${kind ? `?window=${encodeURIComponent(kind)}&` : "?"}token=${ready.token}`,
    invoke: (command, args = {}, window = "main") =>
      call("POST", `/ipc/${encodeURIComponent(command)}`, args, { "X-Larkwell-Window": window }),
    get: (path) => call("GET", path),
    post: (path, body) => call("POST", path, body),
  };
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms))),
  ]).finally(() => clearTimeout(timer));
}

const specs = readdirSync(here).filter((f) => f.endsWith(".spec.mjs")).sort();
const browserFolder = mkdtempSync(join(tmpdir(), "larkwell-chromium-"));
const context = await chromium.launchPersistentContext(browserFolder, {
  executablePath: chromiumPath,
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
try {
  for (const spec of specs) {
    registered.length = 0;
    await import(pathToFileURL(join(here, spec)).href);
    const tests = [...registered];
    const folders = privateFolders();
    let running;
    try {
      running = await startProgram(folders);
    } catch (error) {
      console.log(`FAIL ${spec}: ${error.message}`);
      failed += tests.length;
      rmSync(folders.root, { recursive: true, force: true });
      continue;
    }
    const host = hostFor(running.ready);
    for (const t of tests) {
      await context.clearCookies();
      const page = await context.newPage();
      try {
        await withTimeout(t.fn({ page, context, host }), TEST_TIMEOUT_MS, t.name);
        passed += 1;
        console.log(`ok   ${spec} › ${t.name}`);
      } catch (error) {
        failed += 1;
        console.log(`FAIL ${spec} › ${t.name}\n${error?.stack ?? error}`);
      } finally {
        await page.close();
      }
    }
    const code = await running.stop();
    if (code !== 0) {
      failed += 1;
      console.log(`FAIL ${spec}: larkwell-desktop ended with ${code}\n${running.stderr()}`);
    }
    rmSync(folders.root, { recursive: true, force: true });
  }
} finally {
  await context.close();
  rmSync(browserFolder, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
