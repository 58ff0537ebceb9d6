// Creating and editing a task through the editor, checked against what the back end stored, and
// the order in which the editor's dialogs give way to Escape.
import { test } from "./harness.mjs";
import { listening } from "./mainWindow.mjs";

// A 2x2 red PNG.
const PICTURE = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8DAwMDAxAABAA8EAQHxS3FRAAAAAElFTkSuQmCC",
  "base64",
);

function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

async function tasks(host) {
  const listed = await host.invoke("larkwell_list_tasks");
  equal(listed.status, 200, "list status");
  return listed.body;
}

async function focusedLabel(page) {
  return page.evaluate(
    () =>
      document.activeElement?.getAttribute("aria-label") ??
      document.activeElement?.textContent?.trim() ??
      null,
  );
}

// A paste of a picture file, as the web view delivers one.
async function pastePicture(page, selector) {
  await page.evaluate(
    ({ selector, bytes }) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], "截图.png", { type: "image/png" }));
      document
        .querySelector(selector)
        .dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    },
    { selector, bytes: [...PICTURE] },
  );
}

test("a task entered in the editor is stored as entered, and a stale edit is refused", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await page.goto(host.pageUrl(""));
  await page.getByRole("button", { name: "新增任务" }).click();
  await page.locator("#task-title").fill("写周报");
  await page.locator("#task-source").fill("张三");
  await page.keyboard.press("Tab");

  // Due today at 14:30, every week on today's weekday.
  const today = await page.evaluate(() => {
    const d = new Date();
    const two = (n) => String(n).padStart(2, "0");
    return {
      text: `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`,
      weekday: (d.getDay() + 6) % 7,
      due: new Date(d.getFullYear(), d.getMonth(), d.getDate(), 14, 30).toISOString(),
    };
  });
  await page.getByRole("button", { name: "选择具体日期" }).click();
  const dialog = page.locator(".editor-date-dialog");
  await dialog.getByRole("button", { name: today.text, exact: true }).click();
  await dialog.getByRole("button", { name: "时间：未设置" }).click();
  await dialog.getByRole("textbox", { name: "输入交付时间" }).fill("1430");
  await page.keyboard.press("Enter");
  await dialog.getByRole("button", { name: /^重复：/ }).click();
  await dialog
    .getByRole("menuitemradio", { name: new RegExp(`^每周${"一二三四五六日"[today.weekday]}`) })
    .click();
  await page.keyboard.press("Escape");
  if ((await page.locator(".editor-date-dialog").count()) !== 0)
    throw new Error("the date dialog stayed open after Escape");

  // Two steps through the steps dialog; Escape closes it and keeps the editor.
  await page.getByRole("button", { name: "步骤" }).click();
  await page.getByRole("textbox", { name: "步骤1" }).fill("汇总数据");
  await page.getByRole("button", { name: "添加一步" }).click();
  await page.getByRole("textbox", { name: "步骤2" }).fill("发给经理");
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "2步" }).waitFor();

  // A picture chosen in the attachment area.
  await page
    .locator(".attachment-entry input[type=file]")
    .setInputFiles({ name: "截图.png", mimeType: "image/png", buffer: PICTURE });
  await page.getByText("已添加 1 张图片").waitFor();

  // A pasted picture is read from the clipboard by the back end and stored there as a PNG.
  equal(
    (await host.put("/host/clipboard", { png: PICTURE.toString("base64") })).status,
    200,
    "clipboard set",
  );
  await pastePicture(page, "#task-title");
  await page.getByText("已添加 2 张图片").waitFor();

  await page.getByRole("button", { name: "保存" }).click();
  await page.getByText("任务已保存").waitFor();

  const [stored] = await tasks(host);
  equal(
    {
      title: stored.title,
      customerName: stored.customerName,
      dueAt: new Date(stored.dueAt).toISOString(),
      repeat: {
        unit: stored.repeat?.unit,
        interval: stored.repeat?.interval,
        anchor: stored.repeat?.anchor,
        weekdays: stored.repeat?.weekdays,
        mode: stored.repeat?.mode,
        until: stored.repeat?.until,
      },
      steps: stored.steps.map((step) => [step.text, step.completed]),
      attachments: stored.attachmentPaths.length,
    },
    {
      title: "写周报",
      customerName: "张三",
      dueAt: today.due,
      repeat: {
        unit: "week",
        interval: 1,
        anchor: today.text,
        weekdays: [today.weekday],
        mode: "fixed",
        until: null,
      },
      steps: [
        ["汇总数据", false],
        ["发给经理", false],
      ],
      attachments: 2,
    },
    "stored task",
  );
  // The picture is stored as a PNG under its own name.
  const meta = await host.invoke("larkwell_attachment_meta");
  equal(
    [stored.attachmentPaths[0].toLowerCase().endsWith(".png"), meta.body[stored.attachmentPaths[0]]?.name],
    [true, "截图.png"],
    "the picture",
  );
  // The pasted one under a name of its own, its pixels those of the copied picture.
  const pasted = stored.attachmentPaths[1];
  equal(
    [pasted.toLowerCase().endsWith(".png"), meta.body[pasted]?.name],
    [true, pasted],
    "the pasted picture",
  );
  const pastedUrl = await host.invoke("larkwell_attachment_data_url", { path: pasted });
  equal(pastedUrl.status, 200, "pasted picture read");
  const pixels = await page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    return [image.width, image.height, ...context.getImageData(0, 0, 1, 1).data];
  }, pastedUrl.body);
  equal(pixels, [2, 2, 255, 0, 0, 255], "the pasted picture's pixels");

  // Open it in the editor, let another client change it, then save the edit.
  const card = page.locator(`[data-task-id="${stored.id}"]`);
  await card.focus();
  await page.keyboard.press("Enter");
  await page.locator("#task-title").waitFor();
  const other = await host.invoke("larkwell_update_task", {
    id: stored.id,
    expectedUpdatedAt: stored.updatedAt,
    draft: {
      customerName: "张三",
      title: "写周报（别处改过）",
      note: "",
      receivedAt: stored.receivedAt,
      dueAt: stored.dueAt,
      attachmentPaths: stored.attachmentPaths,
    },
  });
  equal(other.status, 200, "the other client's change");
  await page.locator("#task-note").fill("补充");
  await page.getByRole("button", { name: "保存" }).click();
  await page.getByText("任务已更新，请关闭后重试").waitFor();
  await page.locator("#task-title").waitFor();
  const [after] = await tasks(host);
  equal([after.title, after.note], ["写周报（别处改过）", ""], "the other client's change is kept");
});

