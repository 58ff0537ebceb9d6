// @vitest-environment jsdom
import { act, useContext, useEffect, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Listen } from "../services/commandClient";
import type { SelectionPreferences, SelectionService, SelectionSnapshot } from "../services/selectionService";
import type { AppSettings, SyncReport } from "../services/records";
import { resolveSketchPalette } from "../styles/palettes";
import { createSettingsController } from "./controller";
import { FloatingBallPane } from "./FloatingBallPane";
import { CloudSyncRow, cloudSyncHint } from "./CloudSyncRow";
import type { PaneKit } from "./paneKit";
import { SelectionPane, shownSelectionStatus } from "./SelectionPane";
import { SmartArrangeContext, SmartArrangePane } from "./SmartArrangePane";
import type { SmartArrangePreferences } from "./settingsPageTypes";
import { makeSnapshot } from "./testSnapshot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const flush = () =>
  act(async () => {
    for (let i = 0; i < 6; i += 1) await Promise.resolve();
  });
const byText = (text: string) =>
  Array.from(document.querySelectorAll("button")).find(
    (el) => el.textContent?.trim() === text,
  ) as HTMLButtonElement;
const typeInto = (field: HTMLInputElement, text: string) =>
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });

describe("the smart-arrange pane's own keys", () => {
  function kitWith(
    saveApiKey = vi.fn(async () =>
      makeSnapshot({}, { keyConfigured: { deepseek: true, qwen: false, glm: false } }),
    ),
    snapshot = makeSnapshot(),
  ) {
    const controller = createSettingsController({ saveApiKey } as never);
    const messages: unknown[] = [];
    controller.subscribe(() => messages.push(controller.getState().actionMessage));
    const kit: PaneKit = {
      snapshot,
      settings: snapshot.settings,
      busy: false,
      controller,
      save: async () => null,
      showMessage: (tone, text) => controller.setMessage({ tone, text }),
      confirm: () => undefined,
      select: () => undefined,
    };
    return { kit, controller, saveApiKey, messages };
  }

  function renderPane(
    kit: PaneKit,
    preferences: SmartArrangePreferences,
    onChange = vi.fn(),
    officialServicesEnabled = true,
    account: { accountRows?: ReactNode; accountMetrics?: ReactNode } = {},
  ) {
    let draft = "";
    const draw = () =>
      root.render(
        <SmartArrangePane
          kit={kit}
          officialServicesEnabled={officialServicesEnabled}
          shell={{ snapshot: { preferences }, busy: false, onChange }}
          keyDraft={draft}
          onKeyDraftChange={(next) => {
            draft = next;
            draw();
          }}
          {...account}
        />,
      );
    act(draw);
    return { onChange, draft: () => draft };
  }

  it("refuses a key of blanks and sends nothing", async () => {
    const { kit, controller, saveApiKey } = kitWith();
    renderPane(kit, { enabled: true, source: "official" }, vi.fn(), false);
    typeInto(document.querySelector<HTMLInputElement>(".settings-input-key")!, "   ");
    await act(async () => byText("保存").click());
    expect(saveApiKey).not.toHaveBeenCalled();
    expect(controller.getState().actionMessage).toEqual({ tone: "error", text: "请输入有效的 API Key。" });
  });

  it("switches to the own key after a save while the official service is in use, and offers the way back", async () => {
    const { kit, saveApiKey } = kitWith();
    const { onChange, draft } = renderPane(kit, { enabled: true, source: "byok" });
    // With the own key already in use the pane only says which key is used now.
    await act(async () =>
      document.querySelector<HTMLButtonElement>("button.smart-arrange-row-value[aria-expanded]")!.click(),
    );
    typeInto(document.querySelector<HTMLInputElement>(".smart-arrange-key-input")!, " sk-1 ");
    await act(async () => document.querySelector<HTMLButtonElement>(".smart-arrange-key-save")!.click());
    await flush();
    expect(saveApiKey).toHaveBeenCalledWith("deepseek", "sk-1");
    expect(draft()).toBe("");
    expect(onChange).not.toHaveBeenCalled();
    const message = kit.controller.getState().actionMessage!;
    expect(message.text).toBe("已改用 DeepSeek 的 API Key");
    message.onAction!();
    expect(onChange).toHaveBeenCalledWith(
      { enabled: true, source: "official" },
      { tone: "hint", text: "已改用官方智能整理" },
    );
  });

  it("without official services a saved key is only saved", async () => {
    const { kit } = kitWith();
    const { onChange } = renderPane(kit, { enabled: true, source: "official" }, vi.fn(), false);
    typeInto(document.querySelector<HTMLInputElement>(".settings-input-key")!, "sk-2");
    await act(async () => byText("保存").click());
    await flush();
    expect(onChange).not.toHaveBeenCalled();
    expect(kit.controller.getState().actionMessage).toEqual({ tone: "success", text: "API Key 已保存。" });
  });

  it("with the official service in use, a saved key switches to the own key", async () => {
    const { kit } = kitWith(
      undefined,
      makeSnapshot({}, { keyConfigured: { deepseek: false, qwen: true, glm: false } }),
    );
    const { onChange } = renderPane(kit, { enabled: true, source: "official" });
    await act(async () =>
      document.querySelector<HTMLButtonElement>("button.smart-arrange-row-value[aria-expanded]")!.click(),
    );
    typeInto(document.querySelector<HTMLInputElement>(".smart-arrange-key-input")!, "sk-3");
    await act(async () => document.querySelector<HTMLButtonElement>(".smart-arrange-key-save")!.click());
    await flush();
    expect(onChange).toHaveBeenCalledTimes(1);
    const [preferences, message] = onChange.mock.calls[0];
    expect(preferences).toEqual({ enabled: true, source: "byok" });
    expect(message).toMatchObject({
      tone: "success",
      text: "已切换为 DeepSeek API Key",
      actionLabel: "改回官方服务",
    });
  });
  // Stands in for the account's bind card: it reports through the pane's context.
  function BindCard({ unbound }: { unbound: boolean }) {
    const { onUnboundChange } = useContext(SmartArrangeContext);
    useEffect(() => {
      onUnboundChange(unbound);
      return () => onUnboundChange(false);
    }, [onUnboundChange, unbound]);
    return <div className="bind-card">去绑定</div>;
  }
  const card = () => host.querySelector(".smart-arrange-main");
  const service = () => host.querySelector<HTMLElement>(".smart-arrange-service");

  it("places the account's rows above the card, and shows them alone while no account is bound", async () => {
    const { kit } = kitWith(
      undefined,
      makeSnapshot({}, { keyConfigured: { deepseek: false, qwen: false, glm: false } }),
    );
    renderPane(kit, { enabled: true, source: "official" }, vi.fn(), true, {
      accountRows: <BindCard unbound={false} />,
      accountMetrics: <span className="metrics">剩余 20 次</span>,
    });
    await flush();
    expect(service()?.textContent).toBe("去绑定");
    expect(card()?.querySelector(".metrics")?.textContent).toBe("剩余 20 次");
    renderPane(kit, { enabled: true, source: "official" }, vi.fn(), true, {
      accountRows: <BindCard unbound />,
    });
    await flush();
    expect(card()).toBeNull();
    expect(service()?.hidden).toBe(false);
  });

  it("keeps the card beside unbound rows once a key is saved, and dims the rows with the card when smart arrange is off", async () => {
    const { kit } = kitWith(
      undefined,
      makeSnapshot({}, { keyConfigured: { deepseek: true, qwen: false, glm: false } }),
    );
    const rows = { accountRows: <BindCard unbound /> };
    renderPane(kit, { enabled: true, source: "official" }, vi.fn(), true, rows);
    await flush();
    expect(card()).not.toBeNull();
    renderPane(kit, { enabled: false, source: "official" }, vi.fn(), true, rows);
    await flush();
    expect(host.querySelector(".smart-arrange-stack")?.classList.contains("is-off")).toBe(true);
    expect(service()?.hidden).toBe(true);
    // With the own key in use the account's rows are not shown at all.
    renderPane(kit, { enabled: true, source: "byok" }, vi.fn(), true, rows);
    await flush();
    expect(service()).toBeNull();
    expect(card()).not.toBeNull();
  });
});

