import { useCallback, useEffect, useMemo, useReducer, useRef, useState, useSyncExternalStore } from "react";
import { importFile } from "../attachments/intake";
import type { HandedDraft } from "../editor/editorController";
import { EscapeGuard, hideMainWindowWith } from "../services/escapeGuard";
import { createOfficialAccountService } from "../services/officialAccountService";
import type { SettingsSnapshot } from "../services/records";
import type { FirstAnswer } from "../tasks/taskHeads";
import { createSettingsService } from "../services/settingsService";
import { createShellService } from "../services/shellService";
import { createTaskService } from "../services/taskService";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import { toUserError, userMessageOr } from "../services/userError";
import { readDisplayMode } from "../shared/displayProfiles";
import { appInfoFromSettings, SettingsHost, useSettingsOpening } from "../settings/SettingsHost";
import { installDragRegions } from "../shared/dragRegion";
import type { SystemMessage } from "../shared/requests";
import { interfaceScaleStore } from "../shared/scaleStore";
import { ShellTitleBar } from "../shared/TitleBars";
import { useOfficialAccount, type SmartArrangeState } from "../account/useOfficialAccount";
import { Workspace } from "../workspace/Workspace";
import { ReleaseLetter } from "./ReleaseLetter";
import {
  canInstall,
  NO_REQUESTS,
  shellActivity,
  shellRequestsReducer,
  smartArrangeReady,
  updateInfoOf,
  updateOffered,
  type ShellFacts,
} from "./shellState";
import { ShellStartup, showsPages } from "./ShellStartup";
import type { RecognitionResult } from "./shortcutRecognition";
import { useAppInfo, useFirstList, useShellEvents, type SmartArrangeSnapshot } from "./useShellEvents";
import {
  useCategorySaves,
  useMounted,
  useReleaseLetter,
  useSemanticModel,
  useShortcutSetting,
  useUpdates,
} from "./useShellServices";
import { useAutoSync, useSafeExit, useShortcutRecognition } from "./useShellLoops";
import { useWindowControls } from "./useWindowControls";
import { useWindowLook } from "./useWindowLook";
import type { MainShellHost } from "./mainShellHost";
import "./mainShell.css";

// The root of the main window: the application snapshot, the one message the hosted pages show,
// the window's look and flags, and the routing of the back end's events to the workspace.

