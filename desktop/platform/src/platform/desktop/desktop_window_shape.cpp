// A desktop window's shape and painting: the input shape, the bounding shape given to the X server
// (for a screen without a compositor, the pixels the page painted), the clearing of what a moved
// transparent window left behind, and what goes beneath a transparent window's page.
#include "platform/desktop/desktop_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include "platform/linux/x11_headers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "platform/desktop/cover_watch.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/desktop_window_internal.h"

namespace larkwell::platform::desktop {

// Before the page of a transparent window draws: what the window showed there is cleared. GTK
// draws such a window straight into its own pixels, which the page's clear pixels leave as they
// were: a ball dragged over the screen left a trail of itself behind.
gboolean on_clear_before_page(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

namespace {

// The theme's background of a window without a compositor, drawn once for its size and state and
// kept on the window: made again on every frame, a group of its own cost an X pixmap made and freed
// and a round trip to the server each time, for the same pixels.
struct Beneath {
  cairo_surface_t* surface = nullptr;
  int width = 0;
  int height = 0;
  int scale = 1;
  GtkStateFlags state = GTK_STATE_FLAG_NORMAL;

  ~Beneath() {
    if (surface) cairo_surface_destroy(surface);
  }
};

constexpr const char* kBeneathKey = "larkwell-beneath";

cairo_surface_t* beneath_for(GtkWidget* window, cairo_t* cr) {
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  const int scale = gtk_widget_get_scale_factor(window);
  const GtkStateFlags state = gtk_widget_get_state_flags(window);
  auto* kept = static_cast<Beneath*>(g_object_get_data(G_OBJECT(window), kBeneathKey));
  if (kept && kept->width == width && kept->height == height && kept->scale == scale &&
      kept->state == state &&
      cairo_surface_get_type(kept->surface) == cairo_surface_get_type(cairo_get_target(cr))) {
    return kept->surface;
  }
  auto* made = new Beneath{cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR_ALPHA,
                                                        std::max(width, 1), std::max(height, 1)),
                           width, height, scale, state};
  cairo_t* paint = cairo_create(made->surface);
  gtk_render_background(gtk_widget_get_style_context(window), paint, 0, 0, width, height);
  cairo_destroy(paint);
  g_object_set_data_full(G_OBJECT(window), kBeneathKey, made,
                         [](gpointer data) { delete static_cast<Beneath*>(data); });
  return made->surface;
}

}  // namespace

void forget_beneath(GtkWidget* window, gpointer) {
  g_object_set_data(G_OBJECT(window), kBeneathKey, nullptr);
}

// Beneath the page of a transparent window, drawn after it. The web view stays clear behind its
// page in every case: the engine does not take a later change of that background (a view made
// opaque for a screen without a compositor stayed opaque over the desktop once one started). With
// a compositor (also one that starts later) the page's clear pixels show the desktop. Without one
// nothing shows through a window and a clear pixel would be black; there the theme's background
// goes beneath the page's pixels, which the engine writes clear ones included.
gboolean on_draw_beneath_page(GtkWidget* window, cairo_t* cr, gpointer) {
  if (gdk_screen_is_composited(gtk_widget_get_screen(window))) return FALSE;
  cairo_save(cr);
  cairo_set_source_surface(cr, beneath_for(window, cr), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void DesktopWindow::apply_input_shape() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return;  // applied on realize
  if (ignore_cursor_events_) {
    // An empty input shape: every click goes through to what lies below.
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
}

namespace {

// X's rectangles are 16-bit: a rectangle clamped to what they hold.
XRectangle x_rectangle(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  const std::int64_t left = std::clamp<std::int64_t>(x, -32768, 32767);
  const std::int64_t top = std::clamp<std::int64_t>(y, -32768, 32767);
  const std::int64_t right = std::clamp<std::int64_t>(x + width, left, left + 65535);
  const std::int64_t bottom = std::clamp<std::int64_t>(y + height, top, top + 65535);
  return {static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(right - left),
          static_cast<unsigned short>(bottom - top)};
}

}  // namespace

void DesktopWindow::apply_shape() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return;  // applied on realize
  // Set on the X window itself, in physical pixels: GDK's shape of a toplevel never reached the
  // server.
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window id = GDK_WINDOW_XID(gdk);
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
  if (!shape_ || (composited && !cut_when_composited_)) {
    // The ball's pass moves its shape many times a second: a window the server already holds
    // whole asks nothing more of it.
    if (whole_on_server_) return;
    XShapeCombineMask(display, id, ShapeBounding, 0, 0, None, ShapeSet);
    whole_on_server_ = true;
    applied_shape_.reset();
    return;
  }
  // X gives a window the pointer only where it covers itself: while it takes clicks it covers the
  // whole of its shape, or a click on a clear pixel of it (the mascot's rim, the frame of a hop)
  // went through to the window below. A compositor shows the page's clear pixels as clear: there
  // the whole shape is given, its soft edges and all.
  std::vector<Rect> shape;
  if (composited || !shape_to_paint_) {
    shape = *shape_;
    shape.insert(shape.end(), painted_only_.begin(), painted_only_.end());
  } else {
    shape = ignore_cursor_events_ ? painted_shape(*shape_) : *shape_;
    // Beside the shape only what is painted, whoever takes the clicks: a click there is not the
    // page's, and a clear pixel covered would show as the theme's background.
    const std::vector<Rect> beside = painted_shape(painted_only_);
    shape.insert(shape.end(), beside.begin(), beside.end());
  }
  if (applied_shape_ == shape) return;  // the page paints many frames the same
  std::vector<XRectangle> rects;
  rects.reserve(shape.size());
  for (const Rect& r : shape) {
    if (r.size.width == 0 || r.size.height == 0) continue;
    rects.push_back(x_rectangle(r.position.x, r.position.y, r.size.width, r.size.height));
  }
  shape_request_ = NextRequest(display);
  XShapeCombineRectangles(display, id, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                          ShapeSet, Unsorted);
  whole_on_server_ = false;
  applied_shape_ = std::move(shape);
}

namespace {
// A pixel at least this opaque (of 255) is the page's; fainter ones, the far edge of a soft
// shadow or of a smoothed outline, would show as the theme's background around what is painted.
constexpr std::uint32_t kPaintedAlpha = 128;
}  // namespace

std::vector<Rect> DesktopWindow::painted_shape(const std::vector<Rect>& area) const {
  std::vector<Rect> out;
  for (const Rect& r : area) {
    const std::int64_t left = std::max<std::int64_t>(r.position.x, 0),
                       top = std::max<std::int64_t>(r.position.y, 0);
    const std::int64_t right =
                           std::min<std::int64_t>(r.position.x + std::int64_t{r.size.width}, painted_width_),
                       bottom = std::min<std::int64_t>(r.position.y + std::int64_t{r.size.height},
                                                       painted_height_);
    // The runs of painted pixels of each row; a row with the same runs as the one above makes
    // that row's rectangles taller.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs, above;
    std::size_t first_of_above = out.size();
    for (std::int64_t y = top; y < bottom; ++y) {
      runs.clear();
      const auto row = painted_.begin() + y * painted_width_;
      for (std::int64_t x = left; x < right;) {
        if (!row[x]) {
          ++x;
          continue;
        }
        const std::int64_t start = x;
        while (x < right && row[x]) ++x;
        runs.emplace_back(start, x);
      }
      if (!runs.empty() && runs == above) {
        for (std::size_t i = first_of_above; i < out.size(); ++i) ++out[i].size.height;
        continue;
      }
      first_of_above = out.size();
      for (const auto& [start, end] : runs) {
        out.push_back({{static_cast<std::int32_t>(start), static_cast<std::int32_t>(y)},
                       {static_cast<std::uint32_t>(end - start), 1}});
      }
      above = runs;
    }
  }
  return out;
}

namespace {

// Physical pixels from `left`, `top` up to `right`, `bottom`.
struct PixelArea {
  int left, top, right, bottom;
};

// The physical pixels of a logical rectangle, within `bounds`.
PixelArea physical(double x1, double y1, double x2, double y2, int scale, PixelArea bounds) {
  const int left = std::clamp(static_cast<int>(std::floor(x1 * scale)), bounds.left, bounds.right),
            top = std::clamp(static_cast<int>(std::floor(y1 * scale)), bounds.top, bounds.bottom);
  return {left, top, std::clamp(static_cast<int>(std::ceil(x2 * scale)), left, bounds.right),
          std::clamp(static_cast<int>(std::ceil(y2 * scale)), top, bounds.bottom)};
}

// What a frame paints, within its bounds: the rectangles of its clip. The frame draws nothing
// between them, and those pixels read clear though the window still shows what earlier frames
// painted there (a window gone from over two corners of the ball took what lay between them out
// of its cut).
std::vector<PixelArea> painted_areas(cairo_t* cr, int scale, PixelArea bounds) {
  std::vector<PixelArea> out;
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  if (clip->status != CAIRO_STATUS_SUCCESS) {
    out.push_back(bounds);
  } else {
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      const PixelArea area = physical(r.x, r.y, r.x + r.width, r.y + r.height, scale, bounds);
      if (area.right > area.left && area.bottom > area.top) out.push_back(area);
    }
  }
  cairo_rectangle_list_destroy(clip);
  return out;
}

}  // namespace

// The page's pixels of this frame, before anything goes beneath them: which are painted, for the
// shape of a screen without a compositor. Only what the frame paints again is read back.
int DesktopWindow::on_painted(GtkWidget* window, void* raw, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  auto* cr = static_cast<cairo_t*>(raw);
  if (gdk_screen_is_composited(gtk_widget_get_screen(window))) return FALSE;
  const int scale = gtk_widget_get_scale_factor(window);
  const int width = gtk_widget_get_allocated_width(window) * scale,
            height = gtk_widget_get_allocated_height(window) * scale;
  // Whether a pixel the window covers, or no longer covers, came with this frame: most frames
  // (a blink, the count's text, a hover's colour) change none, and then the server is asked
  // nothing: a window manager reads a bounding shape again at each change.
  bool changed = false;
  if (width != self->painted_width_ || height != self->painted_height_) {
    self->painted_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
    self->painted_width_ = width;
    self->painted_height_ = height;
    changed = true;
  }
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const PixelArea bounds = physical(x1, y1, x2, y2, scale, {0, 0, width, height});
  const auto [left, top, right, bottom] = bounds;
  if (right == left || bottom == top) return FALSE;
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
  cairo_t* into = cairo_create(copy);
  // The copy holds physical pixels; the window's frame is drawn in logical ones.
  cairo_scale(into, scale, scale);
  cairo_set_operator(into, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(into, cairo_get_target(cr), -static_cast<double>(left) / scale,
                           -static_cast<double>(top) / scale);
  cairo_paint(into);
  cairo_destroy(into);
  cairo_surface_flush(copy);
  const unsigned char* pixels = cairo_image_surface_get_data(copy);
  const int stride = cairo_image_surface_get_stride(copy);
  if (pixels && cairo_surface_status(copy) == CAIRO_STATUS_SUCCESS) {
    for (const PixelArea& area : painted_areas(cr, scale, bounds)) {
      for (int y = area.top; y < area.bottom; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y - top) * stride);
        auto out = self->painted_.begin() + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = area.left; x < area.right; ++x) {
          const bool painted = (row[x - left] >> 24) >= kPaintedAlpha;
          if (out[x] == painted) continue;
          out[x] = painted;
          changed = true;
        }
      }
    }
  }
  cairo_surface_destroy(copy);
  if (changed && self->shape_) {
    const unsigned long before = self->shape_request_;
    self->apply_shape();
    if (self->shape_request_ != before) {
      self->cut_request_ = self->shape_request_;
      self->drawn_with_cut_.clear();
      for (const PixelArea& a : painted_areas(cr, scale, bounds)) {
        self->drawn_with_cut_.push_back(
            {{a.left, a.top},
             {static_cast<std::uint32_t>(a.right - a.left), static_cast<std::uint32_t>(a.bottom - a.top)}});
      }
    }
  }
  return FALSE;
}

