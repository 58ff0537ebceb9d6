// The selection toolbar and card pages against the real program: the headless host plays the
// selection worker, the pages play the two windows, and the store confirms what they saved.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { clearStore, draft, eventually, invokeOk } from "./mainWindow.mjs";

const WAIT_MS = 20000;
const ACTIONS = ["generate", "copy", "readAloud", "translate", "append"].map((id) => ({ id, visible: true }));

async function windowOf(host, label) {
  return (await host.get("/host/windows")).body.find((w) => w.label === label);
}

// Capture switched on and the worker ready; then a press and a selection of `text`, as the worker
// reports them.
let nextCapture = 1;
async function select(host, text) {
  await invokeOk(host, "larkwell_selection_preferences", {
    preferences: { enabled: true, excludedApps: [], actions: ACTIONS },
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
  return id;
}

async function openToolbar(context, host) {
  const toolbar = await context.newPage();
  await toolbar.goto(host.pageUrl("selection-toolbar"));
  return toolbar;
}

test(
  "an injected selection shows the toolbar beside it; the card saves it as a task and the receipt follows",
  async ({ context, host }) => {
    await clearStore(host);
    const toolbar = await openToolbar(context, host);
    const card = await context.newPage();
    await card.goto(host.pageUrl("selection-card"));
    await select(host, "周五前交季度报告");

    // The page measures its bar, the back end places the window beside the selection and shows it.
    await toolbar.getByRole("toolbar", { name: "划词工具条" }).waitFor();
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-toolbar")).visible, true),
      WAIT_MS,
    );
    const shown = await windowOf(host, "selection-toolbar");
    assert.ok(shown.size.width > 24 && shown.size.height > 24, JSON.stringify(shown));

    await toolbar.getByRole("button", { name: "生成待办" }).click();
    await card.getByRole("dialog", { name: "生成待办" }).waitFor({ timeout: WAIT_MS });
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-card")).visible, true),
      WAIT_MS,
    );
    // Smart arrange is off in a fresh program: the card says why and offers to fill in by hand.
    await card.getByRole("button", { name: "手动填写" }).click();
    const title = card.getByRole("textbox", { name: "待办 1 内容" });
    assert.equal(await title.inputValue(), "周五前交季度报告");
    await title.fill("交季度报告");
    await card.getByRole("button", { name: "保存待办" }).click();

    await eventually(async () => {
      const titles = (await invokeOk(host, "larkwell_list_tasks", {})).map((t) => t.title);
      assert.deepEqual(titles, ["交季度报告"]);
    }, WAIT_MS);
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-card")).visible, false),
      WAIT_MS,
    );
    await toolbar.locator(".sc-receipt .feedback-bar").getByText("已添加成功").waitFor({ timeout: WAIT_MS });
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-toolbar")).visible, true),
      WAIT_MS,
    );
  },
  { timeoutMs: 90000 },
);

test(
  "append adds the selected text to the note of the task chosen in the card",
  async ({ context, host }) => {
    await clearStore(host);
    const task = await invokeOk(host, "larkwell_create_task", {
      draft: draft({ title: "季度报价", customerName: "甲公司", note: "初稿" }),
    });
    await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "合同", customerName: "乙公司" }) });
    const toolbar = await openToolbar(context, host);
    const card = await context.newPage();
    await card.goto(host.pageUrl("selection-card"));
    await select(host, "附上新的单价表");

    await toolbar.getByRole("button", { name: "更多划词操作" }).click();
    await toolbar.getByRole("menuitem", { name: "追加到已有待办" }).click();
    await card.getByRole("dialog", { name: "追加到已有待办" }).waitFor({ timeout: WAIT_MS });
    await card.getByRole("textbox", { name: "搜索已有待办" }).fill("甲公司");
    await card.getByRole("button", { name: "季度报价" }).click();
    await card.getByRole("button", { name: "追加到待办" }).click();

    await eventually(async () => {
      const stored = (await invokeOk(host, "larkwell_list_tasks", {})).find((t) => t.id === task.id);
      assert.match(stored.note, /^初稿[\s\S]*附上新的单价表$/);
    }, WAIT_MS);
    await toolbar.locator(".sc-receipt").getByText("已追加成功").waitFor({ timeout: WAIT_MS });
  },
  { timeoutMs: 90000 },
);

test(
  "Escape takes the toolbar away, and the card's close button the card",
  async ({ context, host }) => {
    const toolbar = await openToolbar(context, host);
    await select(host, "hello world");
    await toolbar.getByRole("toolbar", { name: "划词工具条" }).waitFor({ timeout: WAIT_MS });
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-toolbar")).visible, true),
      WAIT_MS,
    );
    await toolbar.keyboard.press("Escape");
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-toolbar")).visible, false),
      WAIT_MS,
    );
    assert.equal((await invokeOk(host, "larkwell_selection_snapshot", {})).capture, null);

    const card = await context.newPage();
    await card.goto(host.pageUrl("selection-card"));
    await select(host, "hello again");
    await toolbar.getByRole("button", { name: "翻译" }).click();
    const dialog = card.getByRole("dialog", { name: "翻译" });
    await dialog.waitFor({ timeout: WAIT_MS });
    // Latin text goes into Chinese first; without a sign-in the service's refusal shows in the card.
    assert.equal(await card.getByRole("button", { name: /中文/ }).count(), 1);
    await card.locator(".sc-error").waitFor({ timeout: WAIT_MS });
    await card.getByRole("button", { name: "关闭浮窗" }).click();
    await eventually(
      async () => assert.equal((await windowOf(host, "selection-card")).visible, false),
      WAIT_MS,
    );
    assert.equal((await invokeOk(host, "larkwell_selection_snapshot", {})).capture, null);
  },
  { timeoutMs: 60000 },
);
