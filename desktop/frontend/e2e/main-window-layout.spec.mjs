// The main window's layout by element boxes, at the widths where a person met each fault: buttons
// that kept the browser's face, the settings page's title bar, a way to the settings beside the
// five-column board, pills that overlap or hide, the status strip and the category menu at the
// panel's width, the category manager's dots, the task-order thumb, the status manager's rows, and
// the dark theme's reminder pill and sign-in mask.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import {
  card,
  clearStore,
  draft,
  eventually,
  invokeOk,
  listening,
  openMain,
  stampsIn,
  tab,
} from "./mainWindow.mjs";

const NARROW = { width: 460, height: 800 };
const WIDE = { width: 1280, height: 800 };

// The face a button draws against the browser's own: a bare button in the same place shows that.
function faces(locator) {
  return locator.evaluate((element) => {
    const bare = document.createElement("button");
    bare.type = "button";
    element.parentElement.appendChild(bare);
    const look = (button) => {
      const style = getComputedStyle(button);
      return { background: style.backgroundColor, border: `${style.borderTopStyle} ${style.borderTopWidth}` };
    };
    const shown = { own: look(element), bare: look(bare), box: element.getBoundingClientRect().toJSON() };
    bare.remove();
    return shown;
  });
}

function assertOwnFace(shown, name) {
  assert.notEqual(
    shown.own.background,
    shown.bare.background,
    `${name} paints the browser's button background`,
  );
  assert.notEqual(shown.own.border, shown.bare.border, `${name} draws the browser's button border`);
}

async function openSettingsPane(page, host, label) {
  await listening(page, () => page.goto(host.pageUrl("")));
  await page.locator(".larkwell-app").waitFor();
  await invokeOk(host, "larkwell_open_main", { settings: true });
  await page.locator(".settings-root").waitFor();
  if ((await page.locator(".settings-root .settings-sidebar").count()) > 0) {
    await page.locator(".settings-sidebar .sidebar-category", { hasText: label }).click();
  } else {
    await page.locator(".narrow-row", { hasText: label }).click();
  }
  await page.locator(".settings-groups > section").first().waitFor();
}

// Relative luminance (WCAG) of a computed opaque colour, in the rgb() or color(srgb ...) form.
function luminance(text) {
  const srgb = /color\(srgb ([\d.]+) ([\d.]+) ([\d.]+)/.exec(text);
  const rgb = /rgba?\((\d+), (\d+), (\d+)/.exec(text);
  assert.ok(srgb || rgb, `a colour: ${text}`);
  const channels = srgb ? srgb.slice(1, 4).map(Number) : rgb.slice(1, 4).map((v) => Number(v) / 255);
  const [r, g, b] = channels.map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

test("the time entry's and the attachment row's buttons draw the page's face, not the browser's", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  const path = await invokeOk(host, "larkwell_import_attachment_file", {
    name: "报价单.txt",
    data: Buffer.from("报价").toString("base64"),
  });
  await page.setViewportSize(NARROW);
  await openMain(page, host);
  const [tomorrow] = await stampsIn(page, [[1, 18]]);
  await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "季度报价", dueAt: tomorrow.stamp, attachmentPaths: [path] }),
  });
  await tab(page, "未开始").click();

  // The due pill opens the date dialog with its time entry.
  await card(page, "季度报价")
    .getByRole("button", { name: /^修改交付日期/ })
    .click();
  const dialog = page.locator(".date-dialog").first();
  await dialog.getByRole("button", { name: /^时间：/ }).click();
  const input = await dialog.getByRole("textbox", { name: "输入交付时间" }).boundingBox();
  for (const name of ["清除时间", "收起时间"]) {
    const shown = await faces(dialog.getByRole("button", { name }));
    assertOwnFace(shown, name);
    assert.ok(
      shown.box.height <= input.height,
      `${name} (${shown.box.height} px) is no taller than the time field (${input.height} px)`,
    );
    const middle = (box) => box.y + box.height / 2;
    assert.ok(Math.abs(middle(shown.box) - middle(input)) <= 1, `${name} sits on the time field's line`);
  }
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });

  await card(page, "季度报价").locator("h2").click();
  await page.locator(".task-editor-form").waitFor();
  const open = page.getByRole("button", { name: "打开这个附件" });
  const opened = await faces(open);
  assertOwnFace(opened, "打开这个附件");
  const remove = await page.getByRole("button", { name: "移除这个附件" }).boundingBox();
  assert.ok(
    Math.abs(opened.box.height - remove.height) <= 1,
    `the open button (${opened.box.height} px) is as tall as the remove button (${remove.height} px)`,
  );
});

