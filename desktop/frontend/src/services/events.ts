// The names of the events between the back end and the pages, and between the pages alone: the
// page's one list of them. The back end's list is desktop/app/src/kit/events.h; the test
// larkwell_app_event_names checks that BACKEND_EVENTS holds exactly its names, that PAGE_EVENTS
// holds none of them, and that no other source spells one of these names. Class names and
// storage keys that begin the same way are not events and stay where they are.

// Sent or heard by the back end.
export const BACKEND_EVENTS = {
  dataChanged: "larkwell-data-changed",
  feedbackOpen: "larkwell-feedback-open",
  feedbackUnread: "larkwell-feedback-unread",
  floatingCollapse: "larkwell-floating-collapse",
  floatingDrag: "larkwell-floating-drag",
  floatingDropped: "larkwell-floating-dropped",
  floatingEnabled: "larkwell-floating-enabled",
  floatingHover: "larkwell-floating-hover",
  floatingMenu: "larkwell-floating-menu",
  floatingPin: "larkwell-floating-pin",
  floatingPomodoro: "larkwell-floating-pomodoro",
  floatingRefresh: "larkwell-floating-refresh",
  floatingRemind: "larkwell-floating-remind",
  floatingShowing: "larkwell-floating-showing",
  floatingUnseen: "larkwell-floating-unseen",
  mainVisibility: "larkwell-main-visibility",
  menuOpen: "larkwell-menu-open",
  open: "larkwell-open",
  remindersChanged: "larkwell-reminders-changed",
  safeExitRequest: "larkwell-safe-exit-request",
  selectionOpenSettings: "larkwell-selection-open-settings",
  selectionShortcutCaptured: "larkwell-selection-shortcut-captured",
  selectionShortcutRequest: "larkwell-selection-shortcut-request",
  selectionState: "larkwell-selection-state",
  systemError: "larkwell-system-error",
  taskActionFeedback: "larkwell-task-action-feedback",
  updateProgress: "larkwell-update-progress",
} as const;

// Sent from one page to another through the host, unseen by the back end.
export const PAGE_EVENTS = {
  editorTask: "larkwell-editor-task",
  floatingDrop: "larkwell-floating-drop",
  floatingDropAck: "larkwell-floating-drop-ack",
  floatingReset: "larkwell-floating-reset",
  mainFirstView: "larkwell-main-first-view",
  mainFirstViewAsked: "larkwell-main-first-view-asked",
  selectionShortcutFeedback: "larkwell-selection-shortcut-feedback",
  settingsChanged: "larkwell-settings-changed",
} as const;

export const EVENTS = { ...BACKEND_EVENTS, ...PAGE_EVENTS } as const;
