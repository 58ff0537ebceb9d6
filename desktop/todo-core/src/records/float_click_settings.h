#pragma once
// What tells a click from a double click on the floating ball: the system's double-click time and
// rectangle, the latter in CSS pixels of the ball's viewport.

#include <cstdint>

namespace larkwell {

struct FloatClickSettings {
  std::uint32_t interval_ms = 0;
  double width = 0;
  double height = 0;

  bool operator==(const FloatClickSettings&) const = default;
};

}  // namespace larkwell
