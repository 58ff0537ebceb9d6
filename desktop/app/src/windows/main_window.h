#pragma once
// Bringing the main window forward, and whether it shows.

#include "base/result.h"
#include "kit/app_context.h"  // kMainWindowLabel
#include "kit/events.h"
#include "platform/app.h"

namespace larkwell {

// Shows, restores and focuses the window "main" on the window thread and waits for it; from the
// window thread itself it runs at once. "待办窗口不可用" when there is no main window.
Status reveal_main_window(platform::App& app);

// Brings the main window forward; a failure only reaches standard error.
void reveal_main_or_report(platform::App& app);

// On the window thread: un-minimize, bring the window back onto a work area unless it is
// maximized, show, focus, and tell every window that it is visible.
Status show_and_focus_main_window(platform::App& app, platform::Window& window);

// True when "main" exists, is visible and is not minimized; a failed visibility query counts as
// hidden, a failed minimized query as showing.
bool is_main_window_showing(platform::App& app);

// The position that brings a window at `position` of `size` back inside the nearest work area, or
// nothing when it can already be reached (or nothing can be decided).
std::optional<platform::PhysicalPosition> reachable_position(platform::PhysicalPosition position,
                                                             platform::PhysicalSize size,
                                                             const std::vector<platform::Monitor>& monitors);

}  // namespace larkwell
