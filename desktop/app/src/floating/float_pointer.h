#pragma once
// Whether the floating ball window takes the pointer: only over the ball and its open panel, or
// while a press that began on the ball is held; everywhere else clicks fall through to the windows
// below (the window's input shape is emptied). A pass decides it on the window thread, queued at
// most once at a time: every 50 ms while the pointer moves or a button is held (float_watch.h),
// and after each report of the ball page.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "floating/floating.h"
#include "kit/events.h"
#include "platform/app.h"

namespace larkwell {

inline constexpr double kBallHotRadius = 34;  // viewport units, inclusive
inline constexpr double kPanelHotMargin = 6;  // viewport units around the panel, borders included
inline constexpr double kBallDrawnSide = 64;  // the ball's box, when the page names none

enum class ClickThroughOutcome { unchanged, changed, failed };

struct ClickThroughResult {
  ClickThroughOutcome outcome = ClickThroughOutcome::unchanged;
  std::optional<std::uint32_t> error_code;  // a failed change's system error, when it has one
};

// Whether the pointer should pass through, from where it is in viewport units: not over the panel
// (with its margin) nor the ball, and not while an expanded panel has not reported its rectangle.
bool wanted_click_through(const FloatingGeometry& geometry, bool expanded, double px, double py,
                          bool* over_ball);

// What the window covers of the screen: the ball's disc as it is drawn and the panel, in physical
// pixels of the content area at `scale_x` x `scale_y` pixels per viewport unit; none known while
// an expanded panel has not reported its rectangle.
std::optional<std::vector<platform::Rect>> floating_shape(const FloatingGeometry& geometry, bool expanded,
                                                          double scale_x, double scale_y);

// Where the window covers only what the page paints, beside that shape: the ball's box, in whose
// corners the mascot's sleep letters float off its disc.
std::vector<platform::Rect> floating_painted_only(const FloatingGeometry& geometry, double scale_x,
                                                  double scale_y);

ClickThroughResult apply_click_through(platform::Window& window, bool on);
// The window's own state, or `fallback` when it cannot be read.
bool read_click_through(platform::Window& window, bool fallback);

void queue_pointer_pass(platform::App& app, const std::shared_ptr<platform::Window>& window);
void run_pointer_pass(platform::App& app, platform::Window& window, FloatingState& state);

// Refused unless every number is finite and in range: |x|, |y| at most 250000, the viewport's
// sides above 0 and at most 100000, the panel's sides 0 to 100000.
bool float_geometry_valid(const FloatingGeometry& geometry);

// larkwell_float_geometry, larkwell_float_pointer, larkwell_float_set_expanded.
Status store_float_geometry(platform::App& app, platform::Window& caller, const FloatingGeometry& geometry);
Status set_float_pointer_state(platform::App& app, platform::Window& caller, bool active);
Status set_float_expanded(platform::App& app, platform::Window& caller, bool expanded,
                          std::optional<bool> focus, std::optional<bool> task_edit_active);

}  // namespace larkwell
