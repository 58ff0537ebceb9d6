#include "windows/main_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.h"

namespace larkwell {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

std::optional<PhysicalPosition> reachable_position(PhysicalPosition position, PhysicalSize size,
                                                   const std::vector<Monitor>& monitors) {
  const std::int64_t x = position.x, y = position.y, w = size.width, h = size.height;
  if (w == 0 || h == 0 || monitors.empty()) return std::nullopt;
  for (const Monitor& m : monitors) {
    if (m.work_area.size.width == 0 || m.work_area.size.height == 0 || !std::isfinite(m.scale_factor) ||
        !(m.scale_factor > 0)) {
      return std::nullopt;
    }
  }
  auto ceil_times = [](double k, double s) { return static_cast<std::int64_t>(std::ceil(k * s)); };
  for (const Monitor& m : monitors) {
    const std::int64_t mx = m.work_area.position.x, my = m.work_area.position.y;
    const std::int64_t mw = m.work_area.size.width, mh = m.work_area.size.height;
    const double s = m.scale_factor;
    const std::int64_t need_w = std::min(w, ceil_times(64, s));
    const std::int64_t strip = std::min(h, ceil_times(32, s));
    const std::int64_t need_h = std::min(h, ceil_times(16, s));
    const std::int64_t overlap_x = std::min(mx + mw, x + w) - std::max(mx, x);
    const std::int64_t overlap_y = std::min(my + mh, y + strip) - std::max(my, y);
    if (overlap_x >= need_w && overlap_y >= need_h) return std::nullopt;
  }
  std::optional<PhysicalPosition> best;
  unsigned __int128 best_cost = 0;
  for (const Monitor& m : monitors) {
    const std::int64_t mx = m.work_area.position.x, my = m.work_area.position.y;
    const std::int64_t mw = m.work_area.size.width, mh = m.work_area.size.height;
    const std::int64_t cx = std::clamp(x, mx, mx + std::max<std::int64_t>(0, mw - w));
    const std::int64_t cy = std::clamp(y, my, my + std::max<std::int64_t>(0, mh - h));
    const __int128 dx = cx - x, dy = cy - y;
    const unsigned __int128 cost =
        static_cast<unsigned __int128>(dx * dx) + static_cast<unsigned __int128>(dy * dy);
    if (!best || cost < best_cost) {
      const bool fits =
          cx >= std::numeric_limits<std::int32_t>::min() && cx <= std::numeric_limits<std::int32_t>::max() &&
          cy >= std::numeric_limits<std::int32_t>::min() && cy <= std::numeric_limits<std::int32_t>::max();
      best_cost = cost;
      best = fits ? std::optional<PhysicalPosition>(
                        PhysicalPosition{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)})
                  : std::optional<PhysicalPosition>(position);  // too far to express: stays
    }
  }
  if (best && *best == position) return std::nullopt;
  return best;
}

Status show_and_focus_main_window(platform::App& app, platform::Window& window) {
  LARKWELL_TRY_STATUS(window.unminimize());
  LARKWELL_TRY(bool maximized, window.is_maximized());
  if (!maximized) {
    LARKWELL_TRY(PhysicalPosition position, window.outer_position());
    LARKWELL_TRY(PhysicalSize size, window.outer_size());
    auto monitors = app.available_monitors();
    if (!monitors) {
      log_warning("重新打开面板时未能读取显示器工作区，保持当前位置: " + monitors.message());
    } else if (auto target = reachable_position(position, size, *monitors)) {
      LARKWELL_TRY_STATUS(window.set_position(*target));
    }
  }
  LARKWELL_TRY_STATUS(window.show());
  LARKWELL_TRY(bool visible, window.is_visible());
  if (!visible) return fail("待办窗口未能显示");
  LARKWELL_TRY_STATUS(window.set_focus());
  LARKWELL_TRY_STATUS(app.emit(kMainVisibilityEvent, platform::Json(true)));
  return {};
}

Status reveal_main_window(platform::App& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return fail("待办窗口不可用");
  auto answer = app.run_on_window_thread([&app, window] { return show_and_focus_main_window(app, *window); });
  if (!answer) return fail("receiving on a closed channel");
  return *answer;
}

void reveal_main_or_report(platform::App& app) {
  if (Status shown = reveal_main_window(app); !shown) {
    log_warning("未能打开待办窗口: " + shown.message());
  }
}

bool is_main_window_showing(platform::App& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return false;
  auto visible = window->is_visible();
  if (!visible || !*visible) return false;
  auto minimized = window->is_minimized();
  if (!minimized) return true;
  return !*minimized;
}

}  // namespace larkwell
