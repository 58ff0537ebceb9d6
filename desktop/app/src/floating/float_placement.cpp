#include "floating/float_placement.h"

#include <cmath>
#include <cstdlib>

#include "floating/float_pointer.h"
#include "floating/floating.h"
#include "kit/commands.h"
#include "kit/storage_state.h"

namespace larkwell {

using platform::Json;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::Rect;

namespace {

// Compared by position and size only.
bool same_monitor(const Monitor& a, const Monitor& b) { return a.area == b.area; }

std::optional<std::filesystem::path> data_folder_file(platform::App& app, std::string_view name) {
  return peek_storage(app, [&](OpenStorage& open) { return open.app_data_dir / name; });
}

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

Result<FloatWorkArea> read_float_work_area(platform::App& app, platform::Window& window) {
  if (auto current = window.current_monitor(); current && *current) {
    return FloatWorkArea{(*current)->work_area, (*current)->scale_factor};
  }
  auto monitors = app.available_monitors();
  if (monitors) {
    if (auto primary = primary_of(*monitors)) return FloatWorkArea{primary->work_area, primary->scale_factor};
  }
  return fail(std::string(kWorkAreaUnreadableMessage));
}

std::optional<FloatViewportMapping> map_float_viewport(platform::Window& window, double vw, double vh) {
  auto origin = window.inner_position();
  if (!origin) return std::nullopt;
  auto size = window.inner_size();
  if (!size) return std::nullopt;
  if (!std::isfinite(vw) || !std::isfinite(vh) || !(vw > 0) || !(vh > 0)) return std::nullopt;
  const double sx = size->width / vw, sy = size->height / vh;
  if (!(sx >= 0.1 && sx <= 16) || !(sy >= 0.1 && sy <= 16)) return std::nullopt;
  return FloatViewportMapping{static_cast<double>(origin->x), static_cast<double>(origin->y), sx, sy};
}

FloatInnerEdges inner_edges_between(const Rect& c, const std::vector<Rect>& monitors, PhysicalPosition inner,
                                    double scale) {
  const std::int64_t cx = c.position.x, cy = c.position.y;
  const std::int64_t cw = c.size.width, ch = c.size.height;
  std::vector<std::pair<std::int64_t, std::int64_t>> left, right, top;
  for (const Rect& m : monitors) {
    if (m == c) continue;  // the current monitor, or one that mirrors it
    const std::int64_t mx = m.position.x, my = m.position.y;
    const std::int64_t mw = m.size.width, mh = m.size.height;
    const std::int64_t v_start = std::max(cy, my), v_end = std::min(cy + ch, my + mh);
    if (v_start < v_end) {
      if (std::llabs(mx + mw - cx) <= 2) left.emplace_back(v_start, v_end);
      if (std::llabs(mx - (cx + cw)) <= 2) right.emplace_back(v_start, v_end);
    }
    if (std::llabs(my + mh - cy) <= 2) {
      const std::int64_t h_start = std::max(cx, mx), h_end = std::min(cx + cw, mx + mw);
      if (h_start < h_end) top.emplace_back(h_start, h_end);
    }
  }
  auto convert = [scale](const auto& list, std::int64_t origin) {
    std::vector<EdgeSegment> out;
    for (auto [s, e] : list) {
      out.emplace_back(static_cast<double>(s - origin) / scale, static_cast<double>(e - origin) / scale);
    }
    return out;
  };
  return {convert(left, inner.y), convert(right, inner.y), convert(top, inner.x)};
}

std::optional<FloatInnerEdges> find_float_inner_edges(platform::App& app, platform::Window& window) {
  auto current = window.current_monitor();
  if (!current || !*current) return std::nullopt;
  auto monitors = app.available_monitors();
  if (!monitors) return std::nullopt;
  std::vector<Rect> rects;
  for (const Monitor& m : *monitors) rects.push_back(m.area);
  auto inner = window.inner_position();
  if (!inner) return std::nullopt;
  auto scale = window.scale_factor();
  if (!scale) return std::nullopt;
  return inner_edges_between((*current)->area, rects, *inner, *scale);
}

Json float_inner_edges_json(const FloatInnerEdges& edges) {
  auto list = [](const std::vector<EdgeSegment>& segments) {
    Json out = Json::array();
    for (auto [s, e] : segments) out.push_back(Json::array({number(s), number(e)}));
    return out;
  };
  Json j = Json::object();
  j["left"] = list(edges.left);
  j["right"] = list(edges.right);
  j["top"] = list(edges.top);
  return j;
}

void fit_float_to_monitor(platform::Window& window, const Monitor& monitor) {
  const Rect& work = monitor.work_area;
  (void)window.set_position(work.position);
  (void)window.set_size(work.size);
  (void)window.set_position(work.position);
  (void)window.set_size(work.size);
}

void fit_float_to_current_monitor(platform::App& app, platform::Window& window) {
  auto work = read_float_work_area(app, window);
  if (!work) return;
  (void)window.set_size(work->area.size);
  (void)window.set_position(work->area.position);
}

std::optional<std::filesystem::path> float_monitor_file_path(platform::App& app) {
  return data_folder_file(app, kFloatingMonitorFileName);
}

void place_floating_window_at_start(platform::App& app, platform::Window& window) {
  if (auto path = float_monitor_file_path(app)) {
    if (auto point = read_ball_position_file(*path)) {
      if (auto monitors = app.available_monitors()) {
        if (auto monitor = monitor_at(*monitors, point->x, point->y)) {
          fit_float_to_monitor(window, *monitor);
          return;
        }
      }
    }
  }
  fit_float_to_current_monitor(app, window);
}

Result<Json> hand_off_float_window(platform::App& app, platform::Window& window) {
  if (window.label() != kFloatingWindowLabel) return fail("仅浮球窗口可以跨屏");
  LARKWELL_TRY(PhysicalPosition cursor, app.cursor_position());
  LARKWELL_TRY(std::vector<Monitor> monitors, app.available_monitors());
  auto target = monitor_at(monitors, cursor.x, cursor.y);
  if (!target) return Json(nullptr);
  if (auto current = window.current_monitor(); current && *current && same_monitor(**current, *target)) {
    return Json(nullptr);
  }
  fit_float_to_monitor(window, *target);
  if (auto path = float_monitor_file_path(app)) {
    const Rect& work = target->work_area;
    BallPosition centre{
        static_cast<std::int32_t>(work.position.x + static_cast<std::int64_t>(work.size.width) / 2),
        static_cast<std::int32_t>(work.position.y + static_cast<std::int64_t>(work.size.height) / 2)};
    (void)write_ball_position_file(*path, centre);  // a failed save only forgets the monitor
  }
  if (auto ball = app.window(kFloatingWindowLabel)) queue_pointer_pass(app, ball);
  auto edges = find_float_inner_edges(app, window);
  if (!edges) return Json(nullptr);
  return float_inner_edges_json(*edges);
}

Result<Json> read_float_position(platform::App& app, double vw, double vh) {
  auto path = data_folder_file(app, kFloatingPositionFileName);
  if (!path) return Json(nullptr);
  auto position = read_ball_position_file(*path);
  if (!position) return Json(nullptr);
  auto ball = app.window(kFloatingWindowLabel);
  if (!ball) return fail("浮球窗口不可用");
  auto mapping = map_float_viewport(*ball, vw, vh);
  if (!mapping) return fail("浮球视口不可用");
  Json point = Json::object();
  point["x"] = (position->x - mapping->origin_x) / mapping->scale_x;
  point["y"] = (position->y - mapping->origin_y) / mapping->scale_y;
  return point;
}

}  // namespace larkwell
