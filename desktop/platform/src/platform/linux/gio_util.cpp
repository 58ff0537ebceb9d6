#include "platform/linux/gio_util.h"

#include <gio/gio.h>

namespace larkwell::platform::linux_desktop {

std::string take_error_message(GError* error) {
  if (!error) return "unknown error";
  std::string message = error->message ? error->message : "unknown error";
  g_error_free(error);
  return message;
}

Result<GDBusConnection*> connect_session_bus(const std::string& address) {
  GError* error = nullptr;
  std::string resolved = address;
  if (resolved.empty()) {
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!found) return fail("no session bus: " + take_error_message(error));
    resolved = found;
    g_free(found);
  }
  // A private connection: its signal subscriptions and exported objects are ours alone, and it
  // goes away with its owner.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      resolved.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) return fail("cannot reach the session bus: " + take_error_message(error));
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

}  // namespace larkwell::platform::linux_desktop
