#include "platform/linux/tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/linux/gio_loop.h"
#include "platform/linux/gio_util.h"
#include "platform/linux/test_support/processes.h"

namespace larkwell::platform::linux_desktop {
namespace {

using testing::TestBus;

// The panel's side: a StatusNotifierWatcher that records the items registered with it.
class FakeWatcher {
 public:
  explicit FakeWatcher(const std::string& address) {
    connection_ = connect_session_bus(address).value();
    static const char* kXml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeWatcher::on_call, nullptr, nullptr, {}};
    loop_.run_sync([&] {
      registration_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                                        info->interfaces[0], &vtable, this, nullptr, nullptr);
    });
    g_dbus_node_info_unref(info);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    g_variant_unref(reply);
  }
  ~FakeWatcher() {
    loop_.run_sync([&] { g_dbus_connection_unregister_object(connection_, registration_); });
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  std::vector<std::string> wait_for_items(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(3), [&] { return items_.size() >= count; });
    return items_;
  }

  // What a panel reads of an item.
  GVariant* property(const std::string& item, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  std::string string_property(const std::string& item, const char* name) {
    GVariant* v = property(item, name);
    if (!v) return "<none>";
    std::string s =
        g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "<type>";
    g_variant_unref(v);
    return s;
  }

  // The user clicks the icon.
  bool click(const std::string& item, const char* method, int x, int y) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
        g_variant_new("(ii)", x, y), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    {
      std::lock_guard lock(self->mutex_);
      self->items_.push_back(service);
    }
    self->cv_.notify_all();
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GioLoopThread loop_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> items_;
};

class Clicks {
 public:
  std::function<void(const TrayEvent&)> handler() {
    return [this](const TrayEvent& e) {
      std::lock_guard lock(mutex_);
      seen_.push_back(e);
      cv_.notify_all();
    };
  }
  std::vector<TrayEvent> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(3), [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<TrayEvent> seen_;
};

Image two_pixels() {
  Image image;
  image.width = 2;
  image.height = 1;
  image.rgba = {0x10, 0x20, 0x30, 0xff, 0xaa, 0xbb, 0xcc, 0x80};
  return image;
}

TEST(StatusNotifierTray, RegistersWithThePanelAndReportsClicksWithThePointer) {
  TestBus bus;
  FakeWatcher panel(bus.address());
  StatusNotifierTray tray("com.ostrel.todo", bus.address());
  Clicks clicks;
  ASSERT_TRUE(tray.create({two_pixels(), "Larkwell", clicks.handler()}).ok());

  auto items = panel.wait_for_items(1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], tray.bus_name());
  EXPECT_EQ(panel.string_property(items[0], "Id"), "com.ostrel.todo");
  EXPECT_EQ(panel.string_property(items[0], "Title"), "Larkwell");

  GVariant* menu_flag = panel.property(items[0], "ItemIsMenu");
  ASSERT_NE(menu_flag, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(menu_flag));
  g_variant_unref(menu_flag);

  // The picture reaches the panel as ARGB in network order.
  GVariant* pixmaps = panel.property(items[0], "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  GVariant* first = g_variant_get_child_value(pixmaps, 0);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get(first, "(ii@ay)", &w, &h, &bytes);
  gsize n = 0;
  auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &n, 1));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  ASSERT_EQ(n, 8u);
  EXPECT_EQ(std::vector<guint8>(data, data + n),
            (std::vector<guint8>{0xff, 0x10, 0x20, 0x30, 0x80, 0xaa, 0xbb, 0xcc}));
  g_variant_unref(bytes);
  g_variant_unref(first);
  g_variant_unref(pixmaps);

  ASSERT_TRUE(panel.click(items[0], "Activate", 1200, 1010));
  ASSERT_TRUE(panel.click(items[0], "ContextMenu", 1190, 1000));
  ASSERT_TRUE(panel.click(items[0], "SecondaryActivate", 5, 5));  // no meaning: not reported
  auto seen = clicks.wait_for(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, TrayEventKind::left_up);
  EXPECT_EQ(seen[0].pointer, (PhysicalPosition{1200, 1010}));
  EXPECT_EQ(seen[1].kind, TrayEventKind::right_up);
  EXPECT_EQ(seen[1].pointer, (PhysicalPosition{1190, 1000}));

  ASSERT_TRUE(tray.set_tooltip("Larkwell - 3").ok());
  EXPECT_EQ(panel.string_property(items[0], "Title"), "Larkwell - 3");

  ASSERT_TRUE(tray.remove().ok());
  EXPECT_EQ(panel.string_property(items[0], "Id"), "<none>");
  EXPECT_FALSE(tray.set_tooltip("x").ok());
}

TEST(StatusNotifierTray, WaitsForAPanelThatStartsLater) {
  TestBus bus;
  StatusNotifierTray tray("com.ostrel.todo", bus.address());
  ASSERT_TRUE(tray.create({two_pixels(), "Larkwell", nullptr}).ok());
  FakeWatcher panel(bus.address());
  auto items = panel.wait_for_items(1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], tray.bus_name());

  // A second creation replaces the first icon.
  std::string old_name = tray.bus_name();
  ASSERT_TRUE(tray.create({two_pixels(), "Larkwell", nullptr}).ok());
  items = panel.wait_for_items(2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items[1], old_name);
  EXPECT_EQ(panel.string_property(old_name, "Id"), "<none>");
}

TEST(StatusNotifierTray, FailsWithoutABus) {
  StatusNotifierTray tray("com.ostrel.todo", "unix:path=/nonexistent/larkwell-bus");
  EXPECT_FALSE(tray.create({two_pixels(), "Larkwell", nullptr}).ok());
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
