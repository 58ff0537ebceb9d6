// The main window against the real program: tasks made through the command interface, the status
// tabs, groups and due labels they land in, completing from a card, pinyin search, and a back-end
// refusal in the message bar.
import assert from "node:assert/strict";
import { readdirSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { test } from "./harness.mjs";
import {
  card,
  clearStore,
  draft,
  eventually,
  invokeOk,
  openMain,
  stampsIn,
  tab,
  tabCounts,
} from "./mainWindow.mjs";

// Each group on the page: its header text (none for the urgent group) and its cards' titles.
async function groupsOnPage(page) {
  return page.locator(".task-list .task-group").evaluateAll((groups) =>
    groups.map((g) => ({
      label: g.querySelector(".group-label")?.textContent ?? null,
      count: g.querySelector(".group-count")?.textContent ?? null,
      titles: Array.from(g.querySelectorAll("article.task-card h2")).map((h) => h.textContent),
    })),
  );
}

async function createTasks(page, host, zone) {
  const [today, twoDaysAgo, inFiveDays, tomorrow] = await stampsIn(page, [
    [0, 18],
    [-2, 0],
    [5, 0],
    [1, 9],
  ]);
  const made = {};
  made.dueToday = await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: `季度报价${zone}`, customerName: "张三", dueAt: today.stamp }),
  });
  made.overdue = await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: `合同审核${zone}`, dueAt: twoDaysAgo.stamp }),
  });
  await invokeOk(host, "larkwell_set_status", { id: made.overdue.id, status: "in_progress" });
  made.later = await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: `样品寄送${zone}`, dueAt: inFiveDays.stamp }),
  });
  made.urgent = await invokeOk(host, "larkwell_create_task", { draft: draft({ title: `发票开具${zone}` }) });
  await invokeOk(host, "larkwell_set_urgent", { id: made.urgent.id, urgent: true });
  made.tomorrow = await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: `回款跟进${zone}`, dueAt: tomorrow.stamp }),
  });
  await invokeOk(host, "larkwell_set_status", { id: made.tomorrow.id, status: "in_progress" });
  return { made, inFiveDays };
}

for (const zone of ["UTC", "America/New_York"]) {
  test(`tasks made through the commands land in their tab and group with their due label (${zone})`, async ({
    context,
    host,
  }) => {
    const own = await context.browser().newContext({ timezoneId: zone });
    try {
      await clearStore(host);
      const page = await own.newPage();
      await openMain(page, host);
      const { inFiveDays } = await createTasks(page, host, zone);
      // The page hears of the changes and reloads by itself; the urgent group leads without a header.
      await eventually(async () =>
        assert.deepEqual(await groupsOnPage(page), [
          { label: null, count: null, titles: [`发票开具${zone}`] },
          { label: "已逾期", count: "1 条", titles: [`合同审核${zone}`] },
          { label: "未开始", count: "1 条", titles: [`季度报价${zone}`] },
        ]),
      );
      assert.equal(
        await card(page, `季度报价${zone}`).locator(".due-pill.warning").textContent(),
        "今天交付",
      );
      assert.equal(
        await card(page, `合同审核${zone}`).locator(".due-pill.danger").textContent(),
        "逾期 2 天",
      );
      assert.equal(
        await card(page, `发票开具${zone}`).locator(".due-pill").count(),
        0,
        "an undated open task has no due pill",
      );
      assert.equal(await card(page, `样品寄送${zone}`).count(), 0);
      // The counts follow the same reloads as the cards, a frame or two apart.
      await eventually(async () => {
        const counts = await tabCounts(page);
        assert.equal(counts["今日"], 3);
        assert.equal(counts["未开始"], 3);
        assert.equal(counts["进行中"], 2);
        // Stage tabs stay even when empty; the status tabs of an unread workflow would not.
        assert.equal(counts["已完成"], 0);
      });

      await tab(page, "未开始").click();
      await card(page, `样品寄送${zone}`).waitFor();
      assert.equal(
        await card(page, `样品寄送${zone}`).locator(".due-pill").textContent(),
        inFiveDays.monthDay,
      );
      assert.deepEqual(
        (await groupsOnPage(page)).map((g) => g.titles.length),
        [3],
      );

      await tab(page, "进行中").click();
      await card(page, `回款跟进${zone}`).waitFor();
      assert.equal(await card(page, `回款跟进${zone}`).locator(".due-pill.soon").textContent(), "明天交付");

      // A fresh page reads the same store at its first load.
      await page.reload();
      await card(page, `合同审核${zone}`).waitFor();
      assert.equal((await groupsOnPage(page)).length, 3);
    } finally {
      await own.close();
    }
  });
}

