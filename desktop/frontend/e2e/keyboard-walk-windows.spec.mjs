// The other windows by keyboard alone, against the real program: the floating ball and its panel,
// the ball's and the tray's menu in the context-menu window, the selection toolbar with its more
// menu, and the selection card. After every key the focus is on a named control that shows it, and
// axe finds nothing critical or serious in each window kind and in the states the walks reach.
import assert from "node:assert/strict";
import { axeCheck } from "./axe.mjs";
import { test } from "./harness.mjs";
import { activeAttr, still, walker } from "./keyboardWalk.mjs";
import { clearStore, draft, eventually, invokeOk, stampsIn } from "./mainWindow.mjs";

const WAIT_MS = 20000;

async function windowOf(host, label) {
  return (await host.get("/host/windows")).body.find((w) => w.label === label);
}

async function pageOf(context, host, kind) {
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  const shown = await windowOf(host, kind);
  if (shown?.size)
    await page.setViewportSize({
      width: Math.max(shown.size.width, 120),
      height: Math.max(shown.size.height, 120),
    });
  await page.goto(host.pageUrl(kind));
  return page;
}

// Walks a menu of the context-menu window: the panel takes the focus, the arrows move and wrap,
// and Escape closes the window.
async function walkMenuWindow(menuPage, host, name) {
  const menu = menuPage.getByRole("menu", { name });
  await menu.waitFor({ timeout: WAIT_MS });
  await eventually(async () => assert.equal((await windowOf(host, "context-menu")).visible, true), WAIT_MS);
  await still(menuPage);
  const w = walker(menuPage);
  const items = await menu.getByRole("menuitem").allTextContents();
  assert.equal(await w.press("ArrowDown", `${name}: first item`), items[0]);
  assert.equal(await w.press("ArrowDown", `${name}: second item`), items[1]);
  assert.equal(await w.press("End", `${name}: last item`), items.at(-1));
  assert.equal(await w.press("ArrowDown", `${name}: wrapping`), items[0]);
  assert.equal(await w.press("Home", `${name}: first again`), items[0]);
  await menuPage.keyboard.press("Escape");
  await eventually(async () => assert.equal((await windowOf(host, "context-menu")).visible, false), WAIT_MS);
}

test(
  "the floating ball opens its panel by keyboard, and the panel's rows and menus work by keys",
  async ({ context, host }) => {
    await clearStore(host);
    const probe = await context.newPage();
    const [today] = await stampsIn(probe, [[0, 20]]);
    await probe.close();
    const created = await invokeOk(host, "larkwell_create_task", {
      draft: draft({ title: "今天交的样稿", dueAt: today.stamp }),
    });
    const page = await pageOf(context, host, "floating");
    const ball = page.locator("button.ostrel-floating-ball");
    await eventually(
      async () => assert.match((await ball.getAttribute("aria-label")) ?? "", /共 \d+ 项/),
      WAIT_MS,
    );
    // The ball stays hidden, and so out of the Tab order, until the host has told the page where it is.
    await ball.waitFor({ state: "visible", timeout: WAIT_MS });
    await still(page);
    const w = walker(page);
    assert.match(await w.press("Tab", "the ball"), /共 \d+ 项/);
    await page.keyboard.press("Enter");
    const row = page.locator(`.ostrel-float-panel [data-task-id="${created.id}"]`);
    await row.waitFor({ timeout: WAIT_MS });
    assert.equal(await activeAttr(page, "aria-expanded"), "true");
    // Every stop of the panel is named and shows its focus; the row's menu moves by the arrows.
    await w.tabTo("任务更多操作");
    assert.equal(await activeAttr(page, "aria-haspopup"), "menu");
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu").first();
    await menu.waitFor();
    const first = await w.check("the row's menu");
    assert.equal(await activeAttr(page, "role"), "menuitem", `the menu takes the focus (${first})`);
    const items = await menu.getByRole("menuitem").allTextContents();
    if (items.length > 1)
      assert.equal(await w.press("ArrowDown", "the row menu's next item"), items[1].trim());
    assert.equal(await w.press("Escape", "closing the row's menu"), "任务更多操作");
    // Escape closes the panel and leaves the focus on the ball.
    await page.keyboard.press("Escape");
    await row.waitFor({ state: "detached", timeout: WAIT_MS });
    assert.match(await w.check("after the panel"), /共 \d+ 项/);
  },
  { timeoutMs: 90000 },
);

