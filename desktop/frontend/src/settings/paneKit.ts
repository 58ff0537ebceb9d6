import type { ReactNode } from "react";
import type { AppSettings, SettingsSnapshot } from "../services/records";
import type { ActionResult, SettingsController } from "./controller";
import type { PaneId } from "./panes";

// What every pane gets from the page: the loaded snapshot, whether the page is busy, the one road
// for saving, the message bar and the page's one confirmation dialog.

export interface ConfirmRequest {
  title: string;
  message?: ReactNode;
  confirmLabel: string;
  danger?: boolean;
  // Answers true when the dialog may close; a failure keeps it open.
  onConfirm: () => Promise<boolean> | boolean;
}

export interface PaneKit {
  snapshot: SettingsSnapshot;
  settings: AppSettings;
  busy: boolean;
  controller: SettingsController;
  // Saves a patch unless the page is busy, when the change is dropped (answered null).
  save: (patch: Partial<AppSettings>) => Promise<ActionResult | null>;
  showMessage: (tone: "success" | "error" | "hint" | "notice", text: string) => void;
  confirm: (request: ConfirmRequest) => void;
  select: (pane: PaneId) => void;
}
