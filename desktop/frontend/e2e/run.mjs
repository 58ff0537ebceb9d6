// Runs every e2e/*.spec.mjs, each as its own node process, against a larkwell-desktop of its own
// on the headless host, with temporary HOME and XDG folders. A spec finds the host in
// LARKWELL_HOST_JSON (the ready line) or in $XDG_RUNTIME_DIR/larkwell/headless-host.json, and ends
// by printing "N passed, N failed"; this runner adds the counts up and prints the total.
// Each program talks to a larkwell-fake-service of its own (the official service and the AI
// providers on loopback HTTPS); its ready line reaches the spec as LARKWELL_FAKE_SERVICE_JSON.
//
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = resolve(process.env.LARKWELL_BUILD_DIR ?? join(here, "../../../build/test"));
const program = join(buildDir, "desktop/app/larkwell-desktop");
const fakeProgram = join(buildDir, "desktop/app/larkwell-fake-service");
const SPEC_TIMEOUT_MS = 10 * 60 * 1000;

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

const passThrough = Object.fromEntries(
  Object.entries(process.env).filter(([k]) => /^(PATH|ASAN_OPTIONS|UBSAN_OPTIONS|LSAN_OPTIONS|CHROMIUM_PATH)$/.test(k)),
);

async function startProgram(env) {
  const child = spawn(program, [], { env: { ...passThrough, ...env, LARKWELL_HOST: "headless" }, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const ready = await new Promise((resolveReady, reject) => {
    const timer = setTimeout(() => reject(new Error("no ready line within 30 s")), 30000);
    createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      resolveReady(line);
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`larkwell-desktop ended with ${code} before it was ready`));
    });
  }).catch((error) => {
    child.kill("SIGKILL");
    throw new Error(`${error.message}\n${stderr}`);
  });
  const stop = () =>
    new Promise((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done(child.exitCode);
      child.once("exit", (code) => done(code));
      child.kill("SIGTERM");
    });
  return { ready, stop, stderr: () => stderr };
}

// The fake services, until their input closes.
async function startFake(root) {
  const child = spawn(fakeProgram, ["--ca-file", join(root, "fake-ca.pem"), "--exit-on-stdin-close"], {
    env: { ...passThrough },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const ready = await new Promise((resolveReady, reject) => {
    const timer = setTimeout(() => reject(new Error("larkwell-fake-service: no ready line within 30 s")), 30000);
    createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      resolveReady(line);
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`larkwell-fake-service ended with ${code} before it was ready`));
    });
  });
  const stop = () =>
    new Promise((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done();
      child.once("exit", () => done());
      child.stdin.end();
    });
  return { ready, stop };
}

function runSpec(spec, env) {
  return new Promise((done) => {
    const child = spawn(process.execPath, [join(here, spec)], {
      cwd: dirname(here),
      env: { ...passThrough, ...env },
      stdio: ["ignore", "pipe", "inherit"],
    });
    let summary = null;
    createInterface({ input: child.stdout }).on("line", (line) => {
      console.log(`  ${line}`);
      const m = /^(\d+) passed, (\d+) failed$/.exec(line.trim());
      if (m) summary = { passed: Number(m[1]), failed: Number(m[2]) };
    });
    const timer = setTimeout(() => child.kill("SIGKILL"), SPEC_TIMEOUT_MS);
    child.on("exit", (code) => {
      clearTimeout(timer);
      if (!summary) summary = { passed: 0, failed: 1 };
      else if (code !== 0 && summary.failed === 0) summary.failed = 1;
      done(summary);
    });
  });
}

let passed = 0;
let failed = 0;
for (const spec of readdirSync(here).filter((f) => f.endsWith(".spec.mjs")).sort()) {
  console.log(spec);
  const folders = privateFolders();
  let fake = null;
  try {
    fake = await startFake(folders.root);
    const services = JSON.parse(fake.ready);
    const running = await startProgram({
      ...folders.env,
      LARKWELL_API_BASE_URL: services.officialBaseUrl,
      LARKWELL_TEST_AI_ORIGIN: services.providerOrigin,
      LARKWELL_TEST_CA_FILE: services.caFile,
      LARKWELL_TEST_CONNECT_TIMEOUT_MS: "120000",
    });
    const result = await runSpec(spec, {
      ...folders.env,
      LARKWELL_HOST_JSON: running.ready,
      LARKWELL_FAKE_SERVICE_JSON: fake.ready,
      LARKWELL_BUILD_DIR: buildDir,
    });
    passed += result.passed;
    failed += result.failed;
    const code = await running.stop();
    if (code !== 0) {
      failed += 1;
      console.log(`  not ok - larkwell-desktop ended with ${code}\n${running.stderr()}`);
    }
  } catch (error) {
    failed += 1;
    console.log(`  not ok - ${spec}: ${error.message}`);
  } finally {
    if (fake) await fake.stop();
    rmSync(folders.root, { recursive: true, force: true });
  }
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
