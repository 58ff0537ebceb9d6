#include "platform/linux/tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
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
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return items_.size() >= count; });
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

  // A line of the item's menu as the panel reads it (GetLayout of com.canonical.dbusmenu).
  struct Line {
    gint32 id = 0;
    std::string label, type;
    bool operator==(const Line&) const = default;
  };
  // The menu's lines, once the item serves its menu (it exports it once it has the bus), at most
  // 20 s; nothing when it never does.
  std::vector<Line> menu(const std::string& item) {
    std::vector<Line> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    GVariant* reply = nullptr;
    for (;;) {
      GVariant* path = property(item, "Menu");
      std::string menu_path = path ? g_variant_get_string(path, nullptr) : "/";
      if (path) g_variant_unref(path);
      reply = g_dbus_connection_call_sync(
          connection_, item.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
          G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
      if (reply || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!reply) return lines;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      Line line;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &line.id, &props, nullptr);
      const gchar* text = nullptr;
      if (g_variant_lookup(props, "label", "&s", &text)) line.label = text;
      if (g_variant_lookup(props, "type", "&s", &text)) line.type = text;
      lines.push_back(line);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return lines;
  }
  // The user chooses a line of the menu the panel drew.
  bool choose(const std::string& item, gint32 id) {
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                    g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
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
  // The menu library hands a chosen line on through the process's default main context (the
  // window thread's in the program): it runs here while waiting.
  std::vector<TrayEvent> wait_for(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock lock(mutex_);
    while (seen_.size() < count && std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      lock.lock();
      cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return seen_.size() >= count; });
    }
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

// The item lives on the session bus of the environment, as the menu library's does.
struct SessionBus {
  SessionBus() { ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1); }
  TestBus bus;
  const std::string& address() const { return bus.address(); }
};

TEST(StatusNotifierTray, RegistersWithThePanelAndReportsClicksWithThePointer) {
  SessionBus bus;
  FakeWatcher panel(bus.address());
  StatusNotifierTray tray("com.ostrel.todo");
  Clicks clicks;
  ASSERT_TRUE(tray.create({two_pixels(), "Larkwell", {}, clicks.handler()}).ok());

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
  SessionBus bus;
  StatusNotifierTray tray("com.ostrel.todo");
  ASSERT_TRUE(tray.create({two_pixels(), "Larkwell", {}, nullptr}).ok());
  FakeWatcher panel(bus.address());
  auto items = panel.wait_for_items(1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], tray.bus_name());

  // A second creation replaces the first icon.
  std::string old_name = tray.bus_name();
  ASSERT_TRUE(tray.create({two_pixels(), "Larkwell", {}, nullptr}).ok());
  items = panel.wait_for_items(2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items[1], old_name);
  EXPECT_EQ(panel.string_property(old_name, "Id"), "<none>");
}

TEST(StatusNotifierTray, FailsWithoutABus) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/larkwell-bus", 1);
  StatusNotifierTray tray("com.ostrel.todo");
  EXPECT_FALSE(tray.create({two_pixels(), "Larkwell", {}, nullptr}).ok());
}

// A panel that draws the item's menu itself reads its lines over com.canonical.dbusmenu and sends
// the chosen one back; the program's own menu window still answers ContextMenu.
TEST(StatusNotifierTray, ServesItsMenuToPanelsThatDrawIt) {
  SessionBus bus;
  FakeWatcher panel(bus.address());
  StatusNotifierTray tray("com.ostrel.todo");
  Clicks clicks;
  ASSERT_TRUE(tray.create({two_pixels(),
                           "Larkwell",
                           {{"main", "打开面板"}, {"floating", "显示浮球"}, {"", ""}, {"quit", "退出应用"}},
                           clicks.handler()})
                  .ok());
  auto items = panel.wait_for_items(1);
  ASSERT_EQ(items.size(), 1u);
  using Line = FakeWatcher::Line;
  auto lines = panel.menu(items[0]);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].label, "打开面板");
  EXPECT_EQ(lines[1].label, "显示浮球");
  EXPECT_EQ(lines[2].type, "separator");
  EXPECT_EQ(lines[3].label, "退出应用");

  // The same lines with other labels keep their ids; other lines replace them.
  ASSERT_TRUE(
      tray.set_menu({{"main", "隐藏面板"}, {"floating", "隐藏浮球"}, {"", ""}, {"quit", "退出应用"}}).ok());
  auto relabelled = panel.menu(items[0]);
  ASSERT_EQ(relabelled.size(), 4u);
  EXPECT_EQ(relabelled[0], (Line{lines[0].id, "隐藏面板", ""}));
  EXPECT_EQ(relabelled[1], (Line{lines[1].id, "隐藏浮球", ""}));

  ASSERT_TRUE(panel.choose(items[0], relabelled[1].id));
  ASSERT_TRUE(panel.click(items[0], "ContextMenu", 1190, 1000));
  auto seen = clicks.wait_for(2);
  ASSERT_EQ(seen.size(), 2u);
  // The chosen line comes through the main context, the click at once: in either order.
  if (seen[0].kind != TrayEventKind::menu_item) std::swap(seen[0], seen[1]);
  EXPECT_EQ(seen[0].kind, TrayEventKind::menu_item);
  EXPECT_EQ(seen[0].item, "floating");
  EXPECT_EQ(seen[1].kind, TrayEventKind::right_up);

  ASSERT_TRUE(tray.set_menu({{"settings", "设置..."}}).ok());
  auto replaced = panel.menu(items[0]);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].label, "设置...");
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
