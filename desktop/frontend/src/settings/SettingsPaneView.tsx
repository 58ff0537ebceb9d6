import { cloneElement, type ReactElement, type ReactNode } from "react";
import { SettingsPaneSection } from "../controls/SettingsSections";
import type { BackupImportPreview, DirectoryPreview } from "../services/records";
import { AboutPane } from "./AboutPane";
import { AppearancePane } from "./AppearancePane";
import { CategoryManager } from "./CategoryManager";
import { CloudSyncRow } from "./CloudSyncRow";
import { DataBackupPane } from "./DataBackupPane";
import { DateLabelsPane } from "./DateLabelsPane";
import { FloatingBallPane } from "./FloatingBallPane";
import { GeneralPane } from "./GeneralPane";
import type { PaneKit } from "./paneKit";
import type { PaneId } from "./panes";
import type { EditMarker } from "./quickDueRules";
import { ReminderPane } from "./ReminderPane";
import { SelectionPane } from "./SelectionPane";
import type { SettingsPageProps } from "./settingsPageTypes";
import { SmartArrangePane } from "./SmartArrangePane";
import { StatusManager, type TodoTabSettings } from "./StatusManager";

// The one pane the settings page shows, with what the page keeps for it while another is shown:
// the key being typed, the quick-due label being edited, the previews waiting for a confirmation.

export interface PaneDrafts {
  keyDraft: string;
  onKeyDraftChange: (draft: string) => void;
  quickDueMarker: EditMarker | null;
  onMarkerChange: (marker: EditMarker | null) => void;
  directoryPreview: DirectoryPreview | null;
  onDirectoryPreview: (preview: DirectoryPreview | null) => void;
  importPreview: BackupImportPreview | null;
  onImportPreview: (preview: BackupImportPreview | null) => void;
  opacity: { shown: number; onInput: (value: number) => void; onCommit: () => void };
  onSelectionBusy: (busy: boolean) => void;
  onCategoryDraft: (open: boolean) => void;
  onStatusDraft: (open: boolean) => void;
  onWorkflowBusy: (busy: boolean) => void;
}

export interface SettingsPaneViewProps {
  id: PaneId;
  kit: PaneKit;
  page: SettingsPageProps;
  drafts: PaneDrafts;
  floatingBallEnabled: boolean;
  officialServicesEnabled: boolean;
  accountElement: ReactElement<{ syncRow?: ReactNode }> | null;
  hasFeedbackCentre: boolean;
}

export function SettingsPaneView({
  id,
  kit,
  page,
  drafts,
  floatingBallEnabled,
  officialServicesEnabled,
  accountElement,
  hasFeedbackCentre,
}: SettingsPaneViewProps) {
  const { settings, snapshot, controller, busy } = kit;
  const services = page.services;
  switch (id) {
    case "general":
      return <GeneralPane kit={kit} />;
    case "appearance":
      return (
        <AppearancePane
          kit={kit}
          window={page.workspaceWindow}
          scale={page.appearanceScale}
          opacity={drafts.opacity}
        />
      );
    case "floatingBall":
      return (
        <FloatingBallPane
          kit={kit}
          floatingBallEnabled={floatingBallEnabled}
          onResetFloatingBall={page.onResetFloatingBall}
          semanticSearchAvailable={page.semanticSearchAvailable === true}
          searchGuessPhase={page.searchGuessModel?.phase}
        />
      );
    case "reminder":
      return <ReminderPane kit={kit} floatingBallEnabled={floatingBallEnabled} />;
    case "smartArrange":
      return (
        <SmartArrangePane
          kit={kit}
          officialServicesEnabled={officialServicesEnabled}
          shell={page.smartArrange}
          shortcut={page.shortcut}
          keyDraft={drafts.keyDraft}
          onKeyDraftChange={drafts.onKeyDraftChange}
          accountRows={page.servicePanes?.smartArrangeRows}
          accountMetrics={page.servicePanes?.smartArrangeMetrics}
        />
      );
    case "selectionCapture":
      return page.selectionService ? (
        <SelectionPane
          service={page.selectionService}
          listen={page.listen}
          disabled={busy}
          onBusyChange={drafts.onSelectionBusy}
        />
      ) : null;
    case "dateSource":
      return (
        <DateLabelsPane kit={kit} marker={drafts.quickDueMarker} onMarkerChange={drafts.onMarkerChange} />
      );
    case "categories":
      return (
        <CategoryManager
          kit={kit}
          categories={page.categories ?? snapshot.categories ?? []}
          onDraftChange={drafts.onCategoryDraft}
        />
      );
    case "statuses": {
      const tabs: TodoTabSettings = {
        todoTabOrder: page.todoTabOrder ?? settings.todoTabOrder,
        todoTabLabels: page.todoTabLabels ?? settings.todoTabLabels,
        todoTabHidden: page.todoTabHidden ?? settings.todoTabHidden,
        busy: page.todoTabSettingsBusy === true,
        onUpdate: page.onUpdateTodoTabSettings,
      };
      return (
        <StatusManager
          kit={kit}
          workflow={page.workflowServices}
          tabs={tabs}
          onDraftChange={drafts.onStatusDraft}
          onBusyChange={drafts.onWorkflowBusy}
        />
      );
    }
    case "dataBackup":
      return (
        <DataBackupPane
          kit={kit}
          directoryPreview={drafts.directoryPreview}
          importPreview={drafts.importPreview}
          onDirectoryPreview={drafts.onDirectoryPreview}
          onImportPreview={drafts.onImportPreview}
        />
      );
    case "account": {
      if (!accountElement) return null;
      const syncRow = officialServicesEnabled ? (
        <CloudSyncRow
          controller={controller}
          service={services}
          syncEnabled={settings.syncEnabled === true}
        />
      ) : null;
      return <SettingsPaneSection>{cloneElement(accountElement, { syncRow })}</SettingsPaneSection>;
    }
    case "about":
      return (
        <AboutPane
          kit={kit}
          update={page.update ?? null}
          updateChecking={page.updateChecking === true}
          onCheckUpdate={page.onCheckUpdate}
          onOpenReleaseLetter={page.onOpenReleaseLetter}
          canExportDiagnostics={typeof services.exportDiagnostics === "function"}
          hasFeedbackCentre={hasFeedbackCentre}
          onOpenRepo={services.openPublicRepo}
        />
      );
    default:
      return null;
  }
}