test("the editor's dialogs give way to Escape one at a time and give the focus back", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await page.goto(host.pageUrl(""));
  await page.getByRole("button", { name: "新增任务" }).click();
  await page.locator("#task-title").fill("排步骤");

  // Date dialog: the repeat menu closes first, then the dialog, and focus is back on its button.
  await page.getByRole("button", { name: "选择具体日期" }).click();
  await page
    .locator(".editor-date-dialog")
    .getByRole("button", { name: /^重复：/ })
    .click();
  await page.getByRole("menu", { name: "重复选项" }).waitFor();
  await page.keyboard.press("Escape");
  equal(await page.getByRole("menu", { name: "重复选项" }).count(), 0, "the repeat menu after one Escape");
  equal(await page.locator(".editor-date-dialog").count(), 1, "the date dialog after one Escape");
  await page.keyboard.press("Escape");
  equal(await page.locator(".editor-date-dialog").count(), 0, "the date dialog after two");
  equal(await focusedLabel(page), "选择具体日期", "focus after the date dialog");

  // Steps dialog: a drag ends on Escape without moving anything; a drag released lower moves the
  // step; Escape then closes the dialog and focus is back on the steps button.
  await page.getByRole("button", { name: "步骤" }).click();
  await page.getByRole("textbox", { name: "步骤1" }).fill("第一件");
  await page.getByRole("button", { name: "添加一步" }).click();
  await page.getByRole("textbox", { name: "步骤2" }).fill("第二件");
  const handle = page.getByRole("button", { name: "拖动排序步骤1" });
  const second = await page.locator(".steps-row").nth(1).boundingBox();
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, second.y + second.height / 2 + 4, { steps: 5 });
  await page.locator(".steps-list.is-sorting").waitFor();
  await page.keyboard.press("Escape");
  await page.mouse.up();
  equal(await page.locator(".steps-dialog").count(), 1, "the steps dialog after cancelling the drag");
  const texts = () => page.locator(".steps-input").evaluateAll((fields) => fields.map((f) => f.value));
  equal(await texts(), ["第一件", "第二件"], "the order after a cancelled drag");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, second.y + second.height / 2 + 4, { steps: 5 });
  await page.mouse.up();
  equal(await texts(), ["第二件", "第一件"], "the order after a drag");
  await page.keyboard.press("Escape");
  equal(await page.locator(".steps-dialog").count(), 0, "the steps dialog after Escape");
  equal(await focusedLabel(page), "2步", "focus after the steps dialog");

  // Saved due today, reopened from its card: the delete confirmation closes first, then the
  // editor, and focus goes back to the card.
  await page.getByRole("group", { name: "快速设置日期" }).getByRole("button", { name: "今天" }).click();
  await page.getByRole("button", { name: "保存" }).click();
  await page.getByText("任务已保存").waitFor();
  const stored = (await tasks(host)).find((task) => task.title === "排步骤");
  equal(
    stored.steps.map((step) => step.text),
    ["第二件", "第一件"],
    "the stored order",
  );
  const card = page.locator(`[data-task-id="${stored.id}"]`);
  await card.focus();
  await page.keyboard.press("Enter");
  await page.getByRole("button", { name: "删除", exact: true }).click();
  await page.getByRole("dialog", { name: "删除" }).waitFor();
  await page.keyboard.press("Escape");
  equal(await page.getByRole("dialog", { name: "删除" }).count(), 0, "the confirmation after Escape");
  await page.locator("#task-title").waitFor();
  await page.keyboard.press("Escape");
  equal(await page.locator("#task-title").count(), 0, "the editor after a second Escape");
  await page.waitForFunction(
    (id) => document.activeElement?.closest("[data-task-id]")?.getAttribute("data-task-id") === id,
    stored.id,
  );
  equal(
    (await tasks(host)).some((task) => task.id === stored.id),
    true,
    "nothing deleted",
  );
});