test("starting and completing a task from its card moves it to its new page", async ({ page, host }) => {
  await clearStore(host);
  await openMain(page, host);
  const [today] = await stampsIn(page, [[0, 20]]);
  const task = await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "产品培训", dueAt: today.stamp }),
  });
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "物流安排", dueAt: today.stamp }) });
  const training = card(page, "产品培训");
  await training.waitFor();

  // The card's actions show while the pointer is over it.
  await training.hover();
  await training.getByRole("button", { name: "开始", exact: true }).click();
  await page
    .locator(".task-group", { has: page.locator(".group-label", { hasText: "进行中" }) })
    .locator("h2", { hasText: "产品培训" })
    .waitFor();

  await training.hover();
  await training.getByRole("button", { name: "完成", exact: true }).click();
  await training.waitFor({ state: "detached" });
  await eventually(async () =>
    assert.deepEqual(await tabCounts(page), { 今日: 1, 未开始: 1, 进行中: 0, 已完成: 1, 已搁置: 0 }),
  );
  const stored = (await invokeOk(host, "larkwell_list_tasks", {})).find((t) => t.id === task.id);
  assert.equal(stored.status, "completed");

  await tab(page, "已完成").click();
  await training.waitFor();
  assert.match(await training.getAttribute("class"), /\bstatus-completed\b/);
});

test("a search by pinyin initials finds a Chinese title and source", async ({ page, host }) => {
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "年度复盘", customerName: "王五" }) });
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "需求确认", customerName: "李四" }) });
  await openMain(page, host);
  await page.getByRole("button", { name: "展开搜索" }).click();
  const box = page.locator("#task-search");
  for (const [query, found] of [
    ["ndfp", ["年度复盘"]],
    ["ww", ["年度复盘"]],
    ["xuqiu", ["需求确认"]],
  ]) {
    await box.fill(query);
    await page.locator(".list-context strong", { hasText: `「${query}」` }).waitFor({ state: "attached" });
    const titles = await page.locator(".task-list article.task-card h2").allTextContents();
    assert.deepEqual(titles, found, `query ${query}`);
  }
  await box.fill("qqqq");
  await page.locator(".empty-state", { hasText: "没有找到匹配的任务" }).waitFor();
});

function findFile(root, name) {
  for (const entry of readdirSync(root)) {
    const path = join(root, entry);
    const info = statSync(path, { throwIfNoEntry: false });
    if (!info) continue;
    if (info.isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    } else if (entry === name) return path;
  }
  return null;
}

test("a refusal of the back end shows as the message bar's text", async ({ page, host }) => {
  await clearStore(host);
  const path = await invokeOk(host, "larkwell_import_attachment_file", {
    name: "报价单.txt",
    data: Buffer.from("报价").toString("base64"),
  });
  await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "附件丢失", attachmentPaths: [path] }),
  });
  // The file goes away behind the program's back.
  const file = findFile(process.env.XDG_DATA_HOME, "报价单.txt") ?? findFile(process.env.HOME, "报价单.txt");
  assert.ok(file, "the stored attachment is in the data folder");
  rmSync(file);
  const refusal = await host.invoke("larkwell_open_attachment", { path });
  assert.equal(refusal.status, 422);
  assert.equal(typeof refusal.body, "string");

  await openMain(page, host);
  // An empty today page stays open while the workflow's tabs are shown.
  await tab(page, "未开始").click();
  await card(page, "附件丢失").getByRole("button", { name: "查看 1 个附件" }).click();
  await page.locator(".feedback-bar.danger .feedback-text", { hasText: refusal.body }).waitFor();
  assert.equal(await page.locator(".feedback-bar .feedback-text").textContent(), refusal.body);

  // Background failures reach the same bar, and an empty payload clears it.
  const sent = await host.invoke("framework:event.emit_to", {
    target: "main",
    event: "larkwell-system-error",
    payload: "自动备份失败：磁盘已满",
  });
  assert.equal(sent.status, 200);
  await page.locator(".feedback-bar .feedback-text", { hasText: "自动备份失败：磁盘已满" }).waitFor();
  await host.invoke("framework:event.emit_to", {
    target: "main",
    event: "larkwell-system-error",
    payload: null,
  });
  await page.locator(".feedback-bar").waitFor({ state: "detached" });
});

