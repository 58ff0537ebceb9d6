// The main window by keyboard alone, in the quick panel (460 x 800) and the workbench (1280 x 800),
// against the real program: after every key the focus is on a named control that shows it. The
// walks go through the category filter's menu, the status tabs, the day grid of the date dialog,
// the delete confirmation, the editor's attachment line, the release letter, the sign-in dialog
// and the settings page with its close-action radios.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { axeCheck } from "./axe.mjs";
import { fakeService, test } from "./harness.mjs";
import { activeAttr, still, walker } from "./keyboardWalk.mjs";
import {
  card,
  clearStore,
  draft,
  eventually,
  invokeOk,
  listening,
  openMain,
  stampsIn,
} from "./mainWindow.mjs";

const QUICK = { width: 460, height: 800 };
const WIDE = { width: 1280, height: 800 };

async function open(page, host, size) {
  page.setDefaultTimeout(20000);
  await page.setViewportSize(size);
  await openMain(page, host);
  await still(page);
}

async function threeTasks(page, host) {
  await clearStore(host);
  await openMain(page, host);
  const [today] = await stampsIn(page, [[0, 20]]);
  for (const title of ["合同审核", "样品寄送", "季度报价"])
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title, dueAt: today.stamp }) });
}

// The category filter is a menu button: keyboard openings focus an item, the arrows move, Escape
// goes back to the button.
async function walkFilter(page, w) {
  await w.tabTo("筛选来源");
  assert.equal(await w.press("Enter", "opening the filter"), "全部分类");
  assert.equal(await activeAttr(page, "role"), "menuitem");
  await axeCheck(page, "the filter menu");
  await w.press("End", "the last category");
  assert.equal(await w.press("Home", "the first category"), "全部分类");
  await w.press("ArrowUp", "wrapping to the last");
  assert.equal(await w.press("Escape", "closing the filter"), "筛选来源");
  assert.equal(await activeAttr(page, "aria-expanded"), "false");
  await w.press("ArrowDown", "opening with ArrowDown");
  assert.equal(await activeAttr(page, "role"), "menuitem");
  assert.equal(await w.press("Tab", "leaving the filter"), "筛选来源");
}

// Deleting from the card's menu: the confirmation keeps Tab inside, and the focus goes on to the
// next card once the deleted one is gone.
async function walkDelete(page, w, title, next) {
  await w.tabTo(title);
  await w.press("Shift+F10", "the card's menu");
  await axeCheck(page, "the card's menu");
  assert.equal(await w.press("ArrowUp", "the menu's last item"), "删除");
  await w.press("Enter", "the delete confirmation");
  const dialog = page.getByRole("dialog", { name: "删除" });
  await dialog.waitFor();
  await axeCheck(page, "the delete confirmation");
  for (let i = 0; i < 4; i += 1) {
    await w.press("Tab", "inside the confirmation");
    assert.ok(
      await page.evaluate(() => !!document.activeElement?.closest("[role=dialog]")),
      "Tab stays in the confirmation",
    );
  }
  await w.tabTo("删除");
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  await card(page, title).waitFor({ state: "detached" });
  await eventually(async () =>
    assert.ok(next.includes(await w.check("after deleting")), "the focus is on a card left"),
  );
}