test("opening the main window on a task shows that task's steps, and on a deleted one says it is gone", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  const created = await host.invoke("larkwell_create_task", {
    draft: {
      customerName: "",
      title: "从提醒打开",
      note: "",
      receivedAt: new Date().toISOString(),
      attachmentPaths: [],
      steps: [{ id: "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f", text: "打电话", completed: false }],
    },
  });
  equal(created.status, 200, "create");
  await listening(page, () => page.goto(host.pageUrl("")));
  await page.getByRole("button", { name: "新增任务" }).waitFor();
  const opened = await host.invoke(
    "larkwell_open_main",
    { taskId: created.body.id, intent: "steps" },
    "floating",
  );
  equal(opened.status, 200, "open on the task");
  const dialog = page.getByRole("dialog", { name: "从提醒打开的步骤" });
  await dialog.waitFor();
  await dialog.getByRole("checkbox", { name: "打电话" }).waitFor();
  await page.keyboard.press("Escape");
  equal(await dialog.count(), 0, "the steps dialog after Escape");

  const gone = await host.invoke(
    "larkwell_open_main",
    { taskId: "0b7e2a4c-1d3f-4e5a-9b6c-7d8e9f0a1b2c", intent: "edit" },
    "floating",
  );
  equal(gone.status, 200, "open on a task that is not there");
  await page.locator(".feedback-bar").getByText("任务已不存在，请重新查看").waitFor();
  equal(await page.locator("#task-title").count(), 0, "no editor for a missing task");
});