test(
  "the ball's menu and the tray's menu in the context-menu window move by the arrows and close on Escape",
  async ({ context, host }) => {
    const menuPage = await pageOf(context, host, "context-menu");
    const ballPage = await pageOf(context, host, "floating");
    await ballPage.locator("button.ostrel-floating-ball").waitFor();
    await ballPage.keyboard.press("Tab");
    await ballPage.keyboard.press("Shift+F10");
    await walkMenuWindow(menuPage, host, "浮球菜单");
    assert.equal((await host.post("/host/tray", { event: "right-up", x: 1800, y: 1050 })).status, 200);
    await walkMenuWindow(menuPage, host, "托盘菜单");
  },
  { timeoutMs: 90000 },
);

// Capture switched on and the worker ready; then a press and a selection of `text`.
let nextCapture = 1;
async function select(host, text) {
  const actions = ["generate", "copy", "readAloud", "translate", "append"].map((id) => ({
    id,
    visible: true,
  }));
  await invokeOk(host, "larkwell_selection_preferences", {
    preferences: { enabled: true, excludedApps: [], actions },
  });
  const line = async (event) => {
    const { epoch } = (await host.get("/host/worker")).body;
    const answer = await host.post("/host/worker-event", {
      line: JSON.stringify({ version: 1, epoch, ...event }),
    });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
  };
  await line({ kind: "ready" });
  const id = nextCapture++;
  await line({ kind: "pointer", id });
  await line({
    kind: "selection",
    capture: { id, text, app: "gedit", rect: [300, 400, 700, 420], exact: true },
  });
}

test(
  "the selection toolbar and its more menu by keyboard, then the card it opens",
  async ({ context, host }) => {
    await clearStore(host);
    const toolbar = await pageOf(context, host, "selection-toolbar");
    const cardPage = await pageOf(context, host, "selection-card");
    await select(host, "周五前交季度报告");
    await toolbar.getByRole("toolbar", { name: "划词工具条" }).waitFor();
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-toolbar")).visible, true),
      WAIT_MS,
    );
    await still(toolbar);
    const w = walker(toolbar);
    assert.equal(await w.tabTo("更多划词操作"), "更多划词操作");
    await toolbar.keyboard.press("Enter");
    await toolbar.getByRole("menu").waitFor();
    const items = await toolbar.getByRole("menuitem").allTextContents();
    assert.equal(await w.check("the more menu"), items[0].trim());
    assert.equal(await activeAttr(toolbar, "role"), "menuitem");
    assert.equal(await w.press("End", "the menu's last item"), items.at(-1).trim());
    assert.equal(await w.press("ArrowDown", "wrapping"), items[0].trim());
    assert.equal(await w.press("Escape", "closing the menu"), "更多划词操作");
    assert.equal(await toolbar.getByRole("menu").count(), 0);

    // The card: opened from the toolbar by Enter, walked by Tab, closed by Escape.
    await w.tabTo("生成待办", { back: true });
    await toolbar.keyboard.press("Enter");
    const dialog = cardPage.getByRole("dialog", { name: "生成待办" });
    await dialog.waitFor({ timeout: WAIT_MS });
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-card")).visible, true),
      WAIT_MS,
    );
    await still(cardPage);
    // While the card reads the selection every control of it is disabled, and a Tab then has
    // nowhere to go: the walk starts once it is done.
    const byHand = cardPage.getByRole("button", { name: "手动填写" });
    await eventually(async () => assert.equal(await byHand.isEnabled(), true), WAIT_MS);
    const c = walker(cardPage);
    await c.tabTo("手动填写");
    await cardPage.keyboard.press("Enter");
    await cardPage.getByRole("textbox", { name: "待办 1 内容" }).waitFor();
    await c.tabTo("保存待办");
    // Round the card once: every stop is named and shows its focus.
    for (let i = 0; i < 30; i += 1) if ((await c.press("Tab", "round the card")) === "保存待办") break;
    await cardPage.keyboard.press("Escape");
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-card")).visible, false),
      WAIT_MS,
    );
  },
  { timeoutMs: 120000 },
);

