import type { MessageRecord } from "../controls/messageText";
import type { AppSettings, SettingsSnapshot } from "../services/records";
import type { SystemMessage } from "../shared/requests";
import type { NavItemId, PaneId, SummaryInput } from "./panes";

// Where the settings page stands: the pane shown, the index that stands for the sidebar when the
// window is narrow, the folded sidebar and the feedback centre over the page; what Escape closes
// first; and which one message the page's bar shows.

export interface SettingsFocusRequest {
  seq: number;
  target: string;
}

export interface PageNav {
  selectedPane: PaneId;
  narrowIndexOpen: boolean;
  collapsed: boolean;
  feedbackOpen: boolean;
}

export type NavAction =
  | { type: "select"; id: NavItemId }
  | { type: "openIndex" }
  | { type: "toggleCollapsed" }
  | { type: "closeFeedback" };

// A narrow window opens on the index, a wide one on the first pane.
export function initialNav(wide: boolean): PageNav {
  return { selectedPane: "general", narrowIndexOpen: !wide, collapsed: false, feedbackOpen: false };
}

export function navReducer(nav: PageNav, action: NavAction): PageNav {
  switch (action.type) {
    case "select":
      // The feedback centre opens over the pane that is shown.
      if (action.id === "feedback") return { ...nav, feedbackOpen: true };
      return { ...nav, selectedPane: action.id, narrowIndexOpen: false };
    case "openIndex":
      return { ...nav, narrowIndexOpen: true };
    case "toggleCollapsed":
      return { ...nav, collapsed: !nav.collapsed };
    case "closeFeedback":
      return { ...nav, feedbackOpen: false };
  }
}

export interface EscapeFacts {
  feedbackOpen: boolean;
  previewOpen: boolean;
  confirmOpen: boolean;
  quickDueEditing: boolean;
}

// What Escape closes first. The feedback centre answers Escape itself; a preview, the confirm
// dialog and a quick-due label being edited close before the page is left.
export function escapeStep(facts: EscapeFacts): "none" | "previews" | "confirm" | "quickDue" | "back" {
  if (facts.feedbackOpen) return "none";
  if (facts.previewOpen) return "previews";
  if (facts.confirmOpen) return "confirm";
  return facts.quickDueEditing ? "quickDue" : "back";
}

// The shell's message first, then the update check under way, then the page's own action's.
export function pageMessage(
  systemMessage: SystemMessage | null | undefined,
  updateChecking: boolean | undefined,
  actionMessage: MessageRecord | null,
): { message: MessageRecord | null; fromShell: boolean } {
  if (systemMessage) return { message: systemMessage, fromShell: true };
  if (updateChecking)
    return { message: { tone: "notice", text: "正在检查更新…", persistent: true }, fromShell: false };
  return { message: actionMessage, fromShell: false };
}

export interface SummaryFacts {
  floatingBallEnabled: boolean;
  officialServicesEnabled: boolean;
  smartArrange?: {
    snapshot?: { preferences?: { source?: unknown; enabled?: unknown } | null } | null;
  } | null;
  smartArrangeSummary?: string | null;
}

// What the navigation's rows say of each pane beside its name.
export function summaryInputOf(
  snapshot: SettingsSnapshot,
  settings: AppSettings,
  facts: SummaryFacts,
): SummaryInput {
  const smartPrefs = facts.smartArrange?.snapshot?.preferences ?? null;
  return {
    floatingBallEnabled: facts.floatingBallEnabled,
    floatingBallSkin: settings.floatingBallSkin,
    byokServing: smartPrefs?.source === "byok",
    smartArrangeEnabled: smartPrefs?.enabled === true,
    aiProvider: settings.aiProvider,
    smartArrangeSummary: facts.smartArrangeSummary ?? null,
    officialServicesEnabled: facts.officialServicesEnabled,
    autoBackupEnabled: settings.autoBackupEnabled === true,
    syncEnabled: settings.syncEnabled === true,
    version: typeof snapshot.version === "string" ? snapshot.version : "",
  };
}
