#include "windows/window_geometry.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/fs.h"
#include "windows/main_window.h"
#include "windows/monitors.h"

namespace larkwell {

void set_window_geometry_path(WindowGeometryState& state, const std::filesystem::path& folder) {
  if (auto path = state.file_path.lock()) **path = folder / kWindowGeometryFileName;
}

std::optional<WindowGeometry> capture_main_window_geometry(platform::Window& window) {
  if (auto minimized = window.is_minimized(); minimized && *minimized) return std::nullopt;
  auto position = window.outer_position();
  if (!position) return std::nullopt;
  auto size = window.inner_size();
  if (!size) return std::nullopt;
  if (size->width < kMinCapturedWidth || size->height < kMinCapturedHeight) return std::nullopt;
  return WindowGeometry{position->x, position->y, size->width, size->height};
}

void write_window_geometry_file(WindowGeometryState& state) {
  std::optional<std::filesystem::path> path;
  if (auto p = state.file_path.lock()) path = **p;
  if (!path) return;
  std::optional<WindowGeometry> geometry;
  if (auto g = state.last_geometry.lock()) geometry = **g;
  if (!geometry) return;
  // A failed write is not reported: the next save tries again.
  (void)replace_file_durably(*path, window_geometry_text(*geometry), 0600);
}

void save_main_window_geometry(platform::Window& window, const std::shared_ptr<WindowGeometryState>& state) {
  auto geometry = capture_main_window_geometry(window);
  if (!geometry || !state) return;
  if (auto last = state->last_geometry.lock()) **last = geometry;
  write_window_geometry_file(*state);
}

void schedule_main_window_geometry_save(platform::App& app, platform::Window& window,
                                        const std::shared_ptr<WindowGeometryState>& state) {
  auto geometry = capture_main_window_geometry(window);
  if (!geometry || !state) return;
  {
    auto last = state->last_geometry.lock();
    if (!last) return;
    if (**last == geometry) return;
    **last = geometry;
  }
  if (state->save_scheduled.exchange(true)) return;  // the pending job writes the newest
  const bool started = app.spawn_blocking([state] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    write_window_geometry_file(*state);
    state->save_scheduled.store(false);
  });
  if (!started) state->save_scheduled.store(false);
}

WindowGeometry fit_geometry_to_work_area(const WindowGeometry& saved, const platform::Rect& a) {
  WindowGeometry g;
  g.width = std::min(saved.width >= kMinCapturedWidth ? saved.width : kDefaultMainWidth, a.size.width);
  g.height = std::min(saved.height >= kMinCapturedHeight ? saved.height : kDefaultMainHeight, a.size.height);
  const std::int64_t max_x = a.position.x + static_cast<std::int64_t>(a.size.width) - g.width;
  const std::int64_t max_y = a.position.y + static_cast<std::int64_t>(a.size.height) - g.height;
  g.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(saved.x, a.position.x, max_x));
  g.y = static_cast<std::int32_t>(std::clamp<std::int64_t>(saved.y, a.position.y, max_y));
  return g;
}

void restore_main_window_geometry(platform::App& app, const std::filesystem::path& folder) {
  auto text = read_file(folder / kWindowGeometryFileName, 4096);
  if (!text) return;
  auto saved = parse_window_geometry(*text);
  if (!saved) return;
  auto main = app.window(kMainWindowLabel);
  if (!main) return;
  auto monitors = app.available_monitors();
  if (!monitors || monitors->empty()) return;
  std::optional<platform::Rect> work;
  if (auto primary = monitor_at(*monitors, 0, 0))
    work = primary->work_area;
  else if (auto current = main->current_monitor(); current && *current)
    work = (*current)->work_area;
  else
    work = monitors->back().work_area;
  if (work->size.width == 0 || work->size.height == 0) return;
  const WindowGeometry g = fit_geometry_to_work_area(*saved, *work);
  (void)main->set_position({g.x, g.y});
  (void)main->set_size({g.width, g.height});
}

}  // namespace larkwell
