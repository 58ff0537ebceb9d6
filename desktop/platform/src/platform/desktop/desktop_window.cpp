// A window of the desktop host as it is made: the GtkWindow, its web view and the page in it (the
// page's scheme, its messages, its context menu, the events addressed to it).
#include "platform/desktop/desktop_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/context_menu_filter.h"
#include "platform/desktop/cover_watch.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/desktop_window_internal.h"
#include "platform/desktop/monitors.h"
#include "platform/desktop/tooltip_follow.h"

namespace larkwell::platform::desktop {

namespace {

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
    w->cut_when_composited_ = config.cut_when_composited;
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
  follow_tooltips(view);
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

int DesktopWindow::gtk_scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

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

}  // namespace larkwell::platform::desktop
