import {
  isValidElement,
  useCallback,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { ConfirmDialog } from "../controls/ConfirmDialog";
import { MessageBar } from "../controls/MessageBar";
import { FeedbackCentre } from "../feedback/FeedbackCentre";
import { ArrowLeftIcon } from "../icons/icons";
import type { AppSettings } from "../services/records";
import { settingsProbe } from "../services/unsavedWork";
import { DEFAULT_WINDOW_CONTROLS } from "../shared/windowControls";
import { useSettingsController } from "./controller";
import { initialNav, navReducer, pageMessage, summaryInputOf, type EscapeFacts } from "./pageState";
import type { PaneKit } from "./paneKit";
import { buildNavGroups, isWideLayout, paneLabel, type NavItemId } from "./panes";
import { SettingsPageDrafts } from "./pageDrafts";
import { NarrowIndex, SettingsSidebar, SettingsTopBar } from "./SettingsNav";
import { SettingsPaneView } from "./SettingsPaneView";
import type { SettingsPageProps } from "./settingsPageTypes";
import { SettingsTexts as T } from "./texts";
import { useSettingsFocus } from "./useSettingsFocus";
import {
  useDisplayModeFollow,
  useExitReport,
  useFocusRequest,
  useOpacityDraft,
  useSettingsEscape,
  useSettingsReload,
  useWideLayout,
} from "./useSettingsPage";
import "./settings.css";

// The settings page of the main window: one pane at a time, listed in a sidebar when the window is
// wide and in an index first when it is narrow, with a guard on leaving while something is unsaved.

export function SettingsPage(props: SettingsPageProps) {
  const { services, active = true, onBack } = props;
  const { controller, state } = useSettingsController(services, props.onChanged);
  const wide = useWideLayout();
  const [nav, dispatchNav] = useReducer(navReducer, undefined, () =>
    initialNav(isWideLayout(window.innerWidth)),
  );
  const { selectedPane, narrowIndexOpen, collapsed, feedbackOpen } = nav;
  const [drafts] = useState(() => new SettingsPageDrafts());
  const held = useSyncExternalStore(drafts.subscribe, drafts.getSnapshot);
  const {
    keyDraft,
    quickDueMarker,
    directoryPreview,
    importPreview,
    confirm,
    categoryDraft,
    statusDraft,
    selectionBusy,
    workflowBusy,
    feedbackActivity,
  } = held;
  const scrollRef = useRef<HTMLDivElement>(null);

  const snapshot = state.snapshot;
  const settings: AppSettings | null = snapshot?.settings ?? null;
  const busy = state.busy || props.smartArrange?.busy === true || workflowBusy;
  const busyRef = useRef(busy);
  busyRef.current = busy;

  useSettingsReload(props.listen, controller);
  const displayMode = useDisplayModeFollow();

  // ---- navigation ----
  const select = useCallback((id: NavItemId) => dispatchNav({ type: "select", id }), []);
  useEffect(() => {
    if (!narrowIndexOpen || wide) scrollRef.current?.scrollTo?.({ top: 0 });
  }, [selectedPane, narrowIndexOpen, wide]);
  useFocusRequest(props.settingsFocusRequest, state.phase === "ready", select);
  // A pane's message belongs to that pane: another pane starts with an empty bar.
  const shownPane = useRef(selectedPane);
  useEffect(() => {
    if (shownPane.current === selectedPane) return;
    shownPane.current = selectedPane;
    controller.clearMessage();
  }, [selectedPane, controller]);

  // ---- leaving ----
  const back = () => {
    if (busyRef.current) return;
    if (drafts.leave(settings, () => onBack?.()) === "asked") controller.clearMessage();
  };
  const escapeFacts = useRef<EscapeFacts>(null!);
  escapeFacts.current = drafts.escapeFacts(feedbackOpen);
  const onEscape = useRef<Parameters<typeof useSettingsEscape>[3]["current"]>(null!);
  onEscape.current = (step) => drafts.escape(step, back);
  useSettingsEscape(active, escapeFacts, busyRef, onEscape);

  const opacity = useOpacityDraft(controller, snapshot, busyRef, props.onPanelOpacityPreview);

  // ---- what the shell hears of unsaved work ----
  const probe = settingsProbe({
    keyDraft: keyDraft.trim(),
    quickDueEditor: quickDueMarker,
    categoryDraft,
    statusDraft,
    directoryPreview,
    importPreview,
    confirm,
    opacityDraft: opacity.draft,
    savedOpacity: settings?.panelOpacity,
    saving: state.phase === "loading" || busy || props.todoTabSettingsBusy === true,
    selectionBusy,
    opacityPending: opacity.pending,
  });
  useExitReport(
    probe.draftOpen || feedbackActivity.draftOpen,
    probe.busy || feedbackActivity.busy,
    props.onExitActivityChange,
  );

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
        drafts.setConfirm(next);
      },
      select: (pane) => select(pane),
    };
  }, [snapshot, busy, controller, select, drafts]);

  const rootRef = useSettingsFocus(
    state.phase === "ready" && kit !== null,
    wide,
    narrowIndexOpen,
    selectedPane,
  );

  // ---- before the settings are there ----
  // A load after an action (a backup, a restore) keeps the page, busy, on the snapshot it has: drawn
  // anew from a loading line, the page would drop the focus of the control that started it.
  if (state.phase === "loading" && !snapshot) {
    return (
      <div className="larkwell-settings" role="status">
        <p className="settings-loading">{T.loading}</p>
      </div>
    );
  }
  if (state.phase === "loadError" || !kit || !settings || !snapshot) {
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
  const summaryInput = summaryInputOf(snapshot, settings, {
    floatingBallEnabled,
    officialServicesEnabled,
    smartArrange: props.smartArrange,
    smartArrangeSummary: props.smartArrangeSummary,
  });
  const controls = props.workspaceWindow ?? DEFAULT_WINDOW_CONTROLS;
  const savedOpacity = typeof settings.panelOpacity === "number" ? settings.panelOpacity : 100;
  const shown = pageMessage(props.systemMessage, props.updateChecking, state.actionMessage);
  const dismiss = shown.fromShell ? () => props.onDismissSystemMessage?.() : () => controller.clearMessage();
  const navProps = { groups, summaryInput, skin: settings.floatingBallSkin, onSelect: select };

  const showPane = wide || !narrowIndexOpen;
  const heading = paneLabel(selectedPane) ?? T.title;

  return (
    <div ref={rootRef} className="larkwell-app settings-root">
      <SettingsTopBar displayMode={displayMode} controls={controls} />
      <div
        className={
          collapsed ? "workspace settings-workspace is-sidebar-collapsed" : "workspace settings-workspace"
        }
      >
        {wide && (
          <SettingsSidebar
            {...navProps}
            selectedPane={selectedPane}
            collapsed={collapsed}
            busy={busy}
            onBack={back}
            onToggleCollapsed={() => dispatchNav({ type: "toggleCollapsed" })}
          />
        )}
        <div className="workspace-page">
          <section
            className={
              wide ? "mode-page settings-page main-surface" : "mode-page settings-page main-surface is-narrow"
            }
            aria-busy={busy || undefined}
          >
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
                    else dispatchNav({ type: "openIndex" });
                  }}
                >
                  <ArrowLeftIcon size={16} />
                  <span>返回</span>
                </button>
              </div>
            )}
            <div ref={scrollRef} className={wide ? "settings-scroll is-paged" : "settings-scroll"}>
              {!wide && narrowIndexOpen && <NarrowIndex {...navProps} />}
              {showPane && (
                <div className="settings-groups" data-pane={selectedPane}>
                  <SettingsPaneView
                    id={selectedPane}
                    kit={kit}
                    page={props}
                    floatingBallEnabled={floatingBallEnabled}
                    officialServicesEnabled={officialServicesEnabled}
                    accountElement={accountElement}
                    hasFeedbackCentre={feedback !== null}
                    drafts={{
                      keyDraft,
                      onKeyDraftChange: drafts.setKeyDraft,
                      quickDueMarker,
                      onMarkerChange: drafts.setQuickDueMarker,
                      directoryPreview,
                      onDirectoryPreview: drafts.setDirectoryPreview,
                      importPreview,
                      onImportPreview: drafts.setImportPreview,
                      opacity: {
                        shown: opacity.draft ?? savedOpacity,
                        onInput: opacity.input,
                        onCommit: () => opacity.commit.current(),
                      },
                      onSelectionBusy: drafts.setSelectionBusy,
                      onCategoryDraft: drafts.setCategoryDraft,
                      onStatusDraft: drafts.setStatusDraft,
                      onWorkflowBusy: drafts.setWorkflowBusy,
                    }}
                  />
                </div>
              )}
            </div>
            <MessageBar message={shown.message} onDismiss={dismiss} />
          </section>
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
          onClose={() => dispatchNav({ type: "closeFeedback" })}
          onLogin={() => {
            dispatchNav({ type: "closeFeedback" });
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
          onExitActivityChange={drafts.setFeedbackActivity}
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
            if (done) drafts.closeConfirm(confirm);
          }}
          onCancel={() => drafts.setConfirm(null)}
        />
      )}
    </div>
  );
}
