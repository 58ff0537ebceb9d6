#pragma once
// Every event the back end sends to the pages or hears from them, the one list of their names in
// the program. The page's list (frontend/src/services/events.ts) holds the same names; the test
// larkwell_app_event_names checks that the two agree and that no other source spells one.

#include <string_view>

namespace larkwell {

inline constexpr std::string_view kDataChangedEvent = "larkwell-data-changed";
inline constexpr std::string_view kFeedbackOpenEvent = "larkwell-feedback-open";
inline constexpr std::string_view kFeedbackUnreadEvent = "larkwell-feedback-unread";
inline constexpr std::string_view kFloatingCollapseEvent = "larkwell-floating-collapse";
inline constexpr std::string_view kFloatingDragEvent = "larkwell-floating-drag";
inline constexpr std::string_view kFloatingDroppedEvent = "larkwell-floating-dropped";
inline constexpr std::string_view kFloatingEnabledEvent = "larkwell-floating-enabled";
inline constexpr std::string_view kFloatingHoverEvent = "larkwell-floating-hover";
inline constexpr std::string_view kFloatingMenuEvent = "larkwell-floating-menu";
inline constexpr std::string_view kFloatingPinEvent = "larkwell-floating-pin";
inline constexpr std::string_view kFloatingPomodoroEvent = "larkwell-floating-pomodoro";
inline constexpr std::string_view kFloatingRefreshEvent = "larkwell-floating-refresh";
inline constexpr std::string_view kFloatingRemindEvent = "larkwell-floating-remind";
inline constexpr std::string_view kFloatingShowingEvent = "larkwell-floating-showing";
inline constexpr std::string_view kFloatingUnseenEvent = "larkwell-floating-unseen";
inline constexpr std::string_view kMainVisibilityEvent = "larkwell-main-visibility";
inline constexpr std::string_view kMenuOpenEvent = "larkwell-menu-open";
inline constexpr std::string_view kOpenEvent = "larkwell-open";
inline constexpr std::string_view kRemindersChangedEvent = "larkwell-reminders-changed";
inline constexpr std::string_view kSafeExitRequestEvent = "larkwell-safe-exit-request";
inline constexpr std::string_view kSelectionOpenSettingsEvent = "larkwell-selection-open-settings";
inline constexpr std::string_view kSelectionShortcutCapturedEvent = "larkwell-selection-shortcut-captured";
inline constexpr std::string_view kSelectionShortcutRequestEvent = "larkwell-selection-shortcut-request";
inline constexpr std::string_view kSelectionStateEvent = "larkwell-selection-state";
inline constexpr std::string_view kSystemErrorEvent = "larkwell-system-error";
inline constexpr std::string_view kTaskActionFeedbackEvent = "larkwell-task-action-feedback";
inline constexpr std::string_view kUpdateProgressEvent = "larkwell-update-progress";

}  // namespace larkwell
