#include "platform/desktop/monitors.h"

#include <gtk/gtk.h>

namespace larkwell::platform::desktop {

namespace {
Rect physical(const GdkRectangle& r, int scale) {
  return {{r.x * scale, r.y * scale},
          {static_cast<std::uint32_t>(std::max(0, r.width * scale)),
           static_cast<std::uint32_t>(std::max(0, r.height * scale))}};
}
}  // namespace

Monitor describe_monitor(GdkMonitor* monitor) {
  Monitor m;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  m.area = physical(area, scale);
  m.work_area = physical(work, scale);
  m.scale_factor = scale;
  const char* model = gdk_monitor_get_model(monitor);
  m.name = model ? model : "";
  m.primary = gdk_monitor_is_primary(monitor);
  return m;
}

std::vector<Monitor> monitors_of(GdkDisplay* display) {
  std::vector<Monitor> out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) out.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<Monitor> primary_monitor_of(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

}  // namespace larkwell::platform::desktop
