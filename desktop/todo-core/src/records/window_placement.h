#pragma once
// Where windows were: the main window's saved geometry and the floating ball's saved position.
// Units and clamping to the screen are the window placement's business.

#include <cstdint>

namespace larkwell {

struct WindowGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const WindowGeometry&) const = default;
};

struct BallPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const BallPosition&) const = default;
};

}  // namespace larkwell
