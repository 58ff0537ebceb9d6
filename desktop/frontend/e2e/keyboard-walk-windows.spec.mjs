// The other windows by keyboard alone, against the real program: the floating ball and its panel,
// the ball's and the tray's menu in the context-menu window, the selection toolbar with its more
// menu, and the selection card. After every key the focus is on a named control that shows it.
import assert from "node:assert/strict";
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
  if (shown?.size) await page.setViewportSize({ width: Math.max(shown.size.width, 120), height: Math.max(shown.size.height, 120) });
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

test("the floating ball opens its panel by keyboard, and the panel's rows and menus work by keys", async ({ context, host }) => {
  await clearStore(host);
  const probe = await context.newPage();
  const [today] = await stampsIn(probe, [[0, 20]]);
  await probe.close();
  const created = await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "今天交的样稿", dueAt: today.stamp }) });
  const page = await pageOf(context, host, "floating");
  const ball = page.locator("button.ostrel-floating-ball");
  await eventually(async () => assert.match((await ball.getAttribute("aria-label")) ?? "", /共 \d+ 项/), WAIT_MS);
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
  if (items.length > 1) assert.equal(await w.press("ArrowDown", "the row menu's next item"), items[1].trim());
  assert.equal(await w.press("Escape", "closing the row's menu"), "任务更多操作");
  // Escape closes the panel and leaves the focus on the ball.
  await page.keyboard.press("Escape");
  await row.waitFor({ state: "detached", timeout: WAIT_MS });
  assert.match(await w.check("after the panel"), /共 \d+ 项/);
}, { timeoutMs: 90000 });

test("the ball's menu and the tray's menu in the context-menu window move by the arrows and close on Escape", async ({ context, host }) => {
  const menuPage = await pageOf(context, host, "context-menu");
  const ballPage = await pageOf(context, host, "floating");
  await ballPage.locator("button.ostrel-floating-ball").waitFor();
  await ballPage.keyboard.press("Tab");
  await ballPage.keyboard.press("Shift+F10");
  await walkMenuWindow(menuPage, host, "浮球菜单");
  assert.equal((await host.post("/host/tray", { event: "right-up", x: 1800, y: 1050 })).status, 200);
  await walkMenuWindow(menuPage, host, "托盘菜单");
}, { timeoutMs: 90000 });

// Capture switched on and the worker ready; then a press and a selection of `text`.
let nextCapture = 1;
async function select(host, text) {
  const actions = ["generate", "copy", "readAloud", "translate", "append"].map((id) => ({ id, visible: true }));
  await invokeOk(host, "larkwell_selection_preferences", { preferences: { enabled: true, excludedApps: [], actions } });
  const line = async (event) => {
    const { epoch } = (await host.get("/host/worker")).body;
    const answer = await host.post("/host/worker-event", { line: JSON.stringify({ version: 1, epoch, ...event }) });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
  };
  await line({ kind: "ready" });
  const id = nextCapture++;
  await line({ kind: "pointer", id });
  await line({ kind: "selection", capture: { id, text, app: "gedit", rect: [300, 400, 700, 420], exact: true } });
}

test("the selection toolbar and its more menu by keyboard, then the card it opens", async ({ context, host }) => {
  await clearStore(host);
  const toolbar = await pageOf(context, host, "selection-toolbar");
  const cardPage = await pageOf(context, host, "selection-card");
  await select(host, "周五前交季度报告");
  await toolbar.getByRole("toolbar", { name: "划词工具条" }).waitFor();
  await eventually(async () => assert.equal((await windowOf(host, "selection-toolbar")).visible, true), WAIT_MS);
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
  await eventually(async () => assert.equal((await windowOf(host, "selection-card")).visible, true), WAIT_MS);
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
  await eventually(async () => assert.equal((await windowOf(host, "selection-card")).visible, false), WAIT_MS);
}, { timeoutMs: 120000 });