test(
  "the quick panel by keyboard: filter menu, status tabs, day grid, delete and the attachment line",
  async ({ page, host }) => {
    await threeTasks(page, host);
    await open(page, host, QUICK);
    await card(page, "合同审核").waitFor();
    await axeCheck(page, "the quick panel");
    const w = walker(page);
    await walkFilter(page, w);

    // The current status tab says so.
    await w.tabTo(/^今日 \d+$/);
    assert.equal(await activeAttr(page, "aria-current"), "page");
    const others = await page.locator(".narrow-status-nav .status-tab:not([aria-current])").count();
    assert.ok(
      others > 0 && (await page.locator(".narrow-status-nav .status-tab[aria-current='page']").count()) === 1,
    );

    // The date dialog's day grid is one Tab stop, and the arrows move by day and week.
    await w.tabTo("合同审核");
    await w.tabTo(/^修改交付日期/);
    await w.press("Enter", "the due dialog");
    await page.locator(".date-dialog").first().waitFor();
    await axeCheck(page, "the due dialog");
    const day = await w.tabTo(/^\d{4}-\d{2}-\d{2}$/);
    const plus = (text, days) => {
      const d = new Date(`${text}T12:00:00`);
      d.setDate(d.getDate() + days);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    };
    assert.equal(await w.press("ArrowRight", "the next day"), plus(day, 1));
    assert.equal(await w.press("ArrowDown", "a week on"), plus(day, 8));
    assert.equal(await w.press("ArrowLeft", "a day back"), plus(day, 7));
    assert.equal(await w.press("ArrowUp", "a week back"), plus(day, 0));
    const after = await w.press("Tab", "leaving the grid");
    assert.doesNotMatch(after, /^\d{4}-\d{2}-\d{2}$/, "the grid is one Tab stop");
    assert.match(await w.press("Shift+Tab", "back into the grid"), /^\d{4}-\d{2}-\d{2}$/);
    await page.keyboard.press("Escape");
    await page.locator(".date-dialog").first().waitFor({ state: "detached" });
    assert.match(await w.check("after the due dialog"), /^修改交付日期/);

    await walkDelete(page, w, "合同审核", ["样品寄送", "季度报价"]);

    // The editor's date chip, once a quick date is chosen, names what it shows.
    await page.keyboard.press("Control+n");
    await page.locator(".add-page").waitFor();
    await axeCheck(page, "the editor");
    const quick = await w.tabTo(/^(今天|明天|后天|\+\d+天)$/);
    await page.keyboard.press("Enter");
    const chip = page.locator(".editor-date-chip");
    await chip.waitFor();
    assert.ok(
      (await chip.getAttribute("aria-label")).endsWith(`：${(await chip.textContent()).trim()}`),
      `the chip chosen by ${quick} names its text`,
    );
    await axeCheck(page, "the editor's date chip after a choice");

    // The editor's attachment line is a button of its own, and keeps the focus while the file it
    // chose is imported. Playwright turns the interception of file choosers on when something first
    // waits for one, without waiting for that to take: a chooser the very next key opens could come
    // before it and was never seen (one run in four on a loaded machine). Waiting from before the
    // walk to the line leaves it the round trips of the Tab stops; the test's own time bounds it.
    const chooser = new Promise((chosen) => page.once("filechooser", chosen));
    await w.tabTo("拖入或点击上传");
    assert.equal(await activeAttr(page, "type"), "button");
    await page.keyboard.press("Enter");
    await (
      await chooser
    ).setFiles({ name: "报价单.txt", mimeType: "text/plain", buffer: Buffer.from("单价 12 元") });
    await page.locator(".attachment-file").waitFor();
    assert.equal(await w.check("after the file was added"), "已添加 1 个文件");
    assert.equal(await activeAttr(page, "class"), "attachment-line");
    await w.press("Tab", "on from the attachment line");
    await page.keyboard.press("Escape");
    await page.locator(".add-page").waitFor({ state: "detached" });
    await w.check("after the editor");
  },
  { timeoutMs: 120000 },
);

test(
  "the workbench by keyboard: the today page, delete, and every stop of the frame",
  async ({ page, host }) => {
    await threeTasks(page, host);
    await open(page, host, WIDE);
    // The workbench opens on the overview; the today page holds the list.
    await page.evaluate(() => localStorage.setItem("larkwell.display-mode", "workbench"));
    await listening(page, () => page.reload());
    // Until the snapshot is read the page shows no controls at all (and no skeleton either): a Tab
    // then has nowhere to go and leaves the focus on the body.
    await page.locator(".larkwell-app.is-workbench").waitFor();
    await page.locator(".skeleton-card").first().waitFor({ state: "detached" });
    await still(page);
    const w = walker(page);
    await w.tabTo(/^今日 \d+$/);
    await w.press("Enter", "the today page");
    await card(page, "合同审核").waitFor();
    assert.equal(await activeAttr(page, "aria-current"), "page");
    await axeCheck(page, "the workbench's today page");
    // The workbench filters by the sidebar's categories: each is a named stop of the round below.
    await walkDelete(page, w, "样品寄送", ["合同审核", "季度报价"]);
    // Round the whole frame once: every stop is named and shows its focus.
    const start = await w.check("start of the round");
    for (let i = 0; i < 60; i += 1) if ((await w.press("Tab", "round the frame")) === start) break;
  },
  { timeoutMs: 120000 },
);