test("a long note is cut on its line instead of widening the list", async ({ context, host }) => {
  await clearStore(host);
  const note = "记得先和对方确认细节，再安排下一步。".repeat(6);
  await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "合同审核", note, dueAt: new Date().toISOString() }),
  });
  const own = await context.browser().newContext({ viewport: { width: 460, height: 760 } });
  try {
    const page = await own.newPage();
    await openMain(page, host);
    await card(page, "合同审核").waitFor();
    const sizes = await page.evaluate(() => {
      const list = document.querySelector(".task-list");
      const card = document.querySelector("article.task-card");
      const noteLine = card.querySelector(".task-note");
      return {
        list: [list.scrollWidth, list.clientWidth],
        card: card.getBoundingClientRect().width,
        note: [noteLine.scrollWidth, noteLine.clientWidth],
      };
    });
    assert.equal(sizes.list[0], sizes.list[1], "the list does not scroll sideways");
    assert.ok(sizes.card <= sizes.list[1] - 26, `the card keeps the list's gutters (${sizes.card} px)`);
    assert.ok(sizes.note[0] > sizes.note[1], "the note is cut");
  } finally {
    await own.close();
  }
});

test("a card's parts open what they stand for, and files dropped on it join its task", async ({
  page,
  host,
}) => {
  await clearStore(host);
  await openMain(page, host);
  const [today, tomorrowMorning] = await stampsIn(page, [
    [0, 20],
    [1, 9],
  ]);
  const steps = ["打电话", "发报价", "等回复"].map((text, i) => ({
    id: `0000000${i}-0000-4000-8000-000000000000`,
    text,
    completed: i === 0,
  }));
  const task = await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "方案修改", dueAt: today.stamp, reminderAt: tomorrowMorning.stamp, steps }),
  });
  const shown = card(page, "方案修改");
  await shown.waitFor();

  for (const [part, target, opened] of [
    [
      "the due pill",
      shown.locator(".due-pill.as-button", { hasText: "今天交付" }),
      page.getByRole("button", { name: "关闭日期选择" }),
    ],
    [
      "the reminder pill",
      shown.locator(".due-pill.is-reminder"),
      page.getByRole("button", { name: "关闭提醒选择" }),
    ],
    [
      "the step ring",
      shown.getByRole("button", { name: "查看方案修改的步骤，已完成1/3步" }),
      page.locator(".steps-dialog"),
    ],
    ["the card itself", shown.locator("h2"), page.locator(".task-editor-form")],
  ]) {
    await target.click();
    await opened.waitFor().catch(() => assert.fail(`${part} opened nothing`));
    await page.keyboard.press("Escape");
    await opened.waitFor({ state: "detached" });
  }

  // The reminder dialog saves through the task's own record.
  await shown.locator(".due-pill.is-reminder").click();
  await page.getByRole("button", { name: "移除提醒" }).click();
  await page.locator(".feedback-bar .feedback-text", { hasText: "提醒已更新" }).waitFor();
  await shown.locator(".due-pill.is-reminder").waitFor({ state: "detached" });
  let stored = (await invokeOk(host, "larkwell_list_tasks", {})).find((t) => t.id === task.id);
  assert.equal(stored.reminderAt, null);
  assert.equal(stored.steps.length, 3, "the rest of the task stays as it was");

  // Files dropped on the card are stored and appended to the task.
  await shown.evaluate((element) => {
    const data = new DataTransfer();
    data.items.add(new File(["第一版"], "方案.txt", { type: "text/plain" }));
    for (const type of ["dragenter", "dragover", "drop"]) {
      element.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    }
  });
  await page.locator(".feedback-bar .feedback-text", { hasText: "已添加附件" }).waitFor();
  await shown.getByRole("button", { name: "查看 1 个附件" }).waitFor();
  stored = (await invokeOk(host, "larkwell_list_tasks", {})).find((t) => t.id === task.id);
  assert.equal(stored.attachmentPaths.length, 1);
  const meta = await invokeOk(host, "larkwell_attachment_meta", {});
  assert.equal(meta[stored.attachmentPaths[0]]?.name, "方案.txt");
});
