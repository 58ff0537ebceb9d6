// Starting larkwell-desktop on the headless host with private HOME and XDG folders, and the fake
// services it talks to: the runner starts one of each per spec, and a spec that restarts the
// program starts its own program against the runner's fake (serviceEnv of LARKWELL_FAKE_SERVICE_JSON).
import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

export function privateFolders() {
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

export const passThrough = Object.fromEntries(
  Object.entries(process.env).filter(([k]) =>
    /^(PATH|ASAN_OPTIONS|UBSAN_OPTIONS|LSAN_OPTIONS|CHROMIUM_PATH)$/.test(k),
  ),
);

export async function startProgram(buildDir, env) {
  const program = join(buildDir, "desktop/app/larkwell-desktop");
  const child = spawn(program, [], {
    env: { ...passThrough, ...env, LARKWELL_HOST: "headless" },
    stdio: ["ignore", "pipe", "pipe"],
  });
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

// What points a program at a fake service, from the fake's ready line.
export function serviceEnv(fakeReady) {
  const services = JSON.parse(fakeReady);
  return {
    LARKWELL_API_BASE_URL: services.officialBaseUrl,
    LARKWELL_TEST_AI_ORIGIN: services.providerOrigin,
    LARKWELL_TEST_CA_FILE: services.caFile,
    // The update server's manifest and packages are scripted on the fake's official server.
    LARKWELL_TEST_UPDATE_ORIGIN: new URL(services.officialBaseUrl).origin,
    LARKWELL_TEST_CONNECT_TIMEOUT_MS: "120000",
  };
}

// The fake services, until their input closes.
export async function startFake(buildDir, root) {
  const fakeProgram = join(buildDir, "desktop/app/larkwell-fake-service");
  const child = spawn(fakeProgram, ["--ca-file", join(root, "fake-ca.pem"), "--exit-on-stdin-close"], {
    env: { ...passThrough },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const ready = await new Promise((resolveReady, reject) => {
    const timer = setTimeout(
      () => reject(new Error("larkwell-fake-service: no ready line within 30 s")),
      30000,
    );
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
