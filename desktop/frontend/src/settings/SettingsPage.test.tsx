// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppSettings, SettingsSnapshot } from "../services/records";
import type { Listen } from "../services/commandClient";
import type { SettingsControllerService } from "./controller";
import { SettingsPage } from "./SettingsPage";
import type { SettingsPageProps } from "./settingsPageTypes";
import { makeSnapshot } from "./testSnapshot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;

function setWidth(width: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
}

beforeEach(() => {
  setWidth(1200);
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });

// A settings service that answers from one snapshot and records every patch; `hold` keeps an
// update running until it is let go.
function fakeService(settings: Partial<AppSettings> = {}) {
  let snapshot = makeSnapshot(settings);
  const patches: Partial<AppSettings>[] = [];
  let held: (() => void) | null = null;
  let loadGate: Promise<void> | null = null;
  const service = {
    load: async () => {
      if (loadGate) await loadGate;
      return snapshot;
    },
    update: async (patch: Partial<AppSettings>) => {
      patches.push(patch);
      if (hold.on) await new Promise<void>((resolve) => (held = resolve));
      snapshot = { ...snapshot, settings: { ...snapshot.settings, ...patch } };
      return snapshot;
    },
    renameCategory: async () => snapshot,
    setCategoryHidden: async () => snapshot,
    setCategoryColor: async () => snapshot,
    reorderCategories: async () => snapshot,
    addCategory: async () => snapshot,
    deleteCategory: async () => snapshot,
    saveApiKey: async () => snapshot,
    clearApiKey: async () => snapshot,
    chooseDirectory: async () => null,
    applyDirectoryChange: async () => ({ snapshot, message: "", missingAttachmentCount: 0 }),
    exportBackup: async () => null,
    backupNow: async () => "",
    revealFolder: async () => null,
    chooseBackupImport: async () => null,
    importBackup: async () => ({ snapshot, message: "", missingAttachmentCount: 0 }),
  } satisfies SettingsControllerService;
  const hold = { on: false };
  return {
    service,
    patches,
    hold,
    release: () => held?.(),
    gateLoad: () => {
      let open = () => undefined as void;
      loadGate = new Promise<void>((resolve) => (open = resolve));
      return () => {
        loadGate = null;
        open();
      };
    },
    snapshot: () => snapshot as SettingsSnapshot,
  };
}

const listen: Listen = async () => () => undefined;

async function renderPage(props: Partial<SettingsPageProps> & { services: SettingsControllerService }) {
  act(() => root.render(<SettingsPage listen={listen} {...props} />));
  await flush();
}

const rerender = (props: Partial<SettingsPageProps> & { services: SettingsControllerService }) =>
  act(() => root.render(<SettingsPage listen={listen} {...props} />));

const navLabels = () =>
  Array.from(document.querySelectorAll(".sidebar-category .sidebar-category-label")).map(
    (el) => el.textContent,
  );
const heading = () => document.querySelector(".mode-header h1")?.textContent;
const button = (text: string) =>
  Array.from(document.querySelectorAll("button")).find(
    (el) => el.textContent?.trim() === text || el.getAttribute("aria-label") === text,
  ) as HTMLButtonElement | undefined;
const nav = (label: string) =>
  Array.from(document.querySelectorAll(".sidebar-category")).find(
    (el) => el.querySelector(".sidebar-category-label")?.textContent === label,
  );
const click = (el: Element | undefined) =>
  act(() => {
    (el as HTMLElement).click();
  });
const pressEscape = () => {
  const event = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
  act(() => {
    window.dispatchEvent(event);
  });
  return event;
};

