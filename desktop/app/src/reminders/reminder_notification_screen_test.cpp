// A reminder as a person meets it: Debian's dunst as the session's notification server on an X
// server of the test's own. With icons looked up where the launcher entry's install puts them, the
// notification shows the program's icon by the name it carries; with Debian's own settings, by the
// path of the picture a per-user install laid down. A picture is kept as
// e2e-artifacts/reminder-notification-with-icon.png of the build folder. And the whole program's
// reminders, answered through dunst's menu of buttons (dmenu, as Debian sets dunst up), leave the
// screen once answered, and those still waiting leave it with the program.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/time.h"
#include "platform/headless/headless_client.h"
#include "platform/linux/gio_util.h"
#include "platform/linux/notifications.h"
#include "platform/linux/test_support/processes.h"
#include "reminders/reminder_scheduler.h"
#include "test_support/program_run.h"
#include "test_support/x_screen.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;
using platform::Json;

// The colour of the picture just inside its opaque left edge, halfway down.
std::uint32_t picture_colour(const std::string& file) {
  GdkPixbuf* icon = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!icon || gdk_pixbuf_get_n_channels(icon) != 4) {
    if (icon) g_object_unref(icon);
    ADD_FAILURE() << "no RGBA picture " << file;
    return 0;
  }
  const int half = gdk_pixbuf_get_height(icon) / 2;
  const guchar* row = gdk_pixbuf_get_pixels(icon) + half * gdk_pixbuf_get_rowstride(icon);
  int edge = 0;
  while (edge < gdk_pixbuf_get_width(icon) - 3 && row[4 * edge + 3] != 255) ++edge;
  const guchar* px = row + 4 * (edge + 2);
  const std::uint32_t colour = (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
  g_object_unref(icon);
  return colour;
}

// Whether the screen shows a picture of that colour, at least 20 pixels square. Nothing else on
// these screens has the icon's colour: the notification's picture is where it is. Near the colour:
// the server scales the picture to its own size.
bool shows_picture(test::Screen& screen, std::uint32_t colour) {
  std::optional<test::ScreenRect> found = screen.extent({0, 0, 1280, 1024}, [&](std::uint32_t p) {
    auto near = [&](int shift) {
      return std::abs(int(p >> shift & 0xff) - int(colour >> shift & 0xff)) <= 24;
    };
    return near(16) && near(8) && near(0);
  });
  return found && found->width >= 20 && found->height >= 20;
}

// dunst with Debian's own settings (/etc/xdg/dunst/dunstrc): the configuration folder it is given
// holds none of its own.
platform::testing::Child start_dunst(const platform::testing::TempDir& folder, const std::string& display,
                                     const std::string& bus) {
  std::filesystem::create_directories(folder.path() / "no-settings");
  return platform::testing::Child::start({"dunst"}, false,
                                         {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                          "XDG_CONFIG_HOME=" + (folder.path() / "no-settings").string()});
}