describe("the selection pane", () => {
  const actions = (ids: string[]) =>
    ids.map((id) => ({ id, visible: true })) as SelectionPreferences["actions"];
  const state = (over: Partial<SelectionPreferences> = {}, status = ""): SelectionSnapshot =>
    ({
      preferences: {
        enabled: true,
        excludedApps: [],
        actions: actions(["generate", "copy", "readAloud"]),
        ...over,
      },
      status,
    }) as SelectionSnapshot;

  function fakeListen() {
    const handlers = new Map<string, (payload: unknown) => void>();
    const listen: Listen = async (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    };
    return { listen, emit: (event: string, payload: unknown) => act(() => handlers.get(event)?.(payload)) };
  }

  it.each([
    ["", null],
    ["正在启动划词", null],
    ["划词按钮已开启", null],
    ["划词按钮已停止", null],
    ["需要辅助功能权限", "需要辅助功能权限"],
  ])("status %j shows as %j", (status, shown) => {
    expect(shownSelectionStatus(status)).toBe(shown);
  });

  it("takes a state event that arrives while the first read runs over the read's answer", async () => {
    let answer: (value: SelectionSnapshot) => void = () => undefined;
    const service = {
      preferences: vi.fn(() => new Promise<SelectionSnapshot>((resolve) => (answer = resolve))),
    } as unknown as SelectionService;
    const events = fakeListen();
    act(() =>
      root.render(
        <SelectionPane
          service={service}
          listen={events.listen}
          disabled={false}
          onBusyChange={() => undefined}
        />,
      ),
    );
    await flush();
    events.emit("larkwell-selection-state", state({}, "需要辅助功能权限"));
    await act(async () => answer(state({ enabled: false })));
    expect(document.querySelector('[role="switch"]')?.getAttribute("aria-checked")).toBe("true");
    expect(document.querySelector(".selection-settings-status")?.textContent).toBe("需要辅助功能权限");
  });

  it("puts a hidden button back when its save fails and shows the back end's message", async () => {
    const service = {
      preferences: vi.fn(async (next?: SelectionPreferences | null) => {
        if (next) throw new Error("划词设置保存失败");
        return state();
      }),
    } as unknown as SelectionService;
    act(() =>
      root.render(
        <SelectionPane
          service={service}
          listen={fakeListen().listen}
          disabled={false}
          onBusyChange={() => undefined}
        />,
      ),
    );
    await flush();
    await act(async () => byText("显示与排序").click());
    const hide = document.querySelector<HTMLButtonElement>('[aria-label="隐藏复制"]')!;
    await act(async () => hide.click());
    await flush();
    expect(service.preferences).toHaveBeenLastCalledWith({
      enabled: true,
      excludedApps: [],
      actions: [
        { id: "generate", visible: true },
        { id: "copy", visible: false },
        { id: "readAloud", visible: true },
      ],
    });
    expect(document.querySelector('[aria-label="隐藏复制"]')).not.toBeNull();
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("划词设置保存失败");
  });
});

