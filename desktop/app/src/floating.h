#pragma once
// The floating ball's process-wide state, as far as it coordinates the ball with the main window,
// and opening the main window on a task (from the ball, the context menu or a reminder).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "platform/app.h"

namespace larkwell {

inline constexpr const char* kFloatingWindowLabel = "floating";
inline constexpr std::string_view kOpenEvent = "larkwell-open";
inline constexpr std::string_view kFloatingCollapseEvent = "larkwell-floating-collapse";

inline constexpr std::string_view kUnknownTaskIntentMessage = "无法识别的任务操作";
inline constexpr std::string_view kClockBeforeEpochMessage = "系统时间异常";
inline constexpr std::string_view kHandoverUnavailableMessage = "窗口交接状态不可用";
inline constexpr std::string_view kOpeningInProgressMessage = "正在打开待办，请稍后重试";
inline constexpr std::string_view kRevealFailedPrefix = "未能打开待办窗口: ";
inline constexpr std::string_view kOpenEventFailedMessage = "窗口未能定位任务";

enum class HandoverPhase {
  idle,
  opening,  // the main window is being opened; the ball must not collapse on losing the focus
  refocus,  // an opening failed while the ball's panel wanted the focus; it keeps the panel open
};

// Every step into or out of `opening` and out of `refocus` bumps `generation`, so that a blur
// check started before it no longer applies.
struct WindowHandover {
  std::uint64_t generation = 0;
  HandoverPhase phase = HandoverPhase::idle;
  bool opening = false;  // one opening at a time, across all callers
};

// Created once by set-up; every member starts zero, false or idle. Its locks are never held
// together.
struct FloatingState {
  PoisonMutex<WindowHandover> window_handover;
  std::atomic<bool> expanded{false};         // the ball's panel is expanded
  std::atomic<bool> focus_requested{false};  // the expanded panel asked for the focus
  std::atomic<bool> focused{false};          // the ball window has the keyboard focus
};

struct FocusChange {
  bool blur_check_due = false;
  std::uint64_t generation = 0;
};

// The ball window gained or lost the focus: a gain ends `refocus`; a loss while nothing is being
// handed over asks for a blur check at the current generation. A broken lock asks for nothing.
FocusChange record_focus_change(FloatingState& state, bool focused);

// Checks the intent (one of "due", "edit", "steps", "reminder", or none) and opens the main window
// on the task; nothing is revealed or sent for an intent it does not know.
Status open_main_with_task_action(platform::App& app, const std::optional<std::string>& task_id, bool settings,
                                  const std::optional<std::string>& intent);

// Reveals the main window and sends it `larkwell-open` {taskId, intent, settings, pending, restore,
// requestId}; after a success the ball collapses its panel. A second opening while one is under way
// is refused at once rather than queued.
Status open_main_window_with_intent(platform::App& app, const std::optional<std::string>& task_id, bool settings,
                                    bool restore, const std::optional<std::string>& intent);

}  // namespace larkwell
