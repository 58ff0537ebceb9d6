#include "windows/monitors.h"

namespace larkwell {

using platform::Monitor;

std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, std::int64_t x, std::int64_t y) {
  for (const Monitor& m : monitors) {
    const platform::Rect& r = m.area;
    if (x >= r.position.x && x < r.position.x + static_cast<std::int64_t>(r.size.width) &&
        y >= r.position.y && y < r.position.y + static_cast<std::int64_t>(r.size.height))
      return m;
  }
  return std::nullopt;
}

std::optional<Monitor> primary_of(const std::vector<Monitor>& monitors) {
  for (const Monitor& m : monitors) {
    if (m.primary) return m;
  }
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

}  // namespace larkwell
