#include "windows/popup_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace larkwell {

std::int64_t round_saturating(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return std::llround(value);
}

std::int32_t saturate32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

SelectionRect work_rect(const platform::Monitor& monitor) {
  const platform::Rect& w = monitor.work_area;
  return {w.position.x, w.position.y, saturate32(std::int64_t(w.position.x) + w.size.width),
          saturate32(std::int64_t(w.position.y) + w.size.height)};
}

std::optional<PopupPlacement> place_popup_near_anchor(const SelectionRect& anchor, const SelectionRect& work,
                                                      double width, double height, double scale) {
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (!positive(width) || !positive(height) || !positive(scale)) return std::nullopt;
  const std::int64_t m = round_saturating(8 * scale);
  const std::int64_t left = std::int64_t(work[0]) + m, right = std::int64_t(work[2]) - m;
  const std::int64_t top = std::int64_t(work[1]) + m, bottom = std::int64_t(work[3]) - m;
  if (right - left <= 0 || bottom - top <= 0) return std::nullopt;
  const std::int64_t w = std::clamp<std::int64_t>(round_saturating(width * scale), 1, right - left);
  const std::int64_t h = std::clamp<std::int64_t>(round_saturating(height * scale), 1, bottom - top);
  const std::int64_t x = std::clamp<std::int64_t>(anchor[0], left, right - w);
  std::int64_t y = top;
  if (const std::int64_t above = std::int64_t(anchor[1]) - h - m; above >= top) {
    y = above;
  } else if (const std::int64_t below = std::int64_t(anchor[3]) + m; below + h <= bottom) {
    y = below;
  }
  return PopupPlacement{saturate32(x), saturate32(y), saturate32(w), saturate32(h)};
}

std::optional<PopupPlacement> place_toolbar_near_anchor(const SelectionRect& anchor,
                                                        const SelectionRect& work, double width,
                                                        double height, double scale) {
  auto inner = place_popup_near_anchor(anchor, work, width - 24, height - 24, scale);
  if (!inner) return std::nullopt;
  const std::int64_t m = saturate32(round_saturating(12 * scale));
  return PopupPlacement{saturate32(inner->x - m), saturate32(inner->y - m), saturate32(inner->width + 2 * m),
                        saturate32(inner->height + 2 * m)};
}

platform::PhysicalPosition place_menu_window(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                                             const platform::Rect& a, std::int64_t m, bool tray) {
  const std::int64_t ax = a.position.x, ay = a.position.y;
  const std::int64_t aw = a.size.width, ah = a.size.height;
  std::int64_t y0;
  if (tray) {
    y0 = ay + ah - h + m;
  } else {
    y0 = y - m;
    if (y0 + h > ay + ah) y0 = y - h + m;
  }
  const std::int64_t px = std::clamp(x - m, ax - m, ax + std::max<std::int64_t>(0, aw - w) + m);
  const std::int64_t py = std::clamp(y0, ay - m, ay + std::max<std::int64_t>(0, ah - h) + m);
  return {static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)};
}

}  // namespace larkwell
