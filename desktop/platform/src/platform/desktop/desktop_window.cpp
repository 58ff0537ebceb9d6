#include "platform/desktop/desktop_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include "platform/linux/x11_headers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

#include "platform/context_menu_filter.h"
#include "platform/desktop/cover_watch.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/monitors.h"

namespace larkwell::platform::desktop {

namespace {

constexpr const char* kGone = "the window is gone";

int logical(std::int64_t physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / (scale > 0 ? scale : 1)));
}

std::string marker_script(const std::string& label) {
  return "window.__LARKWELL_HOST__ = {kind: \"desktop\", label: " + Json(label).dump() + "};";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Pages open no windows of their own and never leave the program's own scheme.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string prefix = std::string(kPageScheme) + ":";
    if (!uri || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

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

void forget_beneath(GtkWidget* window, gpointer) {
  g_object_set_data(G_OBJECT(window), kBeneathKey, nullptr);
}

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

struct MessageTarget {
  DesktopApp* app;
  std::string label;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  target->app->handle_message(target->label, message, reply);
  return TRUE;
}

// The engine's items under the names the editing filter knows (WebKitGTK offers no undo or redo
// item of its own).
std::string menu_item_name(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return "pasteAndMatchStyle";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return "selectAll";
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return "spellCheck";
    default:
      return "";
  }
}

std::vector<MenuItem> menu_items(WebKitContextMenu* menu) {
  std::vector<MenuItem> items;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    MenuItem m;
    m.handle = item;
    m.name = menu_item_name(item);
    if (webkit_context_menu_item_is_separator(item))
      m.kind = MenuItemKind::separator;
    else if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) {
      m.kind = MenuItemKind::submenu;
      m.children = menu_items(sub);
    }
    items.push_back(std::move(m));
  }
  return items;
}

// Puts back into `menu` exactly the filtered items, in order.
void rebuild_menu(WebKitContextMenu* menu, const std::vector<MenuItem>& items) {
  std::vector<WebKitContextMenuItem*> kept;
  for (const MenuItem& m : items) {
    auto* item = static_cast<WebKitContextMenuItem*>(m.handle);
    if (m.kind == MenuItemKind::submenu) rebuild_menu(webkit_context_menu_item_get_submenu(item), m.children);
    kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
  }
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : kept) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
}

}  // namespace

template <class F>
auto DesktopWindow::on_window_thread(F f) {
  using R = std::invoke_result_t<F&>;
  auto self = shared_from_this();
  auto ran = app_.run_on_window_thread([self, f = std::move(f)]() mutable -> R {
    if (!self->window_) return R(fail(kGone));
    return f();
  });
  if (!ran) return R(fail("the application is ending"));
  return std::move(*ran);
}

DesktopWindow::DesktopWindow(DesktopApp& app, std::string label) : app_(app), label_(std::move(label)) {}

DesktopWindow::~DesktopWindow() = default;

App& DesktopWindow::app() { return app_; }