test("the status manager's icon buttons draw the page's face, and its divider keeps off the row above", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await page.setViewportSize(WIDE);
  await openSettingsPane(page, host, "状态管理");
  const trigger = page.getByRole("button", { name: "选择进行中图标" });
  assertOwnFace(await faces(trigger), "选择进行中图标");
  const gap = await page.evaluate(() => {
    const divider = document.querySelector(".workflow-auxiliary-divider");
    const rows = [...document.querySelectorAll(".workflow-stage-row")];
    const text = document.createRange();
    text.selectNodeContents(divider);
    return text.getBoundingClientRect().top - rows.at(-1).getBoundingClientRect().bottom;
  });
  assert.ok(gap >= 8, `"下列不参与流转" starts ${gap} px below the last stage's row line`);
});

test("the settings page has the main window's title bar, at both widths", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  for (const size of [WIDE, NARROW]) {
    await page.setViewportSize(size);
    await openSettingsPane(page, host, "通用");
    const bar = await page.evaluate(() => {
      const header = document.querySelector(".settings-root .app-topbar");
      if (!header) return null;
      const box = (el) => el?.getBoundingClientRect().toJSON() ?? null;
      return {
        bar: box(header),
        brand: box(header.querySelector("button.mode-switch-button")),
        actions: [...header.querySelectorAll(".window-actions button")]
          .filter((b) => b.getClientRects().length > 0)
          .map((b) => ({ name: b.getAttribute("aria-label"), ...box(b) })),
      };
    });
    assert.ok(bar, `at ${size.width} px the settings page shows the app top bar`);
    assert.equal(bar.bar.top, 0);
    assert.equal(bar.bar.height, 56, "the bar is as high as the workspace's");
    assert.ok(
      bar.brand && bar.brand.left < 40 && bar.brand.width === 40,
      `the brand switch sits at the left: ${JSON.stringify(bar.brand)}`,
    );
    assert.deepEqual(
      bar.actions.map((a) => a.name),
      ["置顶窗口", "最小化窗口", "最大化窗口", "收起到托盘"],
      `at ${size.width} px the window buttons`,
    );
    const last = bar.actions.at(-1);
    assert.ok(
      size.width - last.right <= 24,
      `the close button ends ${size.width - last.right} px from the right edge`,
    );
  }
  // The brand switches the display mode from the settings page too.
  await page.getByRole("button", { name: "进入工作台" }).click();
  await page.locator(".settings-root button.mode-switch-button[aria-label='返回快捷面板']").waitFor();
});

test("beside the five-column overview board a visible control opens the settings", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "整理合同" }) });
  await page.setViewportSize(WIDE);
  await openMain(page, host);
  await page.locator("button.mode-switch-button[aria-label='进入工作台']").click();
  await page.locator(".app-shell.is-workbench").waitFor();
  await page.locator(".sidebar-overview-entry").click();
  await page.locator(".workspace-overview .overview-board").waitFor();
  await page.locator(".overview-columns-trigger").click();
  const menu = page.locator(".overview-columns-menu");
  for (const name of ["待回复", "已搁置"]) {
    const box = menu.locator(".overview-column-option", { hasText: name }).locator("input");
    if (!(await box.isChecked())) await box.check();
  }
  await page.keyboard.press("Escape");
  await eventually(async () => assert.equal(await page.locator(".overview-column").count(), 5));
  const entries = await eventually(async () => {
    const shown = await page.evaluate(() =>
      [...document.querySelectorAll("button[aria-label='打开设置']")]
        .map((b) => b.getBoundingClientRect())
        .filter(
          (box) => box.width > 0 && box.height > 0 && box.right <= innerWidth && box.bottom <= innerHeight,
        )
        .map((box) => box.toJSON()),
    );
    assert.ok(shown.length >= 1, "a settings button is on screen");
    return shown;
  });
  const [entry] = entries;
  await page.mouse.click(entry.x + entry.width / 2, entry.y + entry.height / 2);
  await page.locator(".settings-root").waitFor();
});

