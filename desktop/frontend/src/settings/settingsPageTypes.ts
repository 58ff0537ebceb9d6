import type { ReactElement, ReactNode } from "react";
import type { MessageRecord } from "../controls/messageText";
import type { FeedbackPane } from "../feedback/feedbackStore";
import type { Listen } from "../services/commandClient";
import type { CategoryEntry, SettingsSnapshot } from "../services/records";
import type { SelectionService } from "../services/selectionService";
import type { SemanticPhase } from "../services/semanticSearch";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import type { SystemMessage } from "../shared/requests";
import type { WindowControls } from "../shared/windowControls";
import type { UpdateInfo } from "./AboutPane";
import type { AppearanceScale } from "./AppearancePane";
import type { SettingsControllerService } from "./controller";
import type { SettingsFocusRequest } from "./pageState";
import type { ShortcutCapture } from "./ShortcutRecorder";
import type { WorkflowServices } from "./StatusManager";

// What the settings page is handed by the shell that hosts it, apart from the page's own files so
// that the page and its panes can all name it without importing one another.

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

export interface SmartArrangePreferences {
  enabled: boolean;
  source: "official" | "byok";
}

export interface SmartArrangeShell {
  snapshot: { preferences?: SmartArrangePreferences | null } | null;
  busy: boolean;
  onChange: (preferences: SmartArrangePreferences, message?: MessageRecord) => Promise<unknown> | void;
}

export interface SettingsPageProps {
  services: SettingsControllerService;
  workflowServices?: WorkflowServices;
  selectionService?: SelectionService;
  listen: Listen;
  onBack?: () => void;
  onChanged?: (snapshot: SettingsSnapshot) => void;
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