void DesktopWindow::watch_cut_exposures(bool on) {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk || !shape_to_paint_) return;
  // One function for adding and removing, as GDK knows a filter by it.
  static constexpr GdkFilterFunc filter = [](GdkXEvent* xevent, GdkEvent* event, gpointer self) {
    return static_cast<GdkFilterReturn>(on_x_event(xevent, event, self));
  };
  if (on)
    gdk_window_add_filter(gdk, filter, this);
  else
    gdk_window_remove_filter(gdk, filter, this);
}

// A cut that takes in more pixels makes the server expose them, and GTK then drew the window there
// again: a second draw for each frame whose edge moved (a breathing ball's rim, most frames at
// rest). The cut is set while the frame is drawn, before GTK copies the frame into the window, so
// the copy, which the server handles after the cut, fills those pixels. An exposure made as the
// cut's own request was handled, within what that frame drew, is dropped; any other (a cut made
// outside a frame, a window gone from over this one later) is drawn as before.
int DesktopWindow::on_x_event(void* raw, void*, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  const auto* event = static_cast<const XEvent*>(raw);
  if (event->type != Expose || self->cut_request_ == 0 || event->xexpose.serial != self->cut_request_)
    return GDK_FILTER_CONTINUE;
  const XExposeEvent& e = event->xexpose;
  for (const Rect& r : self->drawn_with_cut_) {
    if (e.x >= r.position.x && e.y >= r.position.y &&
        std::int64_t{e.x} + e.width <= r.position.x + std::int64_t{r.size.width} &&
        std::int64_t{e.y} + e.height <= r.position.y + std::int64_t{r.size.height})
      return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

namespace {

// The smallest rectangle holding every rectangle given, none when all are empty.
std::optional<Rect> hull_of(const std::vector<Rect>& rects, std::optional<Rect> hull = std::nullopt) {
  for (const Rect& r : rects) {
    if (r.size.width == 0 || r.size.height == 0) continue;
    if (!hull) {
      hull = r;
      continue;
    }
    const std::int64_t left = std::min(hull->position.x, r.position.x);
    const std::int64_t top = std::min(hull->position.y, r.position.y);
    const std::int64_t right = std::max(hull->position.x + std::int64_t{hull->size.width},
                                        r.position.x + std::int64_t{r.size.width});
    const std::int64_t bottom = std::max(hull->position.y + std::int64_t{hull->size.height},
                                         r.position.y + std::int64_t{r.size.height});
    hull = Rect{{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)},
                {static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)}};
  }
  return hull;
}

// A sweep's areas past this many are taken as one.
constexpr std::size_t kSweepAreas = 32;
// After the moves stop, the times a late frame is cleared again: the engine can take seconds to
// draw on a machine that is busy.
constexpr unsigned kFollowUpDelays[] = {1000, 4000};
// Past the painted shape: the page's shadows and smoothed edges beyond the box it reports are kept.
constexpr int kSweepMargin = 8;

}  // namespace

