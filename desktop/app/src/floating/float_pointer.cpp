#include "floating/float_pointer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "diagnostics/diagnostics_commands.h"
#include "floating/float_diagnostics.h"
#include "floating/float_placement.h"
#include "floating/float_watch.h"
#include "updates/safe_exit.h"

namespace larkwell {

namespace {

bool finite_within(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }
bool side_within(double v, bool zero_allowed) {
  return std::isfinite(v) && (zero_allowed ? v >= 0 : v > 0) && v <= 100000;
}

// An exit for an installer is under way: the ball's date setting must not open now (the exit
// reads the ball's flag after it set this one).
bool safe_exit_pending(platform::App& app) {
  auto state = app.try_state<SafeExitState>();
  return state && state->exiting.load();
}

}  // namespace

bool wanted_click_through(const FloatingGeometry& g, bool expanded, double px, double py, bool* over_ball) {
  const bool over = std::hypot(px - g.x, py - g.y) <= kBallHotRadius;
  if (over_ball) *over_ball = over;
  if (g.overlay) {
    const PanelRect& o = *g.overlay;
    if (px >= o.x - kPanelHotMargin && px <= o.x + o.width + kPanelHotMargin && py >= o.y - kPanelHotMargin &&
        py <= o.y + o.height + kPanelHotMargin) {
      return false;
    }
  }
  if (over) return false;
  return !(expanded && !g.overlay);
}

std::optional<std::vector<platform::Rect>> floating_shape(const FloatingGeometry& g, bool expanded, double sx,
                                                          double sy) {
  // What the page paints, not where it takes the pointer: without a compositor every pixel the
  // window covers is opaque, and the hot margins showed as a ring and a disc beside a docked ball.
  if (expanded && !g.overlay) return std::nullopt;
  std::vector<platform::Rect> shape;
  auto add = [&shape](double left, double top, double right, double bottom) {
    const auto l = static_cast<std::int32_t>(std::floor(left)),
               t = static_cast<std::int32_t>(std::floor(top));
    const auto r = static_cast<std::int32_t>(std::ceil(right)),
               b = static_cast<std::int32_t>(std::ceil(bottom));
    if (r > l && b > t) {
      shape.push_back({{l, t}, {static_cast<std::uint32_t>(r - l), static_cast<std::uint32_t>(b - t)}});
    }
  };
  // The disc row by row, each row as wide as the disc is anywhere within it.
  const PanelRect box = g.ball.value_or(
      PanelRect{g.x - kBallDrawnSide / 2, g.y - kBallDrawnSide / 2, kBallDrawnSide, kBallDrawnSide});
  const double cx = (box.x + box.width / 2) * sx, cy = (box.y + box.height / 2) * sy;
  const double rx = box.width / 2 * sx, ry = box.height / 2 * sy;
  for (double row = std::floor(cy - ry); row < cy + ry; ++row) {
    const double nearest = std::clamp(cy, row, row + 1);
    const double dy = (nearest - cy) / ry;
    const double half = rx * std::sqrt(std::max(0.0, 1 - dy * dy));
    add(cx - half, row, cx + half, row + 1);
  }
  if (g.overlay) {
    const PanelRect& o = *g.overlay;
    add(o.x * sx, o.y * sy, (o.x + o.width) * sx, (o.y + o.height) * sy);
  }
  return shape;
}

std::vector<platform::Rect> floating_painted_only(const FloatingGeometry& g, double sx, double sy) {
  const PanelRect box = g.ball.value_or(
      PanelRect{g.x - kBallDrawnSide / 2, g.y - kBallDrawnSide / 2, kBallDrawnSide, kBallDrawnSide});
  const auto l = static_cast<std::int32_t>(std::floor(box.x * sx)),
             t = static_cast<std::int32_t>(std::floor(box.y * sy));
  const auto r = static_cast<std::int32_t>(std::ceil((box.x + box.width) * sx)),
             b = static_cast<std::int32_t>(std::ceil((box.y + box.height) * sy));
  if (r <= l || b <= t) return {};
  return {{{l, t}, {static_cast<std::uint32_t>(r - l), static_cast<std::uint32_t>(b - t)}}};
}

ClickThroughResult apply_click_through(platform::Window& window, bool on) {
  auto before = window.is_ignoring_cursor_events();
  if (before && *before == on) return {ClickThroughOutcome::unchanged, std::nullopt};
  if (!window.set_ignore_cursor_events(on)) return {ClickThroughOutcome::failed, std::nullopt};
  auto after = window.is_ignoring_cursor_events();
  if (!after) return {ClickThroughOutcome::failed, std::nullopt};
  // A change that did not stick: the system's "invalid data".
  if (*after != on) return {ClickThroughOutcome::failed, 13};
  return {ClickThroughOutcome::changed, std::nullopt};
}

bool read_click_through(platform::Window& window, bool fallback) {
  auto ignoring = window.is_ignoring_cursor_events();
  return ignoring ? *ignoring : fallback;
}

void queue_pointer_pass(platform::App& app, const std::shared_ptr<platform::Window>& window) {
  auto state = app.try_state<FloatingState>();
  if (!state || !window) return;
  if (state->pass_queued.exchange(true)) return;
  const bool posted = app.post([&app, window, state] {
    // Cleared before the pass reads the pointer: a move that comes while it runs queues the next
    // pass instead of being dropped, which left the ball taking clicks after the pointer had gone.
    state->pass_queued.store(false);
    run_pointer_pass(app, *window, *state);
  });
  if (!posted) state->pass_queued.store(false);
}

void run_pointer_pass(platform::App& app, platform::Window& window, FloatingState& state) {
  auto cursor = app.cursor_position();
  if (!cursor) return;
  std::optional<FloatingGeometry> geometry;
  {
    auto g = state.geometry.lock();
    if (!g || !**g) return;
    geometry = **g;
  }
  auto mapping = map_float_viewport(window, geometry->viewport_width, geometry->viewport_height);
  if (!mapping) return;
  const double px = (cursor->x - mapping->origin_x) / mapping->scale_x;
  const double py = (cursor->y - mapping->origin_y) / mapping->scale_y;
  const bool expanded = state.expanded.load();
  // The window covers only the ball and its panel: without a compositor it would hide what lies
  // beneath it, and with one a window manager's frame would take the clicks over all of it (and
  // the web engine shows there what the page painted before). While an expanded panel has not
  // reported its rectangle the cut stays as it was: the whole window would show the engine's
  // frames of earlier places, or the theme's background without a compositor, until it does.
  if (auto shape = floating_shape(*geometry, expanded, mapping->scale_x, mapping->scale_y)) {
    (void)window.set_painted_only(floating_painted_only(*geometry, mapping->scale_x, mapping->scale_y));
    (void)window.set_shape(std::move(*shape));
  }
  bool over_ball = false;
  bool want = wanted_click_through(*geometry, expanded, px, py, &over_ball);

  bool current = read_click_through(window, state.click_through.load());
  state.click_through.store(current);

  // A press held on the ball keeps the window live while it is dragged out of the hot areas. X
  // gives the window that took the press an implicit grab until the release, so a press that began
  // in another program never reaches here as one of the ball's. A press the window took counts as
  // the ball's before its page says so: GTK may not have handed it on yet, and it drops a press
  // that finds the window's input shape empty, as a quick drag off the ball would have made it.
  if (auto pointer = state.pointer_active.lock()) {
    if (auto down = app.primary_button_down()) {
      if (!*down) {
        **pointer = false;
        state.press_held.store(false);
      } else {
        // Only a pass changes the window's state, and the last one saw no press: the window was
        // as it is now when the button went down.
        if (!state.press_held.exchange(true)) state.press_taken.store(!current);
        if (**pointer || state.press_taken.load()) want = false;
      }
    }
  }
  if (want != current) {
    ClickThroughResult result = apply_click_through(window, want);
    state.click_through.store(read_click_through(window, state.click_through.load()));
    std::optional<diagnostics::FloatingReportReason> reason;
    if (result.outcome == ClickThroughOutcome::changed) {
      state.style_repairs.fetch_add(1);
      reason = diagnostics::FloatingReportReason::style_corrected;
    } else if (result.outcome == ClickThroughOutcome::failed) {
      state.style_failures.fetch_add(1);
      if (auto last = state.last_style_error.lock()) **last = result.error_code;
      reason = diagnostics::FloatingReportReason::style_failed;
    }
    if (reason) {
      if (auto snapshot = snapshot_floating_diagnostics(app))
        record_floating_snapshot(app, *reason, *snapshot);
    }
  }
  if (over_ball != state.hovering.load()) {
    state.hovering.store(over_ball);
    (void)app.emit_to(kFloatingWindowLabel, kFloatingHoverEvent, platform::Json(over_ball));
  }
}

bool float_geometry_valid(const FloatingGeometry& g) {
  if (!finite_within(g.x, 250000) || !finite_within(g.y, 250000)) return false;
  if (!side_within(g.viewport_width, false) || !side_within(g.viewport_height, false)) return false;
  for (const std::optional<PanelRect>& rect : {g.overlay, g.ball}) {
    if (!rect) continue;
    if (!finite_within(rect->x, 250000) || !finite_within(rect->y, 250000)) return false;
    if (!side_within(rect->width, true) || !side_within(rect->height, true)) return false;
  }
  return true;
}

Status store_float_geometry(platform::App& app, platform::Window& caller, const FloatingGeometry& geometry) {
  if (caller.label() != kFloatingWindowLabel) return fail("仅浮球窗口可以管理自己的几何");
  if (!float_geometry_valid(geometry)) return fail("浮球几何无效");
  FloatingState& state = app.state<FloatingState>();
  {
    auto stored = state.geometry.lock();
    if (!stored) return fail("浮球几何不可用");
    **stored = geometry;
  }
  auto ball = app.window(kFloatingWindowLabel);
  queue_pointer_pass(app, ball);
  // A page that loaded again learns here whether anyone can see it, and what shows of it.
  send_ball_unseen(app, state);
  if (ball) send_ball_showing(app, state, *ball);
  return {};
}

Status set_float_pointer_state(platform::App& app, platform::Window& caller, bool active) {
  if (caller.label() != kFloatingWindowLabel) return fail("仅浮球窗口可以管理自己的指针");
  FloatingState& state = app.state<FloatingState>();
  {
    auto pointer = state.pointer_active.lock();
    if (!pointer) return fail("指针状态不可用");
    **pointer = active;
  }
  queue_pointer_pass(app, app.window(kFloatingWindowLabel));
  return {};
}

Status set_float_expanded(platform::App& app, platform::Window& caller, bool expanded,
                          std::optional<bool> focus, std::optional<bool> task_edit_active) {
  FloatingState& state = app.state<FloatingState>();
  if (task_edit_active) {
    if (caller.label() != kFloatingWindowLabel) return fail("此窗口不能设置浮球编辑状态");
    constexpr std::string_view kExitPending = "正在准备退出，请稍后重试";
    if (*task_edit_active && safe_exit_pending(app)) return fail(std::string(kExitPending));
    state.task_edit_active.store(*task_edit_active);
    if (*task_edit_active && safe_exit_pending(app)) {
      state.task_edit_active.store(false);
      return fail(std::string(kExitPending));
    }
  }
  state.expanded.store(expanded);
  if (!expanded)
    state.focus_requested.store(false);
  else if (focus)
    state.focus_requested.store(*focus);
  if (auto ball = app.window(kFloatingWindowLabel)) {
    if (expanded && focus && *focus) (void)ball->set_focus();
    queue_pointer_pass(app, ball);
  }
  if (task_edit_active && !*task_edit_active) return refresh_floating_ball(app);
  return {};
}

}  // namespace larkwell