test("the category manager's dots show the colours the sidebar shows", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "季度报价", category: "工作" }) });
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "买菜", category: "生活" }) });
  await page.setViewportSize(WIDE);
  await openMain(page, host);
  await page.locator("button.mode-switch-button[aria-label='进入工作台']").click();
  await page.locator(".app-shell.is-workbench .wide-sidebar").waitFor();
  const dots = (rows, name) =>
    page
      .locator(rows)
      .evaluateAll(
        (list, nameSelector) =>
          Object.fromEntries(
            list
              .filter((row) => row.querySelector(".category-dot"))
              .map((row) => [
                (
                  row.querySelector(nameSelector)?.value ??
                  row.querySelector(nameSelector)?.textContent ??
                  ""
                ).trim(),
                getComputedStyle(row.querySelector(".category-dot")).backgroundColor,
              ]),
          ),
        name,
      );
  const sidebar = await eventually(async () => {
    const found = await dots(".wide-sidebar .sidebar-category", ".sidebar-category-name");
    assert.ok(found["工作"] && found["生活"], `the sidebar lists both categories: ${JSON.stringify(found)}`);
    return found;
  });
  await openSettingsPane(page, host, "分类管理");
  const manager = await dots(".settings-root .managed-category", "input");
  for (const name of ["工作", "生活"]) assert.equal(manager[name], sidebar[name], `the dot of ${name}`);
});

test("the task-order segment has a thumb under the chosen order that follows a change", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await page.setViewportSize(WIDE);
  await openSettingsPane(page, host, "通用");
  const segment = page.getByRole("group", { name: "任务排序" });
  const placed = () =>
    segment.evaluate((group) => {
      const thumb = group.querySelector(".sliding-segment-thumb");
      const chosen = group.querySelector("button[aria-pressed='true']");
      if (!thumb || !chosen) return { thumb: !!thumb, chosen: chosen?.textContent ?? null };
      const t = thumb.getBoundingClientRect();
      const c = chosen.getBoundingClientRect();
      return {
        chosen: chosen.textContent,
        left: t.left - c.left,
        width: t.width - c.width,
        visible: getComputedStyle(thumb).opacity !== "0" && t.height > 0,
      };
    });
  const under = async (label) =>
    eventually(async () => {
      const now = await placed();
      assert.equal(now.chosen, label);
      assert.ok(now.visible, `a thumb is shown: ${JSON.stringify(now)}`);
      assert.ok(
        Math.abs(now.left) <= 1 && Math.abs(now.width) <= 1,
        `the thumb lies under ${label}: ${JSON.stringify(now)}`,
      );
    });
  const first = (await placed()).chosen;
  const other = first === "交付时间" ? "添加时间" : "交付时间";
  await under(first);
  await segment.getByRole("button", { name: other }).click();
  await under(other);
  await segment.getByRole("button", { name: first }).click();
  await under(first);
});

// The colour painted at a point of the page: the first opaque background under it, outward.
function paintedAt(page, x, y, skip = null) {
  return page.evaluate(
    ([px, py, skipSelector]) => {
      for (const element of document.elementsFromPoint(px, py)) {
        if (skipSelector && element.closest(skipSelector)) continue;
        const colour = getComputedStyle(element).backgroundColor;
        const alpha = /rgba\([^)]*, ([\d.]+)\)/.exec(colour);
        if (colour !== "transparent" && (!alpha || Number(alpha[1]) === 1)) return colour;
      }
      return getComputedStyle(document.documentElement).backgroundColor;
    },
    [x, y, skip],
  );
}

test("in the dark theme the reminder pill reads at 4.5:1 and the sign-in mask darkens the page", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await page.setViewportSize(NARROW);
  await openMain(page, host);
  const [tomorrow, morning] = await stampsIn(page, [
    [1, 18],
    [1, 9],
  ]);
  await invokeOk(host, "larkwell_create_task", {
    draft: draft({ title: "回访客户", dueAt: tomorrow.stamp, reminderAt: morning.stamp }),
  });
  await tab(page, "未开始").click();
  await invokeOk(host, "larkwell_set_theme", { theme: "dark" });
  try {
    await page.locator("html[data-theme='dark']").waitFor();
    const pill = card(page, "回访客户").locator(".due-pill.is-reminder");
    await pill.waitFor();
    const colours = await pill.evaluate((element) => {
      const text = [...element.querySelectorAll("span")].find(
        (span) => span.getClientRects().length > 0 && span.textContent.trim() !== "",
      );
      return {
        text: getComputedStyle(text ?? element).color,
        background: getComputedStyle(element).backgroundColor,
      };
    });
    const ratio = contrast(colours.text, colours.background);
    assert.ok(
      ratio >= 4.5,
      `the reminder pill's text ${colours.text} on ${colours.background} is ${ratio.toFixed(2)}:1`,
    );

    const spot = { x: 20, y: NARROW.height - 20 };
    const behind = await paintedAt(page, spot.x, spot.y);
    await page.getByRole("button", { name: "新增任务" }).click();
    await page.locator("button.smart-row", { hasText: "开启智能整理" }).click();
    await page.getByRole("dialog", { name: "绑定微信" }).waitFor();
    const mask = await page
      .locator(".official-login-mask")
      .evaluate((element) => getComputedStyle(element).backgroundColor);
    const under = await paintedAt(page, spot.x, spot.y, ".official-login-mask");
    const layered = /rgba\((\d+), (\d+), (\d+), ([\d.]+)\)/.exec(mask);
    assert.ok(layered, `the mask is a translucent colour: ${mask}`);
    const base = /rgba?\((\d+), (\d+), (\d+)/.exec(under).slice(1, 4).map(Number);
    const alpha = Number(layered[4]);
    const seen = `rgb(${base.map((c, i) => Math.round(alpha * Number(layered[i + 1]) + (1 - alpha) * c)).join(", ")})`;
    // The page behind the dialog keeps at most 60% of its luminance (the light theme's mask keeps about half).
    const kept = luminance(seen) / luminance(behind);
    assert.ok(
      kept <= 0.6,
      `the mask ${mask} over ${under} gives ${seen}: ${(kept * 100).toFixed(0)}% of ${behind}`,
    );
    await page.locator(".official-login-cancel").click();
  } finally {
    await invokeOk(host, "larkwell_set_theme", { theme: "system" });
  }
});

