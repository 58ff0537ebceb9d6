import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { MessageRecord } from "../controls/messageText";
import { subscribe, type Invoke, type Listen } from "../services/commandClient";
import type { SettingsSnapshot } from "../services/records";
import { createSelectionService } from "../services/selectionService";
import { createSettingsService, type SettingsService } from "../services/settingsService";
import { createShellService, type AppInfo, type ShortcutStatus } from "../services/shellService";
import { createTaskService } from "../services/taskService";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import { toUserError } from "../services/userError";
import { applyPanelOpacity } from "../styles/theme";
import type { SystemMessage } from "../shared/requests";
import type { UpdateInfo } from "./AboutPane";
import type { AppearanceScale } from "./AppearancePane";
import type { SettingsFocusRequest } from "./pageState";
import { SettingsPage } from "./SettingsPage";
import type { ServicePanes, SmartArrangePreferences } from "./settingsPageTypes";
import { DEFAULT_WINDOW_CONTROLS, type WindowControls } from "../shared/windowControls";
import { EVENTS } from "../services/events";

// What the main shell needs to host the settings page: the counted settings service, the open
// state with its focus requests, and the shell's answers to what the page changes.

const COUNTED = [
  "update",
  "renameCustomer",
  "hideCustomer",
  "renameCategory",
  "setCategoryHidden",
  "setCategoryColor",
  "reorderCategories",
  "addCategory",
  "deleteCategory",
  "saveApiKey",
  "clearApiKey",
  "chooseDirectory",
  "applyDirectoryChange",
  "exportBackup",
  "exportMarkdown",
  "exportDiagnostics",
  "backupNow",
  "chooseBackupImport",
  "importBackup",
  "syncStatus",
  "syncNow",
] as const;

// Every call of the counted operations holds the shell busy until the last one has settled.
export function countedSettingsService(
  service: SettingsService,
  onBusyChange: (busy: boolean) => void,
): SettingsService {
  let running = 0;
  const counted = { ...service } as Record<string, unknown>;
  for (const name of COUNTED) {
    const operation = service[name] as (...args: never[]) => Promise<unknown>;
    counted[name] = (...args: never[]) => {
      running += 1;
      if (running === 1) onBusyChange(true);
      const settle = () => {
        running -= 1;
        if (running === 0) onBusyChange(false);
      };
      const run = operation(...args);
      run.then(settle, settle);
      return run;
    };
  }
  return counted as SettingsService;
}

// The application snapshot as a settings answer leaves it: the look and the navigation settings
// come from the answer, the service mode stays.
export function appInfoFromSettings(previous: AppInfo | null, snapshot: SettingsSnapshot): AppInfo {
  const s = snapshot.settings;
  return {
    ...(previous ?? { semanticSearchAvailable: false }),
    serviceMode: previous?.serviceMode ?? "byok",
    dataDirectory: snapshot.dataDirectory,
    version: snapshot.version,
    customers: snapshot.customers,
    categories: snapshot.categories,
    theme: s.theme,
    panelOpacity: s.panelOpacity,
    panelPalette: s.panelPalette,
    floatingBallPalette: s.floatingBallPalette,
    windowLevel: s.windowLevel,
    pinnedToDesktop: s.pinnedToDesktop,
    quickDueOptions: s.quickDueOptions,
    todoTabOrder: s.todoTabOrder,
    todoTabLabels: s.todoTabLabels,
    todoTabHidden: s.todoTabHidden,
    closeAction: s.closeAction,
    floatingBallEnabled: s.floatingBallEnabled,
    floatingBallSkin: s.floatingBallSkin,
    customerLabel: s.customerLabel,
    todoSortOrder: s.todoSortOrder,
  };
}

export function useSettingsOpening() {
  const [open, setOpen] = useState(false);
  const [request, setRequest] = useState<SettingsFocusRequest | null>(null);
  const seq = useRef(0);
  const openAt = useCallback((target?: string | null) => {
    if (target) {
      seq.current += 1;
      setRequest({ seq: seq.current, target });
    } else setRequest(null);
    setOpen(true);
  }, []);
  const close = useCallback(() => setOpen(false), []);
  return { open, request, openAt, close };
}

export interface SettingsHostProps {
  invoke: Invoke;
  listen: Listen;
  emit: (event: string, payload?: unknown) => Promise<unknown>;
  appInfo: AppInfo;
  themePreference: string;
  resolvedTheme: "light" | "dark";
  onAppInfo: (update: (previous: AppInfo | null) => AppInfo | null) => void;
  onSettingsApplied: () => void;
  onBack: () => void;
  focusRequest: SettingsFocusRequest | null;
  onBusyChange: (busy: boolean) => void;
  onActivityChange: (probe: UnsavedWorkProbe) => void;
  systemMessage: SystemMessage | null;
  onSystemMessage: (message: SystemMessage | null) => void;
  smartArrange: { preferences?: SmartArrangePreferences | null } | null;
  onSmartArrange: (state: { preferences?: SmartArrangePreferences | null } | null) => void;
  onRefreshSmartArrange: () => void;
  servicePanes?: ServicePanes;
  // The capture shortcut as the shell keeps it, its setter and the handler of the recorder's messages.
  shortcut: {
    status: ShortcutStatus;
    saving: boolean;
    onSet: (shortcut: string | null) => Promise<unknown>;
    onError: (message: string | null) => void;
  };
  // The main window's interface scale, when its window can change its size.
  scale?: AppearanceScale;
  onCheckUpdate?: () => void;
  updateChecking?: boolean;
  update?: UpdateInfo | null;
  onOpenReleaseLetter?: () => void;
}

