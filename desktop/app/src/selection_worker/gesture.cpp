#include "selection_worker/gesture.h"

#include <cstdlib>
#include <limits>
#include <utility>

namespace larkwell::selection {

std::uint64_t elapsed_ms(Clock::time_point earlier, Clock::time_point later) {
  if (later <= earlier) return 0;
  const auto span = later - earlier;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - seconds);
  const auto whole = static_cast<std::uint64_t>(seconds.count());
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  if (whole > max / 1000) return max;
  const std::uint64_t ms = whole * 1000;
  const auto extra = static_cast<std::uint64_t>(nanos.count() / 1000000);
  return ms > max - extra ? max : ms + extra;
}

namespace {

std::int64_t distance(std::int32_t a, std::int32_t b) {
  return std::llabs(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

}  // namespace

void GestureRecognizer::step(const PointerSample& sample, bool paused, const Sinks& sinks) {
  switch (sample.message) {
    case kOwnWindowPress: {
      TraceInfo info;
      info.code = TraceCode::owned_hit;
      info.reason = sample.window == 0 ? 1 : 0;
      info.stage = sample.window_style & 0x3;
      sinks.send(Event::diagnostic(epoch_, std::move(info)));
      // A press on our own windows ends any gesture in the making, also a double-click.
      pending_press_.reset();
      previous_release_.reset();
      return;
    }
    case kLeftButtonDown:
    case kRightButtonDown:
    case kMouseWheel:
      sinks.send(Event::pointer(epoch_, sample.gesture_id));
      if (sample.message == kLeftButtonDown) {
        pending_press_ = sample;
      } else {
        pending_press_.reset();
      }
      return;
    case kLeftButtonUp:
      break;
    default:
      return;
  }

  const std::optional<PointerSample> press = std::exchange(pending_press_, std::nullopt);
  if (!press || press->window != sample.window || press->gesture_id != sample.gesture_id || paused) return;

  const bool drag = distance(press->x, sample.x) >= thresholds_.drag_x ||
                    distance(press->y, sample.y) >= thresholds_.drag_y;
  bool double_click = false;
  if (previous_release_ && previous_release_->window == sample.window) {
    double_click = elapsed_ms(previous_release_->time, sample.time) <= thresholds_.double_click_ms &&
                   distance(previous_release_->x, sample.x) < thresholds_.double_click_x &&
                   distance(previous_release_->y, sample.y) < thresholds_.double_click_y;
  }
  previous_release_ = Release{sample.time, sample.window, sample.x, sample.y};
  if (!drag && !double_click) return;
  if (sample.modifier_held) return;

  TraceInfo queued;
  queued.code = TraceCode::gesture_queued;
  queued.id = sample.gesture_id;
  sinks.send(Event::diagnostic(epoch_, queued));
  if (!sinks.offer(Gesture{*press, sample})) {
    TraceInfo busy;
    busy.code = TraceCode::queue_busy;
    busy.id = sample.gesture_id;
    sinks.send(Event::diagnostic(epoch_, busy));
  }
}

}  // namespace larkwell::selection