// Goes round the page by Tab from where its focus is until it comes back there, and round again
// by Shift+Tab: every stop named and shown, none on nothing at either end.
async function goRound(page, what) {
  const w = walker(page);
  const start = await w.check(`${what}: the start`);
  const stops = [start];
  for (let i = 0; ; i += 1) {
    assert.ok(i < 40, `${what}: Tab never came back to ${start} (stops: ${stops.join(", ")})`);
    const name = await w.press("Tab", `${what}: round by Tab`);
    if (name === start) break;
    stops.push(name);
  }
  const back = [];
  for (let i = 0; i < stops.length; i += 1)
    back.push(await w.press("Shift+Tab", `${what}: round by Shift+Tab`));
  assert.deepEqual(
    back,
    [...stops.slice(1).reverse(), start],
    `${what}: Shift+Tab goes the same round backwards`,
  );
}

test(
  "Tab goes round the ball and the selection toolbar without a stop on nothing",
  async ({ context, host }) => {
    await clearStore(host);
    const ball = await pageOf(context, host, "floating");
    await ball.locator("button.ostrel-floating-ball").waitFor({ state: "visible", timeout: WAIT_MS });
    await still(ball);
    await walker(ball).press("Tab", "the ball");
    const toolbar = await pageOf(context, host, "selection-toolbar");
    await select(host, "周五前交季度报告");
    await toolbar.getByRole("toolbar", { name: "划词工具条" }).waitFor();
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-toolbar")).visible, true),
      WAIT_MS,
    );
    await still(toolbar);
    for (const [what, page] of [
      ["the ball", ball],
      ["the selection toolbar", toolbar],
    ])
      await goRound(page, what);
  },
  { timeoutMs: 90000 },
);

test(
  "the empty ball panel passes axe",
  async ({ context, host }) => {
    await clearStore(host);
    const page = await pageOf(context, host, "floating");
    const ball = page.locator("button.ostrel-floating-ball");
    await ball.waitFor({ state: "visible", timeout: WAIT_MS });
    await still(page);
    await walker(page).press("Tab", "the ball");
    await page.keyboard.press("Enter");
    await page.locator(".ostrel-float-panel").waitFor({ timeout: WAIT_MS });
    await eventually(async () => assert.equal(await ball.getAttribute("aria-expanded"), "true"), WAIT_MS);
    await axeCheck(page, "the empty ball panel");
  },
  { timeoutMs: 60000 },
);