Result<std::shared_ptr<DesktopWindow>> DesktopWindow::create(DesktopApp& app, const WindowConfig& config) {
  std::shared_ptr<DesktopWindow> w(new DesktopWindow(app, config.label));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window_ = window;
  GtkWindow* gw = GTK_WINDOW(window);
  gtk_window_set_title(gw, config.title.c_str());
  gtk_window_set_default_size(gw, static_cast<int>(std::lround(config.width)),
                              static_cast<int>(std::lround(config.height)));
  gtk_window_set_decorated(gw, config.decorations);
  // A window the user may not resize is still resizable to GTK, held at its size by equal minimum
  // and maximum hints: GTK sizes a window that it may not resize by its content's natural size,
  // which for a web view is the size its page was last laid out at, so such a window could grow
  // but never shrink.
  gtk_window_set_resizable(gw, TRUE);
  gtk_window_set_deletable(gw, config.closable);
  gtk_window_set_skip_taskbar_hint(gw, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(gw, config.skip_taskbar);
  gtk_window_set_keep_above(gw, config.always_on_top);
  gtk_window_set_keep_below(gw, config.always_on_bottom);
  gtk_window_set_accept_focus(gw, config.focusable);
  gtk_window_set_focus_on_map(gw, config.focus && config.focusable);
  if (!config.minimizable && !config.maximizable) gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_DIALOG);
  // Transient for its owner: keeping above alone puts it in a window manager's keep-above layer,
  // and a window manager puts a focused window that fills the screen above that layer.
  if (config.owner) {
    if (auto owner = std::dynamic_pointer_cast<DesktopWindow>(app.window(*config.owner));
        owner && owner->window_)
      gtk_window_set_transient_for(gw, GTK_WINDOW(owner->window_));
  }
  w->resizable_ = config.resizable;
  w->always_on_top_ = config.always_on_top;

  const int scale = gtk_widget_get_scale_factor(window);
  auto physical = [scale](std::optional<double> v) -> std::uint32_t {
    return static_cast<std::uint32_t>(std::max(0.0, std::round(v.value_or(0) * scale)));
  };
  if (config.min_width || config.min_height)
    w->min_size_ = PhysicalSize{physical(config.min_width), physical(config.min_height)};
  if (config.max_width || config.max_height) {
    w->max_size_ = PhysicalSize{config.max_width ? physical(config.max_width) : 1000000u,
                                config.max_height ? physical(config.max_height) : 1000000u};
  }
  if (!config.resizable) w->fixed_size_ = PhysicalSize{physical(config.width), physical(config.height)};
  w->apply_size_hints();

  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(on_clear_before_page), nullptr);
    // What the page painted is read before the theme's background goes beneath it.
    w->shape_to_paint_ = config.shape_to_paint;
    if (config.shape_to_paint)
      g_signal_connect_after(window, "draw", G_CALLBACK(&DesktopWindow::on_painted), w.get());
    g_signal_connect_after(window, "draw", G_CALLBACK(on_draw_beneath_page), nullptr);
    g_signal_connect(window, "style-updated", G_CALLBACK(forget_beneath), nullptr);
  }

  // Position: centred in the work area of the primary monitor, or where the configuration says.
  if (config.center) {
    if (auto monitor = primary_monitor_of(gtk_widget_get_display(window))) {
      const Rect& work = monitor->work_area;
      const double s = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
      const double x = work.position.x / s + (work.size.width / s - config.width) / 2;
      const double y = work.position.y / s + (work.size.height / s - config.height) / 2;
      gtk_window_move(gw, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
  } else if (config.x || config.y) {
    gtk_window_move(gw, static_cast<int>(std::lround(config.x.value_or(0))),
                    static_cast<int>(std::lround(config.y.value_or(0))));
  }

  // The page: its own content manager carries its window's label, so that the caller of every
  // command is the web view it came from.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* marker =
      webkit_user_script_new(marker_script(config.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, marker);
  webkit_user_script_unref(marker);
  auto* target = new MessageTarget{&app, config.label};
  g_signal_connect_data(
      content, "script-message-with-reply-received::larkwell", G_CALLBACK(on_script_message), target,
      [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); },
      static_cast<GConnectFlags>(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "larkwell", nullptr);

  // Every other window's view is related to the main window's, so that all pages share one web
  // process instead of starting one each.
  auto main = std::dynamic_pointer_cast<DesktopWindow>(app.window("main"));
  WebKitWebView* related = main && main.get() != w.get() ? main->web_view() : nullptr;
  GtkWidget* view = related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", content, nullptr))
                            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                                      "user-content-manager", content, nullptr));
  g_object_unref(content);
  w->web_view_ = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(w->web_view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  w->transparent_ = config.transparent;
  if (config.transparent) {
    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(w->web_view_, &clear);
  }
  if (!config.file_drop) {
    gtk_drag_dest_unset(view);
  } else {
    // Ahead of the web engine's own handlers: a drag of files goes to the window's handler.
    g_signal_connect(view, "drag-motion", G_CALLBACK(&DesktopWindow::on_drag_motion), w.get());
    g_signal_connect(view, "drag-leave", G_CALLBACK(&DesktopWindow::on_drag_leave), w.get());
    g_signal_connect(view, "drag-drop", G_CALLBACK(&DesktopWindow::on_drag_drop), w.get());
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&DesktopWindow::on_drag_data_received), w.get());
  }
  if (config.resizable && !config.decorations) {
    // Ahead of the page: a press on the edges of a frameless window resizes it, as a frame would.
    w->edges_ = true;
    gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&DesktopWindow::on_edge_press), w.get());
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(&DesktopWindow::on_edge_motion), w.get());
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(&DesktopWindow::on_context_menu), w.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(&DesktopWindow::on_load_changed), w.get());
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);

  w->connect_signals();
  if (related) {
    main->load_related(w, app.page_url(config.url));
  } else {
    webkit_web_view_load_uri(w->web_view_, app.page_url(config.url).c_str());
  }
  if (config.visible) gtk_widget_show(window);
  return w;
}

// A related page that starts loading before the main page has committed its own is moved into the
// process the main page's commit settles on, and reloaded there; under load one such page came out
// of the move blank, with no load after it (the ball's menu then never opened). Waiting for the
// main page's commit keeps every page in the process it chose.
void DesktopWindow::load_related(const std::shared_ptr<DesktopWindow>& related, const std::string& uri) {
  if (page_committed_) {
    webkit_web_view_load_uri(related->web_view_, uri.c_str());
    return;
  }
  waiting_related_.emplace_back(related, uri);
}

void DesktopWindow::load_waiting_related() {
  page_committed_ = true;
  auto waiting = std::move(waiting_related_);
  waiting_related_.clear();
  for (const auto& [window, uri] : waiting) {
    if (auto alive = window.lock(); alive && alive->web_view_)
      webkit_web_view_load_uri(alive->web_view_, uri.c_str());
  }
}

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

