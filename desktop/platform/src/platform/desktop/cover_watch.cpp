#include "platform/desktop/cover_watch.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include "platform/linux/x11_headers.h"

#include <utility>

namespace larkwell::platform::desktop {

namespace {

// The stacking settles in bursts (a window manager moves a frame and its client together): one
// look after the burst.
constexpr unsigned kCheckDelayMs = 100;

// The child of the root window that holds `window` (its frame, under a window manager).
::Window top_level_of(Display* display, ::Window window) {
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == 0 || parent == root) return window;
    window = parent;
  }
}

// Whether windows stacked above `own` cover every rectangle of `region` (content-area pixels).
// Override-redirect windows are left out: menus and tips come and go, and a compositor's own
// overlay window lies above everything without hiding anything.
bool covered_by_windows_above(Display* display, ::Window own, const std::vector<Rect>& region) {
  const ::Window root = DefaultRootWindow(display);
  const ::Window top = top_level_of(display, own);
  ::Window root_return = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return false;
  cairo_region_t* covers = cairo_region_create();
  bool above = false;
  for (unsigned i = 0; i < count; ++i) {
    if (!above) {
      above = children[i] == top;
      continue;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a)) continue;
    if (a.map_state != IsViewable || a.c_class != InputOutput || a.override_redirect) continue;
    const cairo_rectangle_int_t r{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    cairo_region_union_rectangle(covers, &r);
  }
  if (children) XFree(children);
  int x = 0, y = 0;
  ::Window child = 0;
  bool all = above && XTranslateCoordinates(display, own, root, 0, 0, &x, &y, &child);
  for (const Rect& rect : region) {
    if (!all) break;
    const cairo_rectangle_int_t r{static_cast<int>(x + rect.position.x),
                                  static_cast<int>(y + rect.position.y), static_cast<int>(rect.size.width),
                                  static_cast<int>(rect.size.height)};
    all = cairo_region_contains_rectangle(covers, &r) == CAIRO_REGION_OVERLAP_IN;
  }
  cairo_region_destroy(covers);
  return all;
}

}  // namespace

CoverWatch::CoverWatch(GtkWidget* window, std::function<void(bool covered)> changed)
    : window_(window), changed_(std::move(changed)) {
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(root, reinterpret_cast<GdkFilterFunc>(&CoverWatch::on_root_event), this);
}

CoverWatch::~CoverWatch() {
  gdk_window_remove_filter(gdk_get_default_root_window(),
                           reinterpret_cast<GdkFilterFunc>(&CoverWatch::on_root_event), this);
  if (check_source_) g_source_remove(check_source_);
}

void CoverWatch::set_region(std::vector<Rect> region) {
  if (region == region_) return;
  region_ = std::move(region);
  schedule_check();
}

void CoverWatch::recheck() { schedule_check(); }

int CoverWatch::on_root_event(void* raw, void*, void* data) {
  auto* self = static_cast<CoverWatch*>(data);
  switch (static_cast<XEvent*>(raw)->type) {
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case CirculateNotify:
    case DestroyNotify:
    case ReparentNotify:
      if (!self->region_.empty()) self->schedule_check();
      break;
    default:
      break;
  }
  return GDK_FILTER_CONTINUE;
}

int CoverWatch::on_check_due(void* data) {
  auto* self = static_cast<CoverWatch*>(data);
  self->check_source_ = 0;
  self->check();
  return G_SOURCE_REMOVE;
}

void CoverWatch::schedule_check() {
  if (check_source_ == 0) check_source_ = g_timeout_add(kCheckDelayMs, &CoverWatch::on_check_due, this);
}

void CoverWatch::check() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  bool covered = false;
  if (!region_.empty() && gdk && gtk_widget_get_mapped(window_)) {
    GdkDisplay* display = gdk_window_get_display(gdk);
    // Any window looked at may be gone by the time it is asked about.
    gdk_x11_display_error_trap_push(display);
    covered = covered_by_windows_above(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), region_);
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  if (covered == covered_) return;
  covered_ = covered;
  changed_(covered);
}

}  // namespace larkwell::platform::desktop
