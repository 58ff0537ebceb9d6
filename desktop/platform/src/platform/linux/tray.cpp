#include "platform/linux/tray.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include "platform/linux/x11_headers.h"

#include <atomic>

#include "platform/linux/gio_loop.h"
#include "platform/linux/gio_util.h"

namespace larkwell::platform::linux_desktop {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemIdKey = "larkwell-item-id";

constexpr const char* kIntrospection =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' "
    "direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' "
    "direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' "
    "direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' "
    "direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

std::atomic<int> item_counter{0};

// The panel's picture format: ARGB32 in network byte order, rows top to bottom.
GVariant* pixmap_variant(const Image& icon) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (icon.width && icon.height && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    std::vector<guint8> argb(icon.rgba.size());
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
      argb[i] = icon.rgba[i + 3];
      argb[i + 1] = icon.rgba[i];
      argb[i + 2] = icon.rgba[i + 1];
      argb[i + 3] = icon.rgba[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(icon.width),
                          static_cast<gint32>(icon.height), bytes);
  }
  return g_variant_builder_end(&pixmaps);
}

PhysicalPosition pointer_position(const std::string& display_name) {
  PhysicalPosition position;
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!display) return position;
  ::Window root_return, child;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  if (XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &root_x, &root_y, &win_x,
                    &win_y, &mask)) {
    position = {root_x, root_y};
  }
  XCloseDisplay(display);
  return position;
}

}  // namespace

struct StatusNotifierTray::Item {
  GioLoopThread loop;
  GDBusConnection* connection = nullptr;  // the session bus's shared connection
  GDBusNodeInfo* node = nullptr;
  DbusmenuServer* menu_server = nullptr;  // on the loop thread
  DbusmenuMenuitem* menu_root = nullptr;
  guint registration = 0;
  guint watcher_watch = 0;
  bool name_owned = false;
  std::string bus_name;
  std::string id;
  std::string display_name;

  std::mutex mutex;  // guards config
  TrayConfig config;

