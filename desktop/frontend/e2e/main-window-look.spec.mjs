// The main window's look and wording against the real program, each case one fault found by
// working through the page: the steps dialog's rows, the due pill of a repeating task, the status
// strip with four-digit counts, the restore message, the category bar at narrow widths, the
// search box's focus, the smart-arrange row without smart arrange, the frame's margins, counts
// before the first list, and one type design for Chinese and Latin text.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { card, clearStore, draft, eventually, invokeOk, openMain, stampsIn, tab } from "./mainWindow.mjs";

const NARROW = { width: 460, height: 800 };

test("the steps dialog shows a step's box at its own size beside its text", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  // A finished step would start the task; both are open, so the task stays on the pending page.
  const steps = ["先和客户确认交付范围和时间", "再发报价"].map((text, i) => ({
    id: `1000000${i}-0000-4000-8000-000000000000`,
    text,
    completed: false,
  }));
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "方案修改", steps }) });
  {
    await page.setViewportSize(NARROW);
    await openMain(page, host);
    await tab(page, "未开始").click();
    await card(page, "方案修改").locator(".task-step-ring").click();
    const rows = await page.locator(".steps-dialog .steps-row").evaluateAll((list) =>
      list.map((row) => ({
        box: row.querySelector("input[type=checkbox]").getBoundingClientRect().width,
        text: row.querySelector(".steps-text").getBoundingClientRect(),
      })),
    );
    assert.equal(rows.length, 2);
    for (const row of rows) {
      assert.ok(row.box <= 24, `the box is ${row.box} px wide`);
      assert.ok(row.text.width >= 200, `the text is ${row.text.width} px wide`);
    }
    assert.ok(rows[0].text.height < 2 * 24, "a short step stays on one line");
  }
});

test("a repeating task's due pill names its repeat rule", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await openMain(page, host);
  const [today] = await stampsIn(page, [[0, 20]]);
  const repeat = {
    unit: "day",
    interval: 1,
    anchor: today.day,
    weekdays: [0],
    monthDay: 1,
    until: null,
    mode: "fixed",
  };
  await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "日报", dueAt: today.stamp, repeat }),
  });
  const pill = card(page, "日报").locator("button.due-pill");
  await pill.waitFor();
  assert.equal(await pill.getAttribute("title"), "点击修改交付日期 · 今天交付 · 每天");
  assert.equal(await pill.getAttribute("aria-label"), "修改交付日期：今天交付 · 每天");
});

test("a crowded status strip scrolls to the tab that has the focus, and by the wheel", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  // Two-digit counts at 380 px crowd the strip as four-digit ones do at 460 px.
  const made = await Promise.all(
    Array.from({ length: 12 }, (_, i) =>
      invokeOk(host, "larkwell_create_task", { draft: draft({ title: `任务 ${i}` }) }),
    ),
  );
  await invokeOk(host, "larkwell_archive_task", { id: made[0].id });
  await page.setViewportSize({ width: 380, height: 800 });
  await openMain(page, host);
  const strip = page.locator(".narrow-status-nav");
  await eventually(async () =>
    assert.equal(await tab(page, "未开始").locator(".status-count").textContent(), "11"),
  );
  const sizes = await strip.evaluate((nav) => ({ scroll: nav.scrollWidth, client: nav.clientWidth }));
  assert.ok(
    sizes.scroll > sizes.client,
    `the tabs keep their width and the strip overflows (${sizes.scroll} in ${sizes.client})`,
  );
  const lastInView = () =>
    page.evaluate(() => {
      const nav = document.querySelector(".narrow-status-nav").getBoundingClientRect();
      const last = [...document.querySelectorAll(".narrow-status-nav .status-tab")]
        .at(-1)
        .getBoundingClientRect();
      return last.left >= nav.left - 0.5 && last.right <= nav.right + 0.5;
    });
  assert.equal(await lastInView(), false, "已搁置 starts out of view");

  // Moving the focus onto the last tab brings it into view.
  await tab(page, "已完成").focus();
  await page.keyboard.press("Tab");
  assert.equal(
    await page.evaluate(() => document.activeElement?.querySelector(".status-tab-label")?.textContent),
    "已搁置",
  );
  await eventually(async () => assert.equal(await lastInView(), true, "the focused tab is in view"));

  // The wheel turns the strip sideways.
  await strip.evaluate((nav) => (nav.scrollLeft = 0));
  const box = await strip.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 400);
  await eventually(async () =>
    assert.ok((await strip.evaluate((nav) => nav.scrollLeft)) > 0, "the wheel scrolled the strip"),
  );
});

test("restoring an archived task names the page it went back to", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  const task = await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "回款跟进" }) });
  await invokeOk(host, "larkwell_set_status", { id: task.id, status: "in_progress" });
  await invokeOk(host, "larkwell_archive_task", { id: task.id });
  const waiting = await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "样品寄送" }) });
  await invokeOk(host, "larkwell_archive_task", { id: waiting.id });
  await openMain(page, host);
  await tab(page, "已搁置").click();
  for (const [title, page_] of [
    ["回款跟进", "进行中"],
    ["样品寄送", "未开始"],
  ]) {
    const shown = card(page, title);
    await shown.hover();
    await shown.getByRole("button", { name: "撤回", exact: true }).click();
    await page.locator(".feedback-bar .feedback-text", { hasText: `已恢复到${page_}` }).waitFor();
  }
  const stored = await invokeOk(host, "larkwell_list_tasks", {});
  assert.equal(stored.find((t) => t.id === task.id).status, "in_progress");
});

