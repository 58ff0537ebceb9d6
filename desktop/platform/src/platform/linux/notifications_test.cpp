#include "platform/linux/notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/gio_loop.h"
#include "platform/linux/gio_util.h"
#include "platform/linux/test_support/processes.h"

namespace larkwell::platform::linux_desktop {
namespace {

using testing::TestBus;

// A notification server on the test's bus: records what it is asked and sends the signals a real
// one sends when the user presses a button.
class FakeNotificationServer {
 public:
  struct Shown {
    std::uint32_t id;
    std::string app_name, icon, summary, body;
    std::vector<std::string> actions;
    std::string desktop_entry;  // the hint, empty when not given
    int urgency = -1;           // the hint, -1 when not given
    std::int32_t timeout = 0;
  };

  explicit FakeNotificationServer(const std::string& address) {
    connection_ = connect_session_bus(address).value();
    static const char* kXml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::on_call, nullptr, nullptr, {}};
    loop_.run_sync([&] {
      registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                        info->interfaces[0], &vtable, this, nullptr, nullptr);
    });
    g_dbus_node_info_unref(info);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    g_variant_unref(reply);
  }

  ~FakeNotificationServer() {
    loop_.run_sync([&] { g_dbus_connection_unregister_object(connection_, registration_); });
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::vector<std::uint32_t> closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // The user presses `action` on notification `id`; the server closes it afterwards, as most do,
  // or keeps it on screen with its buttons, as dunst does.
  void press(std::uint32_t id, const std::string& action, bool server_closes = true) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, action.c_str()), nullptr);
    if (server_closes) {
      g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "NotificationClosed",
                                    g_variant_new("(uu)", id, 2u), nullptr);
    }
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // The ids asked to close, once there are `count` of them (or 20 s passed: the asks are not
  // waited for, and the bus may be slow on a busy machine).
  std::vector<std::uint32_t> wait_for_closed(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (closed().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return closed();
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationServer*>(data);
    std::lock_guard lock(self->mutex_);
    if (g_strcmp0(method, "Notify") == 0) {
      Shown s;
      const gchar *app, *icon, *summary, *body;
      guint32 replaces = 0;
      gint32 timeout = 0;
      GVariantIter* actions = nullptr;
      GVariant* hints = nullptr;
      g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                    &hints, &timeout);
      s.app_name = app;
      s.icon = icon;
      s.summary = summary;
      s.body = body;
      const gchar* a = nullptr;
      while (g_variant_iter_next(actions, "&s", &a)) s.actions.push_back(a);
      g_variant_iter_free(actions);
      const gchar* entry = nullptr;
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) s.desktop_entry = entry;
      guchar urgency = 0;
      if (g_variant_lookup(hints, "urgency", "y", &urgency)) s.urgency = urgency;
      g_variant_unref(hints);
      s.timeout = timeout;
      s.id = ++self->next_id_;
      self->shown_.push_back(s);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", s.id));
    } else {
      guint32 id = 0;
      g_variant_get(parameters, "(u)", &id);
      self->closed_.push_back(id);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GioLoopThread loop_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::mutex mutex_;
  std::vector<Shown> shown_;
  std::vector<std::uint32_t> closed_;
  std::uint32_t next_id_ = 40;
};

class Presses {
 public:
  std::function<void(const std::string&)> recorder(std::string tag) {
    return [this, tag](const std::string& action) {
      std::lock_guard lock(mutex_);
      seen_.push_back(tag + ":" + action);
      cv_.notify_all();
    };
  }
  // Waits until `count` presses arrived (or 20 s passed: the bus may be slow on a busy machine)
  // and returns them.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
};