test(
  "the translate card by keys: a language chosen in its popover, and a new translation, keep the focus on their buttons",
  async ({ context, host }) => {
    await clearStore(host);
    const toolbar = await pageOf(context, host, "selection-toolbar");
    const cardPage = await pageOf(context, host, "selection-card");
    await select(host, "hello world");
    await toolbar.getByRole("toolbar", { name: "划词工具条" }).waitFor();
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-toolbar")).visible, true),
      WAIT_MS,
    );
    await still(toolbar);
    await walker(toolbar).tabTo("翻译");
    await toolbar.keyboard.press("Enter");
    await cardPage.getByRole("dialog", { name: "翻译" }).waitFor({ timeout: WAIT_MS });
    await still(cardPage);
    // Without a sign-in the service refuses, and the card says so once the translation has ended.
    const refusals = cardPage.locator(".sc-error");
    await refusals.waitFor({ timeout: WAIT_MS });
    await axeCheck(cardPage, "the translate card");
    const c = walker(cardPage);
    const before = await c.tabTo(/^(中文|English)$/);
    await cardPage.keyboard.press("Enter");
    await cardPage.getByRole("dialog", { name: "目标语言" }).waitFor();
    assert.equal(await c.check("the language popover"), before, "on the chosen language");
    await axeCheck(cardPage, "the language popover");
    const chosen = await c.press("Tab", "another language");
    // Each press starts a translation that keeps the card busy and its buttons disabled meanwhile.
    const busyWhile = async (selector, press) => {
      await cardPage.evaluate((sel) => {
        window.__busySeen = false;
        const look = () => {
          const button = document.querySelector(sel);
          if (button && (button.disabled || button.getAttribute("aria-disabled") === "true"))
            window.__busySeen = true;
        };
        window.__busyWatch?.disconnect();
        window.__busyWatch = new MutationObserver(look);
        window.__busyWatch.observe(document.body, { subtree: true, childList: true, attributes: true });
      }, selector);
      await press();
      await eventually(
        async () => assert.equal(await cardPage.evaluate(() => window.__busySeen), true, "the card was busy"),
        WAIT_MS,
      );
      await cardPage
        .locator(".sc-translation", { hasText: "正在翻译…" })
        .waitFor({ state: "detached", timeout: WAIT_MS });
    };
    await busyWhile(".sc-language:not(.sc-language-source)", () => cardPage.keyboard.press("Enter"));
    assert.equal(await cardPage.getByRole("dialog", { name: "目标语言" }).count(), 0);
    assert.equal(await c.check("after the choice and its translation"), chosen);
    assert.equal(await activeAttr(cardPage, "class"), "sc-language");

    await c.tabTo("重新翻译");
    await busyWhile("button[aria-label='重新翻译']", () => cardPage.keyboard.press("Enter"));
    assert.equal(await c.check("after translating again"), "重新翻译");
  },
  { timeoutMs: 90000 },
);

test(
  "the ball's panel shows the actions that hold the focus, and the delete confirmation takes it",
  async ({ context, host }) => {
    await clearStore(host);
    const probe = await context.newPage();
    const [today] = await stampsIn(probe, [[0, 20]]);
    await probe.close();
    const created = await invokeOk(host, "larkwell_create_task", {
      draft: draft({ title: "寄合同", dueAt: today.stamp }),
    });
    const page = await pageOf(context, host, "floating");
    const ball = page.locator("button.ostrel-floating-ball");
    await ball.waitFor({ state: "visible", timeout: WAIT_MS });
    await still(page);
    await axeCheck(page, "the ball");
    const w = walker(page);
    await w.press("Tab", "the ball");
    await page.keyboard.press("Enter");
    const row = page.locator(`.ostrel-float-panel [data-task-id="${created.id}"]`);
    await row.waitFor({ timeout: WAIT_MS });
    // The row's actions appear while one of them has the focus: drawn at opacity 0, a keyboard user
    // would land on nothing to see.
    for (const name of [/^(开始|完成)任务$/, "任务更多操作"]) {
      await w.tabTo(name);
      const opacity = await page.evaluate(
        () => getComputedStyle(document.activeElement.closest(".ostrel-float-task-actions")).opacity,
      );
      assert.equal(opacity, "1", `${name}: the focused action is drawn`);
    }
    await axeCheck(page, "the ball's panel");
    await page.keyboard.press("Enter");
    await page.getByRole("menu", { name: "任务操作" }).waitFor();
    assert.equal(await w.press("End", "the menu's last item"), "删除");
    await page.keyboard.press("Enter");
    await page.getByText("删除这条任务？").waitFor();
    assert.equal(await w.check("the delete confirmation"), "取消");
    await axeCheck(page, "the row's delete confirmation");
    assert.equal(await w.press("Escape", "closing the confirmation"), "任务更多操作");
  },
  { timeoutMs: 90000 },
);