test("at narrow widths the category bar keeps its distance from the card's text", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "季度报价", customerName: "张三", category: "工作" }),
  });
  await openMain(page, host);
  await tab(page, "未开始").click();
  for (const width of [460, 700, 1000]) {
    await page.setViewportSize({ width, height: 800 });
    {
      const gaps = await card(page, "季度报价").evaluate((element) => {
        const bar = element.querySelector(".task-category-bar").getBoundingClientRect();
        const first = (selector) => {
          const range = document.createRange();
          const text = element.querySelector(selector).firstChild;
          range.setStart(text, 0);
          range.setEnd(text, 1);
          return range.getBoundingClientRect().left - bar.right;
        };
        return { title: first("h2"), source: first(".task-source") };
      });
      assert.ok(gaps.title >= 10, `at ${width} px the title starts ${gaps.title} px after the bar`);
      assert.ok(gaps.source >= 10, `at ${width} px the source starts ${gaps.source} px after the bar`);
    }
  }
});

test("the focused search box shows one box with one ring", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await openMain(page, host);
  await page.getByRole("button", { name: "展开搜索" }).click();
  const input = page.locator("#task-search");
  await eventually(async () =>
    assert.equal(await input.evaluate((el) => el === document.activeElement), true),
  );
  await input.fill("报价");
  const look = () =>
    input.evaluate((el) => {
      const own = getComputedStyle(el);
      const shell = getComputedStyle(el.closest(".search-input-shell"));
      return {
        ownShadow: own.boxShadow,
        ownBorder: own.borderTopWidth,
        ownBackground: own.backgroundColor,
        shell: [shell.borderTopColor, shell.boxShadow],
      };
    });
  const focused = await look();
  assert.equal(focused.ownShadow, "none", "the input draws no ring of its own");
  assert.equal(focused.ownBorder, "0px", "the input draws no box of its own");
  assert.equal(focused.ownBackground, "rgba(0, 0, 0, 0)");
  // The shell itself shows the focus, compared with the same shell once the focus has left it.
  await page.getByRole("button", { name: "筛选来源" }).focus();
  const left = await look();
  assert.notDeepEqual(focused.shell, left.shell, "the shell marks the focus");
});

test("without smart arrange the editor's smart row offers to switch it on", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await openMain(page, host);
  await page.getByRole("button", { name: "新增任务" }).click();
  const row = page.locator("button.smart-row", { hasText: "开启智能整理" });
  await row.waitFor();
  assert.equal(await row.isEnabled(), true);
  await row.click();
  // Without a bound account the entry offers the WeChat sign-in over the editor, with its code.
  await page.getByRole("dialog", { name: "绑定微信" }).locator("img.official-qr-image").waitFor();
  await page.locator(".official-login-cancel").click();
  await page.getByRole("dialog", { name: "绑定微信" }).waitFor({ state: "detached" });
});

test("the panel keeps an even margin inside a transparent document", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await openMain(page, host);
  for (const size of [NARROW, { width: 1280, height: 800 }]) {
    await page.setViewportSize(size);
    {
      const frame = await page.evaluate(() => {
        const panel = document.querySelector(".main-panel").getBoundingClientRect();
        const bar = document.querySelector(".app-topbar").getBoundingClientRect();
        const clear = (el) => getComputedStyle(el).backgroundColor;
        return {
          // Above the panel is the top bar; the band on the other three sides is even.
          margins: [panel.top - bar.bottom, innerWidth - panel.right, innerHeight - panel.bottom, panel.left],
          document: [
            clear(document.documentElement),
            clear(document.body),
            clear(document.getElementById("root")),
          ],
        };
      });
      assert.deepEqual(frame.margins, [0, 8, 8, 8], `margins at ${size.width} px`);
      assert.deepEqual(frame.document, ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
    }
  }
});

test("the status tabs show counts only once the list is known", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "需求确认" }) });
  let release;
  const held = new Promise((resolve) => (release = resolve));
  // The list is known from its heads, its first answer, or from the list itself.
  await page.route("**/ipc/larkwell_list_task{s,_heads}", async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(host.pageUrl(""));
  await page.locator(".larkwell-app").waitFor();
  await page.locator(".skeleton-card").first().waitFor();
  assert.deepEqual(
    await page.locator(".narrow-status-nav .status-count").allTextContents(),
    [],
    "no count before the list is there",
  );
  release();
  await eventually(async () =>
    assert.equal(await tab(page, "未开始").locator(".status-count").textContent(), "1"),
  );
});

test("Chinese and Latin text of a card are set in one type design", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "季度报价 Q3 2025 Larkwell", customerName: "张三 ABC" }),
  });
  await openMain(page, host);
  await tab(page, "未开始").click();
  await card(page, "季度报价").waitFor();
  const session = await page.context().newCDPSession(page);
  await session.send("DOM.enable");
  await session.send("CSS.enable");
  const { root } = await session.send("DOM.getDocument", { depth: -1 });
  for (const selector of ["article.task-card h2", "article.task-card .task-source"]) {
    const { nodeId } = await session.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    const { fonts } = await session.send("CSS.getPlatformFontsForNode", { nodeId });
    const families = fonts.map((f) => f.familyName);
    assert.equal(families.length, 1, `${selector} is drawn in ${families.join(", ")}`);
    assert.match(families[0], /CJK|Han Sans|WenQuanYi/, `${selector} starts with a CJK family`);
  }
});
