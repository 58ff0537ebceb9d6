#include "platform/linux/notifications.h"

#include <gio/gio.h>

#include <string_view>

#include "platform/linux/gio_loop.h"
#include "platform/linux/gio_util.h"

namespace larkwell::platform::linux_desktop {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 10000;
// The click on the notification's body; servers show it as no button.
constexpr const char* kBodyAction = "default";
}  // namespace

struct DbusNotifications::Bus {
  // A notification of ours still on screen.
  struct Shown {
    std::function<void(const std::string&)> callback;
    bool has_buttons = false;  // answered by the first press of one of them
  };

  GioLoopThread loop;
  GDBusConnection* connection = nullptr;
  guint action_subscription = 0;
  guint closed_subscription = 0;
  // The notifications still on screen, by the server's id. Shared with the signal handlers on the
  // loop thread, which take `mutex` as well.
  std::mutex* mutex = nullptr;
  std::map<std::uint32_t, Shown> shown;

  ~Bus() {
    if (connection) {
      loop.run_sync([&] {
        g_dbus_connection_signal_unsubscribe(connection, action_subscription);
        g_dbus_connection_signal_unsubscribe(connection, closed_subscription);
      });
      // Buttons that would reach nobody once we are gone are taken down with us; the calls are on
      // their way to the server before the connection closes.
      for (const auto& [id, entry] : shown) {
        if (entry.has_buttons) send_close(connection, id);
      }
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
  }

  // CloseNotification without waiting for the server's answer.
  static void send_close(GDBusConnection* connection, std::uint32_t id) {
    g_dbus_connection_call(connection, kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                           nullptr, nullptr);
  }

  static void on_action(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    std::function<void(const std::string&)> callback;
    bool answered = false;
    {
      std::lock_guard lock(*bus->mutex);
      auto it = bus->shown.find(id);
      // Another program's notification, one we closed, or one already answered: a server may send
      // a press again (dunst keeps an answered notification and its buttons on screen).
      if (it == bus->shown.end()) return;
      callback = it->second.callback;
      answered = it->second.has_buttons && std::string_view(action) != kBodyAction;
      if (answered) bus->shown.erase(it);
    }
    if (callback) callback(action);
    // Servers need not take a notification down when a button of it is pressed, and one that
    // stays until answered would stay for good.
    if (answered) send_close(connection, id);
  }

  static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    std::lock_guard lock(*bus->mutex);
    bus->shown.erase(id);
  }
};

DbusNotifications::DbusNotifications(std::string app_name, std::string bus_address)
    : app_name_(std::move(app_name)), bus_address_(std::move(bus_address)) {}

DbusNotifications::~DbusNotifications() = default;

Status DbusNotifications::ensure_connected() {
  if (bus_) return {};
  LARKWELL_TRY(GDBusConnection * connection, connect_session_bus(bus_address_));
  auto bus = std::make_unique<Bus>();
  bus->connection = connection;
  bus->mutex = &mutex_;
  // Only the notification server's own signals count: a press answers a reminder, and any other
  // program on the bus could send a signal of the same shape.
  bus->loop.run_sync([&] {
    bus->action_subscription =
        g_dbus_connection_signal_subscribe(connection, kService, kInterface, "ActionInvoked", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &Bus::on_action, bus.get(), nullptr);
    bus->closed_subscription = g_dbus_connection_signal_subscribe(
        connection, kService, kInterface, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &Bus::on_closed, bus.get(), nullptr);
  });
  bus_ = std::move(bus);
  return {};
}

Result<std::uint32_t> DbusNotifications::show(const Notification& notification,
                                              std::function<void(const std::string& action)> on_action) {
  // The lock is held across the call, so that an answer pressed at once waits for its callback.
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(ensure_connected());

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kBodyAction);
  g_variant_builder_add(&actions, "s", "");
  for (const NotificationAction& action : notification.actions) {
    g_variant_builder_add(&actions, "s", action.id.c_str());
    g_variant_builder_add(&actions, "s", action.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!notification.app_id.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(notification.app_id.c_str()));
  }
  // Servers keep only critical notifications on screen; a time-out of 0 asks the others never to
  // expire it.
  if (notification.stays_until_answered) {
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
  }
  const gint32 expire_timeout = notification.stays_until_answered ? 0 : -1;

  // A picture file goes as the file: address the protocol takes beside a theme's names.
  std::string icon = notification.icon;
  if (!icon.empty() && icon.front() == '/') {
    gchar* uri = g_filename_to_uri(icon.c_str(), nullptr, nullptr);
    icon = uri ? uri : "";
    g_free(uri);
  }

  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_->connection, kService, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, icon.c_str(), notification.title.c_str(),
                    notification.body.c_str(), &actions, &hints, expire_timeout),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) return fail("notification not shown: " + take_error_message(error));
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  bus_->shown[id] = {std::move(on_action), !notification.actions.empty()};
  return static_cast<std::uint32_t>(id);
}

Status DbusNotifications::close(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  LARKWELL_TRY_STATUS(ensure_connected());
  bus_->shown.erase(id);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_->connection, kService, kPath, kInterface,
                                                "CloseNotification", g_variant_new("(u)", id), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) return fail("notification not closed: " + take_error_message(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace larkwell::platform::linux_desktop
