#include "platform/linux/tray.h"

#include <gio/gio.h>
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
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  guint watcher_watch = 0;
  std::string bus_name;
  std::string id;
  std::string display_name;

  std::mutex mutex;  // guards config
  TrayConfig config;

  ~Item() {
    loop.run_sync([&] {
      if (watcher_watch) g_bus_unwatch_name(watcher_watch);
      if (registration) g_dbus_connection_unregister_object(connection, registration);
    });
    if (connection) {
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (node) g_dbus_node_info_unref(node);
  }

  void emit(const char* signal) {
    g_dbus_connection_emit_signal(connection, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
  }

  void fire(TrayEventKind kind, gint32 x, gint32 y) {
    TrayEvent event;
    event.kind = kind;
    // Some panels send no position; the pointer is where the click was.
    event.pointer = (x == 0 && y == 0) ? pointer_position(display_name) : PhysicalPosition{x, y};
    std::function<void(const TrayEvent&)> handler;
    {
      std::lock_guard lock(mutex);
      handler = config.on_event;
    }
    if (handler) handler(event);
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
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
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

StatusNotifierTray::StatusNotifierTray(std::string id, std::string bus_address, std::string display_name)
    : id_(std::move(id)), bus_address_(std::move(bus_address)), display_name_(std::move(display_name)) {}

StatusNotifierTray::~StatusNotifierTray() = default;

Status StatusNotifierTray::create(TrayConfig config) {
  std::lock_guard lock(mutex_);
  item_.reset();  // a second creation replaces the first
  LARKWELL_TRY(GDBusConnection * connection, connect_session_bus(bus_address_));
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
