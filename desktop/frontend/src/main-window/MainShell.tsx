import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { subscribe, type Invoke, type Listen } from "../services/commandClient";
import { EscapeGuard, hideMainWindowWith } from "../services/escapeGuard";
import { startClientMetricsReporter } from "../services/clientMetrics";
import { createOfficialAccountService } from "../services/officialAccountService";
import { createShellService, type AppInfo, type ShortcutStatus } from "../services/shellService";
import type { TodoTask } from "../services/records";
import { createTaskService } from "../services/taskService";
import {
  createSemanticReadiness,
  createSemanticSearch,
  createSemanticStatusService,
  FALLBACK_SEMANTIC_STATUS,
  type SemanticStatus,
} from "../services/semanticSearch";
import { importFile } from "../attachments/intake";
import { toUserError } from "../services/userError";
import { useOfficialAccount, type SmartArrangeState } from "../workspace/useOfficialAccount";
import { createUpdateService } from "../services/updateService";
import type { UpdateInfo } from "../settings/AboutPane";
import { UpdateController } from "./updateController";
import { RELEASE_LETTERS, ReleaseLetter, takeReleaseLetter } from "./ReleaseLetter";
import { applyPanelPalette } from "../styles/palettes";
import { applyPanelLock, applyPanelOpacity, createThemeWriter, useEffectiveTheme, windowFlags } from "../styles/theme";
import type { FloatingDropRequest, FocusTaskRequest, SystemMessage } from "../shared/requests";
import { Workspace } from "../workspace/Workspace";
import { appInfoFromSettings, SettingsHost, useSettingsOpening } from "../settings/SettingsHost";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import { createSettingsService } from "../services/settingsService";
import type { SettingsSnapshot } from "../services/records";
import { installDragRegions } from "../shared/dragRegion";
import { interfaceScaleStore } from "../shared/scaleStore";
import type { InterfaceScaleStore } from "../shared/interfaceScale";
import { ShellTitleBar } from "../shared/TitleBars";
import { useWindowControls } from "./useWindowControls";
import { useAutoSync, useSafeExit, useShortcutRecognition } from "./useShellLoops";
import { recognitionMessage, SHORTCUT_TEXTS, shortcutStatusOf, type RecognitionResult } from "./shortcutRecognition";
import { takeListAskedAtStart } from "./listAtStart";
import type { HandedDraft } from "../editor/useEditorHost";
import "./mainShell.css";

// The root of the main window: the application snapshot, the one message the hosted pages show,
// the window's look and flags, and the routing of the back end's events to the workspace.

export interface MainShellHost {
  invoke: Invoke;
  listen: Listen;
  emit: (event: string, payload?: unknown) => Promise<unknown>;
  emitTo: (target: string, event: string, payload?: unknown) => Promise<unknown>;
  hideWindow: () => Promise<unknown>;
  isMaximized: () => Promise<boolean>;
  onResized: (handler: () => void) => Promise<() => void>;
  // The window's own buttons and its drag regions; absent, they do nothing.
  minimize?: () => Promise<unknown>;
  toggleMaximize?: () => Promise<unknown>;
  closeWindow?: () => Promise<unknown>;
  startDragging?: () => Promise<unknown>;
  isVisible?: () => Promise<boolean>;
  onFocusChanged?: (handler: (focused: boolean) => void) => Promise<() => void>;
  // The main window's interface scale; the page's own store when absent.
  scaleStore?: InterfaceScaleStore;
}

// A capture may run only while smart arrange is switched on and can serve.
function smartArrangeReady(state: unknown): boolean {
  if (!state || typeof state !== "object") return false;
  const record = state as { available?: unknown; preferences?: { enabled?: unknown } | null };
  return record.available === true && record.preferences?.enabled === true;
}

interface OpenRequest {
  settings?: boolean;
  taskId?: string | null;
  intent?: string | null;
  requestId?: number;
  pending?: boolean;
  restore?: boolean;
}

