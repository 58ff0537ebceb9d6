import { cloneElement, isValidElement, useCallback, useEffect, useMemo, useRef, useState, type ReactElement, type ReactNode } from "react";
import { ConfirmDialog } from "../controls/ConfirmDialog";
import { SettingsPaneSection } from "../controls/SettingsSections";
import { MessageBar } from "../controls/MessageBar";
import type { MessageRecord } from "../controls/messageText";
import { MascotFaceIcon } from "../controls/controlIcons";
import {
  ArrowLeftIcon,
  CalendarIcon,
  CaretRightIcon,
  ChecklistIcon,
  ClipboardTextIcon,
  ClockIcon,
  DatabaseIcon,
  GearIcon,
  InfoIcon,
  SparkleIcon,
  SunIcon,
  TagIcon,
  UserCircleIcon,
} from "../icons/icons";
import type { Listen } from "../services/commandClient";
import { subscribe } from "../services/commandClient";
import type { AppSettings, BackupImportPreview, CategoryEntry, DirectoryPreview } from "../services/records";
import type { SelectionService } from "../services/selectionService";
import { settingsProbe, type UnsavedWorkProbe } from "../services/unsavedWork";
import type { SemanticPhase } from "../services/semanticSearch";
import type { SystemMessage } from "../shared/requests";
import { AboutPane, type UpdateInfo } from "./AboutPane";
import { AppearancePane, type AppearanceScale } from "./AppearancePane";
import { CategoryManager } from "./CategoryManager";
import { CloudSyncRow } from "./CloudSyncRow";
import { useSettingsController, type SettingsControllerService } from "./controller";
import { DataBackupPane } from "./DataBackupPane";
import { DateLabelsPane } from "./DateLabelsPane";
import { FloatingBallPane } from "./FloatingBallPane";
import { GeneralPane } from "./GeneralPane";
import type { ConfirmRequest, PaneKit } from "./paneKit";
import { FeedbackReplyIcon, PlainCircleIcon, SidebarToggleIcon } from "./paneIcons";
import {
  buildNavGroups,
  hasUnsavedChanges,
  isNavTarget,
  isWideLayout,
  paneLabel,
  paneSummary,
  type NavItemId,
  type PaneId,
} from "./panes";
import type { EditMarker } from "./quickDueRules";
import { ReminderPane } from "./ReminderPane";
import { SelectionPane } from "./SelectionPane";
import type { ShortcutCapture } from "./ShortcutRecorder";
import { SmartArrangePane, type SmartArrangeShell } from "./SmartArrangePane";
import { StatusManager, type TodoTabSettings, type WorkflowServices } from "./StatusManager";
import { SettingsTexts as T } from "./texts";
import { DEFAULT_WINDOW_CONTROLS, type WindowControls } from "../shared/windowControls";
import { FeedbackCentre } from "../feedback/FeedbackCentre";
import type { FeedbackPane } from "../feedback/feedbackStore";
import "./settings.css";

// The settings page of the main window: one pane at a time, listed in a sidebar when the window is
// wide and in an index first when it is narrow, with a guard on leaving while something is unsaved.

export interface SettingsFocusRequest {
  seq: number;
  target: string;
}

export interface ShortcutShell {
  shortcut: string | null;
  busy: boolean;
  error: string | null;
  onSet: (shortcut: string | null) => Promise<unknown>;
  onError: (message: string | null) => void;
  capture: ShortcutCapture;
}

// What the account's views hand the page: the account element, which the page gives the cloud-sync
// row as its `syncRow`, and the smart-arrange pane's account rows and usage metrics.
export interface ServicePanes {
  account?: ReactElement<{ syncRow?: ReactNode }> | null;
  smartArrangeMetrics?: ReactNode;
  smartArrangeRows?: ReactNode;
  feedback?: FeedbackPane | null;
}