// The web engine keeps in its own picture of a transparent page what the page painted earlier
// where it paints nothing now (the page's clear pixels do not clear it there), and draws it again
// wherever a frame redraws: a window that a compositor shows uncut kept frames of a dragged ball
// along its way. A window cut to its shape shows none of it beyond the shape. Where the shape was
// is cleared in the window's own pixels too, for a window a compositor shows whole, and so that a
// cut one shows no old frame where its shape comes back: shortly after it moves (at most a few
// times a second while a drag goes on) and again when the moves have stopped for a while, in case
// the page's last frames came later still. A window whose shape stays costs nothing.
void DesktopWindow::sweep_after_move(const std::optional<std::vector<Rect>>& before) {
  if (!transparent_ || !window_) return;
  const std::optional<Rect> hull =
      hull_of(shape_.value_or(std::vector<Rect>{}), hull_of(before.value_or(std::vector<Rect>{})));
  if (!hull) return;
  moved_.push_back(*hull);
  if (moved_.size() > kSweepAreas) moved_ = {*hull_of(moved_)};
  if (!sweep_source_) sweep_source_ = arm_sweep(120, &DesktopWindow::on_sweep);
}

unsigned DesktopWindow::arm_sweep(unsigned delay_ms, int (*fire)(void*)) {
  // The window may go before its sweep: the source holds it weakly.
  return g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, fire,
                            new std::weak_ptr<DesktopWindow>(weak_from_this()),
                            [](gpointer weak) { delete static_cast<std::weak_ptr<DesktopWindow>*>(weak); });
}

