#pragma once
// The floating ball: its process-wide state, its window, switching it on and off, bringing it in
// line with the settings (refresh), its focus and blur handling, the run-event and tray hooks that
// live beside it, and opening the main window on a task (from the ball, the context menu or a
// reminder).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "kit/app_context.h"  // kFloatingWindowLabel
#include "kit/commands.h"     // DataChange
#include "kit/events.h"
#include "platform/app.h"

namespace larkwell {

inline constexpr const char* kFloatingPreviewLabel = "floating-preview";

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

// The rectangle of the ball's open panel, in the ball page's viewport units.
struct PanelRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PanelRect&) const = default;
};

// What the ball page last reported: the ball's hit point and its viewport, in viewport units; the
// open panel, and the box the ball is drawn in (its hit point lies inside the screen also while
// the ball itself is docked half beyond the edge).
struct FloatingGeometry {
  double x = 0, y = 0;
  double viewport_width = 0, viewport_height = 0;
  std::optional<PanelRect> overlay;
  std::optional<PanelRect> ball;
  bool operator==(const FloatingGeometry&) const = default;
};

// Who can see the ball move: the person at the machine as the desktop reports it, whether the ball
// is covered, and what the ball page was last told (a page starts out seen, so the first report of
// a person at the machine tells it nothing).
struct BallAudience {
  platform::Presence presence;
  bool covered = false;
  bool sent = false;
  // What the screen shows of the page, as the window last said; asked once.
  std::optional<platform::PageShowing> showing;
};

// Created once by set-up; every member starts zero, false, absent or idle. Its locks are never
// held together, nor while a window is touched.
struct FloatingState {
  PoisonMutex<std::optional<FloatingGeometry>> geometry;
  PoisonMutex<WindowHandover> window_handover;
  std::atomic<std::uint64_t> style_repairs{0};   // click-through changes that took effect
  std::atomic<std::uint64_t> style_failures{0};  // click-through changes that failed
  PoisonMutex<std::optional<std::uint32_t>> last_style_error;
  std::atomic<bool> expanded{false};          // the ball's panel is expanded
  std::atomic<bool> task_edit_active{false};  // the ball's task editor is open: keep its input
  std::atomic<bool> focused{false};           // the ball window has the keyboard focus
  std::atomic<bool> focus_requested{false};   // the expanded panel asked for the focus
  std::atomic<bool> click_through{false};     // the ball window lets the pointer through
  std::atomic<bool> pass_queued{false};       // a pointer pass waits on the window thread
  std::atomic<bool> hovering{false};          // the hover state last sent
  PoisonMutex<bool> pointer_active;           // the ball page handles the pointer (a drag)
  std::atomic<bool> press_held{false};        // the last pointer pass saw the primary button held
  std::atomic<bool> press_taken{false};       // the window took that press: it was not click-through
  PoisonMutex<BallAudience> audience;
  // Whether the ball window is shown; it takes no pointer passes while it is hidden.
  std::mutex shown_mutex;
  std::condition_variable_any shown_changed;
  bool shown = false;  // guarded by shown_mutex
};

// ---- the window and its switch

// Builds the hidden, click-through ball window over one monitor's work area and starts its
// background loop. Set-up fails with its error.
Status create_floating_window(platform::App& app);

// Switches the ball on or off through the settings, tells the windows and refreshes the ball.
// Switching it off while its task editor is open is refused.
Status set_floating_enabled(platform::App& app, bool enabled);

// Brings the ball in line with `floatingBallEnabled`: shown and told to reload, or collapsed and
// hidden (kept while its editor is open). Takes the store lock: never call it holding that lock.
// Other folders do not call it: a change reaches it through the data listeners (kit/commands.h),
// the main window's close through kit/listeners.h; the set-up calls it once at the start.
Status refresh_floating_ball(platform::App& app);

// For a command whose change already succeeded: refreshes the ball and sends a failure to the
// windows as `larkwell-system-error` instead of failing the command.
void refresh_floating_ball_after_change(platform::App& app);

// What follows a change of the store: the ball's refresh as above, then the tray's menu, from one
// reading of the settings (the change's own, when it brings one).
void refresh_ball_and_tray_after_change(platform::App& app, const DataChange& change);

// After a resize or a change of focus of the main window: the ball in line with its setting as
// the refresh brings it, except that a ball shown already is not told to reload, since nothing it
// reads has changed (at 100,000 tasks a reload is a list of 60 MB, parsed on the thread that every
// page of the program shares). Takes the store lock as the refresh does.
Status follow_main_window_change(platform::App& app);

// The same as a job on the blocking pool, its result dropped.
void follow_main_window_in_background(platform::App& app);

// ---- hooks

// Window events of the ball window (focus, scale, destruction, page loads, dropped files).
void handle_floating_window_event(platform::Window& window, platform::WindowEvent& event);

// The event loop's run events: an exit is refused while the ball's editor is open; at the exit
// selection capture stops.
void handle_run_event(platform::App& app, platform::RunEvent& event);

// The tray icon: a left click (on release) or double click reveals the main window, a right click
// (on release) opens the tray menu at the pointer, a line chosen in a panel's own menu acts as in
// the menu window.
void handle_tray_icon_event(platform::App& app, const platform::TrayEvent& event);

// ---- focus and blur

struct FocusChange {
  bool blur_check_due = false;
  std::uint64_t generation = 0;
};

// The ball window gained or lost the focus: a gain ends `refocus`; a loss while nothing is being
// handed over asks for a blur check at the current generation. A broken lock asks for nothing.
FocusChange record_focus_change(FloatingState& state, bool focused);

// 100 ms after the ball lost the focus: collapses an expanded panel that asked for the focus,
// unless the focus came back, a hand-over is under way or a newer step intervened.
bool collapse_after_blur(FloatingState& state, std::uint64_t generation, platform::App& app);
void schedule_blur_collapse(platform::App& app, std::uint64_t generation);

// ---- opening the main window

// Checks the intent (one of "due", "edit", "steps", "reminder", or none) and opens the main window
// on the task; nothing is revealed or sent for an intent it does not know.
Status open_main_with_task_action(platform::App& app, const std::optional<std::string>& task_id,
                                  bool settings, const std::optional<std::string>& intent);

// Reveals the main window and sends it `larkwell-open` {taskId, intent, settings, pending, restore,
// requestId}; after a success the ball collapses its panel. A second opening while one is under way
// is refused at once rather than queued.
Status open_main_window_with_intent(platform::App& app, const std::optional<std::string>& task_id,
                                    bool settings, bool restore, const std::optional<std::string>& intent);

// The ball's toggle: opens the main window as it was when it does not show, else hides it.
Status toggle_main_from_float(platform::App& app);

}  // namespace larkwell
