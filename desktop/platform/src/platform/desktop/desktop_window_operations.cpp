// A desktop window's operations of the Window interface, each run on the window thread (the shape's
// own are with the shape).
#include "platform/desktop/desktop_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include "platform/linux/x11_headers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "platform/desktop/desktop_app.h"
#include "platform/desktop/desktop_window_internal.h"
#include "platform/desktop/monitors.h"

namespace larkwell::platform::desktop {

namespace {

int logical(std::int64_t physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / (scale > 0 ? scale : 1)));
}

}  // namespace

void DesktopWindow::apply_size_hints() {
  GdkGeometry geometry{};
  int mask = 0;
  const int scale = gtk_scale();
  if (fixed_size_) {
    geometry.min_width = geometry.max_width = std::max(1, logical(fixed_size_->width, scale));
    geometry.min_height = geometry.max_height = std::max(1, logical(fixed_size_->height, scale));
    mask |= GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else {
    if (min_size_) {
      geometry.min_width = logical(min_size_->width, scale);
      geometry.min_height = logical(min_size_->height, scale);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (max_size_) {
      geometry.max_width = logical(max_size_->width, scale);
      geometry.max_height = logical(max_size_->height, scale);
      mask |= GDK_HINT_MAX_SIZE;
    }
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

// ---- operations

Status DesktopWindow::show() {
  return on_window_thread([this]() -> Status {
    if (hidden_place_ && !gtk_widget_get_visible(window_)) {
      gtk_window_move(GTK_WINDOW(window_), hidden_place_->first, hidden_place_->second);
    }
    gtk_widget_show(window_);
    return {};
  });
}

Status DesktopWindow::hide() {
  return on_window_thread([this]() -> Status {
    // A maximised window comes back maximised wherever it is put.
    if (gtk_widget_get_mapped(window_) && !gtk_window_is_maximized(GTK_WINDOW(window_))) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
      hidden_place_ = std::make_pair(x, y);
    }
    gtk_widget_hide(window_);
    return {};
  });
}

Status DesktopWindow::set_focus() {
  return on_window_thread([this]() -> Status {
    guint32 time = gtk_get_current_event_time();
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // Without a window manager the X server alone decides, and it ignores a request stamped before
    // the last focus change. GTK stamps a request no event of ours brought (a tray's click comes
    // over the session bus) with the last click this program saw, so once another program had
    // taken the focus the window would never get it: stamp such a request now. A window manager
    // weighs the stamp itself, so it gets GTK's.
    if (time == GDK_CURRENT_TIME && gdk && GDK_IS_X11_WINDOW(gdk) && gtk_widget_get_visible(window_) &&
        !gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(window_),
                                             gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
      // The server's time comes back as a property change on the window.
      gdk_window_set_events(gdk,
                            static_cast<GdkEventMask>(gdk_window_get_events(gdk) | GDK_PROPERTY_CHANGE_MASK));
      time = gdk_x11_get_server_time(gdk);
    }
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
    return {};
  });
}

Status DesktopWindow::minimize() {
  return on_window_thread([this]() -> Status {
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
  });
}

Status DesktopWindow::unminimize() {
  return on_window_thread([this]() -> Status {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  });
}

Status DesktopWindow::maximize() {
  return on_window_thread([this]() -> Status {
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  });
}

Status DesktopWindow::unmaximize() {
  return on_window_thread([this]() -> Status {
    gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
  });
}

Status DesktopWindow::toggle_maximize() {
  return on_window_thread([this]() -> Status {
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
      gtk_window_unmaximize(GTK_WINDOW(window_));
    else
      gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  });
}

Status DesktopWindow::close() {
  return on_window_thread([this]() -> Status {
    app_.request_close(shared_from_this());
    return {};
  });
}

Status DesktopWindow::destroy() {
  return on_window_thread([this]() -> Status {
    gtk_widget_destroy(window_);
    return {};
  });
}

Result<bool> DesktopWindow::is_visible() {
  return on_window_thread([this]() -> Result<bool> { return gtk_widget_get_visible(window_) != 0; });
}

Result<bool> DesktopWindow::is_minimized() {
  return on_window_thread([this]() -> Result<bool> { return minimized_; });
}

Result<bool> DesktopWindow::is_maximized() {
  return on_window_thread(
      [this]() -> Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(window_)) != 0; });
}

Result<bool> DesktopWindow::is_focused() {
  return on_window_thread(
      [this]() -> Result<bool> { return gtk_window_is_active(GTK_WINDOW(window_)) != 0; });
}

Result<bool> DesktopWindow::is_always_on_top() {
  return on_window_thread([this]() -> Result<bool> { return always_on_top_; });
}

Result<PhysicalPosition> DesktopWindow::outer_position() {
  return on_window_thread([this]() -> Result<PhysicalPosition> {
    const int scale = gtk_scale();
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk && gtk_widget_get_mapped(window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return PhysicalPosition{frame.x * scale, frame.y * scale};
    }
    int x = 0, y = 0;
    if (hidden_place_)
      std::tie(x, y) = *hidden_place_;
    else
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<PhysicalPosition> DesktopWindow::inner_position() {
  return on_window_thread([this]() -> Result<PhysicalPosition> {
    const int scale = gtk_scale();
    GdkWindow* gdk = gtk_widget_get_window(window_);
    int x = 0, y = 0;
    if (gdk && gtk_widget_get_mapped(window_)) {
      gdk_window_get_origin(gdk, &x, &y);
    } else if (hidden_place_) {
      std::tie(x, y) = *hidden_place_;
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    }
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<PhysicalSize> DesktopWindow::outer_size() {
  return on_window_thread([this]() -> Result<PhysicalSize> {
    const int scale = gtk_scale();
    GdkWindow* gdk = gtk_widget_get_window(window_);
    int w = 0, h = 0;
    if (gdk && gtk_widget_get_mapped(window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      w = frame.width;
      h = frame.height;
    } else {
      gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    }
    return PhysicalSize{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
  });
}

Result<PhysicalSize> DesktopWindow::inner_size() {
  return on_window_thread([this]() -> Result<PhysicalSize> {
    const int scale = gtk_scale();
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return PhysicalSize{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
  });
}

Result<double> DesktopWindow::scale_factor() {
  return on_window_thread([this]() -> Result<double> { return static_cast<double>(gtk_scale()); });
}

Result<std::optional<Monitor>> DesktopWindow::current_monitor() {
  return on_window_thread([this]() -> Result<std::optional<Monitor>> {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!monitor) return std::optional<Monitor>();
    return std::optional<Monitor>(describe_monitor(monitor));
  });
}

Result<std::string> DesktopWindow::title() {
  return on_window_thread([this]() -> Result<std::string> {
    const char* t = gtk_window_get_title(GTK_WINDOW(window_));
    return std::string(t ? t : "");
  });
}

Status DesktopWindow::set_position(PhysicalPosition position) {
  return on_window_thread([this, position]() -> Status {
    const int scale = gtk_scale();
    const int x = logical(position.x, scale), y = logical(position.y, scale);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    if (!gtk_widget_get_mapped(window_) && hidden_place_) hidden_place_ = std::make_pair(x, y);
    return {};
  });
}

Status DesktopWindow::set_size(PhysicalSize inner) {
  return on_window_thread([this, inner]() -> Status {
    const int scale = gtk_scale();
    int w = std::max(1, logical(inner.width, scale)), h = std::max(1, logical(inner.height, scale));
    if (!resizable_) {
      fixed_size_ =
          PhysicalSize{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
      apply_size_hints();
    }
    gtk_window_resize(GTK_WINDOW(window_), w, h);
    return {};
  });
}

Status DesktopWindow::set_min_size(std::optional<PhysicalSize> size) {
  return on_window_thread([this, size]() -> Status {
    min_size_ = size;
    apply_size_hints();
    return {};
  });
}

Status DesktopWindow::set_max_size(std::optional<PhysicalSize> size) {
  return on_window_thread([this, size]() -> Status {
    max_size_ = size;
    apply_size_hints();
    return {};
  });
}

Status DesktopWindow::set_always_on_top(bool on_top) {
  return on_window_thread([this, on_top]() -> Status {
    always_on_top_ = on_top;
    gtk_window_set_keep_above(GTK_WINDOW(window_), on_top);
    return {};
  });
}

Status DesktopWindow::set_focusable(bool focusable) {
  return on_window_thread([this, focusable]() -> Status {
    gtk_window_set_accept_focus(GTK_WINDOW(window_), focusable);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), focusable);
    return {};
  });
}

Status DesktopWindow::set_skip_taskbar(bool skip) {
  return on_window_thread([this, skip]() -> Status {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), skip);
    return {};
  });
}

Status DesktopWindow::set_opacity(double opacity) {
  if (!(opacity >= 0 && opacity <= 1)) return fail("the opacity must lie between 0 and 1");
  return on_window_thread([this, opacity]() -> Status {
    opacity_ = opacity;
    // The window manager's opacity property, which a compositor reads; set again on realize.
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_set_opacity(gdk, opacity);
    return {};
  });
}

Status DesktopWindow::set_title(const std::string& title) {
  return on_window_thread([this, title]() -> Status {
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return {};
  });
}

Status DesktopWindow::set_icon(const Image& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return fail("the icon is not an RGBA picture");
  }
  return on_window_thread([this, icon]() -> Status {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    // The sizes task bars and window switchers draw: GDK writes no icon whose pixels exceed what
    // one X request carries, and a large picture alone left the window with none.
    GList* list = nullptr;
    const std::uint32_t longest = std::max(icon.width, icon.height);
    for (const std::uint32_t side : {16u, 32u, 48u, 64u, 128u, 256u}) {
      if (side > longest && list) break;
      const int w =
          std::max(1, static_cast<int>(std::lround(static_cast<double>(icon.width) * side / longest)));
      const int h =
          std::max(1, static_cast<int>(std::lround(static_cast<double>(icon.height) * side / longest)));
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, w, h, GDK_INTERP_BILINEAR);
      if (!scaled) {
        g_list_free_full(list, g_object_unref);
        g_object_unref(pixbuf);
        return fail("the icon could not be scaled");
      }
      list = g_list_append(list, scaled);
    }
    g_object_unref(pixbuf);
    gtk_window_set_icon_list(GTK_WINDOW(window_), list);
    g_list_free_full(list, g_object_unref);
    return {};
  });
}

Status DesktopWindow::start_dragging() {
  return on_window_thread([this]() -> Status {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    GdkModifierType buttons = static_cast<GdkModifierType>(0);
    gdk_window_get_device_position(gdk_screen_get_root_window(gtk_widget_get_screen(window_)), pointer, &x,
                                   &y, &buttons);
    // The page asks once its press has come through; a quick click is over by then. A move
    // begun without the button held waits for a release that already came, and the window
    // follows the pointer until the next click.
    if (!(buttons & GDK_BUTTON1_MASK)) return {};
    gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return {};
  });
}

Status DesktopWindow::set_context_menu_policy(ContextMenuPolicy policy) {
  return on_window_thread([this, policy]() -> Status {
    context_menu_policy_ = policy;
    return {};
  });
}

Status DesktopWindow::set_zoom(double factor) {
  if (!(factor > 0) || !std::isfinite(factor)) return fail("the zoom factor must be a positive number");
  return on_window_thread([this, factor]() -> Status {
    webkit_web_view_set_zoom_level(web_view_, factor);
    return {};
  });
}

}  // namespace larkwell::platform::desktop