describe("the floating-ball pane's skin chooser", () => {
  function renderWith(patch: Partial<AppSettings>) {
    const snapshot = makeSnapshot(patch);
    const save = vi.fn(async () => null);
    const kit: PaneKit = {
      snapshot,
      settings: snapshot.settings,
      busy: false,
      controller: createSettingsController({} as never),
      save,
      showMessage: () => undefined,
      confirm: () => undefined,
      select: () => undefined,
    };
    act(() =>
      root.render(<FloatingBallPane kit={kit} floatingBallEnabled semanticSearchAvailable={false} />),
    );
    return save;
  }
  const preview = (skin: string) =>
    host.querySelector(`.floating-skin-option[data-skin="${skin}"] .floating-skin-preview`)!;

  it("shows the mascot awake in face 03 in the ball palette's colours, and the classic ball with its count", () => {
    renderWith({ floatingBallSkin: "quibba", floatingBallPalette: "apricot" });
    const mascot = preview("quibba").querySelector<HTMLSpanElement>("span.ostrel-vindra")!;
    expect(mascot.dataset.state).toBe("03");
    expect(mascot.className).toBe("ostrel-vindra");
    expect(preview("quibba").querySelectorAll("svg")).toHaveLength(1);
    const classic = preview("classic").querySelector<HTMLSpanElement>(
      ".floating-skin-classic.ostrel-classic-ball",
    )!;
    expect(classic.textContent).toBe("8");
    expect(classic.style.getPropertyValue("--ball-ink")).toBe("#252525");
  });

  it("draws the mascot as an outline in the sketch palette's colour while sketch mode is on", async () => {
    renderWith({
      floatingBallSkin: "quibba",
      floatingBallSketch: true,
      floatingBallSketchPalette: "no-such-palette" as AppSettings["floatingBallSketchPalette"],
    });
    const mascot = preview("quibba").querySelector<HTMLSpanElement>("span.ostrel-vindra")!;
    expect(mascot.className).toBe("ostrel-vindra is-sketch");
    expect(mascot.style.getPropertyValue("--sketch-ink")).toBe(resolveSketchPalette("blue").color);
    // The engine draws its first frame on the next animation frame.
    await act(
      () =>
        new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))),
    );
    expect(mascot.querySelector(".vd-body")!.getAttribute("fill")).toBe("none");
  });

  it("saves the skin on a click, also the one already chosen", () => {
    const save = renderWith({ floatingBallSkin: "quibba" });
    act(() => host.querySelector<HTMLButtonElement>('[data-skin="quibba"]')!.click());
    act(() => host.querySelector<HTMLButtonElement>('[data-skin="classic"]')!.click());
    expect(save.mock.calls).toEqual([[{ floatingBallSkin: "quibba" }], [{ floatingBallSkin: "classic" }]]);
  });
});

