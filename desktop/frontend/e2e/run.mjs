// Runs every e2e/*.spec.mjs, each as its own node process, against a larkwell-desktop of its own
// on the headless host, with temporary HOME and XDG folders. A spec finds the host in
// LARKWELL_HOST_JSON (the ready line) or in $XDG_RUNTIME_DIR/larkwell/headless-host.json, and ends
// by printing "N passed, N failed"; this runner adds the counts up and prints the total.
// Each program talks to a larkwell-fake-service of its own (the official service and the AI
// providers on loopback HTTPS); its ready line reaches the spec as LARKWELL_FAKE_SERVICE_JSON.
//
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
//   LARKWELL_E2E_JOBS   how many specs run at once (default: the number of cores); each spec's
//                       lines are printed together once it ends
// Arguments, when given, choose the specs whose file names contain one of them.
import { spawn } from "node:child_process";
import { readdirSync, rmSync } from "node:fs";
import { availableParallelism } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { passThrough, privateFolders, serviceEnv, startFake, startProgram } from "./program.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = resolve(process.env.LARKWELL_BUILD_DIR ?? join(here, "../../../build/test"));
const SPEC_TIMEOUT_MS = 10 * 60 * 1000;

function runSpec(spec, env, log) {
  return new Promise((done) => {
    const child = spawn(process.execPath, [join(here, spec)], {
      cwd: dirname(here),
      env: { ...passThrough, ...env },
      stdio: ["ignore", "pipe", "inherit"],
    });
    let summary = null;
    createInterface({ input: child.stdout }).on("line", (line) => {
      log(`  ${line}`);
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

// One spec with a program and a fake of its own; its lines are kept and printed when it ends.
async function runOne(spec) {
  const lines = [spec];
  const log = (line) => lines.push(line);
  let passed = 0;
  let failed = 0;
  const folders = privateFolders();
  let fake = null;
  try {
    fake = await startFake(buildDir, folders.root);
    const running = await startProgram(buildDir, { ...folders.env, ...serviceEnv(fake.ready) });
    const result = await runSpec(
      spec,
      {
        ...folders.env,
        LARKWELL_HOST_JSON: running.ready,
        LARKWELL_FAKE_SERVICE_JSON: fake.ready,
        LARKWELL_BUILD_DIR: buildDir,
      },
      log,
    );
    passed += result.passed;
    failed += result.failed;
    const code = await running.stop();
    if (code !== 0) {
      failed += 1;
      log(`  not ok - larkwell-desktop ended with ${code}\n${running.stderr()}`);
    }
  } catch (error) {
    failed += 1;
    log(`  not ok - ${spec}: ${error.message}`);
  } finally {
    if (fake) await fake.stop();
    rmSync(folders.root, { recursive: true, force: true });
  }
  console.log(lines.join("\n"));
  return { passed, failed };
}

let passed = 0;
let failed = 0;
const chosen = process.argv.slice(2);
const specs = readdirSync(here)
  .filter((f) => f.endsWith(".spec.mjs") && (chosen.length === 0 || chosen.some((part) => f.includes(part))))
  .sort();
const jobs = Math.max(1, Number(process.env.LARKWELL_E2E_JOBS) || availableParallelism());
const queue = [...specs];
await Promise.all(
  Array.from({ length: Math.min(jobs, queue.length) }, async () => {
    while (queue.length > 0) {
      const result = await runOne(queue.shift());
      passed += result.passed;
      failed += result.failed;
    }
  }),
);

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
