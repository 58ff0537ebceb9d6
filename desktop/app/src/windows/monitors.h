#pragma once
// Which monitor a window goes to: the main window and the ball choose alike.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace larkwell {

// The monitor whose whole area holds the point; the first of them.
std::optional<platform::Monitor> monitor_at(const std::vector<platform::Monitor>& monitors, std::int64_t x,
                                            std::int64_t y);
// The monitor flagged primary, else the first; nothing for an empty list.
std::optional<platform::Monitor> primary_of(const std::vector<platform::Monitor>& monitors);

}  // namespace larkwell
