#pragma once
// The selection worker's gesture recogniser: from the sampled presses and releases it tells a
// finished drag-selection or double-click over another program's window, and hands it on.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "selection_worker/protocol.h"

namespace larkwell::selection {

// The message numbers a sample carries (the values of the Windows mouse messages).
inline constexpr std::uint32_t kLeftButtonDown = 0x0201;
inline constexpr std::uint32_t kLeftButtonUp = 0x0202;
inline constexpr std::uint32_t kRightButtonDown = 0x0204;
inline constexpr std::uint32_t kMouseWheel = 0x020A;
inline constexpr std::uint32_t kOwnWindowPress = 0x802A;  // over the worker's, the application's or no window
inline constexpr std::uint32_t kStopMessage = 0x0012;     // queued by the control reader at the end of input

using Clock = std::chrono::steady_clock;

struct PointerSample {
  Clock::time_point time{};
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t window = 0;  // the top-level window under the pointer
  std::uint64_t gesture_id = 0;
  std::uint32_t message = 0;
  std::uint32_t cursor_kind = 0;  // 0 other, 1 arrow, 2 I-beam, 3 hand
  pid_t owner_pid = 0;            // the process behind `window`, which names the program
  bool modifier_held = false;     // Ctrl or Alt down when the sample was taken
  // Own-window presses: bit 1 the window draws with per-pixel transparency, bit 0 it lets input through.
  std::int32_t window_style = 0;
};

struct Gesture {
  PointerSample press;
  PointerSample release;
};

// The distances and the time that make a drag or a double-click: the desktop's defaults for the
// drag rectangle (4 × 4 pixels), the double-click rectangle (4 × 4) and the double-click time (500 ms).
struct GestureThresholds {
  std::int32_t drag_x = 4;
  std::int32_t drag_y = 4;
  std::int32_t double_click_x = 4;
  std::int32_t double_click_y = 4;
  std::uint64_t double_click_ms = 500;
};

class GestureRecognizer {
 public:
  struct Sinks {
    std::function<void(Event)> send;
    // Offers a gesture to the capture thread without waiting; false when refused.
    std::function<bool(const Gesture&)> offer;
  };

  GestureRecognizer(std::uint64_t epoch, GestureThresholds thresholds)
      : epoch_(epoch), thresholds_(thresholds) {}

  // One sample from the pointer queue (never the stop message).
  void step(const PointerSample& sample, bool paused, const Sinks& sinks);

 private:
  struct Release {
    Clock::time_point time;
    std::uint64_t window;
    std::int32_t x, y;
  };

  std::uint64_t epoch_;
  GestureThresholds thresholds_;
  std::optional<PointerSample> pending_press_;
  std::optional<Release> previous_release_;
};

// Milliseconds from `earlier` to `later`: zero when negative, whole seconds × 1000 plus the
// nanoseconds ÷ 1,000,000, saturating instead of overflowing.
std::uint64_t elapsed_ms(Clock::time_point earlier, Clock::time_point later);

}  // namespace larkwell::selection