int DesktopWindow::gtk_scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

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
  if (!shape_ || gdk_screen_is_composited(gtk_widget_get_screen(window_))) {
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
  // went through to the window below.
  std::vector<Rect> shape = shape_to_paint_ && ignore_cursor_events_ ? painted_shape() : *shape_;
  if (applied_shape_ == shape) return;  // the page paints many frames the same
  std::vector<XRectangle> rects;
  rects.reserve(shape.size());
  for (const Rect& r : shape) {
    if (r.size.width == 0 || r.size.height == 0) continue;
    rects.push_back(x_rectangle(r.position.x, r.position.y, r.size.width, r.size.height));
  }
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

std::vector<Rect> DesktopWindow::painted_shape() const {
  std::vector<Rect> out;
  for (const Rect& r : *shape_) {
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
  const int left = std::clamp(static_cast<int>(std::floor(x1 * scale)), 0, width),
            top = std::clamp(static_cast<int>(std::floor(y1 * scale)), 0, height);
  const int right = std::clamp(static_cast<int>(std::ceil(x2 * scale)), left, width),
            bottom = std::clamp(static_cast<int>(std::ceil(y2 * scale)), top, height);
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
    for (int y = top; y < bottom; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y - top) * stride);
      auto out = self->painted_.begin() + static_cast<std::ptrdiff_t>(y) * width;
      for (int x = left; x < right; ++x) {
        const bool painted = (row[x - left] >> 24) >= kPaintedAlpha;
        if (out[x] == painted) continue;
        out[x] = painted;
        changed = true;
      }
    }
  }
  cairo_surface_destroy(copy);
  if (changed && self->shape_) self->apply_shape();
  return FALSE;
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

// A transparent window's page paints only within its shape, and the pixels the page leaves clear
// do not clear what the window showed there before: under load the window then kept frames of a
// dragged ball along its way over a composited desktop, which no later drawing took away. So where
// the shape was is cleared in the window's own pixels shortly after it moves (at most a few times a
// second while a drag goes on) and again when the moves have stopped for a while, in case the
// page's last frames came later still. A window whose shape stays costs nothing.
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

void DesktopWindow::evaluate(const std::string& script) {
  if (!web_view_) return;
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

namespace {
// Events held for a page that never listens to them must not grow without end.
constexpr std::size_t kMostHeldEvents = 32;
}  // namespace

void DesktopWindow::deliver_addressed(const std::string& event, const std::string& script) {
  if (listening_.count(event)) return evaluate(script);
  if (held_.size() == kMostHeldEvents) held_.pop_front();
  held_.emplace_back(event, script);
}

void DesktopWindow::page_listens(const std::string& event) {
  if (!listening_.insert(event).second) return;
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->first != event) {
      ++it;
      continue;
    }
    evaluate(it->second);
    it = held_.erase(it);
  }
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

// A compositor that starts or ends changes what a transparent window shows through itself. The
// whole window is painted again, the theme's background beneath the page gone or back, so that no
// frame painted for the other case stays.
void DesktopWindow::on_composited_changed(void*, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (!self->window_) return;
  if (self->shape_) self->apply_shape();
  if (self->cover_) self->cover_->recheck();
  if (self->transparent_) gtk_widget_queue_draw(self->window_);
}

void DesktopWindow::on_load_changed(WebKitWebView*, int load_event, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  // A load that failed finishes without a commit: the related pages load all the same.
  if ((load_event == WEBKIT_LOAD_COMMITTED || load_event == WEBKIT_LOAD_FINISHED) && !self->page_committed_)
    self->load_waiting_related();
  if (load_event != WEBKIT_LOAD_STARTED) return;
  self->listening_.clear();  // a new page has no listeners yet
  WindowEvent started(WindowEventKind::page_load_started);
  self->app_.raise(*self, started);
}

int DesktopWindow::on_context_menu(WebKitWebView*, void* raw_menu, void*, void* raw_hit, void* data) {
  auto* self = static_cast<DesktopWindow*>(data);
  switch (self->context_menu_policy_) {
    case ContextMenuPolicy::browser:
      return FALSE;
    case ContextMenuPolicy::none:
      return TRUE;
    case ContextMenuPolicy::editing:
      break;
  }
  auto* menu = static_cast<WebKitContextMenu*>(raw_menu);
  auto* hit = static_cast<WebKitHitTestResult*>(raw_hit);
  const bool editable = webkit_hit_test_result_context_is_editable(hit);
  const bool selection = webkit_hit_test_result_context_is_selection(hit);
  std::vector<MenuItem> items = menu_items(menu);
  if (filter_menu_items(items, editable, selection) == 0) return TRUE;  // nothing left: no menu
  rebuild_menu(menu, items);
  return FALSE;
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
    gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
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

Result<bool> DesktopWindow::is_ignoring_cursor_events() {
  return on_window_thread([this]() -> Result<bool> { return ignore_cursor_events_; });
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
