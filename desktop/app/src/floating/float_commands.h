#pragma once
// The synchronous commands of the floating ball, the context menu and the main window's flags:
// each arm reads its arguments in their declared order (the first failure answers, nothing runs),
// calls its operation on the same thread and answers once.

#include "base/result.h"
#include "floating/float_pointer.h"
#include "json/value.h"
#include "platform/invoke.h"

namespace larkwell {

// The argument `geometry` of larkwell_float_geometry: an object with exactly x, y, viewportWidth,
// viewportHeight and an optional overlay {x, y, width, height} (null or absent: none), or an array
// of the five values.
Result<FloatingGeometry> read_floating_geometry(const json::Value& value);

// larkwell_float_click_settings: the system's double-click time and rectangle in viewport units.
Result<platform::Json> read_float_click_settings(platform::App& app, platform::Window& window,
                                                 double viewport_width, double viewport_height);

void arm_float_geometry(platform::InvokeRequest& r);
void arm_float_pointer(platform::InvokeRequest& r);
void arm_float_set_expanded(platform::InvokeRequest& r);
void arm_float_diag(platform::InvokeRequest& r);
void arm_float_inner_edges(platform::InvokeRequest& r);
void arm_float_handoff(platform::InvokeRequest& r);
void arm_float_position_get(platform::InvokeRequest& r);
void arm_float_click_settings(platform::InvokeRequest& r);
void arm_float_toggle_main(platform::InvokeRequest& r);
// larkwell_open_main: taskId, settings and intent, each optional.
void arm_open_main(platform::InvokeRequest& r);
void arm_float_menu(platform::InvokeRequest& r);
void arm_menu_snapshot(platform::InvokeRequest& r);
void arm_menu_present(platform::InvokeRequest& r);
void arm_menu_action(platform::InvokeRequest& r);
void arm_set_window_flags(platform::InvokeRequest& r);
void arm_refresh_window_transparency(platform::InvokeRequest& r);

}  // namespace larkwell