test(
  "the ball's and the tray's menus pass axe",
  async ({ context, host }) => {
    const menuPage = await pageOf(context, host, "context-menu");
    const ballPage = await pageOf(context, host, "floating");
    await ballPage.locator("button.ostrel-floating-ball").waitFor({ state: "visible", timeout: WAIT_MS });
    await ballPage.locator("button.ostrel-floating-ball").focus();
    await ballPage.keyboard.press("Shift+F10");
    await menuPage.getByRole("menu", { name: "浮球菜单" }).waitFor({ timeout: WAIT_MS });
    await axeCheck(menuPage, "the ball's menu");
    await menuPage.keyboard.press("Escape");
    assert.equal((await host.post("/host/tray", { event: "right-up", x: 1800, y: 1050 })).status, 200);
    await menuPage.getByRole("menu", { name: "托盘菜单" }).waitFor({ timeout: WAIT_MS });
    await axeCheck(menuPage, "the tray's menu");
    await menuPage.keyboard.press("Escape");
  },
  { timeoutMs: 60000 },
);

test(
  "the selection toolbar and card take the focus as they appear, and the card's popovers set a date and a category by keys",
  async ({ context, host }) => {
    await clearStore(host);
    const toolbar = await pageOf(context, host, "selection-toolbar");
    const cardPage = await pageOf(context, host, "selection-card");
    const text = "下周一前回复报价";
    await select(host, text);
    await toolbar.getByRole("toolbar", { name: "划词工具条" }).waitFor();
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-toolbar")).visible, true),
      WAIT_MS,
    );
    await still(toolbar);
    const w = walker(toolbar);
    assert.equal(await w.check("the toolbar as it appears"), "生成待办");
    await axeCheck(toolbar, "the selection toolbar");
    await toolbar.keyboard.press("Enter");
    const dialog = cardPage.getByRole("dialog", { name: "生成待办" });
    await dialog.waitFor({ timeout: WAIT_MS });
    await still(cardPage);
    const c = walker(cardPage);
    assert.equal(await c.check("the card as it appears"), "生成待办");
    const byHand = cardPage.getByRole("button", { name: "手动填写" });
    await eventually(async () => assert.equal(await byHand.isEnabled(), true), WAIT_MS);
    await axeCheck(cardPage, "the selection card");
    await c.tabTo("手动填写");
    await cardPage.keyboard.press("Enter");
    await cardPage.getByRole("textbox", { name: "待办 1 内容" }).waitFor();

    // The date popover takes the focus on its day grid; the arrows pick a day, Escape goes back.
    await c.tabTo("日期：未设置");
    await cardPage.keyboard.press("Enter");
    await cardPage.getByRole("dialog", { name: "选择日期" }).waitFor();
    assert.match(await c.check("the date popover"), /^\d{4}-\d{2}-\d{2}$/);
    await axeCheck(cardPage, "the date popover");
    const day = await c.press("ArrowRight", "the next day");
    await cardPage.keyboard.press("Enter");
    for (let i = 0; i < 6; i += 1) {
      await c.press("Tab", "inside the date popover");
      assert.ok(
        await cardPage.evaluate(() => !!document.activeElement?.closest(".sc-popover")),
        "Tab stays in the popover",
      );
    }
    const [year, month, date] = day.split("-").map(Number);
    assert.equal(await c.press("Escape", "closing the date popover"), `日期：${year}年${month}月${date}日`);
    await axeCheck(cardPage, "the card with a chosen date");

    // The category popover: the chosen entry has the focus, a choice gives it back to the button.
    await c.tabTo(/^分类：/);
    await cardPage.keyboard.press("Enter");
    await cardPage.getByRole("dialog", { name: "选择分类" }).waitFor();
    assert.equal(await c.check("the category popover"), "未分类");
    const category = await c.press("Tab", "the first category");
    await cardPage.keyboard.press("Enter");
    assert.equal(await c.check("after the choice"), `分类：${category}`);

    await cardPage.keyboard.press("Control+Enter");
    const stored = await eventually(async () => {
      const task = (await invokeOk(host, "larkwell_list_tasks", {})).find((t) => t.title === text);
      assert.ok(task, "the draft was saved");
      return task;
    }, WAIT_MS);
    const settings = await invokeOk(host, "larkwell_settings_load", {});
    assert.equal(settings.categories.find((c) => c.originalName === stored.category)?.displayName, category);
    const savedDay = await cardPage.evaluate((at) => {
      const d = new Date(at);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    }, stored.dueAt);
    assert.equal(savedDay, day);
  },
  { timeoutMs: 120000 },
);