export function MainShell({ host }: { host: MainShellHost }) {
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const [restoreRequest, setRestoreRequest] = useState(0);
  // Filled in below: whether input is frozen for a safe exit, and the sync loop's request.
  const isFrozen = useRef<() => boolean>(() => false);
  const requestSync = useRef<(reason: "resume" | "local-change") => void>(() => undefined);
  const [startupError, setStartupError] = useState<string | null>(null);
  const [systemMessage, setSystemMessage] = useState<SystemMessage | null>(null);
  const [refreshRequest, setRefreshRequest] = useState(0);
  const [pendingRequest, setPendingRequest] = useState(0);
  const [todoBusy, setTodoBusy] = useState(true);
  const [todoEditorOpen, setTodoEditorOpen] = useState(false);
  const [maximized, setMaximized] = useState<boolean | null>(null);
  const [smartArrange, setSmartArrange] = useState<{ available?: unknown } | null>(null);
  const settingsPage = useSettingsOpening();
  const [settingsBusy, setSettingsBusy] = useState(false);
  const [settingsActivity, setSettingsActivity] = useState<UnsavedWorkProbe>({ draftOpen: false, busy: false });
  const openSettingsAt = settingsPage.openAt;
  const closeSettings = settingsPage.close;
  const [focusTaskRequest, setFocusTaskRequest] = useState<FocusTaskRequest | null>(null);
  const [floatingDropRequest, setFloatingDropRequest] = useState<FloatingDropRequest | null>(null);
  const [shortcut, setShortcut] = useState<ShortcutStatus>({
    shortcut: null,
    active: false,
    error: null,
  });
  const [shortcutSaving, setShortcutSaving] = useState(false);
  const services = useMemo(() => createTaskService(host.invoke), [host.invoke]);
  const shell = useMemo(() => createShellService(host.invoke), [host.invoke]);
  const shellRef = useRef(shell);
  shellRef.current = shell;
  const importAttachment = useCallback((file: File) => importFile(services, file), [services]);
  const readSmartArrange = useRef<() => Promise<void>>(() => Promise.resolve());
  const smartArrangeSeq = useRef(0);
  const hostRef = useRef(host);
  hostRef.current = host;

  const showError = useCallback((error: unknown) => {
    setSystemMessage({ tone: "error", text: toUserError(error).message });
  }, []);

  // ---- the application snapshot ----
  const appInfoLoaded = useRef(false);
  const firstList = useRef<Promise<TodoTask[]> | null>(null);
  const readAppInfo = useCallback(
    (live: () => boolean) =>
      shellRef.current
        .appInfo()
        .then((info) => {
          if (!live()) return;
          appInfoLoaded.current = true;
          setAppInfo(info);
        })
        .catch((error: unknown) => {
          if (!live()) return;
          if (!appInfoLoaded.current) setStartupError(toUserError(error).message);
          else showError(error);
        }),
    [showError],
  );

  // ---- start-up, in order ----
  useEffect(() => {
    let alive = true;
    const live = () => alive;
    const { invoke, listen } = hostRef.current;
    const commands = shellRef.current;
    // Only the newest word on smart arrange counts: a read that a later read or a switch overtook
    // would bring back the state from before it.
    readSmartArrange.current = () => {
      const asked = ++smartArrangeSeq.current;
      return shellRef.current
        .smartArrangeState()
        .then((status) => {
          if (alive && asked === smartArrangeSeq.current) setSmartArrange(status && typeof status === "object" ? (status as { available?: unknown }) : null);
        })
        .catch((error: unknown) => {
          if (!alive || asked !== smartArrangeSeq.current) return;
          setSmartArrange(null);
          showError(error);
        });
    };
    void commands.refreshWindowTransparency(100).catch(() => undefined);
    void commands.setWindowFlags({ pinned: false, topmost: false }).catch(() => undefined);
    const stopMetrics = startClientMetricsReporter(invoke, "main");
    void readSmartArrange.current();
    commands
      .selectionShortcut()
      .then((status) => {
        if (!alive || !status || typeof status !== "object") return;
        const read = shortcutStatusOf(status);
        setShortcut(read);
        if (read.error) setSystemMessage(recognitionMessage(read.error, SHORTCUT_TEXTS.setFailed));
      })
      .catch((error: unknown) => {
        if (!alive) return;
        const text = toUserError(error).message;
        setShortcut((was) => ({ ...was, error: text }));
        setSystemMessage(recognitionMessage(text, SHORTCUT_TEXTS.readFailed));
      });

    const followMaximized = () => {
      hostRef.current
        .isMaximized()
        .then((value) => {
          if (alive) setMaximized(value === true);
        })
        .catch(() => undefined);
    };
    followMaximized();
    let unlistenResize: (() => void) | null = null;
    hostRef.current
      .onResized(followMaximized)
      .then((unlisten) => {
        if (alive) unlistenResize = unlisten;
        else unlisten();
      })
      .catch(() => undefined);

    void readAppInfo(live);

    const releases = [
      subscribe<unknown>(
        listen,
        "larkwell-data-changed",
        () => {
          firstList.current = null;
          setRefreshRequest((n) => n + 1);
          requestSync.current("local-change");
          void readAppInfo(live);
        },
        showError,
      ),
      subscribe<unknown>(
        listen,
        "larkwell-system-error",
        (payload) => {
          if (payload === null || payload === undefined) setSystemMessage(null);
          else setSystemMessage({ tone: "error", text: toUserError(payload).message });
        },
        showError,
      ),
      subscribe<unknown>(
        listen,
        "larkwell-floating-enabled",
        (payload) => setAppInfo((info) => (info ? { ...info, floatingBallEnabled: payload === true } : info)),
        showError,
      ),
      subscribe<OpenRequest | null>(
        listen,
        "larkwell-open",
        (payload) => {
          if (!payload || isFrozen.current()) return;
          if (payload.settings) openSettingsAt(null);
          else closeSettings();
          if (payload.taskId) {
            const taskId = payload.taskId;
            const intent = payload.intent as FocusTaskRequest["intent"];
            setFocusTaskRequest((was) => ({ taskId, intent: intent ?? null, requestId: typeof payload.requestId === "number" ? payload.requestId : (was?.requestId ?? 0) + 1 }));
            return;
          }
          const next = (n: number) => (typeof payload.requestId === "number" ? payload.requestId : n + 1);
          if (payload.pending) setPendingRequest(next);
          else if (payload.restore) setRestoreRequest(next);
        },
        showError,
      ),
      subscribe<unknown>(
        listen,
        "larkwell-selection-open-settings",
        () => {
          if (!isFrozen.current()) openSettingsAt("selectionCapture");
        },
        showError,
      ),
      subscribe<FloatingDropRequest | null>(
        listen,
        "larkwell-floating-drop",
        (payload) => {
          if (payload && typeof payload === "object" && !isFrozen.current()) setFloatingDropRequest(payload);
        },
        showError,
      ),
    ];
    return () => {
      alive = false;
      stopMetrics();
      unlistenResize?.();
      for (const release of releases) release();
    };
  }, [readAppInfo, showError, openSettingsAt, closeSettings]);

  // The task list is asked for at once (or was, as the script started), beside the settings, and
  // handed to the page when it is drawn; a change to the data before then leaves the page to ask
  // anew.
  useEffect(() => {
    const asked = takeListAskedAtStart() ?? services.listTasks();
    // The page reports a failure when it takes the answer; one it never takes is no one's.
    asked.catch(() => undefined);
    firstList.current = asked;
    return () => {
      firstList.current = null;
    };
  }, [services]);
  const takeFirstList = useCallback(() => {
    const asked = firstList.current;
    firstList.current = null;
    return asked;
  }, []);

  // Views that lay themselves out around the window's state hear of every change after the first.
  const knownMaximized = useRef<boolean | null>(null);
  useEffect(() => {
    if (maximized === null) return;
    if (knownMaximized.current !== null && knownMaximized.current !== maximized) {
      window.dispatchEvent(new Event("larkwell:window-state-changed"));
    }
    knownMaximized.current = maximized;
  }, [maximized]);

  // ---- theme, palette, opacity and window flags ----
  const theme = useEffectiveTheme(appInfo?.theme ?? "system");
  const themeWriter = useMemo(() => createThemeWriter(document.documentElement), []);
  useEffect(() => () => themeWriter.dispose(), [themeWriter]);
  useLayoutEffect(() => themeWriter.apply(theme), [theme, themeWriter]);
  useLayoutEffect(() => {
    if (appInfo) applyPanelPalette(document.documentElement, appInfo.panelPalette);
  }, [appInfo?.panelPalette, appInfo]);
  const storedOpacity = appInfo?.panelOpacity;
  useEffect(() => {
    if (!appInfo) return;
    const percent = applyPanelOpacity(document.documentElement, null, storedOpacity);
    void shellRef.current.refreshWindowTransparency(percent).catch(() => undefined);
  }, [storedOpacity, theme, appInfo === null]); // eslint-disable-line react-hooks/exhaustive-deps
  const pinned = appInfo?.pinnedToDesktop === true;
  const level = appInfo?.windowLevel;
  useEffect(() => {
    if (!appInfoLoaded.current) return;
    applyPanelLock(document.documentElement, pinned);
    void shellRef.current.setWindowFlags(windowFlags(pinned, level)).catch(() => undefined);
  }, [pinned, level, appInfo === null]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- the window's controls: theme, pin and window buttons; the settings record they answer with ----
  const settingsService = useMemo(() => createSettingsService(host.invoke), [host.invoke]);
  const scaleStore = useMemo(() => host.scaleStore ?? interfaceScaleStore(), [host.scaleStore]);
  const scale = useSyncExternalStore(scaleStore.subscribe, scaleStore.getSnapshot);
  const onSettingsReply = useCallback((reply: SettingsSnapshot) => {
    setAppInfo((previous) => appInfoFromSettings(previous, reply));
    setRefreshRequest((n) => n + 1);
  }, []);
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
  const categorySave = useCallback(
    (save: () => Promise<SettingsSnapshot>) => async () => {
      onSettingsReply(await save());
    },
    [onSettingsReply],
  );
  const renameCategory = useCallback((id: string, name: string) => categorySave(() => settingsService.renameCategory(id, name))(), [categorySave, settingsService]);
  const setCategoryColor = useCallback((id: string, colour: string) => categorySave(() => settingsService.setCategoryColor(id, colour))(), [categorySave, settingsService]);
  const hideCategory = useCallback((id: string) => categorySave(() => settingsService.setCategoryHidden(id, true))(), [categorySave, settingsService]);
  const updateTabSettings = useCallback(
    async (patch: Record<string, unknown>) => {
      try {
        onSettingsReply(await settingsService.update(patch));
        return { ok: true };
      } catch (error) {
        const message = toUserError(error).message;
        showError(error);
        return { ok: false, message };
      }
    },
    [onSettingsReply, settingsService, showError],
  );

  // ---- the meaning model: read once, prepared once per window when it is neither there nor coming ----
  const semanticAllowed = appInfo?.semanticSearchAvailable === true && appInfo.floatingBallSkin === "quibba";
  const [semanticStatus, setSemanticStatus] = useState<SemanticStatus>(FALLBACK_SEMANTIC_STATUS);
  const semanticRead = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (!semanticAllowed || semanticRead.current) return;
    semanticRead.current = true;
    const status = createSemanticStatusService(hostRef.current.invoke);
    void status.read().then((first) => {
      if (!mounted.current) return;
      setSemanticStatus(first);
      if (first.modelReady || first.phase !== "none") return;
      setSemanticStatus((current) => (current.phase === "ready" ? current : { ...current, phase: "preparing" }));
      void status.prepare().then((prepared) => {
        if (mounted.current) setSemanticStatus(prepared);
      });
    });
  }, [semanticAllowed]);
  const semanticSearch = useMemo(() => createSemanticSearch(host.invoke), [host.invoke]);
  const semanticReadiness = useMemo(() => createSemanticReadiness(host.invoke), [host.invoke]);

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

  // The settings page's shortcut field: the setter replaces the status with the back end's reply and
  // hands a failure back to the recorder, whose messages come to the message bar.
  const setSelectionShortcut = useCallback(
    async (next: string | null) => {
      setShortcutSaving(true);
      try {
        const status = await shell.setSelectionShortcut(next);
        setShortcut(shortcutStatusOf(status));
        setSystemMessage(null);
      } finally {
        setShortcutSaving(false);
      }
    },
    [shell],
  );
  const showShortcutError = useCallback((message: string | null) => {
    setSystemMessage(message ? recognitionMessage(message, SHORTCUT_TEXTS.setFailed) : null);
  }, []);

  // ---- the WeChat account: smart arrange's entry, the account panes and the editor's login ----
  const officialService = useMemo(() => createOfficialAccountService(host.invoke), [host.invoke]);
  const official = useOfficialAccount({
    service: officialService,
    invoke: host.invoke,
    snapshot: smartArrange as SmartArrangeState | null,
    busy: settingsBusy,
    editorOpen: todoEditorOpen,
    settingsOpen: settingsPage.open,
    onSnapshot: (state) => {
      smartArrangeSeq.current += 1;
      setSmartArrange(state);
    },
    refresh: () => void readSmartArrange.current(),
    onMessage: (message) => setSystemMessage(message),
    openSettings: (pane) => openSettingsAt(pane),
    listen: host.listen,
    emit: host.emit,
  });
  const openSmartArrangeEntry = official.openEntry;

  // ---- updates: checked at start and on focus at most every six hours, and the release letter ----
  const updates = useMemo(() => new UpdateController(createUpdateService(host.invoke, host.listen)), [host.invoke, host.listen]);
  const update = useSyncExternalStore(updates.subscribe, updates.getSnapshot);
  useEffect(() => {
    const undo = updates.mount();
    void updates.checkAuto();
    let alive = true;
    let stopFocus: (() => void) | null = null;
    const onFocus = () => void updates.checkAuto();
    const follow = hostRef.current.onFocusChanged;
    if (follow) {
      follow((focused) => {
        if (focused) onFocus();
      })
        .then((unlisten) => {
          if (alive) stopFocus = unlisten;
          else unlisten();
        })
        .catch(() => undefined);
    } else {
      window.addEventListener("focus", onFocus);
      stopFocus = () => window.removeEventListener("focus", onFocus);
    }
    return () => {
      alive = false;
      stopFocus?.();
      undo();
    };
  }, [updates]);
  const checkUpdate = useCallback(async () => {
    const result = await updates.checkManual();
    if (!mounted.current) return;
    if (!result.ok) setSystemMessage({ tone: "error", text: result.error });
    else if (result.check.available && result.check.release)
      setSystemMessage({ tone: "notice", text: `发现新版本 v${result.check.release.version}` });
    else setSystemMessage({ tone: "notice", text: "已是最新版本" });
  }, [updates]);
  const [letter, setLetter] = useState<{ version: string; text: string } | null>(null);
  const letterTaken = useRef(false);
  const runningVersion = appInfo?.version;
  useEffect(() => {
    if (letterTaken.current || typeof runningVersion !== "string") return;
    letterTaken.current = true;
    const text = takeReleaseLetter(runningVersion);
    if (text !== null) setLetter({ version: runningVersion, text });
  }, [runningVersion]);
  const letterOfVersion = typeof runningVersion === "string" ? RELEASE_LETTERS[runningVersion] : undefined;
  const openReleaseLetter =
    letterOfVersion !== undefined && typeof runningVersion === "string" ? () => setLetter({ version: runningVersion, text: letterOfVersion }) : undefined;
  const offered = update.check?.available === true && !!update.check.release;
  const feedbackUnread = official.settingsPanes.feedback.unread;
  const canInstall =
    !todoEditorOpen && !settingsBusy && !settingsActivity.busy && !official.busy && !official.editorBusy && !controls.busy && !update.installing;
  const updateInfo: UpdateInfo | null = update.check
    ? {
        available: update.check.available === true,
        release: offered ? update.check.release : null,
        download: update.download,
        progress: { downloadedBytes: update.progress?.downloadedBytes ?? 0, totalBytes: update.progress?.totalBytes ?? null },
        installing: update.installing,
        canInstall,
        installationMode: update.check.installationMode,
        actionError: update.actionError,
        onDownload: update.check.channel === "store" ? undefined : () => void updates.download(),
        onInstall: () => void updates.install(),
        onRedownload: () => void updates.redownload(),
      }
    : null;
  const windowControls = useMemo(
    () => ({ ...controls, updateAvailable: offered, onOpenUpdate: () => openSettingsAt("about"), feedbackUnread }),
    [controls, offered, openSettingsAt, feedbackUnread],
  );

  // ---- the installer's safe exit, and the automatic sync ----
  const activity = {
    busy:
      appInfo === null ||
      todoBusy ||
      settingsBusy ||
      official.busy ||
      settingsActivity.busy ||
      scale.busy ||
      controls.busy ||
      shortcutSaving ||
      shortcutRecognition.recognizing,
    draftOpen: todoEditorOpen || settingsActivity.draftOpen || shortcutRecognition.waiting,
  };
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
          hideMainWindowWith({ hide: hideWindow, emitToAll: emit }).catch((error: unknown) => showError(error));
        },
      ),
    [showError],
  );

  const openAttachment = useCallback(
    async (path: string) => {
      try {
        await shellRef.current.openAttachment(path);
      } catch (error) {
        throw toUserError(error);
      }
    },
    [],
  );

  const customers = appInfo?.customers;
  const customerNames = useMemo(() => (customers ?? []).map((entry) => entry.displayName), [customers]);

  // ---- what the window shows ----
  let content;
  if (startupError !== null) {
    content = (
      <section className="ostrel-startup-state" role="alert">
        <h1>未能打开本地数据</h1>
        <p>{startupError}</p>
        <p>请检查后重新启动 Larkwell，原数据文件会保留。</p>
      </section>
    );
  } else if (appInfo === null) {
    content = (
      <section className="ostrel-startup-state" role="status">
        <p>正在打开待办…</p>
      </section>
    );
  } else if (appInfo.serviceMode !== "official") {
    content = (
      <section className="ostrel-startup-state" role="alert">
        <h1>程序组件不一致</h1>
        <p>请重新安装完整版本，原数据文件会保留。</p>
      </section>
    );
  } else {
    const settingsOpen = settingsPage.open;
    content = (
      <>
      <div className="ostrel-page" hidden={settingsOpen} inert={settingsOpen}>
        <Workspace
          active={!settingsOpen}
          services={services}
          emitTo={host.emitTo}
          onOpenAttachment={openAttachment}
          systemMessage={systemMessage}
          onDismissSystemMessage={() => setSystemMessage(null)}
          refreshRequest={refreshRequest}
          pendingRequest={pendingRequest}
          customerLabel={appInfo.customerLabel}
          categorySettings={appInfo.categories}
          todoSortOrder={appInfo.todoSortOrder}
          todoTabOrder={appInfo.todoTabOrder}
          todoTabLabels={appInfo.todoTabLabels}
          todoTabHidden={appInfo.todoTabHidden}
          onBusyChange={setTodoBusy}
          selectionShortcutResult={shortcutRecognition.result as { requestId: number; result: HandedDraft } | null}
          onSelectionShortcutOpened={shortcutRecognition.onOpened}
          onEditorOpenChange={setTodoEditorOpen}
          onImportAttachment={importAttachment}
          quickDueOptions={appInfo.quickDueOptions}
          customerNames={customerNames}
          takeFirstList={takeFirstList}
          smartArrangeAvailable={smartArrange?.available === true}
          onEnableSmartArrange={openSmartArrangeEntry}
          focusTaskRequest={focusTaskRequest}
          floatingDropRequest={floatingDropRequest}
          searchGuessAllowed={semanticAllowed}
          semanticSearch={semanticAllowed ? semanticSearch : undefined}
          semanticStatus={semanticAllowed ? semanticReadiness : undefined}
          semanticModelPhase={semanticAllowed ? semanticStatus.phase : "none"}
          workspaceWindow={windowControls}
          restoreRequest={restoreRequest}
          scaleStore={scaleStore}
          isMaximized={host.isMaximized}
          onRenameCategory={renameCategory}
          onSetCategoryColor={setCategoryColor}
          onHideCategory={hideCategory}
          onUpdateTodoTabSettings={updateTabSettings}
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
            onSettingsApplied={() => setRefreshRequest((n) => n + 1)}
            onBack={closeSettings}
            focusRequest={settingsPage.request}
            onBusyChange={setSettingsBusy}
            onActivityChange={setSettingsActivity}
            systemMessage={systemMessage}
            onSystemMessage={setSystemMessage}
            smartArrange={smartArrange as Parameters<typeof SettingsHost>[0]["smartArrange"]}
            onSmartArrange={(state) => {
              smartArrangeSeq.current += 1;
              setSmartArrange(state as { available?: unknown } | null);
            }}
            onRefreshSmartArrange={() => void readSmartArrange.current()}
            servicePanes={official.settingsPanes}
            shortcut={{ status: shortcut, saving: shortcutSaving, onSet: setSelectionShortcut, onError: showShortcutError }}
            onCheckUpdate={() => void checkUpdate()}
            updateChecking={update.checking}
            update={updateInfo}
            onOpenReleaseLetter={openReleaseLetter}
          />
        </div>
      )}
      </>
    );
  }

  // The shell's own title bar stands in for the workspace's until the workspace is shown.
  const ownTitleBar = startupError !== null || appInfo === null || appInfo.serviceMode !== "official";
  return (
    <div className="larkwell-shell" inert={safeExit.frozen ? true : undefined} aria-busy={safeExit.frozen ? true : undefined}>
      {ownTitleBar && <ShellTitleBar controls={windowControls} hasSnapshot={appInfo !== null} settingsOpen={settingsPage.open} workspaceBusy={todoBusy} />}
      <main className="ostrel-content">{content}</main>
      {official.editorContent}
      {letter && <ReleaseLetter version={letter.version} text={letter.text} onClose={() => setLetter(null)} />}
    </div>
  );
}
