#include "platform/xdg_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support/platform_test_env.h"

namespace larkwell::platform {
namespace {

TEST(XdgAutostart, QuotesExecArgumentsAsDesktopEntriesRequire) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/usr/bin/larkwell-desktop", "/usr/bin/larkwell-desktop"},
      {"--autostart", "--autostart"},
      {"/opt/My Apps/larkwell", "\"/opt/My Apps/larkwell\""},
      {"/a$b", "\"/a\\\\$b\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
      {"/100%", "/100%%"},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_exec_argument(c.in), c.out) << c.in;
}

TEST(XdgAutostart, WritesAndRemovesTheSessionEntry) {
  test::TempHome home;
  XdgAutostart autostart("com.ostrel.todo", {"Larkwell", {"--autostart"}}, "/opt/Lark well/larkwell-desktop");
  EXPECT_FALSE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(*autostart.is_enabled());
  const auto path = home.root() / "config" / "autostart" / "com.ostrel.todo.desktop";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nName=Larkwell\nExec=\"/opt/Lark well/larkwell-desktop\" "
            "--autostart\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(XdgAutostart("com.ostrel.todo", {"Larkwell", {}}, "/opt/larkwell", "Larkwell").entry_text(),
            "[Desktop Entry]\nType=Application\nName=Larkwell\nExec=/opt/larkwell\nTerminal=false\n"
            "StartupWMClass=Larkwell\nX-GNOME-Autostart-enabled=true\n")
      << "the session ties the windows it starts to the entry by their class";
  ASSERT_TRUE(autostart.enable().ok()) << "enabling twice replaces the entry";
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(autostart.disable().ok());
}

TEST(SpawnDetached, ReportsAProgramThatCannotStart) {
  Status missing = spawn_detached({"larkwell-no-such-program-anywhere"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
  EXPECT_TRUE(spawn_detached({"true"}).ok());
}

}  // namespace
}  // namespace larkwell::platform