void DesktopWindow::clear_left_behind(const std::vector<Rect>& areas) {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  // Without a compositor the window covers only its shape; a clear pixel needs the alpha channel.
  if (!gdk || !shape_ || areas.empty() || !gdk_screen_is_composited(gtk_widget_get_screen(window_)) ||
      gdk_visual_get_depth(gdk_window_get_visual(gdk)) != 32) {
    return;
  }
  auto cairo_rect = [](const Rect& r, int margin) {
    return cairo_rectangle_int_t{
        static_cast<int>(r.position.x) - margin, static_cast<int>(r.position.y) - margin,
        static_cast<int>(std::min<std::uint32_t>(r.size.width, 1u << 20)) + 2 * margin,
        static_cast<int>(std::min<std::uint32_t>(r.size.height, 1u << 20)) + 2 * margin};
  };
  cairo_region_t* left = cairo_region_create();
  for (const Rect& r : areas) {
    const cairo_rectangle_int_t c = cairo_rect(r, 0);
    cairo_region_union_rectangle(left, &c);
  }
  const int margin = kSweepMargin * gtk_scale();
  for (const Rect& r : *shape_) {
    if (r.size.width == 0 || r.size.height == 0) continue;
    const cairo_rectangle_int_t c = cairo_rect(r, margin);
    cairo_region_subtract_rectangle(left, &c);
  }
  std::vector<XRectangle> rects;
  for (int i = 0, n = cairo_region_num_rectangles(left); i < n; ++i) {
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(left, i, &c);
    rects.push_back(x_rectangle(c.x, c.y, c.width, c.height));
  }
  cairo_region_destroy(left);
  if (rects.empty()) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window id = GDK_WINDOW_XID(gdk);
  GC gc = XCreateGC(display, id, 0, nullptr);
  XSetForeground(display, gc, 0);  // clear: no colour, no alpha
  XFillRectangles(display, id, gc, rects.data(), static_cast<int>(rects.size()));
  XFreeGC(display, gc);
}