// The visible pills of a card and what lies in each: boxes, the widths their contents need, the
// icons, and the card's action buttons beside them.
function pillsOf(locator) {
  return locator.evaluate((element) => {
    const seen = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    const box = (el) => el.getBoundingClientRect().toJSON();
    return {
      signals: box(element.querySelector(".task-signals")),
      pills: [...element.querySelectorAll(".task-signals > *")].filter(seen).map((pill) => ({
        text: pill.textContent.trim(),
        box: box(pill),
        content: pill.scrollWidth,
        room: pill.clientWidth,
        icons: [...pill.querySelectorAll("svg")].filter(seen).map(box),
      })),
      actions: [...element.querySelectorAll(".task-actions button")]
        .filter(seen)
        .map((button) => ({ name: button.getAttribute("aria-label"), box: box(button) })),
    };
  });
}

const overlaps = (a, b) =>
  a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
const inside = (inner, outer) =>
  inner.left >= outer.left - 0.5 &&
  inner.right <= outer.right + 0.5 &&
  inner.top >= outer.top - 0.5 &&
  inner.bottom <= outer.bottom + 0.5;

function assertPillsClear(shown, where) {
  assert.ok(shown.pills.length > 0, `${where}: pills are shown`);
  shown.pills.forEach((pill, i) => {
    assert.ok(
      pill.content <= pill.room,
      `${where}: "${pill.text}" needs ${pill.content} px and has ${pill.room}`,
    );
    for (const icon of pill.icons)
      assert.ok(inside(icon, pill.box), `${where}: the icon of "${pill.text}" is cut`);
    assert.ok(inside(pill.box, shown.signals), `${where}: "${pill.text}" reaches out of the pills' row`);
    for (const other of shown.pills.slice(i + 1))
      assert.ok(!overlaps(pill.box, other.box), `${where}: "${pill.text}" overlaps "${other.text}"`);
    for (const action of shown.actions)
      assert.ok(!overlaps(pill.box, action.box), `${where}: "${pill.text}" lies under ${action.name}`);
  });
}