export function SettingsHost(props: SettingsHostProps) {
  const { invoke, listen, emit } = props;
  const latest = useRef(props);
  latest.current = props;
  const [settingsBusy, setSettingsBusy] = useState(false);
  const [themeSaving, setThemeSaving] = useState(false);
  const [smartSaving, setSmartSaving] = useState(false);

  useEffect(
    () => latest.current.onBusyChange(settingsBusy || themeSaving || smartSaving),
    [settingsBusy, themeSaving, smartSaving],
  );
  useEffect(() => () => latest.current.onBusyChange(false), []);

  const services = useMemo(
    () => countedSettingsService(createSettingsService(invoke), setSettingsBusy),
    [invoke],
  );
  const selectionService = useMemo(() => createSelectionService(invoke), [invoke]);
  const shell = useMemo(() => createShellService(invoke), [invoke]);
  const workflowServices = useMemo(() => {
    const tasks = createTaskService(invoke);
    return { getWorkflow: tasks.getWorkflow, setWorkflow: tasks.setWorkflow };
  }, [invoke]);

  const capture = useMemo(
    () => ({
      setActive: (active: boolean) => shell.setShortcutCapture(active),
      onCaptured: (handler: (code: string) => void) =>
        subscribe<{ code?: unknown } | null>(
          listen,
          EVENTS.selectionShortcutCaptured,
          (payload) => handler(typeof payload?.code === "string" ? payload.code : ""),
          () => undefined,
        ),
    }),
    [shell, listen],
  );

  const onChanged = useCallback((snapshot: SettingsSnapshot) => {
    const now = latest.current;
    now.onAppInfo((previous) => appInfoFromSettings(previous, snapshot));
    now.onRefreshSmartArrange();
    now.onSettingsApplied();
  }, []);

  const showError = (error: unknown) =>
    latest.current.onSystemMessage({ tone: "error", text: toUserError(error).message });

  const changeSmartArrange = async (preferences: SmartArrangePreferences, message?: MessageRecord) => {
    if (smartSaving) return;
    setSmartSaving(true);
    try {
      const state = (await shell.setSmartArrange(preferences)) as {
        preferences?: SmartArrangePreferences;
        message?: unknown;
      } | null;
      latest.current.onSmartArrange(state);
      if (message) latest.current.onSystemMessage(message as SystemMessage);
      else if (state && typeof state.message === "string" && state.message !== "")
        latest.current.onSystemMessage({ tone: "hint", text: state.message });
    } catch (error) {
      showError(error);
    } finally {
      setSmartSaving(false);
    }
  };

  const setTheme = async (theme: "system" | "light" | "dark") => {
    if (themeSaving) return;
    setThemeSaving(true);
    latest.current.onSystemMessage(null);
    try {
      await shell.setTheme(theme);
      latest.current.onAppInfo((previous) => (previous ? { ...previous, theme } : previous));
    } catch (error) {
      showError(error);
    } finally {
      setThemeSaving(false);
    }
  };

  const setPinned = async (pinned: boolean) => {
    try {
      onChanged(await services.update({ pinnedToDesktop: pinned }));
    } catch (error) {
      showError(error);
    }
  };

  const info = props.appInfo;
  const controls: WindowControls = {
    ...DEFAULT_WINDOW_CONTROLS,
    theme: props.resolvedTheme,
    themePreference: props.themePreference,
    pinned: info.pinnedToDesktop === true || info.windowLevel === "top",
    desktopPinned: info.pinnedToDesktop === true,
    windowLevel: info.windowLevel ?? "normal",
    busy: themeSaving,
    closeLabel: info.closeAction === "exit" ? "退出 Larkwell" : "收起到托盘",
    onSetTheme: (theme) => void setTheme(theme),
    onSetPinnedToDesktop: (pinned) => void setPinned(pinned),
  };

  const updateTabs = async (patch: Record<string, unknown>) => {
    try {
      onChanged(await services.update(patch));
      return { ok: true };
    } catch (error) {
      const message = toUserError(error).message;
      latest.current.onSystemMessage({ tone: "error", text: message });
      return { ok: false, message };
    }
  };

  return (
    <SettingsPage
      services={services}
      workflowServices={workflowServices}
      selectionService={selectionService}
      listen={listen}
      onBack={props.onBack}
      onChanged={onChanged}
      onExitActivityChange={props.onActivityChange}
      floatingBallEnabled={info.floatingBallEnabled}
      onResetFloatingBall={() => void emit(EVENTS.floatingReset).catch(() => undefined)}
      systemMessage={props.systemMessage}
      onDismissSystemMessage={() => props.onSystemMessage(null)}
      smartArrange={{ snapshot: props.smartArrange, busy: smartSaving, onChange: changeSmartArrange }}
      shortcut={{
        shortcut: props.shortcut.status.shortcut,
        busy: props.shortcut.saving,
        error: props.shortcut.status.error,
        onSet: props.shortcut.onSet,
        onError: props.shortcut.onError,
        capture,
      }}
      settingsFocusRequest={props.focusRequest}
      workspaceWindow={controls}
      appearanceScale={props.scale}
      onPanelOpacityPreview={(percent) => {
        applyPanelOpacity(document.documentElement, percent, info.panelOpacity);
        void shell.refreshWindowTransparency(percent).catch(() => undefined);
      }}
      categories={info.categories}
      semanticSearchAvailable={info.semanticSearchAvailable}
      todoTabOrder={info.todoTabOrder}
      todoTabLabels={info.todoTabLabels}
      todoTabHidden={info.todoTabHidden}
      onUpdateTodoTabSettings={updateTabs}
      servicePanes={props.servicePanes}
      isMainVisible={() => shell.mainVisible().then((v) => v !== false)}
      onCheckUpdate={props.onCheckUpdate}
      updateChecking={props.updateChecking}
      update={props.update}
      onOpenReleaseLetter={props.onOpenReleaseLetter}
    />
  );
}
