#pragma once
// The selection toolbar and card as native windows: created once, hidden, and placed beside the
// selection on the monitor that holds it, at that monitor's scale, inside its work area. Sizes
// that callers give are logical pixels; rectangles and positions are physical pixels.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/app.h"
#include "selection_capture/selection_state.h"
#include "windows/popup_placement.h"

namespace larkwell::selection {

inline constexpr std::string_view kToolbarLabel = "selection-toolbar";
inline constexpr std::string_view kCardLabel = "selection-card";
inline constexpr std::string_view kWindowsNotReadyMessage = "划词浮窗未准备好";

// The number under which a placing or showing failure is traced; 0 for any other text.
std::int32_t selection_window_error_code(std::string_view message);

// Creates whichever of the two windows does not exist yet: "未能创建划词浮窗".
Status ensure_selection_windows(platform::App& app);
// Shows the toolbar without activating it; false when it was visible already.
Result<bool> show_selection_toolbar(platform::App& app);
// Hides the toolbar when no read-aloud, capture or receipt is left for it to show.
void hide_idle_selection_toolbar(platform::App& app);
// Hides the window when it exists; a failure is ignored.
void hide_selection_window(platform::App& app, std::string_view label);

// Sizes and positions the window beside the anchor (its monitor: the window's own when
// `prefer_current_monitor` and it is visible, else the anchor's), records the monitor's size
// limits, then shows and activates it when asked.
Status place_selection_window(platform::App& app, std::string_view label, double width, double height,
                              bool activate, bool show, const SelectionRect& anchor,
                              bool prefer_current_monitor);
// The same beside the current capture, keeping the card on its own monitor.
Status place_selection_window_at_capture(platform::App& app, std::string_view label, double width,
                                         double height, bool activate, bool show);
// The toolbar as the receipt notice at the bottom right of the work area of the monitor at
// `point` (x, y); not shown here.
Status place_receipt_notice(platform::App& app, std::int32_t x, std::int32_t y, double width, double height);

}  // namespace larkwell::selection