TEST(ReminderNotificationOnTheDesktop, DunstShowsItWithTheProgramsIcon) {
  platform::testing::TempDir folder;
  platform::testing::TestDisplay x;
  platform::testing::TestBus bus;
  // The theme's pictures at 48 pixels, where the install puts them.
  const std::string icons = std::string(LARKWELL_ICON_THEME_DIR) + "/48x48/apps";
  const auto config = folder.path() / "dunstrc";
  std::ofstream(config) << "[global]\n    icon_path = " << icons
                        << "\n    max_icon_size = 48\n    origin = top-right\n    offset = 10x10\n";
  auto dunst =
      platform::testing::Child::start({"dunst", "-conf", config.string()}, false,
                                      {"DISPLAY=" + x.name(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  platform::linux_desktop::DbusNotifications notifications("Larkwell", bus.address());
  const platform::Notification reminder =
      reminder_notification({"com.ostrel.todo", "报价单", "王总", "i-1", 10});
  // The server takes its name on the bus once it has started.
  ASSERT_TRUE(test::wait_until([&] { return notifications.show(reminder, nullptr).ok(); }, 60s))
      << "dunst did not come up";

  const std::uint32_t colour = picture_colour(icons + "/com.ostrel.todo.png");

  test::Screen screen(x.name());
  ASSERT_NE(screen.display(), nullptr);
  EXPECT_TRUE(test::wait_until([&] { return shows_picture(screen, colour); }, 30s))
      << "no picture of the icon on the screen (#" << std::hex << colour << ")";
  // (Pictures are kept where LARKWELL_BUILD_DIR says, as the test command sets it.)
  EXPECT_TRUE(
      test::save_screenshot(screen, {1280 - 420, 0, 420, 140}, "reminder-notification-with-icon.png"));
}

// Installed with the README's command into ~/.local, the theme's name is looked up by dunst only
// in theme folders with an index.theme, which ~/.local/share/icons/hicolor has not.
TEST(ReminderNotificationOnTheDesktop, DunstAsDebianSetsItUpShowsAPerUserInstallsPicture) {
  platform::testing::TempDir folder;
  platform::testing::TestDisplay x;
  platform::testing::TestBus bus;
  namespace fs = std::filesystem;
  const fs::path prefix = folder.path() / "home/.local";
  fs::create_directories(prefix / "bin");
  std::ofstream(prefix / "bin/larkwell-desktop") << "the program";
  const fs::path apps = prefix / "share/icons/hicolor/128x128/apps";
  fs::create_directories(apps);
  fs::copy_file(std::string(LARKWELL_ICON_THEME_DIR) + "/128x128/apps/com.ostrel.todo.png",
                apps / "com.ostrel.todo.png");

  auto dunst = start_dunst(folder, x.name(), bus.address());
  platform::linux_desktop::DbusNotifications notifications("Larkwell", bus.address());
  ReminderToastRequest request{"com.ostrel.todo", "报价单", "王总", "i-1", 10};
  request.icon = notification_icon(prefix / "bin/larkwell-desktop", "com.ostrel.todo");
  ASSERT_EQ(request.icon, (apps / "com.ostrel.todo.png").string());
  ASSERT_TRUE(
      test::wait_until([&] { return notifications.show(reminder_notification(request), nullptr).ok(); }, 60s))
      << "dunst did not come up";

  const std::uint32_t colour = picture_colour((apps / "com.ostrel.todo.png").string());
  test::Screen screen(x.name());
  ASSERT_NE(screen.display(), nullptr);
  EXPECT_TRUE(test::wait_until([&] { return shows_picture(screen, colour); }, 30s))
      << "no picture of the icon on the screen (#" << std::hex << colour << ")";
}

// dunst's own count of the notifications on its screen (its control interface); none while it is
// not up.
std::optional<std::uint32_t> dunst_shows(GDBusConnection* bus) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                  "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.dunstproject.cmd0", "displayedLength"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const std::uint32_t count = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return count;
}

// dmenu's window, while it is on the screen (it grabs the keyboard before it shows).
bool dmenu_shown(test::Screen& screen) {
  Display* display = screen.display();
  ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  bool found = false;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    if (!XGetClassHint(display, children[i], &hint)) continue;
    found = hint.res_class && std::string(hint.res_class) == "dmenu" && screen.viewable(children[i]);
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  if (children) XFree(children);
  return found;
}

// The person opens dunst's menu of the buttons on its screen and picks one by typing words of its
// line ("#<label> (<title>) [<id>,<button>]"), as dunst's context shortcut does.
void choose_in_dunsts_menu(GDBusConnection* bus, test::Screen& screen, const std::string& words) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.dunstproject.cmd0",
      "ContextMenuCall", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr) << "dunst's menu did not open";
  g_variant_unref(reply);
  ASSERT_TRUE(test::wait_until([&] { return dmenu_shown(screen); }, 30s)) << "no dmenu on the screen";
  for (char c : words) {
    const KeySym key = c == ' ' ? XK_space : static_cast<KeySym>(c);
    screen.key(key, true);
    screen.key(key, false);
  }
  screen.key(XK_Return, true);
  screen.key(XK_Return, false);
  ASSERT_TRUE(test::wait_until([&] { return !dmenu_shown(screen); }, 30s)) << "dmenu stayed";
}

