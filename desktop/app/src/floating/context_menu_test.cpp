// The context-menu window: where an opening puts it, the exchange with its page, its actions,
// on the in-process headless host with a real store in a temp home.
#include "floating/context_menu.h"

#include <gtest/gtest.h>

#include "test_support/platform_test_env.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

class ContextMenuTest : public testing::ProgramTest {
 protected:
  Json window(const std::string& label) { return platform::test::window_record(client, label); }
  Json snapshot() { return client.invoke("larkwell_menu_snapshot", Json::object(), "context-menu").body; }
};

TEST_F(ContextMenuTest, TheTrayMenuOpensPresentsAndActs) {
  auto page = client.events("context-menu");
  ASSERT_TRUE(page->connected());
  ASSERT_EQ(client.post("/host/tray", {{"event", "right-down"}, {"x", 1800}, {"y", 1070}}).status, 200);
  EXPECT_EQ(snapshot(), nullptr) << "a press opens nothing";
  ASSERT_EQ(client.post("/host/tray", {{"event", "right-up"}, {"x", 1800}, {"y", 1070}}).status, 200);
  const Json first = snapshot();
  EXPECT_EQ(first.dump(),
            R"({"id":1,"floating":false,"mainVisible":true,"floatingEnabled":true,"theme":"system",)"
            R"("panelPalette":"default","pinnedToDesktop":false})");
  auto opened = page->next();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->first, "larkwell-menu-open");
  EXPECT_EQ(opened->second, first);
  EXPECT_EQ(window("context-menu")["visible"], false) << "shown only once the page has drawn it";
  EXPECT_EQ(window("context-menu")["size"], Json({{"width", 196}, {"height", 257}}));
  EXPECT_EQ(window("context-menu")["position"], Json({{"x", 1748}, {"y", 807}}));

  // A second right click replaces the pending menu; the late present of the first shows nothing.
  ASSERT_EQ(client.post("/host/tray", {{"event", "right-up"}, {"x", 100}, {"y", 500}}).status, 200);
  EXPECT_EQ(snapshot()["id"], 2);
  EXPECT_EQ(client.invoke("larkwell_menu_present", {{"id", 1}}, "context-menu").body, nullptr);
  EXPECT_EQ(window("context-menu")["visible"], false);
  ASSERT_EQ(client.invoke("larkwell_menu_present", {{"id", 2}}, "context-menu").status, 200);
  EXPECT_EQ(window("context-menu")["visible"], true);
  EXPECT_EQ(window("context-menu")["focused"], true);

  // A stale action changes nothing; the current one hides the menu and carries it out.
  EXPECT_EQ(client.invoke("larkwell_menu_action", {{"id", 1}, {"action", "main"}}, "context-menu").status,
            200);
  EXPECT_EQ(window("main")["visible"], true);
  EXPECT_EQ(window("context-menu")["visible"], true);
  EXPECT_EQ(client.invoke("larkwell_menu_action", {{"id", 2}, {"action", "main"}}, "context-menu").status,
            200);
  EXPECT_EQ(window("main")["visible"], false);
  EXPECT_EQ(window("context-menu")["visible"], false);
  EXPECT_EQ(snapshot(), nullptr);

  // The tray menu switches the ball over.
  ASSERT_EQ(client.post("/host/tray", {{"event", "right-up"}, {"x", 100}, {"y", 500}}).status, 200);
  EXPECT_EQ(client.invoke("larkwell_menu_action", {{"id", 3}, {"action", "floating"}}, "context-menu").status,
            200);
  EXPECT_EQ(window("floating")["visible"], false);
}

TEST_F(ContextMenuTest, TheBallsMenuTakesOnlyItsOwnActions) {
  ASSERT_EQ(client.put("/host/cursor", {{"x", 500}, {"y", 300}}).status, 200);
  auto ball = client.events("floating");
  ASSERT_TRUE(ball->connected());
  ASSERT_EQ(client.invoke("larkwell_float_menu", {{"pomodoroActive", true}}, "floating").status, 200);
  EXPECT_EQ(window("context-menu")["size"], Json({{"width", 196}, {"height", 240}}));
  auto told = ball->next_named("larkwell-floating-menu");
  ASSERT_TRUE(told);
  EXPECT_EQ(*told, true);

  auto quit = client.invoke("larkwell_menu_action", {{"id", 1}, {"action", "quit"}}, "context-menu");
  EXPECT_EQ(quit.status, 422);
  EXPECT_EQ(quit.body, "菜单操作不可用");
  EXPECT_EQ(snapshot()["id"], 1) << "the menu stays open";

  ASSERT_EQ(client.invoke("larkwell_menu_action", {{"id", 1}, {"action", "pomodoro"}}, "context-menu").status,
            200);
  // The menu's closing and the pomodoro's step are to come, in either order.
  std::vector<std::string> seen;
  const auto told_of_action = [](const platform::test::Event& e) {
    return e.first == "larkwell-floating-menu" || e.first == "larkwell-floating-pomodoro";
  };
  for (const auto& [name, payload] :
       platform::test::events_then_fence(running.app(), *ball, "floating", 2, told_of_action))
    seen.push_back(name + " " + payload.dump());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "(no fence) null"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "larkwell-floating-menu false"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), R"(larkwell-floating-pomodoro {"action":"advance"})"),
            seen.end());

  // On a monitor of scale 1.5 the window grows with it.
  ASSERT_EQ(
      client
          .put("/host/monitors",
               {{"monitors", {{{"x", 0}, {"y", 0}, {"width", 2880}, {"height", 1620}, {"scale", 1.5}}}}})
          .status,
      200);
  ASSERT_EQ(client.invoke("larkwell_float_menu", {{"pomodoroActive", false}}, "floating").status, 200);
  EXPECT_EQ(window("context-menu")["size"], Json({{"width", 294}, {"height", 309}}));
  EXPECT_EQ(window("context-menu")["position"], Json({{"x", 464}, {"y", 264}}));
}

TEST_F(ContextMenuTest, PinningShowsTheMainWindowAndKeepsItOnTop) {
  ASSERT_EQ(client.invoke("larkwell_settings_update", {{"patch", {{"windowLevel", "top"}}}}).status, 200);
  auto main = running.app().window("main");
  ASSERT_TRUE(running.app().run_on_window_thread([&] { (void)main->hide(); }));
  ASSERT_EQ(client.post("/host/tray", {{"event", "right-up"}, {"x", 100}, {"y", 500}}).status, 200);
  ASSERT_EQ(client.invoke("larkwell_menu_action", {{"id", 1}, {"action", "pin"}}, "context-menu").status,
            200);
  EXPECT_EQ(window("main")["visible"], true);
  auto settings = client.invoke("larkwell_settings_load");
  EXPECT_EQ(settings.body["settings"]["pinnedToDesktop"], true) << settings.text.substr(0, 200);

  ASSERT_EQ(client.post("/host/tray", {{"event", "right-up"}, {"x", 100}, {"y", 500}}).status, 200);
  ASSERT_EQ(client.invoke("larkwell_menu_action", {{"id", 2}, {"action", "pin"}}, "context-menu").status,
            200);
  // Unpinned with the level "top": still above the others, and back in the taskbar.
  bool settled = false;
  for (int i = 0; i < 6000 && !settled; ++i) {
    Json flags = window("main")["flags"];
    settled =
        flags["alwaysOnTop"] == true && flags["skipTaskbar"] == false && flags["ignoreCursorEvents"] == false;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(settled) << window("main")["flags"].dump();
}

}  // namespace
}  // namespace larkwell
