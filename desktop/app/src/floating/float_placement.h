#pragma once
// Where the floating ball window is: it always covers the work area of one monitor. Fitting it to
// a monitor, the hand-off to the monitor under the pointer (remembered in floating-monitor.json),
// the stretches of its borders that continue onto a neighbouring monitor, the mapping between its
// physical pixels and the ball page's viewport units, and the saved ball position.

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/app.h"
#include "windows/monitors.h"
#include "windows/placement_files.h"

namespace larkwell {

inline constexpr std::string_view kWorkAreaUnreadableMessage = "无法读取显示器工作区";

// A point of the viewport (vx, vy) lies at physical (originX + vx * scaleX, originY + vy * scaleY).
struct FloatViewportMapping {
  double origin_x = 0, origin_y = 0;
  double scale_x = 0, scale_y = 0;
};

using EdgeSegment = std::pair<double, double>;  // [start, end], logical units of the window

// Stretches of the window's left, right and top borders behind which another monitor continues.
struct FloatInnerEdges {
  std::vector<EdgeSegment> left, right, top;
};

struct FloatWorkArea {
  platform::Rect area;
  double scale = 1;
};

// The work area and scale of the window's monitor, else of the primary monitor;
// "无法读取显示器工作区" when neither can be had.
Result<FloatWorkArea> read_float_work_area(platform::App& app, platform::Window& window);

// Nothing when the window cannot be measured or a scale lies outside 0.1 to 16.
std::optional<FloatViewportMapping> map_float_viewport(platform::Window& window, double viewport_width,
                                                       double viewport_height);

// The border stretches of `current` shared with the other monitors (within 2 physical pixels),
// converted into the window's logical units from its content origin `inner` at `scale`.
FloatInnerEdges inner_edges_between(const platform::Rect& current,
                                    const std::vector<platform::Rect>& monitors,
                                    platform::PhysicalPosition inner, double scale);
std::optional<FloatInnerEdges> find_float_inner_edges(platform::App& app, platform::Window& window);
// {"left":[[s,e]...],"right":[...],"top":[...]}; a number that is not finite as null.
platform::Json float_inner_edges_json(const FloatInnerEdges& edges);

// Position, size, position, size: the first size may move the window on some window managers.
void fit_float_to_monitor(platform::Window& window, const platform::Monitor& monitor);
void fit_float_to_current_monitor(platform::App& app, platform::Window& window);

// Fits the new ball window to the monitor remembered in floating-monitor.json, else to its own.
void place_floating_window_at_start(platform::App& app, platform::Window& window);

// larkwell_float_handoff: the window moves to the monitor under the pointer; the edges there, or
// null when it stays. Only the window "floating" may ask.
Result<platform::Json> hand_off_float_window(platform::App& app, platform::Window& window);

// larkwell_float_position_get: floating-position.json in the viewport's units, or null.
Result<platform::Json> read_float_position(platform::App& app, double viewport_width, double viewport_height);

// The file in the open store's default data folder; nothing without an open store.
std::optional<std::filesystem::path> float_monitor_file_path(platform::App& app);

}  // namespace larkwell
