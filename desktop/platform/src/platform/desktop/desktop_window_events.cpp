// A desktop window's signals from GTK, on the window thread: closing, moves and sizes, focus,
// mapping, realizing, scale, a drag of files over the page, and the resize edges of a frameless
// window.
#include "platform/desktop/desktop_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include "platform/linux/x11_headers.h"

#include <algorithm>
#include <cstdint>

#include "platform/desktop/cover_watch.h"
#include "platform/desktop/desktop_app.h"

namespace larkwell::platform::desktop {

namespace {

// Once the window is on the screen, the page learns that the pointer is not over it when it is
// not. The engine keeps the pointer's last place over the page while its window is hidden (the
// window goes from under the pointer with no crossing the view sees) and, shown again elsewhere,
// drew what lay at that place as hovered. Over the page, the server's own crossing tells it.
gboolean on_mapped_on_screen(GtkWidget*, GdkEvent*, gpointer data) {
  GtkWidget* view = GTK_WIDGET(data);
  GdkWindow* gdk = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk || !pointer) return FALSE;
  int x = 0, y = 0;
  gdk_window_get_device_position(gdk, pointer, &x, &y, nullptr);
  if (x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(view) &&
      y < gtk_widget_get_allocated_height(view)) {
    return FALSE;
  }
  GdkEvent* event = gdk_event_new(GDK_LEAVE_NOTIFY);
  event->crossing.window = GDK_WINDOW(g_object_ref(gdk));
  event->crossing.send_event = TRUE;
  event->crossing.time = GDK_CURRENT_TIME;
  // Outside the view, where no element lies.
  event->crossing.x = event->crossing.y = -1;
  event->crossing.x_root = event->crossing.y_root = -1;
  event->crossing.mode = GDK_CROSSING_NORMAL;
  event->crossing.detail = GDK_NOTIFY_ANCESTOR;
  gdk_event_set_device(event, pointer);
  gtk_widget_event(view, event);
  gdk_event_free(event);
  return FALSE;
}

}  // namespace

void DesktopWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(&DesktopWindow::on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&DesktopWindow::on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&DesktopWindow::on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&DesktopWindow::on_focus), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&DesktopWindow::on_state), this);
  g_signal_connect(window_, "map", G_CALLBACK(&DesktopWindow::on_mapped), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_mapped_on_screen), web_view_);
  g_signal_connect(window_, "unmap", G_CALLBACK(&DesktopWindow::on_unmapped), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&DesktopWindow::on_destroy), this);
  g_signal_connect(window_, "realize", G_CALLBACK(&DesktopWindow::on_realize), this);
  scale_ = gtk_widget_get_scale_factor(window_);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&DesktopWindow::on_scale_factor), this);
  composited_handler_ = g_signal_connect(gtk_widget_get_screen(window_), "composited-changed",
                                         G_CALLBACK(&DesktopWindow::on_composited_changed), this);
}

// ---- signals (window thread)

int DesktopWindow::on_delete(GtkWidget*, void*, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  // The host decides: the window-event handler may keep the window.
  self->app_.request_close(self->shared_from_this());
  return TRUE;
}

int DesktopWindow::on_configure(GtkWidget*, void* raw, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  auto* event = static_cast<GdkEventConfigure*>(raw);
  const int scale = self->gtk_scale();
  PhysicalPosition position{event->x * scale, event->y * scale};
  PhysicalSize size{static_cast<std::uint32_t>(std::max(0, event->width * scale)),
                    static_cast<std::uint32_t>(std::max(0, event->height * scale))};
  if (self->last_position_ != position) {
    self->last_position_ = position;
    WindowEvent moved(WindowEventKind::moved);
    moved.position = position;
    self->app_.raise(*self, moved);
  }
  if (self->last_size_ != size) {
    self->last_size_ = size;
    WindowEvent resized(WindowEventKind::resized);
    resized.size = size;
    self->app_.raise(*self, resized);
    self->app_.notify_page(
        *self, "framework:window-resized",
        {{"width", static_cast<double>(event->width)}, {"height", static_cast<double>(event->height)}});
  }
  return FALSE;
}