test(
  "a card's pills neither overlap in the quick panel nor hide under the actions on the five-column board",
  async ({ page, host }) => {
    page.setDefaultTimeout(20000);
    await clearStore(host);
    await page.setViewportSize(NARROW);
    await openMain(page, host);
    const [tomorrow, morning, past] = await stampsIn(page, [
      [1, 18],
      [1, 9],
      [-3, 18],
    ]);
    const path = await invokeOk(host, "larkwell_import_attachment_file", {
      name: "报价单.txt",
      data: Buffer.from("报价").toString("base64"),
    });
    const crowded = await invokeOk(host, "larkwell_create_task", {
      draft: draft({
        title: "确认季度报价",
        customerName: "王工",
        dueAt: tomorrow.stamp,
        reminderAt: morning.stamp,
        attachmentPaths: [path],
      }),
    });
    await invokeOk(host, "larkwell_set_waiting", { id: crowded.id, waiting: true });
    await tab(page, "待回复").click();
    await eventually(async () => assertPillsClear(await pillsOf(card(page, "确认季度报价")), "at 460 px"));

    for (const [title, due, status] of [
      ["进行中的明天", tomorrow.stamp, "in_progress"],
      ["完成时已逾期", past.stamp, "completed"],
    ]) {
      const task = await invokeOk(host, "larkwell_create_task", {
        draft: draft({
          title,
          customerName: "赵",
          dueAt: due,
          reminderAt: morning.stamp,
          attachmentPaths: [path],
        }),
      });
      await invokeOk(host, "larkwell_set_status", { id: task.id, status });
    }
    await page.setViewportSize(WIDE);
    await page.locator("button.mode-switch-button[aria-label='进入工作台']").click();
    await page.locator(".app-shell.is-workbench").waitFor();
    await page.locator(".sidebar-overview-entry").click();
    await page.locator(".workspace-overview .overview-board").waitFor();
    await page.locator(".overview-columns-trigger").click();
    const menu = page.locator(".overview-columns-menu");
    for (const name of ["待回复", "已搁置"]) {
      const box = menu.locator(".overview-column-option", { hasText: name }).locator("input");
      if (!(await box.isChecked())) await box.check();
    }
    await page.keyboard.press("Escape");
    await eventually(async () => assert.equal(await page.locator(".overview-column").count(), 5));
    for (const title of ["确认季度报价", "进行中的明天", "完成时已逾期"]) {
      await eventually(async () =>
        assertPillsClear(await pillsOf(card(page, title)), `on the board, ${title}`),
      );
    }
  },
  { timeoutMs: 60000 },
);

test("at 460 px the status strip fades where more tabs lie and every count can be seen", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  const task = await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "整理合同" }) });
  // A waiting task brings the sixth tab, 待回复.
  await invokeOk(host, "larkwell_set_waiting", { id: task.id, waiting: true });
  await page.setViewportSize(NARROW);
  await openMain(page, host);
  const strip = page.locator(".narrow-status-nav");
  await eventually(async () =>
    assert.equal(await tab(page, "未开始").locator(".status-count").textContent(), "1"),
  );
  const read = () =>
    strip.evaluate((nav) => {
      const shown = nav.getBoundingClientRect();
      const last = [...nav.querySelectorAll(".status-tab")].at(-1);
      const count = last.querySelector(".status-count").getBoundingClientRect();
      const fade = getComputedStyle(nav).maskImage;
      return {
        overflow: nav.scrollWidth > nav.clientWidth,
        before: nav.hasAttribute("data-more-before"),
        after: nav.hasAttribute("data-more-after"),
        faded: fade !== "none" && fade !== "",
        lastCountShown: count.left >= shown.left && count.right <= shown.right,
        label: last.querySelector(".status-tab-label").textContent,
      };
    });
  // Until the workflow's answer comes the strip shows the status tabs that have tasks, 未开始 last;
  // the first list can come before it.
  await eventually(async () => assert.equal((await read()).label, "已搁置"));
  const start = await read();
  assert.equal(start.overflow, true, "six tabs are wider than the panel at 460 px");
  assert.equal(start.lastCountShown, false, "the last count starts out of view");
  assert.deepEqual(
    [start.before, start.after, start.faded],
    [false, true, true],
    "the strip fades at its end, where more tabs lie",
  );
  await strip.evaluate((nav) => (nav.scrollLeft = nav.scrollWidth));
  await eventually(async () => {
    const end = await read();
    assert.equal(end.lastCountShown, true, "scrolled to its end, the strip shows the last tab's count whole");
    assert.deepEqual([end.before, end.after, end.faded], [true, false, true], "the fade moves to the start");
  });
});

test("at 460 px the category filter's menu opens on screen, with the search closed or open", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  await clearStore(host);
  await invokeOk(host, "larkwell_create_task", { draft: draft({ title: "季度报价", category: "工作" }) });
  await page.setViewportSize(NARROW);
  await openMain(page, host);
  for (const searching of [false, true]) {
    if (searching) {
      // A search with a query stays open while the filter is used.
      await page.getByRole("button", { name: "展开搜索" }).click();
      await page.locator("#task-search").fill("报价");
    }
    await page.getByRole("button", { name: "筛选来源" }).click();
    const shown = page.getByRole("menu", { name: "来源筛选" });
    await shown.waitFor();
    const box = await shown.boundingBox();
    assert.ok(
      box.x >= 0 && box.x + box.width <= NARROW.width,
      `the menu lies at ${box.x} .. ${box.x + box.width} (search ${searching ? "open" : "closed"})`,
    );
    const all = await shown.getByRole("menuitem", { name: "全部分类" }).boundingBox();
    assert.ok(all.x >= 0, "全部分类 is on screen");
    await page.getByRole("button", { name: "筛选来源" }).click();
    await shown.waitFor({ state: "detached" });
  }
});