describe("the settings page's frame", () => {
  it("lists the panes in their groups and shows the chosen one under its label", async () => {
    const fake = fakeService();
    await renderPage({ services: fake.service });
    expect(navLabels()).toEqual([
      "通用",
      "外观",
      "浮球",
      "提醒",
      "智能整理",
      "划词工具条",
      "日期标签",
      "分类管理",
      "状态管理",
      "数据与备份",
      "关于",
    ]);
    expect(heading()).toBe("通用");
    click(nav("关于"));
    expect(heading()).toBe("关于");
    expect(document.querySelector(".setting-value")?.textContent).toBe("1.0.0");
  });

  it("opens every pane without failing", async () => {
    const fake = fakeService();
    await renderPage({ services: fake.service });
    for (const label of [
      "通用",
      "外观",
      "浮球",
      "提醒",
      "智能整理",
      "日期标签",
      "分类管理",
      "状态管理",
      "数据与备份",
      "关于",
    ]) {
      click(nav(label));
      await flush();
      expect(heading()).toBe(label);
      expect(document.querySelector(".settings-groups")?.children.length).toBeGreaterThan(0);
    }
  });

  it("shows the index first when narrow and keeps the choice when the window widens", async () => {
    setWidth(919);
    const fake = fakeService();
    await renderPage({ services: fake.service });
    expect(document.querySelector(".narrow-groups")).not.toBeNull();
    expect(document.querySelector(".settings-groups")).toBeNull();
    click(
      Array.from(document.querySelectorAll(".narrow-row")).find((el) => el.textContent?.includes("提醒")),
    );
    expect(document.querySelector(".narrow-groups")).toBeNull();
    expect(document.querySelector(".settings-page")?.classList.contains("is-narrow")).toBe(true);
    setWidth(920);
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(heading()).toBe("提醒");
    expect(document.querySelector(".settings-sidebar")).not.toBeNull();
  });

  it("applies a focus request once the settings have loaded, and only once", async () => {
    const fake = fakeService();
    const open = fake.gateLoad();
    await renderPage({ services: fake.service, settingsFocusRequest: { seq: 1, target: "dataBackup" } });
    expect(document.querySelector('[role="status"]')?.textContent).toBe("正在加载设置…");
    open();
    await flush();
    expect(heading()).toBe("数据与备份");
    click(nav("通用"));
    rerender({ services: fake.service, settingsFocusRequest: { seq: 1, target: "dataBackup" } });
    expect(heading()).toBe("通用");
  });

  it.each<[string, Partial<AppSettings>, boolean]>([
    ["nothing unsaved leaves at once", {}, false],
    [
      "a daily summary time in a loose form asks first",
      { dailyReminderEnabled: true, dailyReminderTime: "9:00" },
      true,
    ],
    [
      "a loose time with the summary off leaves at once",
      { dailyReminderEnabled: false, dailyReminderTime: "9:00" },
      false,
    ],
  ])("back: %s", async (_name, settings, asks) => {
    const fake = fakeService(settings);
    const onBack = vi.fn();
    await renderPage({ services: fake.service, onBack });
    click(document.querySelector(".sidebar-back")!);
    if (!asks) {
      expect(onBack).toHaveBeenCalledTimes(1);
      return;
    }
    expect(onBack).not.toHaveBeenCalled();
    expect(document.querySelector(".settings-dialog-title")?.textContent).toBe("放弃未保存的更改？");
    click(button("放弃并返回"));
    await flush();
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it("Escape closes the confirmation before it leaves, and is swallowed while a save runs", async () => {
    const fake = fakeService({ dailyReminderEnabled: true, dailyReminderTime: "7:5" });
    const onBack = vi.fn();
    await renderPage({ services: fake.service, onBack });
    pressEscape();
    expect(document.querySelector(".settings-dialog")).not.toBeNull();
    pressEscape();
    expect(document.querySelector(".settings-dialog")).toBeNull();
    expect(onBack).not.toHaveBeenCalled();

    fake.hold.on = true;
    click(button("添加时间"));
    const event = pressEscape();
    expect(event.defaultPrevented).toBe(true);
    expect(document.querySelector(".settings-dialog")).toBeNull();
    fake.release();
    await flush();
  });

  it("reports a typed key as unsaved work and a key of blanks as none", async () => {
    const fake = fakeService();
    const probes: { draftOpen: boolean }[] = [];
    const onBack = vi.fn();
    await renderPage({
      services: fake.service,
      onBack,
      onExitActivityChange: (probe) => probes.push(probe),
      sync: { officialServicesEnabled: false },
    });
    click(nav("智能整理"));
    const field = document.querySelector<HTMLInputElement>(".settings-input-key")!;
    const type = (text: string) =>
      act(() => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        setter.call(field, text);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    type("   ");
    expect(probes.at(-1)?.draftOpen).toBe(false);
    type("sk-123");
    expect(probes.at(-1)?.draftOpen).toBe(true);
    click(document.querySelector(".sidebar-back")!);
    expect(onBack).not.toHaveBeenCalled();
    expect(document.querySelector(".settings-dialog-title")?.textContent).toBe("放弃未保存的更改？");
  });
});

describe("the general and appearance panes", () => {
  it("tells of a new sort order only after it is saved, and sends nothing for the current one", async () => {
    const fake = fakeService();
    await renderPage({ services: fake.service });
    click(button("交付时间"));
    await flush();
    expect(fake.patches).toEqual([]);
    click(button("添加时间"));
    await flush();
    expect(fake.patches).toEqual([{ todoSortOrder: "added" }]);
    expect(document.querySelector(".feedback-bar")?.textContent).toContain("已改为按添加时间排序，新的在前");
  });

  it("saves the panel opacity once the slider rests, not at every step", async () => {
    vi.useFakeTimers();
    const fake = fakeService();
    const previews: number[] = [];
    await renderPage({ services: fake.service, onPanelOpacityPreview: (percent) => previews.push(percent) });
    click(nav("外观"));
    const slider = document.querySelector<HTMLInputElement>(".appearance-opacity-slider")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    for (const value of [95, 90, 85, 80]) {
      act(() => {
        setter.call(slider, String(value));
        slider.dispatchEvent(new Event("input", { bubbles: true }));
      });
      act(() => vi.advanceTimersByTime(100));
    }
    expect(fake.patches).toEqual([]);
    expect(previews).toEqual([95, 90, 85, 80]);
    act(() => vi.advanceTimersByTime(80));
    await flush();
    expect(fake.patches).toEqual([{ panelOpacity: 80 }]);
    expect(document.querySelector(".appearance-opacity-value")?.textContent).toBe("80%");
  });
});

describe("the account pane", () => {
  function AccountStandIn({ syncRow }: { syncRow?: React.ReactNode }) {
    return (
      <div className="account-stand-in">
        <p>已绑定</p>
        {syncRow ?? <p className="no-sync-row">没有同步行</p>}
      </div>
    );
  }

  it("is listed only when the shell gives an account element, which gets the cloud-sync row", async () => {
    const fake = fakeService({ syncEnabled: true });
    const services = {
      ...fake.service,
      syncStatus: async () => ({ enabled: true, pendingPush: 0, lastPushAt: null }),
    };
    await renderPage({ services, servicePanes: { account: <AccountStandIn /> } });
    expect(navLabels()).toEqual([
      "通用",
      "外观",
      "浮球",
      "提醒",
      "智能整理",
      "划词工具条",
      "日期标签",
      "分类管理",
      "状态管理",
      "数据与备份",
      "账户与同步",
      "关于",
    ]);
    expect(nav("账户与同步")?.querySelector(".sidebar-category-summary")?.textContent).toBe("自动同步已开启");
    click(nav("账户与同步"));
    await flush();
    expect(heading()).toBe("账户与同步");
    expect(document.querySelector(".account-stand-in")?.textContent).toContain("已绑定");
    expect(document.querySelector('.account-stand-in [role="switch"]')?.getAttribute("aria-label")).toBe(
      "云同步",
    );
    expect(document.querySelector(".account-stand-in .settings-row span")?.textContent).toBe(
      "已开启自动同步，等待第一次同步",
    );
  });

  it("gives the account element no sync row while official services are off", async () => {
    const fake = fakeService();
    await renderPage({
      services: fake.service,
      servicePanes: { account: <AccountStandIn /> },
      sync: { officialServicesEnabled: false },
    });
    click(nav("账户与同步"));
    expect(document.querySelector(".account-stand-in .no-sync-row")).not.toBeNull();
    expect(nav("账户与同步")?.querySelector(".sidebar-category-summary")).toBeNull();
  });
});