export interface SettingsPageProps {
  services: SettingsControllerService;
  workflowServices?: WorkflowServices;
  selectionService?: SelectionService;
  listen: Listen;
  onBack?: () => void;
  onChanged?: (snapshot: import("../services/records").SettingsSnapshot) => void;
  onExitActivityChange?: (probe: UnsavedWorkProbe) => void;
  floatingBallEnabled?: boolean;
  onResetFloatingBall?: () => void;
  systemMessage?: SystemMessage | null;
  onDismissSystemMessage?: () => void;
  smartArrange?: SmartArrangeShell;
  shortcut?: ShortcutShell;
  smartArrangeSummary?: string | null;
  onCheckUpdate?: () => void;
  updateChecking?: boolean;
  update?: UpdateInfo | null;
  onOpenReleaseLetter?: () => void;
  active?: boolean;
  settingsFocusRequest?: SettingsFocusRequest | null;
  workspaceWindow?: WindowControls;
  appearanceScale?: AppearanceScale;
  onPanelOpacityPreview?: (percent: number) => void;
  sync?: { officialServicesEnabled: boolean };
  servicePanes?: ServicePanes;
  categories?: readonly CategoryEntry[];
  semanticSearchAvailable?: boolean;
  searchGuessModel?: { phase: SemanticPhase };
  todoTabOrder?: unknown;
  todoTabLabels?: unknown;
  todoTabHidden?: unknown;
  todoTabSettingsBusy?: boolean;
  onUpdateTodoTabSettings?: (patch: Record<string, unknown>) => Promise<{ ok: boolean; message?: string }>;
  isMainVisible?: () => Promise<boolean>;
}

const ICONS: Record<NavItemId, (skin: unknown) => ReactNode> = {
  general: () => <GearIcon size={18} />,
  appearance: () => <SunIcon size={18} />,
  floatingBall: (skin) => (skin === "quibba" ? <MascotFaceIcon size={18} /> : <PlainCircleIcon size={18} />),
  reminder: () => <ClockIcon size={18} />,
  smartArrange: () => <SparkleIcon size={18} />,
  selectionCapture: () => <ClipboardTextIcon size={18} />,
  dateSource: () => <CalendarIcon size={18} />,
  categories: () => <TagIcon size={18} />,
  statuses: () => <ChecklistIcon size={18} />,
  dataBackup: () => <DatabaseIcon size={18} />,
  account: () => <UserCircleIcon size={18} />,
  about: () => <InfoIcon size={18} />,
  feedback: () => <FeedbackReplyIcon size={18} />,
};

const OPACITY_SETTLE_MS = 180;

const readDisplayMode = () => {
  try {
    return window.localStorage.getItem("larkwell.display-mode") === "workbench" ? "workbench" : "quick";
  } catch {
    return "quick";
  }
};

const composing = (event: KeyboardEvent) => event.isComposing || event.keyCode === 229;