describe("the cloud-sync row", () => {
  const at = (h: number, m: number, daysAgo = 0) => {
    const d = new Date(2026, 2, 10, h, m);
    d.setDate(d.getDate() - daysAgo);
    return d.toISOString();
  };
  const now = new Date(2026, 2, 10, 18, 0);

  it.each([
    ["sync off", false, null, "开启后手机上和电脑共用这一份；不开启就只存在这台电脑上"],
    ["on, no status known", true, null, "任务会自动同步到官方服务"],
    [
      "on, never pushed",
      true,
      { enabled: true, pendingPush: 2, lastPushAt: "" },
      "已开启自动同步，等待第一次同步",
    ],
    [
      "on, pushed today with 3 waiting",
      true,
      { enabled: true, pendingPush: 3, lastPushAt: at(9, 30) },
      "已自动同步 · 上次 今天 09:30 · 3 条待上传",
    ],
    [
      "on, pushed yesterday, nothing waiting",
      true,
      { enabled: true, pendingPush: 0, lastPushAt: at(23, 5, 1) },
      "已自动同步 · 上次 昨天 23:05",
    ],
    [
      "on, a time that cannot be read",
      true,
      { enabled: true, pendingPush: 0, lastPushAt: "不是时间" },
      "已自动同步 · 上次 不是时间",
    ],
  ])("hint: %s", (_name, enabled, status, expected) => {
    expect(cloudSyncHint(enabled, status, now)).toBe(expected);
  });

  function setup({
    syncNow = vi.fn(async () => ({ pushed: 1, pulled: 0, conflicts: 0 }) as SyncReport),
    failUpdate = false,
    holdUpdates = null as Promise<void> | null,
  } = {}) {
    let settings = makeSnapshot({ syncEnabled: false });
    const update = vi.fn(async (patch: Partial<AppSettings>) => {
      if (holdUpdates) await holdUpdates;
      if (failUpdate) throw new Error("设置没保存上");
      settings = { ...settings, settings: { ...settings.settings, ...patch } };
      return settings;
    });
    const syncStatus = vi.fn(async () => ({
      enabled: settings.settings.syncEnabled === true,
      pendingPush: 0,
      lastPushAt: null,
    }));
    const controller = createSettingsController({ update } as never);
    const draw = () =>
      root.render(
        <CloudSyncRow
          controller={controller}
          service={{ syncStatus, syncNow }}
          syncEnabled={settings.settings.syncEnabled === true}
        />,
      );
    controller.subscribe(draw);
    act(draw);
    const hint = () => host.querySelector(".settings-row span")?.textContent;
    const toggle = () => host.querySelector<HTMLButtonElement>('[role="switch"]')!;
    return { controller, update, syncNow, syncStatus, hint, toggle };
  }

  it("turning sync on saves it, syncs at once and says what the sync did", async () => {
    const row = setup();
    await flush();
    expect(row.syncStatus).toHaveBeenCalledTimes(1);
    act(() => row.toggle().click());
    await flush();
    expect(row.update).toHaveBeenCalledWith({ syncEnabled: true });
    expect(row.syncNow).toHaveBeenCalledTimes(1);
    expect(row.hint()).toBe("已开启自动同步：上传 1 条，接收 0 条");
    expect(row.toggle().getAttribute("aria-checked")).toBe("true");
    expect(row.toggle().disabled).toBe(false);
    expect(row.syncStatus.mock.calls.length).toBeGreaterThan(1);
  });

  it("says that the first sync failed, and keeps sync on", async () => {
    const row = setup({ syncNow: vi.fn(async () => Promise.reject(new Error("网络不通"))) });
    act(() => row.toggle().click());
    await flush();
    expect(row.hint()).toBe("已开启自动同步，首次同步暂时失败；稍后会自动重试");
    expect(row.toggle().getAttribute("aria-checked")).toBe("true");
  });

  it("while another settings action runs, turning sync on is refused in the hint and starts no sync", async () => {
    let release = () => undefined as void;
    const row = setup({ holdUpdates: new Promise<void>((resolve) => (release = resolve)) });
    void row.controller.update({ theme: "dark" });
    act(() => row.toggle().click());
    await flush();
    expect(row.hint()).toBe("正在保存，请稍候。");
    expect(row.update).toHaveBeenCalledTimes(1);
    expect(row.syncNow).not.toHaveBeenCalled();
    release();
    await flush();
  });

  it("keeps a failed save in its own hint, not in the message bar, and turning off says the cloud is kept", async () => {
    const failing = setup({ failUpdate: true });
    act(() => failing.toggle().click());
    await flush();
    expect(failing.hint()).toBe("设置没保存上");
    expect(failing.controller.getState().actionMessage).toBeNull();
    expect(failing.syncNow).not.toHaveBeenCalled();

    const row = setup();
    act(() => row.toggle().click());
    await flush();
    act(() => row.toggle().click());
    await flush();
    expect(row.update).toHaveBeenLastCalledWith({ syncEnabled: false });
    expect(row.hint()).toBe("已关闭自动同步，云端与进度都保留");
    expect(row.syncNow).toHaveBeenCalledTimes(1);
  });
});