int DesktopWindow::on_sweep(void* weak_self) {
  auto self = static_cast<std::weak_ptr<DesktopWindow>*>(weak_self)->lock();
  if (!self) return G_SOURCE_REMOVE;
  self->sweep_source_ = 0;
  self->clear_left_behind(self->moved_);
  self->follow_up_.insert(self->follow_up_.end(), self->moved_.begin(), self->moved_.end());
  if (self->follow_up_.size() > kSweepAreas) self->follow_up_ = {*hull_of(self->follow_up_)};
  self->moved_.clear();
  if (self->follow_up_source_) g_source_remove(self->follow_up_source_);
  self->follow_ups_done_ = 0;
  self->follow_up_source_ = self->arm_sweep(kFollowUpDelays[0], &DesktopWindow::on_follow_up_sweep);
  return G_SOURCE_REMOVE;
}

int DesktopWindow::on_follow_up_sweep(void* weak_self) {
  auto self = static_cast<std::weak_ptr<DesktopWindow>*>(weak_self)->lock();
  if (!self) return G_SOURCE_REMOVE;
  self->follow_up_source_ = 0;
  self->clear_left_behind(self->follow_up_);
  if (++self->follow_ups_done_ < std::size(kFollowUpDelays)) {
    self->follow_up_source_ =
        self->arm_sweep(kFollowUpDelays[self->follow_ups_done_], &DesktopWindow::on_follow_up_sweep);
  } else {
    self->follow_up_.clear();
  }
  return G_SOURCE_REMOVE;
}

// A compositor that starts or ends changes what a transparent window shows through itself. The
// whole window is painted again, the theme's background beneath the page gone or back, so that no
// frame painted for the other case stays; the application hears what shows now.
void DesktopWindow::on_composited_changed(void*, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (!self->window_) return;
  if (self->shape_) self->apply_shape();
  if (self->cover_) self->cover_->recheck();
  if (!self->transparent_) return;
  gtk_widget_queue_draw(self->window_);
  WindowEvent changed(WindowEventKind::showing_changed);
  changed.showing = self->showing_now();
  self->app_.raise(*self, changed);
}

// GTK follows the compositing manager's selection (_NET_WM_CM_Sn) of the window's screen. The
// renderer is chosen before the web engine starts and stays for the run.
PageShowing DesktopWindow::showing_now() const {
  return {.composited = gdk_screen_is_composited(gtk_widget_get_screen(window_)) != 0,
          .clears_old_paint = dmabuf_renderer()};
}

Result<PageShowing> DesktopWindow::page_showing() {
  return on_window_thread([this]() -> Result<PageShowing> { return showing_now(); });
}

// The bitmap renderer lays each frame the page sends over the picture it keeps of the view, so a
// clear pixel of the frame leaves what was there and a soft one adds to it. Only a picture of
// another size starts clear: the view is given one more row (beyond the window's edge, unseen),
// and once a frame of that size is drawn its own size back, each time a picture the page paints
// whole. Asks made before the renewal is over are one.
Status DesktopWindow::renew_paint() {
  return on_window_thread([this]() -> Status {
    if (!transparent_ || dmabuf_renderer() || renew_source_) return {};
    if (renew_back_) {
      GtkAllocation now;
      gtk_widget_get_allocation(GTK_WIDGET(web_view_), &now);
      if (now.height == renew_back_->height + 1) return {};
      renew_back_.reset();  // GTK gave the view its size again meanwhile
    }
    arm_renew_step();
    return {};
  });
}