function useWideLayout() {
  const [wide, setWide] = useState(() => isWideLayout(window.innerWidth));
  useEffect(() => {
    const follow = () => setWide(isWideLayout(window.innerWidth));
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, []);
  return wide;
}

export function SettingsPage(props: SettingsPageProps) {
  const { services, active = true, onBack } = props;
  const { controller, state } = useSettingsController(services, props.onChanged);
  const wide = useWideLayout();
  const [selectedPane, setSelectedPane] = useState<PaneId>("general");
  const [narrowIndexOpen, setNarrowIndexOpen] = useState(() => !isWideLayout(window.innerWidth));
  const [collapsed, setCollapsed] = useState(false);
  const [keyDraft, setKeyDraft] = useState("");
  const [quickDueMarker, setQuickDueMarker] = useState<EditMarker | null>(null);
  const [directoryPreview, setDirectoryPreview] = useState<DirectoryPreview | null>(null);
  const [importPreview, setImportPreview] = useState<BackupImportPreview | null>(null);
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const [categoryDraft, setCategoryDraft] = useState(false);
  const [statusDraft, setStatusDraft] = useState(false);
  const [opacityDraft, setOpacityDraft] = useState<number | null>(null);
  const [opacityPending, setOpacityPending] = useState(false);
  const [selectionBusy, setSelectionBusy] = useState(false);
  const [workflowBusy, setWorkflowBusy] = useState(false);
  const [displayMode, setDisplayMode] = useState(readDisplayMode);
  const scrollRef = useRef<HTMLDivElement>(null);

  const snapshot = state.snapshot;
  const settings: AppSettings | null = snapshot?.settings ?? null;
  const busy = state.busy || props.smartArrange?.busy === true || workflowBusy;
  const busyRef = useRef(busy);
  busyRef.current = busy;

  // ---- the settings the floating window changes ----
  useEffect(
    () =>
      subscribe<unknown>(
        props.listen,
        "larkwell-settings-changed",
        () => void controller.load(),
        () => undefined,
      ),
    [props.listen, controller],
  );

  // ---- the display mode, for the top bar's toggle ----
  useEffect(() => {
    const follow = () => setDisplayMode(readDisplayMode());
    window.addEventListener("larkwell:display-mode-changed", follow);
    window.addEventListener("storage", follow);
    return () => {
      window.removeEventListener("larkwell:display-mode-changed", follow);
      window.removeEventListener("storage", follow);
    };
  }, []);

  // ---- navigation ----
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const select = useCallback(
    (id: NavItemId) => {
      if (id === "feedback") {
        setFeedbackOpen(true);
        return;
      }
      setSelectedPane(id);
      setNarrowIndexOpen(false);
    },
    [],
  );
  useEffect(() => {
    if (!narrowIndexOpen || wide) scrollRef.current?.scrollTo?.({ top: 0 });
  }, [selectedPane, narrowIndexOpen, wide]);

  // A request waits for the settings to load; an older or repeated one is ignored.
  const lastSeq = useRef(-1);
  const request = props.settingsFocusRequest;
  useEffect(() => {
    if (!request || request.seq <= lastSeq.current) return;
    if (state.phase !== "ready") return;
    lastSeq.current = request.seq;
    if (isNavTarget(request.target)) select(request.target);
  }, [request, state.phase, select]);

  // ---- leaving ----
  const unsaved = () =>
    hasUnsavedChanges({
      statusDraft,
      keyDraft,
      quickDueEditing: quickDueMarker !== null,
      dailyReminderEnabled: settings?.dailyReminderEnabled === true,
      dailyReminderTime: settings?.dailyReminderTime,
    });
  const back = () => {
    if (busyRef.current) return;
    if (!unsaved()) {
      onBack?.();
      return;
    }
    controller.clearMessage();
    setConfirm({
      title: "放弃未保存的更改？",
      message: "页面中有未提交或未保存的输入，返回后将丢失。",
      confirmLabel: "放弃并返回",
      danger: true,
      onConfirm: () => {
        onBack?.();
        return true;
      },
    });
  };
  const backRef = useRef(back);
  backRef.current = back;

  const escapeState = useRef({ directoryPreview, importPreview, confirm, quickDueMarker, feedbackOpen });
  escapeState.current = { directoryPreview, importPreview, confirm, quickDueMarker, feedbackOpen };
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || composing(event)) return;
      const now = escapeState.current;
      if (now.feedbackOpen) return;
      if (document.querySelector('[data-settings-escape="self"]')) return;
      const focused = document.activeElement;
      if (focused instanceof Element && focused.closest("[data-settings-own-escape]")) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (busyRef.current) return;
      if (now.directoryPreview || now.importPreview) {
        setDirectoryPreview(null);
        setImportPreview(null);
      } else if (now.confirm) setConfirm(null);
      else if (now.quickDueMarker) setQuickDueMarker(null);
      else backRef.current();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [active]);

  // ---- the panel opacity: previewed live, saved when the slider rests ----
  const opacityTimer = useRef<number | null>(null);
  const commitOpacity = useRef(() => undefined as void);
  commitOpacity.current = () => {
    if (opacityTimer.current !== null) window.clearTimeout(opacityTimer.current);
    opacityTimer.current = null;
    setOpacityPending(false);
    if (opacityDraft === null || !snapshot || opacityDraft === snapshot.settings.panelOpacity) return;
    if (busyRef.current) return;
    void controller.update({ panelOpacity: opacityDraft });
  };
  useEffect(
    () => () => {
      if (opacityTimer.current !== null) window.clearTimeout(opacityTimer.current);
    },
    [],
  );
  const opacityInput = (value: number) => {
    setOpacityDraft(value);
    props.onPanelOpacityPreview?.(value);
    if (opacityTimer.current !== null) window.clearTimeout(opacityTimer.current);
    setOpacityPending(true);
    opacityTimer.current = window.setTimeout(() => commitOpacity.current(), OPACITY_SETTLE_MS);
  };

  // ---- what the shell hears of unsaved work ----
  const probe = settingsProbe({
    keyDraft: keyDraft.trim(),
    quickDueEditor: quickDueMarker,
    categoryDraft,
    statusDraft,
    directoryPreview,
    importPreview,
    confirm,
    opacityDraft,
    savedOpacity: settings?.panelOpacity,
    saving: state.phase === "loading" || busy || props.todoTabSettingsBusy === true,
    selectionBusy,
    opacityPending,
  });
  const [feedbackActivity, setFeedbackActivity] = useState<UnsavedWorkProbe>({ draftOpen: false, busy: false });
  const report = props.onExitActivityChange;
  const reportRef = useRef(report);
  reportRef.current = report;
  const draftOpen = probe.draftOpen || feedbackActivity.draftOpen;
  const probeBusy = probe.busy || feedbackActivity.busy;
  useEffect(() => {
    reportRef.current?.({ draftOpen, busy: probeBusy });
  }, [draftOpen, probeBusy]);
  useEffect(() => () => reportRef.current?.({ draftOpen: false, busy: false }), []);

  // ---- the pane kit ----
  const kit: PaneKit | null = useMemo(() => {
    if (!snapshot || !snapshot.settings) return null;
    return {
      snapshot,
      settings: snapshot.settings,
      busy,
      controller,
      save: async (patch) => (busyRef.current ? null : controller.update(patch)),
      showMessage: (tone, text) => controller.setMessage({ tone, text }),
      confirm: (next) => {
        controller.clearMessage();
        setConfirm(next);
      },
      select: (pane) => select(pane),
    };
  }, [snapshot, busy, controller, select]);

  // ---- before the settings are there ----
  if (state.phase === "loading") {
    return (
      <div className="larkwell-settings" role="status">
        <p className="settings-loading">{T.loading}</p>
      </div>
    );
  }
  if (state.phase === "loadError" || !kit || !settings) {
    return (
      <div className="larkwell-settings settings-load-error" role="alert">
        <p>{state.loadError ?? T.loadFailed}</p>
        <button type="button" className="primary-button" onClick={() => void controller.load()}>
          {T.retry}
        </button>
      </div>
    );
  }

  const floatingBallEnabled = props.floatingBallEnabled ?? settings.floatingBallEnabled !== false;
  const officialServicesEnabled = props.sync?.officialServicesEnabled ?? true;
  const accountElement = isValidElement(props.servicePanes?.account) ? props.servicePanes!.account! : null;
  const feedback = props.servicePanes?.feedback ?? null;
  const groups = buildNavGroups({ hasAccount: accountElement !== null, hasFeedback: feedback !== null });
  const smartPrefs = props.smartArrange?.snapshot?.preferences ?? null;
  const summaryInput = {
    floatingBallEnabled,
    floatingBallSkin: settings.floatingBallSkin,
    byokServing: smartPrefs?.source === "byok",
    smartArrangeEnabled: smartPrefs?.enabled === true,
    aiProvider: settings.aiProvider,
    smartArrangeSummary: props.smartArrangeSummary ?? null,
    officialServicesEnabled,
    autoBackupEnabled: settings.autoBackupEnabled === true,
    syncEnabled: settings.syncEnabled === true,
    version: typeof snapshot!.version === "string" ? snapshot!.version : "",
  };
  const controls = props.workspaceWindow ?? DEFAULT_WINDOW_CONTROLS;
  const savedOpacity = typeof settings.panelOpacity === "number" ? settings.panelOpacity : 100;

  let message: MessageRecord | null = null;
  let dismiss = () => controller.clearMessage();
  if (props.systemMessage) {
    message = props.systemMessage;
    dismiss = () => props.onDismissSystemMessage?.();
  } else if (props.updateChecking) message = { tone: "notice", text: "正在检查更新…", persistent: true };
  else message = state.actionMessage;

  const pane = (id: PaneId): ReactNode => {
    switch (id) {
      case "general":
        return <GeneralPane kit={kit} />;
      case "appearance":
        return (
          <AppearancePane
            kit={kit}
            window={props.workspaceWindow}
            scale={props.appearanceScale}
            opacity={{ shown: opacityDraft ?? savedOpacity, onInput: opacityInput, onCommit: () => commitOpacity.current() }}
          />
        );
      case "floatingBall":
        return (
          <FloatingBallPane
            kit={kit}
            floatingBallEnabled={floatingBallEnabled}
            onResetFloatingBall={props.onResetFloatingBall}
            semanticSearchAvailable={props.semanticSearchAvailable === true}
            searchGuessPhase={props.searchGuessModel?.phase}
          />
        );
      case "reminder":
        return <ReminderPane kit={kit} floatingBallEnabled={floatingBallEnabled} />;
      case "smartArrange":
        return (
          <SmartArrangePane
            kit={kit}
            officialServicesEnabled={officialServicesEnabled}
            shell={props.smartArrange}
            shortcut={props.shortcut}
            keyDraft={keyDraft}
            onKeyDraftChange={setKeyDraft}
            accountRows={props.servicePanes?.smartArrangeRows}
            accountMetrics={props.servicePanes?.smartArrangeMetrics}
          />
        );
      case "selectionCapture":
        return props.selectionService ? (
          <SelectionPane service={props.selectionService} listen={props.listen} disabled={busy} onBusyChange={setSelectionBusy} />
        ) : null;
      case "dateSource":
        return <DateLabelsPane kit={kit} marker={quickDueMarker} onMarkerChange={setQuickDueMarker} />;
      case "categories":
        return <CategoryManager kit={kit} categories={props.categories ?? snapshot!.categories ?? []} onDraftChange={setCategoryDraft} />;
      case "statuses": {
        const tabs: TodoTabSettings = {
          todoTabOrder: props.todoTabOrder ?? settings.todoTabOrder,
          todoTabLabels: props.todoTabLabels ?? settings.todoTabLabels,
          todoTabHidden: props.todoTabHidden ?? settings.todoTabHidden,
          busy: props.todoTabSettingsBusy === true,
          onUpdate: props.onUpdateTodoTabSettings,
        };
        return (
          <StatusManager kit={kit} workflow={props.workflowServices} tabs={tabs} onDraftChange={setStatusDraft} onBusyChange={setWorkflowBusy} />
        );
      }
      case "dataBackup":
        return (
          <DataBackupPane
            kit={kit}
            directoryPreview={directoryPreview}
            importPreview={importPreview}
            onDirectoryPreview={setDirectoryPreview}
            onImportPreview={setImportPreview}
          />
        );
      case "account": {
        if (!accountElement) return null;
        const syncRow = officialServicesEnabled ? (
          <CloudSyncRow controller={controller} service={services} syncEnabled={settings.syncEnabled === true} />
        ) : null;
        return <SettingsPaneSection>{cloneElement(accountElement, { syncRow })}</SettingsPaneSection>;
      }
      case "about":
        return (
          <AboutPane
            kit={kit}
            update={props.update ?? null}
            updateChecking={props.updateChecking === true}
            onCheckUpdate={props.onCheckUpdate}
            onOpenReleaseLetter={props.onOpenReleaseLetter}
            canExportDiagnostics={typeof services.exportDiagnostics === "function"}
            hasFeedbackCentre={feedback !== null}
            onOpenRepo={services.openPublicRepo}
          />
        );
      default:
        return null;
    }
  };

  const showPane = wide || !narrowIndexOpen;
  const heading = paneLabel(selectedPane) ?? T.title;
  const navButton = (item: { id: NavItemId; label: string }) => {
    const summary = paneSummary(item.id, summaryInput);
    const selected = item.id === selectedPane;
    const classes = ["sidebar-category", selected ? "is-selected" : "", summary ? "has-summary" : ""].filter(Boolean).join(" ");
    return (
      <button
        key={item.id}
        type="button"
        className={classes}
        aria-pressed={selected}
        title={summary ? `${item.label} · ${summary}` : item.label}
        onClick={() => select(item.id)}
      >
        <span className="sidebar-category-icon">{ICONS[item.id](settings.floatingBallSkin)}</span>
        <span className="sidebar-category-copy">
          <span className="sidebar-category-label">{item.label}</span>
          {summary && <span className="sidebar-category-summary">{summary}</span>}
        </span>
      </button>
    );
  };

  return (
    <div className="larkwell-app settings-root">
      <header className="app-top-bar settings-top-bar">
        <button
          type="button"
          className="text-button display-mode-toggle"
          onClick={() =>
            window.dispatchEvent(new CustomEvent("larkwell:switch-display-mode", { detail: displayMode === "quick" ? "workbench" : "quick" }))
          }
        >
          {displayMode === "quick" ? "工作台" : "快捷"}
        </button>
        {controls.onClose && (
          <button type="button" className="icon-action window-close" aria-label={controls.closeLabel} onClick={controls.onClose}>
            ×
          </button>
        )}
      </header>
      <div className={collapsed ? "workspace settings-workspace is-sidebar-collapsed" : "workspace settings-workspace"}>
        {wide && (
          <nav className="sidebar settings-sidebar" aria-label={T.title}>
            {!collapsed && (
              <>
                <button type="button" className="sidebar-back" disabled={busy} onClick={back}>
                  <ArrowLeftIcon size={16} />
                  <span>返回</span>
                </button>
                {groups.map((group, index) => (
                  <div key={index} className="settings-nav-group">
                    {group.caption ? (
                      <p className="sidebar-label sidebar-label-secondary">{group.caption}</p>
                    ) : index > 0 ? (
                      <div className="settings-nav-group-gap" aria-hidden="true" />
                    ) : null}
                    {group.items.map(navButton)}
                  </div>
                ))}
              </>
            )}
            <div className="sidebar-utilities">
              <button
                type="button"
                className="icon-action sidebar-collapse-toggle"
                aria-label={collapsed ? "展开侧栏" : "收起侧栏"}
                onClick={() => setCollapsed((was) => !was)}
              >
                <SidebarToggleIcon variant={collapsed ? "expand" : "collapse"} size={18} />
              </button>
              <button type="button" className="icon-action sidebar-settings" aria-label={T.title} onClick={() => select("general")}>
                <GearIcon size={18} />
              </button>
            </div>
          </nav>
        )}
        <div className="workspace-page">
          <main className={wide ? "mode-page settings-page main-surface" : "mode-page settings-page main-surface is-narrow"} aria-busy={busy || undefined}>
            {wide ? (
              <header className="mode-header">
                <h1>{heading}</h1>
              </header>
            ) : (
              <div className="narrow-head">
                <button
                  type="button"
                  className="narrow-back"
                  disabled={busy}
                  onClick={() => {
                    if (narrowIndexOpen) back();
                    else setNarrowIndexOpen(true);
                  }}
                >
                  <ArrowLeftIcon size={16} />
                  <span>返回</span>
                </button>
              </div>
            )}
            <div ref={scrollRef} className={wide ? "settings-scroll is-paged" : "settings-scroll"}>
              {!wide && narrowIndexOpen && (
                <div className="narrow-groups">
                  {groups.map((group, index) => (
                    <div key={index} className="narrow-group">
                      {group.caption ? (
                        <p className="narrow-caption">{group.caption}</p>
                      ) : index > 0 ? (
                        <div className="settings-nav-group-gap" aria-hidden="true" />
                      ) : null}
                      <div className="narrow-card">
                        {group.items.map((item) => {
                          const summary = paneSummary(item.id, summaryInput);
                          return (
                            <button key={item.id} type="button" className="narrow-row" onClick={() => select(item.id)}>
                              <span className="narrow-row-icon">{ICONS[item.id](settings.floatingBallSkin)}</span>
                              <span className="narrow-row-label">{item.label}</span>
                              {summary && <span className="narrow-row-summary">{summary}</span>}
                              <CaretRightIcon size={14} />
                            </button>
                          );
                        })}
                      </div>
                    </div>
                  ))}
                </div>
              )}
              {showPane && (
                <div className="settings-groups" data-pane={selectedPane}>
                  {pane(selectedPane)}
                </div>
              )}
            </div>
            <MessageBar message={message} onDismiss={dismiss} />
          </main>
        </div>
      </div>
      {feedback && (
        <FeedbackCentre
          open={feedbackOpen}
          displayMode={displayMode === "workbench" ? "workbench" : "quick"}
          store={feedback.store}
          services={feedback.services}
          accountKey={feedback.accountKey}
          listen={props.listen}
          isMainVisible={props.isMainVisible}
          onClose={() => setFeedbackOpen(false)}
          onLogin={() => {
            setFeedbackOpen(false);
            select("account");
          }}
          onExportDiagnostics={
            typeof services.exportDiagnostics === "function"
              ? async () => {
                  const result = await controller.exportDiagnostics();
                  if (!result.ok) throw new Error(result.message);
                }
              : undefined
          }
          onRead={feedback.onRead}
          onExitActivityChange={setFeedbackActivity}
        />
      )}
      {confirm && (
        <ConfirmDialog
          title={confirm.title}
          message={confirm.message}
          confirmLabel={confirm.confirmLabel}
          danger={confirm.danger}
          busy={busy}
          onConfirm={async () => {
            if (busyRef.current) return;
            const done = await confirm.onConfirm();
            if (done) setConfirm((open) => (open === confirm ? null : open));
          }}
          onCancel={() => setConfirm(null)}
        />
      )}
    </div>
  );
}
