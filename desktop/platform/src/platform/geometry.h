#pragma once
// Window and monitor geometry in physical pixels, as the window system reports it; pages see logical
// pixels (physical divided by the scale factor).

#include <cstdint>
#include <optional>
#include <string>

namespace larkwell::platform {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Rect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  std::string name;
  Rect area;       // the whole monitor
  Rect work_area;  // without panels and docks
  double scale_factor = 1.0;
  bool primary = false;
};

// What the desktop takes for a double click: the longest time between the two clicks, and the
// rectangle (physical pixels) that the second must fall into.
struct DoubleClickSettings {
  std::uint32_t interval_ms = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace larkwell::platform
