// The shared controls, tokens and themes in a real browser: the program's own page and style
// sheet come from the headless host; a test-only page (e2e/controls) mounts the controls with
// that style sheet and is driven here like a user, by accessible names.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const front = dirname(here);

function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}
function truthy(value, what) {
  if (!value) throw new Error(`${what}: expected true, got ${JSON.stringify(value)}`);
}

// Built into the run's build folder, beside the program it is tested with.
const harnessDist = join(process.env.LARKWELL_BUILD_DIR ?? join(front, "../../build/test"), "e2e-controls");
execFileSync(
  process.execPath,
  [
    join(front, "node_modules/vite/bin/vite.js"),
    "build",
    "--config",
    join(here, "controls/vite.config.mjs"),
    "--outDir",
    harnessDist,
    "--emptyOutDir",
  ],
  {
    cwd: front,
    stdio: ["ignore", "ignore", "inherit"],
  },
);

// The program's page, as the host serves it (its script keeps the run's token for this origin), and the
// address of its one style sheet.
async function openProgramPage(page, host) {
  await page.goto(host.pageUrl(""));
  return page.evaluate(() => document.querySelector('link[rel="stylesheet"]')?.getAttribute("href") ?? null);
}

// The controls page on the host's origin, with the program's style sheet.
async function openControls(page, host) {
  const sheet = await openProgramPage(page, host);
  await page.route(`${host.origin}/e2e-controls/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.replace("/e2e-controls/", "") || "index.html";
    if (path === "index.html") {
      const html = readFileSync(join(harnessDist, "index.html"), "utf8").replace("%STYLE_SHEET%", sheet);
      return route.fulfill({ contentType: "text/html", body: html });
    }
    return route.fulfill({ contentType: "text/javascript", body: readFileSync(join(harnessDist, path)) });
  });
  await page.setViewportSize({ width: 900, height: 700 });
  await page.emulateMedia({ colorScheme: "light" });
  await page.goto(`${host.origin}/e2e-controls/index.html`);
  await page.getByRole("switch", { name: "开机启动" }).waitFor();
}

// A colour token as the browser computes it, read through a probe element in the given scope.
function token(page, name, scope = ".larkwell-app") {
  return page.evaluate(
    ([n, sc]) => {
      const parent = sc === ":root" ? document.body : document.querySelector(sc);
      const probe = document.createElement("i");
      probe.style.color = `var(${n})`;
      parent.appendChild(probe);
      const value = getComputedStyle(probe).color;
      probe.remove();
      return value;
    },
    [name, scope],
  );
}

const order = (page) => page.locator(".category-name").allTextContents();

test("the program's page loads one script and one style sheet, and refuses the native menu off fields", async ({
  page,
  host,
}) => {
  await openProgramPage(page, host);
  const assets = await page.evaluate(() => ({
    scripts: [...document.querySelectorAll("script[src]")].length,
    sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].length,
  }));
  equal(assets, { scripts: 1, sheets: 1 }, "assets");
  await page.emulateMedia({ colorScheme: "light" });
  equal(await token(page, "--surface-bg", ":root"), "rgb(249, 250, 251)", "root surface in light");
  const gated = await page.evaluate(() => {
    const event = new MouseEvent("contextmenu", {
      bubbles: true,
      cancelable: true,
      button: 2,
      clientX: 5,
      clientY: 5,
    });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  });
  equal(gated, true, "native menu refused on the plain page");
});

test("light and dark themes change the computed tokens of both scopes", async ({ page, host }) => {
  await openControls(page, host);
  equal(await token(page, "--accent"), "rgb(53, 99, 184)", "app accent, light");
  equal(await token(page, "--surface-bg", ":root"), "rgb(249, 250, 251)", "root surface, light");
  await page.getByRole("button", { name: "深色", exact: true }).click();
  equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark", "data-theme");
  equal(await token(page, "--accent"), "rgb(75, 134, 255)", "app accent, dark");
  equal(await token(page, "--surface-bg", ":root"), "rgb(21, 25, 30)", "root surface, dark");
  equal(
    await page.evaluate(() => getComputedStyle(document.querySelector(".larkwell-app")).color),
    "rgba(255, 255, 255, 0.84)",
    "app text, dark",
  );
  await page.getByRole("button", { name: "浅色", exact: true }).click();
  equal(await token(page, "--accent"), "rgb(53, 99, 184)", "app accent back to light");
});

test("the system theme follows prefers-color-scheme without a reload", async ({ page, host }) => {
  await openControls(page, host);
  await page.getByRole("button", { name: "跟随系统" }).click();
  equal(await page.evaluate(() => document.documentElement.dataset.theme), "light", "system light");
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  equal(await token(page, "--text-primary", ":root"), "rgb(239, 242, 245)", "root text, dark");
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
});

test("the five panel palettes change the accent tokens, and default restores the base", async ({
  page,
  host,
}) => {
  await openControls(page, host);
  const expected = {
    雾蓝: ["rgb(66, 107, 155)", "rgb(66, 107, 155)"],
    暖杏: ["rgb(144, 96, 57)", "rgb(144, 96, 57)"],
    淡粉: ["rgb(160, 82, 117)", "rgb(160, 82, 117)"],
    鼠尾草绿: ["rgb(79, 114, 93)", "rgb(79, 114, 93)"],
    默认: ["rgb(2, 111, 215)", "rgb(53, 99, 184)"],
  };
  for (const [label, [rootAccent, appAccent]] of Object.entries(expected)) {
    await page.getByRole("button", { name: label, exact: true }).click();
    equal(await token(page, "--accent", ":root"), rootAccent, `${label} root accent`);
    equal(await token(page, "--accent"), appAccent, `${label} app accent`);
    equal(
      await page.getByRole("button", { name: label, exact: true }).getAttribute("aria-pressed"),
      "true",
      `${label} pressed`,
    );
  }
  await page.getByRole("button", { name: "淡粉", exact: true }).click();
  await page.getByRole("button", { name: "深色", exact: true }).click();
  equal(await token(page, "--accent"), "rgb(213, 164, 185)", "pink accent, dark");
  equal(await token(page, "--frame-bg", ":root"), "rgb(53, 42, 48)", "pink frame, dark");
  equal(await token(page, "--button-solid-text", ":root"), "rgb(31, 36, 42)", "solid button text, dark");
  await page.getByRole("button", { name: "默认", exact: true }).click();
  const inline = await page.evaluate(() =>
    [...document.documentElement.style].filter((n) => n.startsWith("--theme-") || n.startsWith("--frame-bg")),
  );
  equal(inline, [], "palette variables removed");
  equal(await token(page, "--accent"), "rgb(75, 134, 255)", "base dark accent again");
});

test("the toggle switch reports its state and takes the accent colour", async ({ page, host }) => {
  await openControls(page, host);
  const toggle = page.getByRole("switch", { name: "开机启动" });
  equal(await toggle.getAttribute("aria-checked"), "false", "off");
  await toggle.click();
  equal(await toggle.getAttribute("aria-checked"), "true", "on");
  // The track fades to its colour; wait for the end of the fade.
  await toggle.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
  equal(
    await toggle.evaluate((el) => getComputedStyle(el).backgroundColor),
    "rgb(53, 99, 184)",
    "track is the accent",
  );
});

test("a mini-select near the bottom opens upwards, one near the top downwards", async ({ page, host }) => {
  await openControls(page, host);
  const low = page.getByRole("button", { name: "备份频率" });
  await low.click();
  const menu = page.getByRole("listbox", { name: "备份频率" });
  const lowBox = await low.boundingBox();
  const lowMenu = await menu.boundingBox();
  truthy(lowMenu.y + lowMenu.height <= lowBox.y, "menu above its trigger");
  equal(await low.getAttribute("aria-expanded"), "true", "expanded");
  await menu.getByRole("option", { name: "每周" }).click();
  equal(await page.getByRole("listbox").count(), 0, "closed after choosing");
  equal((await low.textContent()).trim(), "每周", "value shown");

  const high = page.getByRole("button", { name: "列表排序" });
  await high.click();
  const highBox = await high.boundingBox();
  const highMenu = await page.getByRole("listbox", { name: "列表排序" }).boundingBox();
  truthy(highMenu.y >= highBox.y + highBox.height, "menu below its trigger");
  equal(await page.getByRole("option", { name: "--" }).count(), 1, "empty option shown as --");
  await page.mouse.click(850, 20);
  equal(await page.getByRole("listbox").count(), 0, "closed by a press outside");
});

test("the time select offers hours and minutes and reports HH:mm", async ({ page, host }) => {
  await openControls(page, host);
  await page.getByRole("button", { name: "每日提醒（分钟）" }).click();
  await page.getByRole("option", { name: "45" }).click();
  equal((await page.getByRole("button", { name: "每日提醒（分钟）" }).textContent()).trim(), "45", "minutes");
  equal(
    (await page.getByRole("button", { name: "每日提醒（小时）" }).textContent()).trim(),
    "09",
    "hours kept",
  );
});

test("the confirm dialog makes the app inert, takes focus, closes on Escape and gives focus back", async ({
  page,
  host,
}) => {
  await openControls(page, host);
  const trigger = page.getByRole("button", { name: "删除分类学习" });
  await trigger.focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: "删除分类" });
  await dialog.waitFor();
  equal(await page.evaluate(() => document.querySelector(".larkwell-app").inert), true, "app inert");
  equal(
    await page.evaluate(() => !!document.activeElement.closest('[role="dialog"]')),
    true,
    "focus inside the dialog",
  );
  equal(
    await page.evaluate(() => !!document.querySelector("body > .larkwell-portal [role=dialog]")),
    true,
    "drawn in a portal",
  );
  equal(await dialog.getByRole("button", { name: "删除" }).count(), 1, "confirm button");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  equal(
    await page.evaluate(() => document.querySelector(".larkwell-app").inert),
    false,
    "app no longer inert",
  );
  equal(await trigger.evaluate((el) => el === document.activeElement), true, "focus back on the trigger");
});

test("confirming deletes, and the message bar shows the normalised text", async ({ page, host }) => {
  await openControls(page, host);
  await page.getByRole("button", { name: "删除分类客户" }).click();
  await page.getByRole("dialog", { name: "删除分类" }).getByRole("button", { name: "删除" }).click();
  const status = page.getByRole("status");
  const text = await status.textContent();
  equal(text.includes("分类已删除，相关任务已归到未分类"), true, "message text");
  equal(text.includes("。"), false, "no full stop");
  equal(await page.getByRole("button", { name: "删除分类客户" }).count(), 0, "row gone");
  await status.getByRole("button", { name: "关闭提示" }).click();
  equal(await page.getByRole("status").count(), 0, "dismissed");
});

test("a managed list moves with the keyboard", async ({ page, host }) => {
  await openControls(page, host);
  equal(await order(page), ["工作", "生活", "学习", "客户"], "start");
  await page.getByRole("button", { name: "拖动排序工作" }).focus();
  await page.keyboard.press("ArrowDown");
  equal(await order(page), ["生活", "工作", "学习", "客户"], "moved down");
  await page.getByRole("button", { name: "拖动排序生活" }).focus();
  await page.keyboard.press("ArrowUp");
  equal(await order(page), ["生活", "工作", "学习", "客户"], "nothing above the first");
  await page.getByRole("button", { name: "拖动排序客户" }).focus();
  await page.keyboard.press("ArrowDown");
  equal(await order(page), ["生活", "工作", "学习", "客户"], "nothing below the last");
  await page.keyboard.press("ArrowUp");
  equal(await order(page), ["生活", "工作", "客户", "学习"], "moved up");
});

test("a managed list moves by dragging the handle, and Escape cancels a drag", async ({ page, host }) => {
  await openControls(page, host);
  const handle = page.getByRole("button", { name: "拖动排序生活" });
  const box = await handle.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + 40 * 1.6, { steps: 6 });
  await page.mouse.up();
  equal(await order(page), ["工作", "学习", "客户", "生活"], "dragged 1.6 rows lands two lower");

  const before = await page.getByTestId("reorders").textContent();
  const first = await page.getByRole("button", { name: "拖动排序工作" }).boundingBox();
  await page.mouse.move(first.x + 4, first.y + 4);
  await page.mouse.down();
  await page.mouse.move(first.x + 4, first.y + 90, { steps: 4 });
  await page.keyboard.press("Escape");
  await page.mouse.up();
  equal(await order(page), ["工作", "学习", "客户", "生活"], "order unchanged");
  equal(await page.getByTestId("reorders").textContent(), before, "no reorder reported");
  const transforms = await page.evaluate(() =>
    [...document.querySelectorAll(".managed-category")].map((r) => r.style.transform),
  );
  equal(new Set(transforms).size === 1 && transforms[0] === "translateY(0px)", true, "rows back in place");
});

test("the native context menu opens only on fields and selected text", async ({ page, host }) => {
  await openControls(page, host);
  const outcome = await page.evaluate(() => {
    const fire = (target, x, y) => {
      const event = new MouseEvent("contextmenu", {
        bubbles: true,
        cancelable: true,
        button: 2,
        clientX: x,
        clientY: y,
      });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const text = document.querySelector('[data-testid="selected-text"]');
    const field = document.querySelector('input[aria-label="备注"]');
    const rect = text.getBoundingClientRect();
    const plain = fire(text, rect.left + 2, rect.top + 2);
    const range = document.createRange();
    range.selectNodeContents(text.firstChild);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    const inside = range.getClientRects()[0];
    const onSelection = fire(text, inside.left + 2, inside.top + inside.height / 2);
    const besideSelection = fire(text, inside.right + 40, inside.top + inside.height / 2);
    getSelection().removeAllRanges();
    const fieldRect = field.getBoundingClientRect();
    return { plain, onSelection, besideSelection, field: fire(field, fieldRect.left + 2, fieldRect.top + 2) };
  });
  equal(outcome, { plain: true, onSelection: false, besideSelection: true, field: false }, "prevented");
});

test("icons take the text colour and stay hidden from assistive technology", async ({ page, host }) => {
  await openControls(page, host);
  const icon = page.getByRole("button", { name: "删除分类工作" }).locator("svg");
  equal(await icon.getAttribute("aria-hidden"), "true", "hidden");
  const fill = await icon.evaluate((svg) => {
    svg.closest("button").style.color = "rgb(1, 2, 3)";
    return getComputedStyle(svg.querySelector("path")).fill;
  });
  equal(fill, "rgb(1, 2, 3)", "fill follows the button's colour");
});

test("the client metrics snapshot reads the rendering", async ({ page, host }) => {
  await openControls(page, host);
  const metrics = await page.evaluate(() => window.larkwellHarness.takeClientMetrics());
  equal(metrics.sampleTarget, "root", "sample");
  equal(metrics.fontFamily, "microsoft-yahei", "font family class");
  equal(metrics.effectiveOpacity, 1, "opacity walk");
  equal(metrics.configuredPanelOpacity, 1, "panel opacity");
  equal(metrics.uiState.displayMode, "workbench", "display mode");
  equal(metrics.fontSize, 14, "root font size");
});
