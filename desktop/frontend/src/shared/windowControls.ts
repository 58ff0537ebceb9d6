// The main window's controls as the shell hands them to the pages it hosts: the look, the pin and
// the window buttons.

export interface WindowControls {
  theme: "light" | "dark";
  themePreference: string;
  pinned: boolean;
  desktopPinned: boolean;
  windowLevel: string;
  busy: boolean;
  closeLabel: string;
  feedbackUnread?: boolean;
  updateAvailable?: boolean;
  maximized?: boolean;
  onToggleTheme?: () => void;
  onSetTheme?: (theme: "system" | "light" | "dark") => void;
  onTogglePin?: () => void;
  onSetPinnedToDesktop?: (pinned: boolean) => void;
  onSetWindowLevel?: (level: "normal" | "top") => void;
  onOpenSettings?: () => void;
  onOpenUpdate?: () => void;
  onMinimize?: () => void;
  onMaximize?: () => void;
  onClose?: () => void;
}

// What the settings page shows when the shell gives no controls: light, not pinned, inert buttons.
export const DEFAULT_WINDOW_CONTROLS: WindowControls = {
  theme: "light",
  themePreference: "system",
  pinned: false,
  desktopPinned: false,
  windowLevel: "normal",
  busy: false,
  closeLabel: "关闭窗口",
};