TEST(DbusNotifications, ShowsTitleBodyAndButtonsAndReportsThePressedOne) {
  TestBus bus;
  FakeNotificationServer server(bus.address());
  DbusNotifications notifications("Larkwell", bus.address());
  Presses presses;

  auto first =
      notifications.show({"提醒", "客户 A：报价单", {{"complete", "完成"}, {"snooze", "稍后 10 分钟"}}},
                         presses.recorder("first"));
  ASSERT_TRUE(first.ok()) << first.message();
  auto second = notifications.show({"提醒", "第二条", {{"ignore", "忽略"}}}, presses.recorder("second"));
  ASSERT_TRUE(second.ok()) << second.message();

  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].id, *first);
  EXPECT_EQ(shown[0].app_name, "Larkwell");
  EXPECT_EQ(shown[0].summary, "提醒");
  EXPECT_EQ(shown[0].body, "客户 A：报价单");
  EXPECT_EQ(shown[0].actions,
            (std::vector<std::string>{"default", "", "complete", "完成", "snooze", "稍后 10 分钟"}));

  // Each press reaches only its own notification's callback; a click on the body is "default".
  server.press(*second, "ignore");
  server.press(*first, "default");
  EXPECT_EQ(presses.wait_for(2), (std::vector<std::string>{"second:ignore", "first:default"}));

  // A signal for an id that is not ours (another program's notification) is not delivered.
  server.press(9999, "complete");
  server.press(*first, "complete");  // already closed by the server
  auto third = notifications.show({"t", "b", {}}, presses.recorder("third"));
  ASSERT_TRUE(third.ok());
  server.press(*third, "default");
  EXPECT_EQ(presses.wait_for(3),
            (std::vector<std::string>{"second:ignore", "first:default", "third:default"}));
}

TEST(DbusNotifications, ListensOnlyToTheNotificationServer) {
  TestBus bus;
  FakeNotificationServer server(bus.address());
  DbusNotifications notifications("Larkwell", bus.address());
  Presses presses;
  auto shown = notifications.show({"报价单", "王总", {{"complete", "完成"}}}, presses.recorder("n"));
  ASSERT_TRUE(shown.ok()) << shown.message();

  // Another program on the bus sends the server's signal for our notification.
  GDBusConnection* other = connect_session_bus(bus.address()).value();
  ASSERT_TRUE(g_dbus_connection_emit_signal(other, nullptr, "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", "ActionInvoked",
                                            g_variant_new("(us)", *shown, "complete"), nullptr));
  g_dbus_connection_flush_sync(other, nullptr, nullptr);
  g_dbus_connection_close_sync(other, nullptr, nullptr);
  g_object_unref(other);

  server.press(*shown, "default");
  EXPECT_EQ(presses.wait_for(1), std::vector<std::string>{"n:default"}) << "the forged press came first";
}

TEST(DbusNotifications, NamesTheApplicationAndKeepsAReminderOnScreen) {
  TestBus bus;
  FakeNotificationServer server(bus.address());
  DbusNotifications notifications("Larkwell", bus.address());
  Notification reminder{"报价单", "王总", {{"complete", "完成"}}};
  reminder.app_id = "com.ostrel.todo";
  reminder.icon = "com.ostrel.todo";
  reminder.stays_until_answered = true;
  ASSERT_TRUE(notifications.show(reminder, nullptr).ok());
  ASSERT_TRUE(notifications.show({"Larkwell 每日提醒", "今天有 2 个任务待交付", {}}, nullptr).ok());
  // A picture file, where the theme's name would not be found, goes as its file: address.
  reminder.icon = "/home/王 a/.local/share/icons/hicolor/128x128/apps/com.ostrel.todo.png";
  ASSERT_TRUE(notifications.show(reminder, nullptr).ok());

  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].desktop_entry, "com.ostrel.todo");
  EXPECT_EQ(shown[0].icon, "com.ostrel.todo");
  EXPECT_EQ(shown[0].urgency, 2);
  EXPECT_EQ(shown[0].timeout, 0);
  EXPECT_EQ(shown[1].desktop_entry, "");
  EXPECT_EQ(shown[1].icon, "");
  EXPECT_EQ(shown[1].urgency, -1);
  EXPECT_EQ(shown[1].timeout, -1) << "the server's own expiry";
  EXPECT_EQ(shown[2].icon,
            "file:///home/%E7%8E%8B%20a/.local/share/icons/hicolor/128x128/apps/com.ostrel.todo.png");
}

