// What the floating ball's page holds at rest over a large store: the built program on the headless
// host, on a data folder filled through the commands (or kept in BENCH_STORES), and the ball's page
// (`?window=floating`) in Debian's chromium, with the mascot. Once the ball has read its list (its
// label counts the open tasks) and a moment has passed, the page's heap is collected in full twice
// and measured: the bytes in use and the number of objects a heap snapshot holds, beside the same
// page over an empty store (its floor: the page's code and its drawing). Then a change of one task
// made by another window twice, and the same figures once the ball has followed it. Prints the readings;
// asserts nothing.
//
//   node bench/ballHeap.bench.mjs [task counts, default 10000,100000]
//   LARKWELL_BUILD_DIR  the build folder (default: <repo>/build/test)
//   BENCH_STORES        a folder that keeps the filled stores for later runs (see benchProgram.mjs)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { filledFolders, newBenchContext, privateFolders, program, startHeadless } from "./benchProgram.mjs";

const counts = (process.argv[2] ?? "10000,100000").split(",").map(Number);
const load = () =>
  loadavg()
    .map((n) => n.toFixed(2))
    .join(" ");
const mib = (bytes) => (bytes / 1048576).toFixed(1);

// The page's heap after two full collections: bytes in use, and the objects of a snapshot (read
// from its header, the rest of it let go).
async function heapOf(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  for (let i = 0; i < 2; i++) await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  let head = "";
  const chunk = ({ chunk: text }) => {
    if (head.length < 4096) head += text;
  };
  cdp.on("HeapProfiler.addHeapSnapshotChunk", chunk);
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  cdp.off("HeapProfiler.addHeapSnapshotChunk", chunk);
  const objects = Number(/"node_count":(\d+)/.exec(head)?.[1] ?? NaN);
  await cdp.detach();
  return { usedSize, objects };
}

// The ball's label once it has counted the open tasks ("共 n 项", or the reminders it shows).
async function listed(page) {
  const ball = page.locator("button.ostrel-floating-ball");
  await ball.waitFor({ timeout: 120_000 });
  await page.waitForFunction(
    () => /共 \d+ 项|条提醒/.test(document.querySelector("button.ostrel-floating-ball")?.ariaLabel ?? ""),
    null,
    { timeout: 300_000, polling: 250 },
  );
  return page.evaluate(() => document.querySelector("button.ostrel-floating-ball")?.ariaLabel ?? "");
}

async function measure(size) {
  const { folders } = size > 0 ? await filledFolders(size) : { folders: privateFolders() };
  const running = await startHeadless(folders);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: ["--no-sandbox"],
  });
  try {
    const page = await (
      await newBenchContext(browser, running.invoke, {
        viewport: { width: 800, height: 600 },
        locale: "zh-CN",
      })
    ).newPage();
    const started = Date.now();
    await page.goto(`${running.origin}/?window=floating&token=${running.token}`);
    const label = await listed(page);
    const listedMs = Date.now() - started;
    // The reads after the first list (the rest of the first second) have ended.
    await page.waitForTimeout(5_000);
    const rest = await heapOf(page);
    let changed = null;
    const heads = size > 0 ? await running.invoke("larkwell_list_task_heads") : [];
    const first = heads.find((head) => head[3] !== "completed");
    if (first) {
      // Another window's changes of one task: the ball follows each, then rests again. The first
      // reads everything (the ball's first read began before it heard the changes), the second is
      // what every later one costs.
      for (const urgent of [first[8] === null, first[8] !== null]) {
        await running.invoke("larkwell_set_urgent", { id: first[0], urgent });
        await page.waitForTimeout(5_000);
      }
      changed = await heapOf(page);
    }
    return { size, label, listedMs, rest, changed };
  } finally {
    await browser.close();
    await running.stop();
    folders.remove();
  }
}

console.log(`${program}; the ball's page in chromium from the headless host; load average ${load()}`);
const floor = await measure(0);
const line = (what, h) =>
  `${what}: ${mib(h.usedSize)} MiB in use (${mib(h.usedSize - floor.rest.usedSize)} over the floor), ${h.objects} objects (${h.objects - floor.rest.objects} over the floor)`;
console.log(`  ${line("floor, an empty store", floor.rest)}`);
for (const size of counts) {
  const r = await measure(size);
  console.log(`  ${size} tasks, listed after ${r.listedMs} ms ("${r.label.split("，")[1] ?? r.label}"):`);
  console.log(`    ${line("at rest", r.rest)}`);
  if (r.changed) console.log(`    ${line("after two changes of one task by another window", r.changed)}`);
  console.log(`    load average ${load()}`);
}