  ~Item() {
    loop.run_sync([&] {
      if (watcher_watch) g_bus_unwatch_name(watcher_watch);
      if (registration) g_dbus_connection_unregister_object(connection, registration);
      if (menu_server) g_object_unref(menu_server);
      if (menu_root) g_object_unref(menu_root);
    });
    if (connection) {
      // The connection is shared: the name goes back, the connection stays for its other users.
      if (name_owned) {
        GVariant* released = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (released) g_variant_unref(released);
      }
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (node) g_dbus_node_info_unref(node);
  }

  void emit(const char* signal) {
    g_dbus_connection_emit_signal(connection, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
  }

  void deliver(const TrayEvent& event) {
    std::function<void(const TrayEvent&)> handler;
    {
      std::lock_guard lock(mutex);
      handler = config.on_event;
    }
    if (handler) handler(event);
  }

  void fire(TrayEventKind kind, gint32 x, gint32 y) {
    TrayEvent event;
    event.kind = kind;
    // Some panels send no position; the pointer is where the click was.
    event.pointer = (x == 0 && y == 0) ? pointer_position(display_name) : PhysicalPosition{x, y};
    deliver(event);
  }

  static void on_menu_item(DbusmenuMenuitem* line, guint, gpointer data) {
    auto* item = static_cast<Item*>(data);
    const auto* chosen = static_cast<const std::string*>(g_object_get_data(G_OBJECT(line), kItemIdKey));
    if (!chosen) return;
    TrayEvent event;
    event.kind = TrayEventKind::menu_item;
    event.item = *chosen;
    event.pointer = pointer_position(item->display_name);
    item->deliver(event);
  }

  // On the loop thread. The same lines again only change their labels; another set of lines
  // replaces them all.
  void show_menu(const std::vector<TrayMenuItem>& lines) {
    GList* children = dbusmenu_menuitem_get_children(menu_root);
    bool same_lines = g_list_length(children) == lines.size();
    std::size_t i = 0;
    for (GList* l = children; same_lines && l; l = l->next, ++i) {
      const auto* line_id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(l->data), kItemIdKey));
      same_lines = line_id ? *line_id == lines[i].id : lines[i].id.empty();
    }
    if (same_lines) {
      i = 0;
      for (GList* l = children; l; l = l->next, ++i) {
        if (lines[i].id.empty()) continue;
        dbusmenu_menuitem_property_set(DBUSMENU_MENUITEM(l->data), DBUSMENU_MENUITEM_PROP_LABEL,
                                       lines[i].label.c_str());
      }
      return;
    }
    while (GList* first = dbusmenu_menuitem_get_children(menu_root))
      dbusmenu_menuitem_child_delete(menu_root, DBUSMENU_MENUITEM(first->data));
    for (const TrayMenuItem& line : lines) {
      DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
      if (line.id.empty()) {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, line.label.c_str());
        g_object_set_data_full(G_OBJECT(entry), kItemIdKey, new std::string(line.id),
                               [](gpointer p) { delete static_cast<std::string*>(p); });
        g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&Item::on_menu_item),
                         this);
      }
      dbusmenu_menuitem_child_append(menu_root, entry);
      g_object_unref(entry);
    }
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* item = static_cast<Item*>(data);
    // Answer first: the handler may take its time (it shows windows), the panel should not wait.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Scroll") == 0) return;
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    if (g_strcmp0(method, "Activate") == 0)
      item->fire(TrayEventKind::left_up, x, y);
    else if (g_strcmp0(method, "ContextMenu") == 0)
      item->fire(TrayEventKind::right_up, x, y);
    // SecondaryActivate (a middle click) has no meaning for the program.
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                          GError** error, gpointer data) {
    auto* item = static_cast<Item*>(data);
    std::lock_guard lock(item->mutex);
    const std::string p = property;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(item->id.c_str());
    if (p == "Title") return g_variant_new_string(item->config.tooltip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string("");
    if (p == "IconPixmap") return pixmap_variant(item->config.icon);
    if (p == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant(Image{}), item->config.tooltip.c_str(), "");
    }
    // Not the menu itself: a click still activates, and ContextMenu still comes to the program.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  static void on_watcher(GDBusConnection* connection, const gchar*, const gchar*, gpointer data) {
    auto* item = static_cast<Item*>(data);
    // A watcher that refuses or is gone again is no failure of ours: the icon appears when the
    // next watcher takes it.
    g_dbus_connection_call(connection, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", item->bus_name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
};

StatusNotifierTray::StatusNotifierTray(std::string id, std::string display_name)
    : id_(std::move(id)), display_name_(std::move(display_name)) {}

StatusNotifierTray::~StatusNotifierTray() = default;

Status StatusNotifierTray::create(TrayConfig config) {
  std::lock_guard lock(mutex_);
  item_.reset();  // a second creation replaces the first
  GError* bus_error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (!connection) return fail("tray icon not created: " + take_error_message(bus_error));
  // A session bus that goes away takes the icon along, not the program.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  auto item = std::make_shared<Item>();
  item->connection = connection;
  item->id = id_;
  item->display_name = display_name_;
  item->config = std::move(config);
  item->bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++item_counter);
  item->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);

  static const GDBusInterfaceVTable vtable = {&Item::on_call, &Item::on_get, nullptr, {}};
  std::string failure;
  item->loop.run_sync([&] {
    GError* error = nullptr;
    item->registration = g_dbus_connection_register_object(connection, kItemPath, item->node->interfaces[0],
                                                           &vtable, item.get(), nullptr, &error);
    if (!item->registration) {
      failure = take_error_message(error);
      return;
    }
    // The name is ours before any watcher hears of it; closing the connection gives it back.
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", item->bus_name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (!owned) {
      failure = take_error_message(error);
      return;
    }
    g_variant_unref(owned);
    item->name_owned = true;
    // Made on this thread, whose context serves its calls; it exports itself once it has the bus.
    item->menu_root = dbusmenu_menuitem_new();
    item->show_menu(item->config.menu);
    item->menu_server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(item->menu_server, item->menu_root);
    item->watcher_watch =
        g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &Item::on_watcher, nullptr, item.get(), nullptr);
  });
  if (!failure.empty()) return fail("tray icon not created: " + failure);
  item_ = std::move(item);
  return {};
}

Status StatusNotifierTray::set_tooltip(const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  if (!item_) return fail("there is no tray icon");
  {
    std::lock_guard config_lock(item_->mutex);
    item_->config.tooltip = tooltip;
  }
  item_->emit("NewToolTip");
  item_->emit("NewTitle");
  return {};
}

Status StatusNotifierTray::set_menu(std::vector<TrayMenuItem> menu) {
  std::lock_guard lock(mutex_);
  if (!item_) return fail("there is no tray icon");
  {
    std::lock_guard config_lock(item_->mutex);
    item_->config.menu = menu;
  }
  item_->loop.run_sync([&] { item_->show_menu(menu); });
  return {};
}

Status StatusNotifierTray::remove() {
  std::lock_guard lock(mutex_);
  item_.reset();
  return {};
}

std::string StatusNotifierTray::bus_name() const {
  std::lock_guard lock(mutex_);
  return item_ ? item_->bus_name : std::string();
}

}  // namespace larkwell::platform::linux_desktop
