// A reminder as a person meets it: Debian's dunst as the session's notification server on an X
// server of the test's own, looking up icons where the launcher entry's install puts them. The
// notification shows the program's icon by the name it carries. A picture is kept as
// e2e-artifacts/reminder-notification-with-icon.png of the build folder.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/notifications.h"
#include "platform/linux/test_support/processes.h"
#include "reminders/reminder_scheduler.h"
#include "test_support/x_screen.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;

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

  // The icon's own colour just inside its opaque left edge, halfway down.
  GdkPixbuf* icon = gdk_pixbuf_new_from_file((icons + "/com.ostrel.todo.png").c_str(), nullptr);
  ASSERT_NE(icon, nullptr) << "no icon installed in the build's theme";
  ASSERT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
  const guchar* row = gdk_pixbuf_get_pixels(icon) + 24 * gdk_pixbuf_get_rowstride(icon);
  int edge = 0;
  while (edge < 40 && row[4 * edge + 3] != 255) ++edge;
  const guchar* px = row + 4 * (edge + 2);
  const std::uint32_t colour = (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
  g_object_unref(icon);

  test::Screen screen(x.name());
  ASSERT_NE(screen.display(), nullptr);
  // Nothing else on this screen has the icon's colour: the notification's picture is where it is.
  // (Pictures are kept where LARKWELL_BUILD_DIR says, as the test command sets it.)
  const test::ScreenRect whole{0, 0, 1280, 1024};
  std::optional<test::ScreenRect> found;
  EXPECT_TRUE(test::wait_until(
      [&] {
        // Near the colour: the server scales the picture to its own size.
        found = screen.extent(whole, [&](std::uint32_t p) {
          auto near = [&](int shift) {
            return std::abs(int(p >> shift & 0xff) - int(colour >> shift & 0xff)) <= 24;
          };
          return near(16) && near(8) && near(0);
        });
        return found && found->width >= 20 && found->height >= 20;
      },
      30s))
      << "no picture of the icon on the screen (#" << std::hex << colour << ")";
  EXPECT_TRUE(
      test::save_screenshot(screen, {1280 - 420, 0, 420, 140}, "reminder-notification-with-icon.png"));
}

}  // namespace
}  // namespace larkwell
