// The mascot in a real browser: a test-only page (e2e/mascot) draws all 27 states with the
// program's engine and the program's own style sheet from the headless host. The sheet is kept
// as a picture in the build folder; the frame loop must stop once no figure is live.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const front = dirname(here);
const buildDir = resolve(process.env.LARKWELL_BUILD_DIR ?? join(front, "../../build/test"));
const pageDist = join(buildDir, "e2e-mascot");
const artefacts = join(buildDir, "e2e-artifacts");

function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}
function truthy(value, what) {
  if (!value) throw new Error(`${what}: expected true, got ${JSON.stringify(value)}`);
}

execFileSync(
  process.execPath,
  [
    join(front, "node_modules/vite/bin/vite.js"),
    "build",
    "--config",
    join(here, "mascot/vite.config.mjs"),
    "--outDir",
    pageDist,
  ],
  { cwd: front, stdio: ["ignore", "ignore", "inherit"] },
);

// The sheet on the host's origin with the program's style sheet; every animation frame the page
// asks for is counted, and every script error is kept.
async function openSheet(page, host) {
  await page.addInitScript(() => {
    const request = window.requestAnimationFrame.bind(window);
    window.__frameRequests = 0;
    window.requestAnimationFrame = (callback) => {
      window.__frameRequests += 1;
      return request(callback);
    };
  });
  // Read from the page as served, without running it: a window that runs would go on calling
  // commands while the sheet loads, and its answers are not this test's.
  const served = await host.get("/");
  const sheet = /<link\b[^>]*\brel="stylesheet"[^>]*\bhref="([^"]+)"/.exec(String(served.body))?.[1] ?? null;
  truthy(sheet, "the program's page names its style sheet");
  await page.route(`${host.origin}/e2e-mascot/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.replace("/e2e-mascot/", "") || "index.html";
    if (path === "index.html") {
      const html = readFileSync(join(pageDist, "index.html"), "utf8").replace("%STYLE_SHEET%", sheet);
      return route.fulfill({ contentType: "text/html", body: html });
    }
    return route.fulfill({ contentType: "text/javascript", body: readFileSync(join(pageDist, path)) });
  });
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  await page.setViewportSize({ width: 1280, height: 560 });
  await page.goto(`${host.origin}/e2e-mascot/index.html`);
  await page.waitForFunction(() => window.mascotSheet?.ready() === 27);
  return errors;
}

const frames = (page) => page.evaluate(() => window.__frameRequests);
const pause = (page, ms) => page.evaluate((t) => new Promise((done) => setTimeout(done, t)), ms);

test("all 27 states are drawn into a sheet without a script error, and the frame loop stops when idle", async ({
  page,
  host,
}) => {
  const errors = await openSheet(page, host);
  const cells = await page.evaluate(() =>
    [...document.querySelectorAll("[data-state-cell]")].map((cell) => {
      const svg = cell.querySelector("svg");
      return [
        cell.dataset.stateCell,
        svg?.getAttribute("role"),
        cell.querySelectorAll(".vd-eye").length,
        !!cell.querySelector(".vd-body"),
      ];
    }),
  );
  equal(cells.length, 27, "cells");
  equal(
    cells.map((c) => c[0]),
    Array.from({ length: 27 }, (_, i) => String(i + 1).padStart(2, "0")),
    "states in order",
  );
  truthy(
    cells.every((c) => c[1] === "img" && c[2] === 2 && c[3]),
    "each cell holds a figure with a body and two eyes",
  );
  equal(await page.evaluate(() => window.VINDRA.version), "0.9.4", "engine version");

  // Let the one-off sequences play, with the loop running; on a loaded machine frames come slowly,
  // so wait on counts rather than on time (polling by timer: polling by frame would be counted).
  const before = await frames(page);
  await page.waitForFunction((n) => window.__frameRequests - n > 20, before, {
    polling: 100,
    timeout: 20_000,
  });
  await page.evaluate(() => window.mascotSheet.nudge());
  await page.evaluate(() => window.mascotSheet.face("22"));
  // The confetti of 22's first entry has gone; a new round pops exactly 20 pieces at once.
  const confetti = '[data-state-cell="22"] .vd-confetti';
  await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 0, confetti, {
    polling: 100,
    timeout: 20_000,
  });
  equal(
    await page.evaluate(
      (sel) => (window.mascotSheet.celebrate(), document.querySelectorAll(sel).length),
      confetti,
    ),
    20,
    "22 pops its confetti",
  );
  truthy((await page.locator('[data-state-cell="01"] .vd-zzz').count()) === 3, "01 has its sleep letters");

  await page.evaluate(() => window.mascotSheet.idle());
  mkdirSync(artefacts, { recursive: true });
  const picture = join(artefacts, "mascot-states.png");
  await page.getByTestId("sheet").screenshot({ path: picture });
  truthy(readFileSync(picture).length > 10_000, "the sheet picture is written");

  const idleFrom = await frames(page);
  await pause(page, 2000);
  equal((await frames(page)) - idleFrom, 0, "no frame requested for 2 s while idle");

  await page.evaluate(() => window.mascotSheet.wake());
  await page.waitForFunction((n) => window.__frameRequests > n, idleFrom, { polling: 100, timeout: 20_000 });
  equal(errors, [], "script errors");
});