// dunst keeps a notification on screen with its buttons after one was pressed, and sends a second
// press as readily as the first.
TEST(DbusNotifications, AButtonAnswersOnceAndTakesTheNotificationDown) {
  TestBus bus;
  FakeNotificationServer server(bus.address());
  DbusNotifications notifications("Larkwell", bus.address());
  Presses presses;
  auto reminder = notifications.show({"报价单", "王总", {{"complete", "完成"}, {"snooze", "稍后 10 分钟"}}},
                                     presses.recorder("reminder"));
  ASSERT_TRUE(reminder.ok()) << reminder.message();
  auto other = notifications.show({"合同", "李总", {{"complete", "完成"}}}, presses.recorder("other"));
  ASSERT_TRUE(other.ok()) << other.message();

  // A click on the body answers nothing and leaves it, each time.
  server.press(*reminder, "default", false);
  server.press(*reminder, "default", false);
  server.press(*reminder, "complete", false);
  EXPECT_EQ(server.wait_for_closed(1), std::vector<std::uint32_t>{*reminder});
  // Pressed again, on the notification still on the server's screen: heard by nobody.
  server.press(*reminder, "complete", false);
  server.press(*reminder, "snooze", false);
  server.press(*reminder, "default", false);
  // The other notification's press comes after them on the bus: once it is heard, they were too.
  server.press(*other, "complete", false);
  EXPECT_EQ(presses.wait_for(4), (std::vector<std::string>{"reminder:default", "reminder:default",
                                                           "reminder:complete", "other:complete"}));
  EXPECT_EQ(server.wait_for_closed(2), (std::vector<std::uint32_t>{*reminder, *other}));
}

TEST(DbusNotifications, TakesDownTheNotificationsStillWaitingWhenItEnds) {
  TestBus bus;
  FakeNotificationServer server(bus.address());
  std::uint32_t answered = 0, waiting = 0;
  {
    DbusNotifications notifications("Larkwell", bus.address());
    Presses presses;
    // The one it must take down is shown last: the asks go out in the order of the server's ids,
    // so any wrong one arrives before it.
    ASSERT_TRUE(notifications.show({"Larkwell 每日提醒", "今天有 2 个任务待交付", {}}, nullptr).ok());
    auto dismissed = notifications.show({"发票", "赵总", {{"complete", "完成"}}}, presses.recorder("d"));
    answered = notifications.show({"报价单", "王总", {{"complete", "完成"}}}, presses.recorder("a")).value();
    waiting = notifications.show({"合同", "李总", {{"complete", "完成"}}}, presses.recorder("w")).value();
    server.press(*dismissed, "default");  // and the server took it down
    server.press(answered, "complete", false);
    ASSERT_EQ(presses.wait_for(2), (std::vector<std::string>{"d:default", "a:complete"}));
    ASSERT_EQ(server.wait_for_closed(1), std::vector<std::uint32_t>{answered});
  }
  // The digest has no buttons and expires by itself; the dismissed one was gone already.
  EXPECT_EQ(server.wait_for_closed(2), (std::vector<std::uint32_t>{answered, waiting}));
}

TEST(DbusNotifications, ClosesOnRequestAndReportsAMissingServer) {
  TestBus bus;
  DbusNotifications notifications("Larkwell", bus.address());
  // Nobody owns the name on this bus.
  auto missing = notifications.show({"t", "b", {}}, nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("notification not shown"), std::string::npos);

  FakeNotificationServer server(bus.address());
  auto shown = notifications.show({"t", "b", {}}, nullptr);
  ASSERT_TRUE(shown.ok()) << shown.message();
  ASSERT_TRUE(notifications.close(*shown).ok());
  EXPECT_EQ(server.closed(), std::vector<std::uint32_t>{*shown});
}

TEST(DbusNotifications, FailsWithoutABus) {
  DbusNotifications notifications("Larkwell", "unix:path=/nonexistent/larkwell-bus");
  auto result = notifications.show({"t", "b", {}}, nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.message().find("session bus"), std::string::npos);
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
