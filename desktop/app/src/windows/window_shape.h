#pragma once

#include <cstdint>
#include <utility>

#include "platform/geometry.h"

namespace larkwell {

// The part of a window of that size that lies the margins inside its edges (across on the left and
// right, down on the top and bottom): the shape of a transparent window whose page paints only there.
inline platform::Rect inset_rect(std::int64_t width, std::int64_t height, std::int64_t across,
                                 std::int64_t down) {
  auto inner = [](std::int64_t side, std::int64_t margin) {
    const std::int64_t m = margin < 0 ? 0 : margin;
    return side - 2 * m > 0 ? std::pair<std::int64_t, std::int64_t>{m, side - 2 * m}
                            : std::pair<std::int64_t, std::int64_t>{0, 0};
  };
  const auto [x, w] = inner(width, across);
  const auto [y, h] = inner(height, down);
  return platform::Rect{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)},
                        {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}};
}

}  // namespace larkwell
