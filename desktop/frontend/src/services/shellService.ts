import { call, type Invoke } from "./commandClient";
import type { CategoryEntry, CustomerEntry } from "./records";

// The main window's own commands: the application snapshot, the window's look and flags, the
// state of smart arrange and the capture shortcut with the recognition it starts, the installer's
// safe exit, bringing the window forward, and opening an attachment. Failures reach the
// caller as the back end gave them; the shell words them.

export interface AppInfo {
  serviceMode: string;
  semanticSearchAvailable: boolean;
  dataDirectory: string;
  version: string;
  customers: CustomerEntry[];
  categories: CategoryEntry[];
  theme?: string;
  panelPalette?: string;
  floatingBallPalette?: string;
  panelOpacity?: number;
  windowLevel?: string;
  pinnedToDesktop?: boolean;
  quickDueOptions?: unknown;
  todoTabOrder?: unknown;
  todoTabLabels?: unknown;
  todoTabHidden?: unknown;
  closeAction?: string;
  floatingBallEnabled?: boolean;
  floatingBallSkin?: string;
  customerLabel?: string;
  todoSortOrder?: string;
  // What the start found that the person should hear of: a store made new where one was lost, a
  // store that can only be read now.
  startNotice?: string;
}

export interface ShortcutStatus {
  shortcut: string | null;
  active: boolean;
  error: string | null;
}

export function createShellService(invoke: Invoke) {
  return {
    appInfo: () => invoke("larkwell_app_info") as Promise<AppInfo>,
    refreshWindowTransparency: (opacity: number) =>
      invoke("larkwell_refresh_window_transparency", { opacity }),
    setWindowFlags: (flags: { pinned: boolean; topmost: boolean }) =>
      invoke("larkwell_set_window_flags", flags),
    smartArrangeState: () => invoke("larkwell_smart_arrange_state"),
    setSmartArrange: (preferences: { enabled: boolean; source: "official" | "byok" }) =>
      invoke("larkwell_set_smart_arrange", { preferences }),
    setTheme: (theme: string) => invoke("larkwell_set_theme", { theme }),
    selectionShortcut: () => invoke("larkwell_selection_shortcut_get"),
    setSelectionShortcut: (shortcut: string | null) =>
      invoke("larkwell_selection_shortcut_set", { shortcut }),
    recognizeSelection: (args: { triggerKey: unknown; targetWindow: unknown; targetProcessId: unknown }) =>
      invoke("larkwell_recognize_selection", args),
    revealMain: () => invoke("larkwell_reveal_main"),
    safeExitPending: () => invoke("larkwell_safe_exit_pending"),
    safeExitReply: (requestId: unknown, status: unknown) =>
      invoke("larkwell_safe_exit_reply", { requestId, status }),
    openAttachment: (path: string) => invoke("larkwell_open_attachment", { path }),
    mainVisible: () => invoke("larkwell_main_visible"),
    setShortcutCapture: (active: boolean) => invoke("larkwell_selection_shortcut_capture_set", { active }),
    // From the ball, its tips and its menu: the main window on a task (or none), a failure as a user error.
    openMain: (args: { taskId: string | null; settings: boolean; intent?: string | null }) =>
      call(invoke, "larkwell_open_main", args),
  };
}
