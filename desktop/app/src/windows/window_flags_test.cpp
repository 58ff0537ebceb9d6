// The main window's flags on the in-process headless host with a real store in a temp home: what
// the flags thread keeps on the window while it is shown, and gives back as it shows again.
#include "windows/window_flags.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "test_support/platform_test_env.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;
using platform::Json;

class WindowFlagsTest : public testing::ProgramTest {
 protected:
  Json main_flags() { return platform::test::window_record(client, "main")["flags"]; }
  bool main_visible() { return platform::test::window_record(client, "main")["visible"] == true; }
};

// Another program (or the window manager) drops the window from the top while it is hidden: the
// hidden window has no beat, and its showing puts the styles back. Twice, so that the thread is
// seen going back to its wait and out of it again.
TEST_F(WindowFlagsTest, AWindowHiddenWithItsFlagsGetsThemBackAsItShows) {
  struct Case {
    const char* name;
    bool pinned;
    bool topmost;
  };
  for (const Case& c : {Case{"pinned", true, false}, Case{"topmost", false, true}}) {
    auto set = client.invoke("larkwell_set_window_flags", {{"pinned", c.pinned}, {"topmost", c.topmost}});
    ASSERT_EQ(set.status, 200) << c.name << " " << set.text;
    // The flags thread applies them: the window on top alone may still be the case before's.
    ASSERT_TRUE(eventually([&] {
      const Json flags = main_flags();
      return flags["alwaysOnTop"] == true && flags["skipTaskbar"] == c.pinned &&
             flags["ignoreCursorEvents"] == c.pinned;
    })) << c.name
        << " " << main_flags().dump();
    for (int round = 0; round < 2; ++round) {
      auto main = running.app().window("main");
      ASSERT_TRUE(main);
      ASSERT_TRUE(main->hide().ok());
      ASSERT_FALSE(main_visible());
      ASSERT_TRUE(main->set_always_on_top(false).ok());
      ASSERT_TRUE(main->set_ignore_cursor_events(false).ok());
      auto shown = client.invoke("larkwell_reveal_main", Json::object());
      ASSERT_EQ(shown.status, 200) << shown.text;
      ASSERT_TRUE(main_visible());
      EXPECT_TRUE(eventually([&] {
        const Json flags = main_flags();
        return flags["alwaysOnTop"] == true && flags["ignoreCursorEvents"] == c.pinned;
      })) << c.name
          << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace larkwell
