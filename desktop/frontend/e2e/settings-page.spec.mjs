// The settings page against the real program: every pane opens, the changes the user makes are
// what the settings command reads back and what a restarted program still has, and a saved API
// key shows as saved without ever showing the key again.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { hostFor, test } from "./harness.mjs";
import { eventually, invokeOk, listening } from "./mainWindow.mjs";
import { privateFolders, serviceEnv, startProgram } from "./program.mjs";

const WIDE = { width: 1200, height: 900 };

async function openSettings(page, host) {
  await page.setViewportSize(WIDE);
  await listening(page, () => page.goto(host.pageUrl("")));
  await page.locator(".larkwell-app").waitFor();
  // The tray and the ball open the settings this way.
  await invokeOk(host, "larkwell_open_main", { settings: true });
  await page.locator(".settings-root .settings-sidebar").waitFor();
}

const navItem = (page, label) =>
  page.locator(".sidebar-category", {
    has: page.locator(".sidebar-category-label", { hasText: new RegExp(`^${label}$`) }),
  });

async function showPane(page, label) {
  await navItem(page, label).click();
  await page.locator(".mode-header h1", { hasText: new RegExp(`^${label}$`) }).waitFor();
}

const stored = async (host) => (await invokeOk(host, "larkwell_settings_load", {})).settings;

test("every pane opens under its own heading and shows its first row", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  await openSettings(page, host);
  const panes = [
    ["通用", "开机自动启动"],
    ["外观", "主题"],
    ["浮球", null],
    ["提醒", "稍后再提醒"],
    // Without a bound account or an own key, the pane offers the binding alone.
    ["智能整理", "绑定微信"],
    ["划词工具条", "划词工具条"],
    ["日期标签", null],
    ["分类管理", null],
    ["状态管理", null],
    ["数据与备份", "保存位置"],
    ["关于", "当前版本"],
  ];
  for (const [label, firstRow] of panes) {
    await showPane(page, label);
    const pane = page.locator(".settings-groups > section").first();
    await pane.waitFor();
    if (firstRow)
      assert.equal(
        await pane.locator(".settings-row strong").first().textContent(),
        firstRow,
        `the first row of ${label}`,
      );
  }
  assert.equal(
    await page.locator(".settings-groups .setting-value").textContent(),
    (await invokeOk(host, "larkwell_settings_load", {})).version,
  );
  // Escape leaves the page for the workspace and does not hide the window.
  const mainVisible = async () =>
    (await host.get("/host/windows")).body.find((w) => w.label === "main").visible;
  const before = await mainVisible();
  await page.keyboard.press("Escape");
  await page.locator(".settings-root").waitFor({ state: "detached" });
  await page.locator(".larkwell-app").waitFor();
  assert.equal(await mainVisible(), before);
});

test(
  "quiet hours, the snooze, the ball's click action, a date label and the theme are stored and survive a restart",
  async ({ page }) => {
    page.setDefaultTimeout(20000);
    const buildDir = process.env.LARKWELL_BUILD_DIR;
    const folders = privateFolders();
    const env = { ...folders.env, ...serviceEnv(process.env.LARKWELL_FAKE_SERVICE_JSON) };
    try {
      let running = await startProgram(buildDir, env);
      let host = hostFor(JSON.parse(running.ready));
      try {
        await openSettings(page, host);

        await showPane(page, "提醒");
        await page.getByRole("button", { name: "30分", exact: true }).click();
        await eventually(async () => assert.equal((await stored(host)).reminderSnoozeMinutes, 30));
        await page.getByRole("switch", { name: "夜间不弹通知" }).click();
        await eventually(async () => assert.equal((await stored(host)).quietHoursEnabled, true));
        await page.getByRole("button", { name: "开始时间（小时）" }).click();
        await page.locator(".mini-select-menu .mini-select-item", { hasText: /^22$/ }).click();
        await eventually(async () => assert.equal((await stored(host)).quietHoursStart, "22:00"));

        await showPane(page, "浮球");
        const hover = page.getByRole("switch", { name: "鼠标划过展开列表" });
        assert.equal(await hover.getAttribute("aria-checked"), "true");
        await hover.click();
        await eventually(async () => assert.equal((await stored(host)).floatingBallOpenOn, "click"));

        await showPane(page, "日期标签");
        const days = page.getByRole("textbox", { name: "+7天天数" });
        await days.fill("14");
        await days.press("Enter");
        await eventually(async () =>
          assert.deepEqual((await stored(host)).quickDueOptions.at(-1), { label: "+7天", days: 14 }),
        );

        await showPane(page, "外观");
        await page.locator(".sliding-segment button", { hasText: /^深色$/ }).click();
        await eventually(async () => assert.equal((await stored(host)).theme, "dark"));
        await eventually(async () =>
          assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark"),
        );
      } finally {
        assert.equal(await running.stop(), 0, running.stderr());
      }

      running = await startProgram(buildDir, env);
      host = hostFor(JSON.parse(running.ready));
      try {
        const after = await stored(host);
        assert.equal(after.reminderSnoozeMinutes, 30);
        assert.equal(after.quietHoursEnabled, true);
        assert.equal(after.quietHoursStart, "22:00");
        assert.equal(after.quietHoursEnd, "07:00");
        assert.equal(after.floatingBallOpenOn, "click");
        assert.deepEqual(after.quickDueOptions.at(-1), { label: "+7天", days: 14 });
        assert.equal(after.theme, "dark");
        // And the page shows them again.
        await openSettings(page, host);
        await showPane(page, "提醒");
        assert.equal(
          await page.getByRole("button", { name: "30分", exact: true }).getAttribute("aria-pressed"),
          "true",
        );
        assert.equal(
          await page.getByRole("switch", { name: "夜间不弹通知" }).getAttribute("aria-checked"),
          "true",
        );
      } finally {
        assert.equal(await running.stop(), 0, running.stderr());
      }
    } finally {
      rmSync(folders.root, { recursive: true, force: true });
    }
  },
  { timeoutMs: 120000 },
);