// The program as a person gets it (the test command runs the tests named AsShipped against the
// shipped build too), with three reminders that fell due while it was not running. dunst keeps a
// notification whose button was pressed on its screen, with its buttons, for as long as nobody
// takes it down.
TEST(ReminderNotificationOnTheDesktop, AsShippedAnAnsweredReminderLeavesDunstsScreen) {
  platform::testing::TempDir root;
  const auto headless = test::program_env(root.path().string());
  auto run_headless = [&](const std::function<void(platform::HeadlessClient&)>& body) {
    test::ProgramRun program({test::desktop_program()}, headless);
    auto ready = test::read_ready(program);
    ASSERT_TRUE(ready) << program.error_output();
    platform::HeadlessClient client(ready->port, ready->token);
    body(client);
    program.terminate();
    ASSERT_EQ(program.wait(), 0) << program.error_output();
  };
  // Plain words for titles: the test types them into dmenu.
  run_headless([&](platform::HeadlessClient& client) {
    for (const char* title : {"quote", "contract", "invoice"}) {
      const Json draft{{"customerName", "王总"},
                       {"title", title},
                       {"note", ""},
                       {"receivedAt", format_local_timestamp(wall_now())},
                       {"attachmentPaths", Json::array()},
                       {"reminderAt", format_local_timestamp(wall_now() - std::chrono::minutes(2))}};
      auto made = client.invoke("larkwell_create_task", {{"draft", draft}});
      ASSERT_EQ(made.status, 200) << made.text;
    }
  });
  if (HasFatalFailure()) return;

  platform::testing::TestDisplay x;
  platform::testing::TestBus bus;
  auto dunst = start_dunst(root, x.name(), bus.address());
  GDBusConnection* control = platform::linux_desktop::connect_session_bus(bus.address()).value();
  test::Screen screen(x.name());
  ASSERT_NE(screen.display(), nullptr);
  ASSERT_TRUE(test::wait_until([&] { return dunst_shows(control).has_value(); }, 60s))
      << "dunst did not come up";

  const auto desktop = test::desktop_env(headless, x.name(), bus.address());
  std::optional<test::ProgramRun> program;
  program.emplace(std::vector<std::string>{test::desktop_program()}, desktop);
  // The first pass delivers all three at the start.
  EXPECT_TRUE(test::wait_until([&] { return dunst_shows(control) == 3u; }, 120s))
      << "dunst shows " << dunst_shows(control).value_or(0) << ": " << program->error_output();

  const auto answered_at = wall_now();
  choose_in_dunsts_menu(control, screen, "quote complete");  // 完成
  EXPECT_TRUE(test::wait_until([&] { return dunst_shows(control) == 2u; }, 30s))
      << "after 完成 dunst shows " << dunst_shows(control).value_or(0);
  choose_in_dunsts_menu(control, screen, "contract snooze");  // 稍后 10 分钟
  EXPECT_TRUE(test::wait_until([&] { return dunst_shows(control) == 1u; }, 30s))
      << "after 稍后 dunst shows " << dunst_shows(control).value_or(0);

  // The one nobody answered goes with the program: its buttons would reach nobody.
  program->terminate();
  EXPECT_EQ(program->wait(), 0) << program->error_output();
  program.reset();
  EXPECT_TRUE(test::wait_until([&] { return dunst_shows(control) == 0u; }, 30s))
      << "after the program ended dunst shows " << dunst_shows(control).value_or(0);
  g_dbus_connection_close_sync(control, nullptr, nullptr);
  g_object_unref(control);

  // Each answer was carried out once: "quote" completed, "contract" put off by ten minutes, and
  // "invoice" still waits for one.
  run_headless([&](platform::HeadlessClient& client) {
    for (const Json& task : client.invoke("larkwell_list_tasks").body) {
      const std::string title = task["title"];
      EXPECT_EQ(task["status"], title == "quote" ? "completed" : "pending") << task;
      if (title == "contract") {
        ASSERT_TRUE(task["reminderNextAt"].is_string()) << task;
        const auto next = parse_rfc3339(task["reminderNextAt"].get<std::string>());
        ASSERT_TRUE(next) << task;
        EXPECT_GE(*next, to_time_point(answered_at + std::chrono::minutes(9))) << task;
      }
    }
    Json waiting = client.invoke("larkwell_list_reminders").body;
    ASSERT_EQ(waiting.size(), 1u) << waiting;
    EXPECT_EQ(waiting[0]["title"], "invoice");
  });
}

}  // namespace
}  // namespace larkwell
