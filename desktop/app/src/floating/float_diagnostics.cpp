#include "floating/float_diagnostics.h"

#include "floating/float_placement.h"
#include "floating/float_pointer.h"
#include "floating/floating.h"

namespace larkwell {

using platform::Json;

namespace {

Json overlay_json(const PanelRect& o) {
  return {{"height", o.height}, {"width", o.width}, {"x", o.x}, {"y", o.y}};
}

}  // namespace

std::optional<FloatingDiagnosticSnapshot> snapshot_floating_diagnostics(platform::App& app) {
  auto ball = app.window(kFloatingWindowLabel);
  auto state = app.try_state<FloatingState>();
  if (!ball || !state) return std::nullopt;
  FloatingDiagnosticSnapshot s;
  {
    auto g = state->geometry.lock();
    if (!g) return std::nullopt;
    if (**g) {
      s.center_x = (**g)->x;
      s.center_y = (**g)->y;
    }
  }
  auto position = ball->outer_position();
  if (!position) return std::nullopt;
  auto size = ball->outer_size();
  if (!size) return std::nullopt;
  s.cached_ignore = state->click_through.load();
  {
    auto pointer = state->pointer_active.lock();
    if (!pointer) return std::nullopt;
    s.pointer_active = **pointer;
  }
  {
    auto last = state->last_style_error.lock();
    if (!last) return std::nullopt;
    s.last_style_error = **last;
  }
  if (auto ignoring = ball->is_ignoring_cursor_events()) s.actual_ignore = *ignoring;
  auto scale = ball->scale_factor();
  if (!scale) return std::nullopt;
  s.scale = *scale;
  s.origin_x = position->x;
  s.origin_y = position->y;
  s.width = size->width;
  s.height = size->height;
  s.style_repairs = state->style_repairs.load();
  s.style_failures = state->style_failures.load();
  s.expanded = state->expanded.load();
  return s;
}

Result<Json> build_float_diagnostic_report(platform::App& app) {
  auto ball = app.window(kFloatingWindowLabel);
  if (!ball) return fail("浮球不可用");
  LARKWELL_TRY(FloatWorkArea work, read_float_work_area(app, *ball));
  FloatingState& state = app.state<FloatingState>();
  std::optional<FloatingGeometry> geometry;
  if (auto g = state.geometry.lock()) geometry = **g;
  auto position = ball->outer_position();
  if (!position) return fail("无法读取浮球位置");
  std::optional<platform::Monitor> monitor;
  if (auto monitors = app.available_monitors()) monitor = monitor_at(*monitors, position->x, position->y);

  // nlohmann's object keeps its members sorted by name, as the report is written.
  nlohmann::json report = nlohmann::json::object();
  report["area"] = {{"h", work.area.size.height},
                    {"scale", work.scale},
                    {"w", work.area.size.width},
                    {"x", work.area.position.x},
                    {"y", work.area.position.y}};
  report["center"] = {{"x", geometry ? geometry->x : 0.0}, {"y", geometry ? geometry->y : 0.0}};
  report["contentMapping"] = nullptr;
  if (geometry) {
    if (auto m = map_float_viewport(*ball, geometry->viewport_width, geometry->viewport_height)) {
      report["contentMapping"] = {
          {"originX", m->origin_x}, {"originY", m->origin_y}, {"scaleX", m->scale_x}, {"scaleY", m->scale_y}};
    }
  }
  report["expanded"] = state.expanded.load();
  report["geometry"] = nullptr;
  report["overlay"] = nullptr;
  if (geometry) {
    Json overlay = geometry->overlay ? overlay_json(*geometry->overlay) : Json(nullptr);
    report["geometry"] = {{"overlay", overlay},
                          {"viewportHeight", geometry->viewport_height},
                          {"viewportWidth", geometry->viewport_width},
                          {"x", geometry->x},
                          {"y", geometry->y}};
    report["overlay"] = overlay;
  }
  report["hovering"] = state.hovering.load();
  report["ignoring"] = state.click_through.load();
  report["monitor"] = nullptr;
  if (monitor) {
    report["monitor"] = {{"h", monitor->area.size.height}, {"name", monitor->name},
                         {"scale", monitor->scale_factor}, {"w", monitor->area.size.width},
                         {"x", monitor->area.position.x},  {"y", monitor->area.position.y}};
  }
  return Json(report);
}

}  // namespace larkwell