test("a saved API key shows as saved and is never shown again", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  // The own key in use, as the account rows would switch to it.
  await invokeOk(host, "larkwell_set_smart_arrange", { preferences: { enabled: true, source: "byok" } });
  await openSettings(page, host);
  await showPane(page, "智能整理");
  const status = page.locator(".smart-arrange-status");
  assert.equal(await status.textContent(), "自有 Key · DeepSeek · 还没有保存 Key");
  await page.locator("button.smart-arrange-row-value[aria-expanded]").click();
  const secret = "sk-test-0123456789abcdef";
  const field = page.locator(".smart-arrange-key-input");
  await field.fill(secret);
  await page.locator(".smart-arrange-key-save").click();
  await page.locator(".feedback-bar", { hasText: "已改用 DeepSeek 的 API Key" }).waitFor();
  await eventually(async () =>
    assert.equal((await invokeOk(host, "larkwell_settings_load", {})).keyConfigured.deepseek, true),
  );
  assert.equal(await status.textContent(), "自有 Key · DeepSeek");
  assert.equal(await field.inputValue(), "");
  assert.equal(await field.getAttribute("type"), "password");
  assert.ok(await page.getByRole("button", { name: "DeepSeek，Key 已保存" }).isVisible());
  // The key is in no text and no field of the page, and no command answers it.
  assert.ok(!(await page.content()).includes(secret));
  assert.ok(!JSON.stringify(await invokeOk(host, "larkwell_settings_load", {})).includes(secret));
  // Leaving after the save asks nothing: the draft went with it.
  await page.locator(".sidebar-back").click();
  await page.locator(".settings-root").waitFor({ state: "detached" });
});

test("a capture shortcut recorded in the smart-arrange pane is the one the program keeps", async ({
  page,
  host,
}) => {
  page.setDefaultTimeout(20000);
  const kept = async () => (await invokeOk(host, "larkwell_selection_shortcut_get", {})).shortcut ?? null;
  await invokeOk(host, "larkwell_set_smart_arrange", { preferences: { enabled: true, source: "byok" } });
  await openSettings(page, host);
  await showPane(page, "智能整理");
  const row = page.locator("button.settings-shortcut-row");
  const record = async () => {
    await row.click();
    await page.locator("button.settings-shortcut-row.recording").waitFor();
  };

  await record();
  await page.keyboard.press("Control+Shift+KeyK");
  await eventually(async () => assert.equal(await kept(), "ControlLeft+ShiftLeft+KeyK"));
  await page.getByRole("button", { name: "快捷键：Left-Ctrl + Left-Shift + K，点击录制" }).waitFor();

  // A refused combination keeps recording and says why; Escape then leaves the shortcut as it was
  // and the page open.
  await record();
  await page.keyboard.press("KeyA");
  await page
    .locator(".settings-root .feedback-bar", { hasText: "字母、数字和输入键需要搭配修饰键" })
    .waitFor();
  assert.ok(await row.evaluate((el) => el.classList.contains("recording")));
  await page.keyboard.press("Escape");
  await page.locator("button.settings-shortcut-row:not(.recording)").waitFor();
  assert.equal(await kept(), "ControlLeft+ShiftLeft+KeyK");
  assert.ok(await page.locator(".settings-root").isVisible());

  // Delete in the row clears it.
  await record();
  await page.keyboard.press("Delete");
  await eventually(async () => assert.equal(await kept(), null));
  await page.getByRole("button", { name: "快捷键：未设置，点击录制" }).waitFor();
});

test("the selection toolbar pane stores its switch and the buttons it hides", async ({ page, host }) => {
  page.setDefaultTimeout(20000);
  const preferences = async () =>
    (await invokeOk(host, "larkwell_selection_preferences", { preferences: null })).preferences;
  const enabled = (await preferences()).enabled;
  await openSettings(page, host);
  await showPane(page, "划词工具条");
  const toggle = page.getByRole("switch", { name: "划词工具条" });
  await eventually(async () => assert.equal(await toggle.getAttribute("aria-checked"), String(enabled)));
  if (!enabled) {
    await toggle.click();
    await eventually(async () => assert.equal((await preferences()).enabled, true));
  }

  await page.locator(".selection-settings-expand", { hasText: "显示与排序" }).click();
  await page.getByRole("button", { name: "隐藏复制" }).click();
  await eventually(async () =>
    assert.equal((await preferences()).actions.find((a) => a.id === "copy").visible, false),
  );
  await page.getByRole("button", { name: "显示复制" }).waitFor();

  await toggle.click();
  await eventually(async () => assert.equal((await preferences()).enabled, false));
  assert.equal(await page.locator(".selection-settings-expand").count(), 0);
  // The hidden button stays hidden while the toolbar is off.
  assert.equal((await preferences()).actions.find((a) => a.id === "copy").visible, false);
});