test(
  "the release letter takes the focus, and Escape gives it to the page",
  async ({ page, host }) => {
    await clearStore(host);
    await open(page, host, QUICK);
    const letter = page.locator(".release-letter");
    await letter.waitFor();
    const w = walker(page);
    assert.equal(await w.check("the letter"), "关闭");
    await axeCheck(page, "the release letter");
    await w.press("Tab", "inside the letter");
    assert.ok(
      await page.evaluate(() => !!document.activeElement?.closest(".release-letter")),
      "Tab stays in the letter",
    );
    await page.keyboard.press("Escape");
    await letter.waitFor({ state: "detached" });
    assert.equal(await w.check("after the letter"), "新增任务");
  },
  { releaseLetterSeen: false, timeoutMs: 60000 },
);

test(
  "the sign-in dialog takes the focus and keeps Tab inside",
  async ({ page, host }) => {
    await clearStore(host);
    await open(page, host, WIDE);
    const w = walker(page);
    await page.keyboard.press("Control+n");
    await page.locator(".add-page").waitFor();
    await w.tabTo(/开启智能整理/);
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "绑定微信" });
    await dialog.waitFor();
    await w.check("the sign-in dialog");
    await axeCheck(page, "the sign-in dialog");
    for (let i = 0; i < 3; i += 1) {
      await w.press("Tab", "inside the sign-in dialog");
      assert.ok(
        await page.evaluate(() => !!document.activeElement?.closest(".official-login-dialog")),
        "Tab stays in the dialog",
      );
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await w.check("after the sign-in dialog");
  },
  { timeoutMs: 60000 },
);

test(
  "the settings page takes the focus, its close-action radios are one Tab stop, and Escape gives the focus back",
  async ({ page, host }) => {
    await clearStore(host);
    await open(page, host, QUICK);
    const w = walker(page);
    await w.tabTo("打开设置", { back: true });
    await page.keyboard.press("Enter");
    await page.locator(".settings-root").waitFor();
    await w.check("the settings page");
    await w.tabTo(/^通用/);
    await page.keyboard.press("Enter");
    await page.locator(".settings-groups[data-pane='general']").waitFor();
    const inPane = await w.check("the general pane");
    await axeCheck(page, "the narrow settings page's general pane");
    assert.ok(
      await page.evaluate(() => !!document.activeElement?.closest(".settings-groups, .narrow-head")),
      `the focus is in the pane (${inPane})`,
    );

    const radio = await w.tabTo(/^(最小化到托盘|直接退出应用)$/);
    assert.equal(await activeAttr(page, "aria-checked"), "true", "the chosen radio holds the stop");
    const other = radio === "最小化到托盘" ? "直接退出应用" : "最小化到托盘";
    assert.equal(await w.press("ArrowDown", "the other radio"), other);
    await eventually(async () => {
      assert.equal(await activeAttr(page, "aria-checked"), "true");
      assert.equal(await w.check("after the save"), other);
    });
    assert.doesNotMatch(
      await w.press("Tab", "leaving the radios"),
      /^(最小化到托盘|直接退出应用)$/,
      "the radios are one Tab stop",
    );
    assert.equal(await w.press("Shift+Tab", "back to the radios"), other);
    await w.press("ArrowUp", "the first radio again");
    await eventually(async () => assert.equal(await activeAttr(page, "aria-checked"), "true"));

    // 返回 goes back to the index, onto the pane's row; Escape closes the page.
    await w.tabTo("返回", { back: true });
    await page.keyboard.press("Enter");
    await page.locator(".narrow-groups").waitFor();
    assert.match(await w.check("back on the index"), /^通用/);
    await page.keyboard.press("Escape");
    await page.locator(".settings-root").waitFor({ state: "detached" });
    assert.equal(await w.check("after the settings page"), "打开设置");
  },
  { timeoutMs: 60000 },
);

test(
  "the restore confirmation by keyboard gives the focus back to the pane once the restore is done",
  async ({ page, host }) => {
    await clearStore(host);
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "报价单" }) });
    await open(page, host, { width: 1200, height: 900 });
    const w = walker(page);
    await invokeOk(host, "larkwell_open_main", { settings: true });
    await page.locator(".settings-root .settings-sidebar").waitFor();
    await w.check("the settings page");
    await w.tabTo(/^数据与备份/);
    await page.keyboard.press("Enter");
    await page.locator(".mode-header h1", { hasText: /^数据与备份$/ }).waitFor();
    const exports = join(process.env.HOME, "exports");
    mkdirSync(exports, { recursive: true });
    const zip = join(exports, "键盘备份.zip");
    const answer = async () =>
      assert.equal((await host.post("/host/dialog-answers", { answers: [{ path: zip }] })).status, 200);
    await answer();
    await w.tabTo("导出备份");
    await page.keyboard.press("Enter");
    await page.locator(".settings-root .feedback-bar .feedback-text", { hasText: "已备份到" }).waitFor();
    await answer();
    await w.tabTo("恢复备份");
    await page.keyboard.press("Enter");
    const preview = page.getByRole("dialog", { name: "恢复备份确认" });
    await preview.waitFor();
    await w.check("the restore confirmation");
    await axeCheck(page, "the restore confirmation");
    await w.tabTo("确认恢复");
    await page.keyboard.press("Enter");
    await preview.waitFor({ state: "detached" });
    await page.locator(".settings-root .feedback-bar .feedback-text", { hasText: "已恢复" }).waitFor();
    await w.check("after the restore");
    assert.ok(
      await page.evaluate(() => !!document.activeElement?.closest(".settings-root")),
      "the focus is on the settings page",
    );
  },
  { timeoutMs: 60000 },
);