export function MainShell({ host }: { host: MainShellHost }) {
  // Filled in below: whether input is frozen for a safe exit, and the sync loop's request.
  const isFrozen = useRef<() => boolean>(() => false);
  const requestSync = useRef<(reason: "resume" | "local-change") => void>(() => undefined);
  const [systemMessage, setSystemMessage] = useState<SystemMessage | null>(null);
  const [requests, request] = useReducer(shellRequestsReducer, NO_REQUESTS);
  const [todoBusy, setTodoBusy] = useState(true);
  const [todoEditorOpen, setTodoEditorOpen] = useState(false);
  const [maximized, setMaximized] = useState<boolean | null>(null);
  const [smartArrange, setSmartArrange] = useState<SmartArrangeSnapshot>(null);
  const settingsPage = useSettingsOpening();
  const [settingsBusy, setSettingsBusy] = useState(false);
  const [settingsActivity, setSettingsActivity] = useState<UnsavedWorkProbe>({
    draftOpen: false,
    busy: false,
  });
  const openSettingsAt = settingsPage.openAt;
  const closeSettings = settingsPage.close;
  const services = useMemo(() => createTaskService(host.invoke), [host.invoke]);
  const shell = useMemo(() => createShellService(host.invoke), [host.invoke]);
  const shellRef = useRef(shell);
  shellRef.current = shell;
  const importAttachment = useCallback((file: File) => importFile(services, file), [services]);
  const readSmartArrange = useRef<() => Promise<void>>(() => Promise.resolve());
  const smartArrangeSeq = useRef(0);
  const hostRef = useRef(host);
  hostRef.current = host;
  const firstList = useRef<FirstAnswer | null>(null);

  const showError = useCallback((error: unknown) => {
    setSystemMessage({ tone: "error", text: toUserError(error).message });
  }, []);

  // ---- the application snapshot, and the start-up in order ----
  // Kept until the person closes it: it says where their data stands.
  const showNotice = useCallback(
    (text: string) => setSystemMessage({ tone: "notice", text, persistent: true }),
    [],
  );
  const { appInfo, setAppInfo, startupError, appInfoLoaded, readAppInfo } = useAppInfo(
    shellRef,
    showError,
    showNotice,
  );
  const shortcutSetting = useShortcutSetting(shell, setSystemMessage);
  useShellEvents({
    hostRef,
    shellRef,
    readAppInfo,
    showError,
    openSettingsAt,
    closeSettings,
    isFrozen,
    requestSync,
    firstList,
    readSmartArrange,
    smartArrangeSeq,
    setSmartArrange,
    setShortcut: shortcutSetting.setShortcut,
    setSystemMessage,
    setMaximized,
    setAppInfo,
    request,
  });
  const takeFirstList = useFirstList(services, firstList);
  const theme = useWindowLook(appInfo, appInfoLoaded, maximized, shellRef);

  // ---- the window's controls: theme, pin and window buttons; the settings record they answer with ----
  const settingsService = useMemo(() => createSettingsService(host.invoke), [host.invoke]);
  const scaleStore = useMemo(() => host.scaleStore ?? interfaceScaleStore(), [host.scaleStore]);
  const scale = useSyncExternalStore(scaleStore.subscribe, scaleStore.getSnapshot);
  // The settings page's "界面大小" row, wherever the window can change its size.
  const appearanceScale = useMemo(
    () =>
      scaleStore.resizes
        ? {
            percent: scale.percent,
            busy: scale.busy,
            onChange: (percent: number) => {
              scaleStore.changePercent(percent, readDisplayMode()).catch((error: unknown) => {
                setSystemMessage({
                  tone: "error",
                  text: `界面大小未能调整：${userMessageOr(error, "请稍后再试")}`,
                });
              });
            },
          }
        : undefined,
    [scaleStore, scale.percent, scale.busy],
  );
  const onSettingsReply = useCallback(
    (reply: SettingsSnapshot) => {
      setAppInfo((previous) => appInfoFromSettings(previous, reply));
      request({ type: "refresh" });
    },
    [setAppInfo],
  );
  const controls = useWindowControls({
    appInfo,
    resolvedTheme: theme,
    maximized: maximized === true,
    scaleBusy: scale.busy,
    operations: {
      setTheme: (value) => shell.setTheme(value),
      updateSettings: (patch) => settingsService.update(patch),
      minimize: host.minimize,
      toggleMaximize: host.toggleMaximize,
      isMaximized: host.isMaximized,
      close: host.closeWindow,
    },
    setAppInfo,
    onSettingsReply,
    onMaximizedRead: setMaximized,
    showError,
    clearMessage: () => setSystemMessage(null),
  });
  const startDragging = host.startDragging;
  useEffect(() => (startDragging ? installDragRegions(document, startDragging) : undefined), [startDragging]);
  const saves = useCategorySaves(settingsService, onSettingsReply, showError);

  const mounted = useMounted();
  const semantic = useSemanticModel(appInfo, host.invoke, hostRef, mounted);

  // ---- the capture shortcut: recognition, then the draft handed to the workspace ----
  const shortcutRecognition = useShortcutRecognition({
    listen: host.listen,
    recognize: (args) => shell.recognizeSelection(args) as Promise<RecognitionResult>,
    revealMain: () => shell.revealMain(),
    emit: host.emit,
    frozen: () => isFrozen.current(),
    workspaceBusy: todoBusy,
    editorOpen: todoEditorOpen,
    smartArrangeReady: smartArrangeReady(smartArrange),
    show: setSystemMessage,
    closeSettings,
    afterRecognition: () => safeExitActivity.current(),
  });

  // ---- the WeChat account: smart arrange's entry, the account panes and the editor's login ----
  const officialService = useMemo(() => createOfficialAccountService(host.invoke), [host.invoke]);
  const takeSmartArrange = (state: SmartArrangeSnapshot) => {
    smartArrangeSeq.current += 1;
    setSmartArrange(state);
  };
  const official = useOfficialAccount({
    service: officialService,
    invoke: host.invoke,
    snapshot: smartArrange as SmartArrangeState | null,
    busy: settingsBusy,
    editorOpen: todoEditorOpen,
    settingsOpen: settingsPage.open,
    onSnapshot: takeSmartArrange,
    refresh: () => void readSmartArrange.current(),
    onMessage: (message) => setSystemMessage(message),
    openSettings: (pane) => openSettingsAt(pane),
    listen: host.listen,
    emit: host.emit,
  });

  // ---- updates and the release letter ----
  const { updates, update, checkUpdate } = useUpdates(
    host.invoke,
    host.listen,
    hostRef,
    mounted,
    setSystemMessage,
  );
  const letter = useReleaseLetter(appInfo?.version);
  const feedbackUnread = official.settingsPanes.feedback.unread;
  const facts: ShellFacts = {
    loaded: appInfo !== null,
    todoBusy,
    todoEditorOpen,
    settingsBusy,
    settingsActivity,
    accountBusy: official.busy,
    accountEditorBusy: official.editorBusy,
    scaleBusy: scale.busy,
    controlsBusy: controls.busy,
    shortcutSaving: shortcutSetting.shortcutSaving,
    recognizing: shortcutRecognition.recognizing,
    recognitionWaiting: shortcutRecognition.waiting,
    installing: update.installing,
  };
  const updateInfo = updateInfoOf(update, canInstall(facts), {
    download: () => void updates.download(),
    install: () => void updates.install(),
    redownload: () => void updates.redownload(),
  });
  const offered = updateOffered(update);
  const windowControls = useMemo(
    () => ({
      ...controls,
      updateAvailable: offered,
      onOpenUpdate: () => openSettingsAt("about"),
      feedbackUnread,
    }),
    [controls, offered, openSettingsAt, feedbackUnread],
  );

  // ---- the installer's safe exit, and the automatic sync ----
  const activity = shellActivity(facts);
  const safeExitActivity = useRef<() => void>(() => undefined);
  const safeExit = useSafeExit({
    listen: host.listen,
    pending: () => shell.safeExitPending(),
    reply: (requestId, status) => shell.safeExitReply(requestId, status),
    activity,
    notice: (text) => {
      setSystemMessage({ tone: "notice", text, persistent: false });
      void shell.revealMain().catch(() => undefined);
    },
  });
  safeExitActivity.current = safeExit.activityChanged;
  isFrozen.current = () => safeExit.frozenRef.current;
  requestSync.current = useAutoSync({
    // The account controller of this build serves the official service.
    enabled: true,
    settings: settingsService,
    listen: host.listen,
    isVisible: host.isVisible,
    onFocusChanged: host.onFocusChanged,
    show: setSystemMessage,
  });

  // ---- Escape hides the window when nothing is open or running ----
  const activityRef = useRef(activity);
  activityRef.current = activity;
  useEffect(
    () =>
      EscapeGuard(
        window,
        () => activityRef.current.busy || activityRef.current.draftOpen || isFrozen.current(),
        () => {
          const { hideWindow, emit } = hostRef.current;
          hideMainWindowWith({ hide: hideWindow, emitToAll: emit }).catch((error: unknown) =>
            showError(error),
          );
        },
      ),
    [showError],
  );

  const openAttachment = useCallback(async (path: string) => {
    try {
      await shellRef.current.openAttachment(path);
    } catch (error) {
      throw toUserError(error);
    }
  }, []);

  const customers = appInfo?.customers;
  const customerNames = useMemo(() => (customers ?? []).map((entry) => entry.displayName), [customers]);

  // ---- what the window shows ----
  const pages = showsPages(startupError, appInfo);
  const settingsOpen = settingsPage.open;
  const { semanticAllowed } = semantic;
  return (
    <div
      className="larkwell-shell"
      inert={safeExit.frozen ? true : undefined}
      aria-busy={safeExit.frozen ? true : undefined}
    >
      {!pages && (
        <ShellTitleBar
          controls={windowControls}
          hasSnapshot={appInfo !== null}
          settingsOpen={settingsOpen}
          workspaceBusy={todoBusy}
        />
      )}
      <main className="ostrel-content">
        {!pages || !appInfo ? (
          <ShellStartup startupError={startupError} appInfo={appInfo} />
        ) : (
          <>
            <div className="ostrel-page" hidden={settingsOpen} inert={settingsOpen}>
              <Workspace
                active={!settingsOpen}
                services={services}
                emitTo={host.emitTo}
                onOpenAttachment={openAttachment}
                systemMessage={systemMessage}
                onDismissSystemMessage={() => setSystemMessage(null)}
                refreshRequest={requests.refreshRequest}
                listen={host.listen}
                pendingRequest={requests.pendingRequest}
                customerLabel={appInfo.customerLabel}
                categorySettings={appInfo.categories}
                todoSortOrder={appInfo.todoSortOrder}
                todoTabOrder={appInfo.todoTabOrder}
                todoTabLabels={appInfo.todoTabLabels}
                todoTabHidden={appInfo.todoTabHidden}
                onBusyChange={setTodoBusy}
                selectionShortcutResult={
                  shortcutRecognition.result as { requestId: number; result: HandedDraft } | null
                }
                onSelectionShortcutOpened={shortcutRecognition.onOpened}
                onEditorOpenChange={setTodoEditorOpen}
                onImportAttachment={importAttachment}
                quickDueOptions={appInfo.quickDueOptions}
                customerNames={customerNames}
                takeFirstList={takeFirstList}
                smartArrangeAvailable={smartArrange?.available === true}
                onEnableSmartArrange={official.openEntry}
                focusTaskRequest={requests.focusTaskRequest}
                floatingDropRequest={requests.floatingDropRequest}
                searchGuessAllowed={semanticAllowed}
                semanticSearch={semanticAllowed ? semantic.semanticSearch : undefined}
                semanticStatus={semanticAllowed ? semantic.semanticReadiness : undefined}
                semanticModelPhase={semanticAllowed ? semantic.semanticStatus.phase : "none"}
                workspaceWindow={windowControls}
                restoreRequest={requests.restoreRequest}
                scaleStore={scaleStore}
                isMaximized={host.isMaximized}
                onRenameCategory={saves.renameCategory}
                onSetCategoryColor={saves.setCategoryColor}
                onHideCategory={saves.hideCategory}
                onUpdateTodoTabSettings={saves.updateTabSettings}
                onOpenSettings={() => openSettingsAt(feedbackUnread ? "feedback" : null)}
                onOpenStatusManager={() => openSettingsAt("statuses")}
                onOpenCategoryManager={() => openSettingsAt("categories")}
              />
            </div>
            {settingsOpen && (
              <div className="ostrel-page">
                <SettingsHost
                  invoke={host.invoke}
                  listen={host.listen}
                  emit={host.emit}
                  appInfo={appInfo}
                  themePreference={appInfo.theme ?? "system"}
                  resolvedTheme={theme}
                  onAppInfo={setAppInfo}
                  onSettingsApplied={() => request({ type: "refresh" })}
                  onBack={closeSettings}
                  focusRequest={settingsPage.request}
                  onBusyChange={setSettingsBusy}
                  onActivityChange={setSettingsActivity}
                  systemMessage={systemMessage}
                  onSystemMessage={setSystemMessage}
                  smartArrange={smartArrange as Parameters<typeof SettingsHost>[0]["smartArrange"]}
                  onSmartArrange={(state) => takeSmartArrange(state as SmartArrangeSnapshot)}
                  onRefreshSmartArrange={() => void readSmartArrange.current()}
                  servicePanes={official.settingsPanes}
                  shortcut={{
                    status: shortcutSetting.shortcut,
                    saving: shortcutSetting.shortcutSaving,
                    onSet: shortcutSetting.setSelectionShortcut,
                    onError: shortcutSetting.showShortcutError,
                  }}
                  scale={appearanceScale}
                  onCheckUpdate={() => void checkUpdate()}
                  updateChecking={update.checking}
                  update={updateInfo}
                  onOpenReleaseLetter={letter.openReleaseLetter}
                />
              </div>
            )}
          </>
        )}
      </main>
      {official.editorContent}
      {letter.letter && (
        <ReleaseLetter
          version={letter.letter.version}
          text={letter.letter.text}
          onClose={letter.closeLetter}
        />
      )}
    </div>
  );
}
