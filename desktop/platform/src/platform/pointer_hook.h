#pragma once
// System-wide mouse presses as a low-level hook sees them: the presses, releases and wheel turns
// over any program, with the top-level window under the pointer and the process that owns it. The
// source only watches; it never holds input back.

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"

namespace larkwell::platform {

enum class PointerButton : std::uint8_t { left_down, left_up, right_down, wheel };

enum class CursorKind : std::uint32_t { other = 0, arrow = 1, ibeam = 2, hand = 3 };

struct PointerPress {
  PointerButton button = PointerButton::left_down;
  std::int32_t x = 0;  // screen position in physical pixels
  std::int32_t y = 0;
  std::uint64_t window = 0;  // the top-level window under the pointer, 0 for none
  pid_t owner_pid = 0;       // its process, 0 when there is no window or it cannot be told
  CursorKind cursor = CursorKind::other;
  bool control_or_alt = false;  // either modifier held at the press or release
  bool layered = false;         // the window draws with per-pixel transparency
  bool transparent = false;     // the window lets pointer input through
};

class PointerHook {
 public:
  virtual ~PointerHook() = default;
  // Starts watching; a failure means no press will ever arrive.
  virtual Status install() = 0;
  // Calls `on_press` on the calling thread for every press until stop(); returns then.
  virtual void run(const std::function<void(const PointerPress&)>& on_press) = 0;
  // Makes run() return, or return at once when it has not started; callable from any thread.
  virtual void stop() = 0;
};

}  // namespace larkwell::platform
