// Whether the main window's page grows while it sits idle with a large store: the built program
// gets its tasks through the command interface, then shows its main window and is left alone; every
// 30 s the page's web process has its anonymous memory (`Pss_Anon` of /proc/<pid>/smaps_rollup)
// read. On the desktop host (a display in DISPLAY and a session bus, e.g. under
// `xvfb-run -a dbus-run-session node bench/idleMemory.bench.mjs`) that is each
// WebKitWebProcess of the program; otherwise the page is shown in Debian's chromium from the
// headless host, and it is the renderer of that page. Prints the readings; asserts nothing.
//
//   node bench/idleMemory.bench.mjs [task count, default 10000] [idle minutes, default 10]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import {
  descendants,
  fillStore,
  privateFolders,
  smapsRollupKiB,
  startDesktop,
  startHeadless,
  newBenchContext,
} from "./benchProgram.mjs";

const count = Number(process.argv[2] ?? 10000);
const minutes = Number(process.argv[3] ?? 10);
const SAMPLE_MS = 30_000;
const display = process.env.DISPLAY;

const folders = privateFolders();
const loadAtStart = loadavg()
  .map((n) => n.toFixed(2))
  .join(" ");
const filler = await startHeadless(folders);
await fillStore(filler.invoke, count);

let stop;
let watched;
let host;
if (display) {
  host = `desktop host (WebKitGTK) on DISPLAY ${display}`;
  await filler.stop();
  const running = startDesktop(folders, display);
  stop = running.stop;
  // The web processes are started with the windows; the main window loads its list meanwhile.
  await new Promise((done) => setTimeout(done, 20_000));
  watched = () =>
    descendants(running.child.pid)
      .filter((p) => /WebKitWebProcess/.test(p.command))
      .map((p) => p.pid);
  if (watched().length === 0) {
    console.error(
      `no web process of the program${running.child.exitCode !== null ? ` (it ended with ${running.child.exitCode})` : ""}\n${running.stderr()}`,
    );
    await stop();
    folders.remove();
    process.exit(1);
  }
} else {
  host = "headless host, page in chromium";
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: ["--no-sandbox"],
  });
  const page = await (
    await newBenchContext(browser, filler.invoke, { viewport: { width: 460, height: 800 }, locale: "zh-CN" })
  ).newPage();
  await page.goto(filler.pageUrl);
  await page.locator("article.task-card:not(.skeleton-card)").first().waitFor({ timeout: 120000 });
  stop = async () => {
    await browser.close();
    await filler.stop();
  };
  const browserPid = browser.process()?.pid;
  watched = () =>
    descendants(browserPid)
      .filter((p) => p.command.includes("--type=renderer") && !p.command.includes("--extension-process"))
      .map((p) => p.pid);
}

const readings = [];
const started = Date.now();
for (let at = 0; at <= minutes * 60_000; at += SAMPLE_MS) {
  const wait = started + at - Date.now();
  if (wait > 0) await new Promise((done) => setTimeout(done, wait));
  readings.push({
    at: (Date.now() - started) / 1000,
    kib: watched().map((pid) => ({ pid, kib: smapsRollupKiB(pid, "Pss_Anon") })),
  });
}
await stop();
folders.remove();

const mib = (kib) => (kib / 1024).toFixed(1);
console.log(
  `load average at the start: ${loadAtStart}; at the end: ${loadavg()
    .map((n) => n.toFixed(2))
    .join(" ")}`,
);
console.log(
  `${host}; ${count} tasks; Pss_Anon of the page's web process(es) in MiB over ${minutes} idle minutes:`,
);
for (const r of readings)
  console.log(
    `${String(r.at.toFixed(0)).padStart(5)} s  ${r.kib.map((p) => `${p.pid}: ${mib(p.kib)}`).join("  ")}`,
  );
const largest = (r) => Math.max(...r.kib.map((p) => p.kib).filter(Number.isFinite));
if (readings.length > 1) {
  const first = largest(readings[0]);
  const last = largest(readings.at(-1));
  console.log(
    `largest process: ${mib(first)} MiB at the first reading, ${mib(last)} MiB at the last (${mib(last - first)} MiB, ${mib(((last - first) / (readings.at(-1).at - readings[0].at)) * 60)} MiB a minute)`,
  );
}