namespace {

// Whether the X server gives the keyboard to the window or one inside it now. While the focus is
// on the desktop itself the keys go to the window under the pointer, and GDK counts that as the
// window's focus; a window focused then under the pointer is told it loses that focus just before
// it gets its own, and a window that closes on losing its focus would close as it opened.
bool keyboard_within(GdkWindow* gdk) {
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window own = GDK_WINDOW_XID(gdk);
  ::Window w = None;
  int revert = 0;
  bool within = false;
  // The focused window may be gone by the time it is asked about.
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(gdk_display);
  XGetInputFocus(display, &w, &revert);
  while (w != None && w != PointerRoot) {
    if (w == own) {
      within = true;
      break;
    }
    ::Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return within;
}

}  // namespace

int DesktopWindow::on_focus(GtkWidget*, void* raw, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  auto* event = static_cast<GdkEventFocus*>(raw);
  bool focused = event->in != 0;
  if (!focused && keyboard_within(gtk_widget_get_window(self->window_))) return FALSE;
  if (focused != self->focused_) {
    self->focused_ = focused;
    WindowEvent changed(WindowEventKind::focus_changed);
    changed.focused = focused;
    self->app_.raise(*self, changed);
    self->app_.notify_page(*self, "framework:window-focus", focused);
  }
  return FALSE;
}

int DesktopWindow::on_state(GtkWidget*, void* raw, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  auto* event = static_cast<GdkEventWindowState*>(raw);
  self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void DesktopWindow::on_mapped(GtkWidget*, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (self->cover_) self->cover_->recheck();
  // GTK gives a top-level window back its whole input shape as it realizes and maps it: a
  // window made click-through before it was first shown took every click on the screen.
  if (self->ignore_cursor_events_) self->apply_input_shape();
  WindowEvent shown(WindowEventKind::visibility_changed);
  shown.visible = true;
  self->app_.raise(*self, shown);
}

void DesktopWindow::on_unmapped(GtkWidget*, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  WindowEvent hidden(WindowEventKind::visibility_changed);
  hidden.visible = false;
  self->app_.raise(*self, hidden);
}

void DesktopWindow::on_destroy(GtkWidget*, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  auto keep = self->shared_from_this();
  self->watch_cut_exposures(false);
  self->cover_.reset();
  if (self->composited_handler_) {
    g_signal_handler_disconnect(gtk_widget_get_screen(self->window_), self->composited_handler_);
    self->composited_handler_ = 0;
  }
  if (!self->page_committed_) self->load_waiting_related();  // they wait for nothing now
  self->window_ = nullptr;
  self->web_view_ = nullptr;
  self->app_.forget_window(*self);
}

void DesktopWindow::on_realize(GtkWidget*, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (self->ignore_cursor_events_) self->apply_input_shape();
  // A new X window: nothing is known of its shape yet.
  self->whole_on_server_ = false;
  self->applied_shape_.reset();
  if (self->shape_) self->apply_shape();
  self->watch_cut_exposures(true);
  if (self->opacity_ < 1) gdk_window_set_opacity(gtk_widget_get_window(self->window_), self->opacity_);
}

void DesktopWindow::on_scale_factor(void*, void*, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (!self->window_) return;
  const int scale = gtk_widget_get_scale_factor(self->window_);
  if (scale == self->scale_) return;
  self->scale_ = scale;
  WindowEvent changed(WindowEventKind::scale_factor_changed);
  self->app_.raise(*self, changed);
}

namespace {

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

// Whether the drag offers files (a list of addresses), as file managers give them.
bool carries_files(GtkWidget* widget, GdkDragContext* context) {
  GtkTargetList* files = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(files, uri_list_target(), 0, 0);
  const bool found = gtk_drag_dest_find_target(widget, context, files) != GDK_NONE;
  gtk_target_list_unref(files);
  return found;
}

}  // namespace

bool DesktopWindow::raise_drag(DragPhase phase) {
  WindowEvent event(WindowEventKind::file_drag);
  event.drag_phase = phase;
  app_.raise(*this, event);
  return event.drag_refused();
}

int DesktopWindow::on_drag_motion(GtkWidget* widget, void* raw, int, int, unsigned time, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  auto* context = static_cast<GdkDragContext*>(raw);
  if (!self->dragging_files_ && !carries_files(widget, context)) return FALSE;  // the engine's drag
  if (self->leave_pending_) {  // it left and came back before the leave was told
    self->leave_pending_ = false;
    self->raise_drag(DragPhase::leave);
  }
  if (!self->dragging_files_) {
    self->dragging_files_ = true;
    self->drag_refused_ = self->raise_drag(DragPhase::enter);
  } else {
    self->raise_drag(DragPhase::over);
  }
  // No action is the source's sign that nothing can be dropped here: it shows that pointer.
  gdk_drag_status(context, self->drag_refused_ ? static_cast<GdkDragAction>(0) : GDK_ACTION_COPY, time);
  return TRUE;
}

void DesktopWindow::on_drag_leave(GtkWidget* widget, void*, unsigned, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (!self->dragging_files_) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  self->dragging_files_ = false;
  // GTK also leaves right before a drop: a leave that no drop follows at once is one.
  self->leave_pending_ = true;
  (void)self->app_.post([keep = self->shared_from_this()] {
    if (!keep->leave_pending_ || !keep->window_) return;
    keep->leave_pending_ = false;
    keep->raise_drag(DragPhase::leave);
  });
}

int DesktopWindow::on_drag_drop(GtkWidget* widget, void* raw, int x, int y, unsigned time, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  auto* context = static_cast<GdkDragContext*>(raw);
  if (!self->leave_pending_ && !self->dragging_files_ && !carries_files(widget, context)) return FALSE;
  self->leave_pending_ = false;
  self->dragging_files_ = false;
  if (self->drag_refused_) {  // refused as it came: no drop, and its files are never read
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  self->raise_drag(DragPhase::drop);
  const int scale = self->gtk_scale();
  self->drop_position_ = {x * scale, y * scale};
  self->awaiting_files_ = true;
  gtk_drag_get_data(widget, context, uri_list_target(), time);
  return TRUE;
}

void DesktopWindow::on_drag_data_received(GtkWidget* widget, void* raw, int, int, void* raw_data, unsigned,
                                          unsigned time, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (!self->awaiting_files_) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  self->awaiting_files_ = false;
  WindowEvent dropped(WindowEventKind::file_drop);
  dropped.position = self->drop_position_;
  if (gchar** uris = gtk_selection_data_get_uris(static_cast<GtkSelectionData*>(raw_data))) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Files of this machine only: other addresses name nothing that can be read here.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        dropped.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(static_cast<GdkDragContext*>(raw), !dropped.paths.empty(), FALSE, time);
  if (!dropped.paths.empty()) self->app_.raise(*self, dropped);
}

namespace {

constexpr int kEdgeBand = 6;     // logical pixels along each edge that take a resize drag
constexpr int kCornerBand = 16;  // and along the corners, which are easier to miss

const char* edge_cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

}  // namespace

std::optional<int> DesktopWindow::edge_at(double x, double y) const {
  if (!edges_ || !window_ || !web_view_) return std::nullopt;
  if (gtk_window_is_maximized(GTK_WINDOW(window_)) || fixed_size_) return std::nullopt;
  const int w = gtk_widget_get_allocated_width(GTK_WIDGET(web_view_));
  const int h = gtk_widget_get_allocated_height(GTK_WIDGET(web_view_));
  const bool left = x < kEdgeBand, right = x >= w - kEdgeBand, top = y < kEdgeBand,
             bottom = y >= h - kEdgeBand;
  const bool near_left = x < kCornerBand, near_right = x >= w - kCornerBand;
  const bool near_top = y < kCornerBand, near_bottom = y >= h - kCornerBand;
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

int DesktopWindow::on_edge_press(GtkWidget*, void* raw, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  auto* event = static_cast<GdkEventButton*>(raw);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto edge = self->edge_at(event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(self->window_), static_cast<GdkWindowEdge>(*edge), event->button,
                               static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
  return TRUE;
}

int DesktopWindow::on_edge_motion(GtkWidget* widget, void* raw, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  auto* event = static_cast<GdkEventMotion*>(raw);
  auto edge = self->edge_at(event->x, event->y);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!edge) {
    if (self->edge_cursor_ && gdk) gdk_window_set_cursor(gdk, nullptr);
    self->edge_cursor_ = false;
    return FALSE;  // the page's own pointer
  }
  if (gdk) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk),
                                                 edge_cursor_name(static_cast<GdkWindowEdge>(*edge)));
    gdk_window_set_cursor(gdk, cursor);
    if (cursor) g_object_unref(cursor);
  }
  self->edge_cursor_ = true;
  return TRUE;
}

}  // namespace larkwell::platform::desktop