void DesktopWindow::arm_renew_step() {
  // Before the next frame is drawn, so that it is drawn from the new picture. The window may go
  // before the step: the source holds it weakly.
  renew_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &DesktopWindow::on_renew_paint,
                                  new std::weak_ptr<DesktopWindow>(weak_from_this()), [](gpointer weak) {
                                    delete static_cast<std::weak_ptr<DesktopWindow>*>(weak);
                                  });
}

int DesktopWindow::on_renew_paint(void* weak_self) {
  auto self = static_cast<std::weak_ptr<DesktopWindow>*>(weak_self)->lock();
  if (!self) return G_SOURCE_REMOVE;
  self->renew_source_ = 0;
  if (!self->window_ || !self->web_view_) return G_SOURCE_REMOVE;
  GtkWidget* view = GTK_WIDGET(self->web_view_);
  GtkAllocation own;
  gtk_widget_get_allocation(view, &own);
  if (!gtk_widget_get_mapped(view) || own.width <= 0 || own.height <= 0) return G_SOURCE_REMOVE;
  if (self->renew_back_) {
    // The taller frame was drawn: the view's own size again.
    const Allocation b = *std::exchange(self->renew_back_, std::nullopt);
    GtkAllocation back{b.x, b.y, b.width, b.height};
    if (own.width == back.width && own.height == back.height + 1) gtk_widget_size_allocate(view, &back);
    return G_SOURCE_REMOVE;
  }
  // The engine takes a size as its view is drawn: the way back waits for a frame of the taller one.
  if (!self->renew_drawn_handler_) {
    self->renew_drawn_handler_ =
        g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                                 auto* w = static_cast<DesktopWindow*>(data);
                                 if (w->renew_back_ && !w->renew_source_) w->arm_renew_step();
                                 return FALSE;
                               }),
                               self.get());
  }
  // GTK allocates only a widget whose size it has asked.
  gtk_widget_get_preferred_size(view, nullptr, nullptr);
  self->renew_back_ = Allocation{own.x, own.y, own.width, own.height};
  GtkAllocation taller = own;
  ++taller.height;
  gtk_widget_size_allocate(view, &taller);
  gtk_widget_queue_draw(view);
  return G_SOURCE_REMOVE;
}

Result<bool> DesktopWindow::is_ignoring_cursor_events() {
  return on_window_thread([this]() -> Result<bool> {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk) return ignore_cursor_events_;  // applied on realize
    // The input shape the server has, not the one last asked for: GTK sets a window's input shape
    // of its own as it realizes and maps it, and any client may set it, and a caller that compares
    // with what it wants then repairs it.
    int count = 0, ordering = 0;
    XRectangle* rects =
        XShapeGetRectangles(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count == 0;
  });
}

Status DesktopWindow::set_ignore_cursor_events(bool ignore) {
  return on_window_thread([this, ignore]() -> Status {
    ignore_cursor_events_ = ignore;
    apply_input_shape();
    // Only the cut changes with it, which a compositor does without.
    if (shape_to_paint_ && shape_ && window_ && !gdk_screen_is_composited(gtk_widget_get_screen(window_)))
      apply_shape();
    return {};
  });
}

Status DesktopWindow::set_shape(std::optional<std::vector<Rect>> shape) {
  return on_window_thread([this, shape = std::move(shape)]() mutable -> Status {
    if (shape == shape_) return {};  // the ball's pass sets it many times a second
    std::optional<std::vector<Rect>> before = std::exchange(shape_, std::move(shape));
    apply_shape();
    sweep_after_move(before);
    if (shape_ && !cover_) {
      cover_ = std::make_unique<CoverWatch>(window_, [this](bool covered) {
        WindowEvent event(WindowEventKind::covered_changed);
        event.covered = covered;
        app_.raise(*this, event);
      });
    }
    if (cover_) cover_->set_region(shape_ ? *shape_ : std::vector<Rect>{});
    return {};
  });
}

Status DesktopWindow::set_painted_only(std::vector<Rect> rects) {
  return on_window_thread([this, rects = std::move(rects)]() mutable -> Status {
    if (rects == painted_only_) return {};  // set with the shape, many times a second
    painted_only_ = std::move(rects);
    if (shape_) apply_shape();
    return {};
  });
}

}  // namespace larkwell::platform::desktop
