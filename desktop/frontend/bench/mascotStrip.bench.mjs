// The mascot at rest at the ball's size, paced as the program draws it and drawn at every frame,
// photographed together ten times a second in Debian's chromium: a strip of both is kept as
// `e2e-artifacts/mascot-rest-strip.png` in the build folder (one row per state and kind, paced
// above, every frame below, a column per tenth of a second), and the figures say how far apart
// the two are beside how far each frame of the full rate is from the one before. Both engines
// take the same random draws, so blinks and outline changes fall alike. Asserts nothing.
//
//   node bench/mascotStrip.bench.mjs [seconds, default 4]
//   LARKWELL_BUILD_DIR  the build folder the page is built into (default: <repo>/build/test)
//   CHROMIUM_PATH       the browser (default: /usr/bin/chromium)
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { buildDir } from "./benchProgram.mjs";

const seconds = Number(process.argv[2] ?? 4);
const here = dirname(fileURLToPath(import.meta.url));
const front = dirname(here);
const pageDist = join(buildDir, "e2e-mascot");
const artefacts = join(buildDir, "e2e-artifacts");
const ORIGIN = "http://strip.invalid";

execFileSync(
  process.execPath,
  [
    join(front, "node_modules/vite/bin/vite.js"),
    "build",
    "--config",
    join(front, "e2e/mascot/vite.config.mjs"),
    "--outDir",
    pageDist,
  ],
  {
    cwd: front,
    stdio: ["ignore", "ignore", "inherit"],
  },
);

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  args: ["--no-sandbox"],
});
try {
  const page = await browser.newPage({ viewport: { width: 400, height: 200 }, deviceScaleFactor: 1 });
  await page.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname.replace("/e2e-mascot/", "") || "index.html";
    if (path === "index.html")
      return route.fulfill({
        contentType: "text/html",
        body: readFileSync(join(pageDist, "index.html"), "utf8").replace(/<link[^>]*%STYLE_SHEET%[^>]*>/, ""),
      });
    return route.fulfill({ contentType: "text/javascript", body: readFileSync(join(pageDist, path)) });
  });
  await page.goto(`${ORIGIN}/e2e-mascot/index.html?strip`);
  await page.waitForFunction(() => window.mascotStrip !== undefined);
  const { states, size } = await page.evaluate(() => window.mascotStrip);
  // Past the first cross-fades and outline springs.
  await page.waitForTimeout(3000);
  const strip = page.getByTestId("strip");
  const shots = [];
  const started = Date.now();
  for (let i = 0; i < seconds * 10; i++) {
    const wait = started + i * 100 - Date.now();
    if (wait > 0) await page.waitForTimeout(wait);
    shots.push({ at: Date.now() - started, png: (await strip.screenshot()).toString("base64") });
  }

  // Cells of one shot: row 0 paced, row 1 every frame; a gap of 2 and a border of 2 around them.
  const composed = await browser.newPage();
  const result = await composed.evaluate(
    async ({ shots, states, size }) => {
      const images = await Promise.all(
        shots.map(
          (s) =>
            new Promise((done) => {
              const img = new Image();
              img.onload = () => done(img);
              img.src = `data:image/png;base64,${s.png}`;
            }),
        ),
      );
      const cell = (row, col) => [2 + col * (size + 2), 2 + row * (size + 2)];
      const pixels = (img, row, col) => {
        const c = new OffscreenCanvas(size, size);
        const g = c.getContext("2d");
        const [x, y] = cell(row, col);
        g.drawImage(img, x, y, size, size, 0, 0, size, size);
        return g.getImageData(0, 0, size, size).data;
      };
      // The share of pixels that differ by more than 24 in a channel, and the mean difference.
      const apart = (a, b) => {
        let off = 0;
        let total = 0;
        for (let i = 0; i < a.length; i += 4) {
          const d = Math.max(
            Math.abs(a[i] - b[i]),
            Math.abs(a[i + 1] - b[i + 1]),
            Math.abs(a[i + 2] - b[i + 2]),
          );
          total += d;
          if (d > 24) off += 1;
        }
        return { share: off / (a.length / 4), mean: total / (a.length / 4) };
      };
      const out = document.createElement("canvas");
      out.width = images.length * (size + 2) + 2;
      out.height = states.length * 2 * (size + 2) + 2;
      const g = out.getContext("2d");
      g.fillStyle = "#ffffff";
      g.fillRect(0, 0, out.width, out.height);
      const figures = states.map(() => ({ pacedToFull: [], fullStep: [] }));
      images.forEach((img, frame) => {
        states.forEach((_, col) => {
          for (const row of [0, 1]) {
            const [x, y] = cell(row, col);
            g.drawImage(
              img,
              x,
              y,
              size,
              size,
              2 + frame * (size + 2),
              2 + (col * 2 + row) * (size + 2),
              size,
              size,
            );
          }
          const paced = pixels(img, 0, col);
          const full = pixels(img, 1, col);
          figures[col].pacedToFull.push(apart(paced, full));
          if (frame > 0) figures[col].fullStep.push(apart(pixels(images[frame - 1], 1, col), full));
        });
      });
      return { png: out.toDataURL("image/png").split(",")[1], figures };
    },
    { shots, states, size },
  );
  mkdirSync(artefacts, { recursive: true });
  const picture = join(artefacts, "mascot-rest-strip.png");
  writeFileSync(picture, Buffer.from(result.png, "base64"));
  const pct = (v) => `${(100 * v).toFixed(2)} %`;
  const summary = (list) => {
    const shares = list.map((d) => d.share);
    const means = list.map((d) => d.mean);
    return `pixels off by more than 24: mean ${pct(shares.reduce((a, b) => a + b, 0) / shares.length)}, largest ${pct(Math.max(...shares))}; mean difference ${(means.reduce((a, b) => a + b, 0) / means.length).toFixed(2)}`;
  };
  console.log(
    `${shots.length} shots ${((shots.at(-1).at - shots[0].at) / (shots.length - 1)).toFixed(0)} ms apart, kept as ${picture}`,
  );
  states.forEach((id, col) => {
    console.log(`state ${id}: paced beside every frame, ${summary(result.figures[col].pacedToFull)}`);
    console.log(`          every frame beside the shot before, ${summary(result.figures[col].fullStep)}`);
  });
} finally {
  await browser.close();
}