test(
  "the feedback centre by keyboard: its text field takes the focus, Tab stays inside, Escape gives the focus back",
  async ({ page, host }) => {
    const fake = fakeService();
    await invokeOk(host, "larkwell_official_begin", {});
    assert.equal(
      (await fake.control.post("/confirm", { accountId: "e2e-keyboard-feedback" })).body.confirmed,
      true,
    );
    assert.equal((await invokeOk(host, "larkwell_official_poll", {})).status, "confirmed");
    await open(page, host, { width: 1200, height: 900 });
    const w = walker(page);
    await invokeOk(host, "larkwell_open_main", { settings: true });
    await page.locator(".settings-root .settings-sidebar").waitFor();
    await w.check("the settings page");
    const opener = await w.tabTo(/^反馈与建议/);
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "反馈中心" });
    await dialog.waitFor();
    await eventually(async () => assert.equal(await w.check("the feedback centre"), "反馈消息"));
    await axeCheck(page, "the feedback centre");
    for (let i = 0; i < 8; i += 1) {
      await w.press("Tab", "inside the feedback centre");
      assert.ok(
        await page.evaluate(() => !!document.activeElement?.closest("[role=dialog]")),
        "Tab stays in the feedback centre",
      );
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await w.check("after the feedback centre"), opener);
  },
  { timeoutMs: 60000 },
);

// The ring colour of the focus in the page's current theme, as the browser computes colours.
const focusColour = (page, inside) =>
  page.evaluate((selector) => {
    const probe = document.createElement("span");
    probe.style.color = "var(--focus)";
    document.querySelector(selector).appendChild(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, inside);

test(
  "a focused card and a focused step box show a 2 px ring of the focus colour in both themes",
  async ({ page, host }) => {
    await clearStore(host);
    const steps = ["确认范围", "发报价"].map((text, i) => ({
      id: `2000000${i}-0000-4000-8000-000000000000`,
      text,
      completed: false,
    }));
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "方案修改", steps }) });
    await open(page, host, QUICK);
    await page.locator(".narrow-status-nav .status-tab", { hasText: "未开始" }).click();
    await card(page, "方案修改").waitFor();
    for (const theme of ["light", "dark"]) {
      await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
      await page.mouse.move(QUICK.width - 1, QUICK.height - 1);
      const w = walker(page);
      await page.locator(".add-button").focus();
      await w.tabTo("方案修改");
      const ring = await focusColour(page, ".larkwell-app");
      const cardLook = await page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return { border: s.borderTopColor, shadow: s.boxShadow };
      });
      assert.equal(cardLook.border, ring, `${theme}: the card's edge takes the focus colour`);
      assert.ok(
        cardLook.shadow.includes(ring) && cardLook.shadow.includes("0px 0px 0px 1px"),
        `${theme}: a 1 px ring outside the edge (${cardLook.shadow})`,
      );

      await w.tabTo(/步骤/);
      await page.keyboard.press("Enter");
      await page.locator(".steps-dialog").waitFor();
      const box = await w.tabTo(/确认范围/);
      assert.equal(await activeAttr(page, "type"), "checkbox", `the step's box has the focus (${box})`);
      const portalRing = await focusColour(page, ".larkwell-portal");
      const boxShadow = await page.evaluate(() => getComputedStyle(document.activeElement).boxShadow);
      assert.ok(
        boxShadow.includes(portalRing) && boxShadow.includes("0px 0px 0px 2px"),
        `${theme}: the box shows a 2 px ring (${boxShadow})`,
      );
      await page.keyboard.press("Escape");
      await page.locator(".steps-dialog").waitFor({ state: "detached" });
    }
  },
  { timeoutMs: 60000 },
);
