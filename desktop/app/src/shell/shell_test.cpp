// Set-up, closing windows and bringing the main window back, on the in-process headless host.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "floating/floating.h"
#include "kit/commands.h"
#include "kit/events.h"
#include "shell/program.h"
#include "shell/setup.h"
#include "store/preferences.h"
#include "store/settings_rows.h"
#include "store/storage.h"
#include "test_support/program_fixture.h"
#include "windows/main_window.h"

namespace larkwell {
namespace {

using platform::Json;

using platform::test::window_record;

// The context menu's window comes from set-up itself.
platform::AppSpec spec_with_selection_windows() {
  platform::AppSpec spec = testing::program_spec();
  for (const char* label : {"selection-toolbar", "selection-card"}) {
    platform::WindowConfig w;
    w.label = label;
    w.url = std::string("index.html?window=") + label;
    w.visible = true;
    spec.context.windows.push_back(w);
  }
  return spec;
}

class ShellTest : public ::testing::Test {
 protected:
  platform::test::TempHome home;
};

TEST_F(ShellTest, SetUpShowsTheMainWindowWithItsIconAndBuildsTheTray) {
  platform::InProcessApp running(testing::program_spec({"--autostart"}));
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto client = running.client();
  Json main = window_record(client, "main");
  EXPECT_EQ(main["visible"], true) << "--autostart does not keep the main window hidden";
  EXPECT_EQ(main["focused"], true);
  EXPECT_EQ(main["icon"], (Json{{"width", 512}, {"height", 512}}));
  EXPECT_EQ(main["title"], "Larkwell");
  EXPECT_EQ(main["size"], (Json{{"width", 460}, {"height", 800}}));
  EXPECT_EQ(main["minSize"], (Json{{"width", 200}, {"height", 240}}));
  EXPECT_EQ(main["flags"]["decorations"], false);
  // The menu for panels that draw it themselves, as the menu window draws the tray menu now. Its
  // first line follows the window's showing off the window thread, so it is waited for.
  for (int tries = 0; tries < 6000 && client.get("/host/tray").body["menu"][0]["label"] != "隐藏面板";
       ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(client.get("/host/tray").body,
            Json::parse(R"({"tooltip":"Larkwell","icon":{"width":32,"height":32},
    "menu":[{"id":"main","label":"隐藏面板"},{"id":"floating","label":"隐藏浮球"},{"id":"pin","label":"贴在桌面"},
    {"id":"","label":""},{"id":"settings","label":"设置..."},{"id":"","label":""},{"id":"quit","label":"退出应用"}]})"));
}

// The tray's own lines follow the settings however they are saved.
TEST_F(ShellTest, TheTrayMenuFollowsTheBallSwitchedInTheSettings) {
  platform::InProcessApp running(testing::program_spec({"--autostart"}));
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto client = running.client();
  auto ball_line = [&client] { return client.get("/host/tray").body["menu"][1]["label"]; };
  ASSERT_EQ(ball_line(), "隐藏浮球");
  for (auto [enabled, line] :
       {std::pair{false, std::string("显示浮球")}, std::pair{true, std::string("隐藏浮球")}}) {
    ASSERT_EQ(
        client.invoke("larkwell_settings_update", {{"patch", {{"floatingBallEnabled", enabled}}}}).status,
        200);
    EXPECT_EQ(ball_line(), line) << "floatingBallEnabled " << enabled;
  }
}

// Settings that cannot be read after a change: the change still succeeds, the windows hear why the
// ball could not follow it, and the tray keeps the lines it had.
TEST_F(ShellTest, UnreadableSettingsAfterAChangeReachTheWindowsAndLeaveTheTray) {
  platform::InProcessApp running(testing::program_spec({"--autostart"}));
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto client = running.client();
  auto ball_line = [&client] { return client.get("/host/tray").body["menu"][1]["label"]; };
  // The ball switched off, so that a menu made from no settings would say otherwise.
  ASSERT_EQ(client.invoke("larkwell_settings_update", {{"patch", {{"floatingBallEnabled", false}}}}).status,
            200);
  ASSERT_EQ(ball_line(), "显示浮球");
  ASSERT_TRUE(with_storage(running.app(), [](OpenStorage& s) {
                return s.connection.execute(
                    "INSERT OR REPLACE INTO app_preferences(key, value) VALUES ('app_settings', '{')");
              }).ok());
  auto main = client.events("main");
  ASSERT_TRUE(main->connected());
  const Json draft = {{"customerName", "客户"},
                      {"title", "回电话"},
                      {"note", ""},
                      {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
                      {"attachmentPaths", Json::array()}};
  ASSERT_EQ(client.invoke("larkwell_create_task", {{"draft", draft}}).status, 200);
  // The start's own events may come first; the ball's report follows the change's.
  ASSERT_TRUE(main->next_named(kDataChangedEvent));
  EXPECT_EQ(main->next_named(kSystemErrorEvent), Json(unreadable_settings_message("app_settings")));
  EXPECT_EQ(ball_line(), "显示浮球");
}

// After a change the ball and the tray follow the settings as the change left them, however and
// whenever in it they were written: inside its transaction, after it, in a second one, in one
// rolled back.
TEST_F(ShellTest, AChangeLeavesTheBallAndTheTrayAsItsSettingsAre) {
  platform::InProcessApp running(testing::program_spec({"--autostart"}));
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto client = running.client();
  auto ball_line = [&client] { return client.get("/host/tray").body["menu"][1]["label"]; };
  // Through the settings' own writer (a transaction of its own) or a statement of the caller's.
  auto switch_ball = [](sqlite::Connection& db, bool enabled) {
    return update_app_settings(db, {{"floatingBallEnabled", enabled}}).ok() ? Status{} : fail("not saved");
  };
  auto set_ball = [](sqlite::Connection& db, bool enabled) {
    return db.execute(
        std::string("UPDATE app_preferences SET value = json_set(value, '$.floatingBallEnabled', "
                    "json('") +
        (enabled ? "true" : "false") + "')) WHERE key = 'app_settings'");
  };
  auto add_task = [](sqlite::Connection& db, const char* id) {
    return db.execute(
        std::string("INSERT INTO todo_tasks(id, customer_name, title, note, status, received_at, "
                    "attachment_paths, created_at, updated_at) VALUES ('") +
        id +
        "', '客户', '回电话', '', 'pending', '2026-03-02T01:30:00.000Z', '[]', "
        "'2026-03-02T01:30:00.000Z', '2026-03-02T01:30:00.000Z')");
  };
  struct Case {
    const char* what;
    std::function<Status(sqlite::Connection&)> change;
    const char* line;
  };
  const Case cases[] = {
      {"off in its own transaction", [&](sqlite::Connection& db) { return switch_ball(db, false); },
       "显示浮球"},
      {"on with a task, in one transaction",
       [&](sqlite::Connection& db) {
         return in_transaction(db, [&]() -> Status {
           LARKWELL_TRY_STATUS(add_task(db, "a"));
           return set_ball(db, true);
         });
       },
       "隐藏浮球"},
      {"off after the task's transaction, outside any",
       [&](sqlite::Connection& db) -> Status {
         LARKWELL_TRY_STATUS(in_transaction(db, [&] { return add_task(db, "b"); }));
         return set_ball(db, false);
       },
       "显示浮球"},
      {"on, then a task in a second transaction",
       [&](sqlite::Connection& db) -> Status {
         LARKWELL_TRY_STATUS(switch_ball(db, true));
         return in_transaction(db, [&] { return add_task(db, "c"); });
       },
       "隐藏浮球"},
      {"off, then on in a transaction rolled back",
       [&](sqlite::Connection& db) -> Status {
         LARKWELL_TRY_STATUS(switch_ball(db, false));
         (void)in_transaction(db, [&]() -> Status {
           LARKWELL_TRY_STATUS(set_ball(db, true));
           return fail("taken back");
         });
         return {};
       },
       "显示浮球"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(change_storage(running.app(), [&](OpenStorage& s) { return c.change(s.connection); }).ok())
        << c.what;
    EXPECT_EQ(ball_line(), c.line) << c.what;
  }
}

TEST_F(ShellTest, AFailingTrayFailsTheSetUp) {
  // Building the host by hand lets the tray fail before set-up reaches it.
  platform::AppSpec spec = testing::program_spec();
  auto setup = spec.setup;
  spec.setup = [setup](platform::App& app) {
    static_cast<platform::HeadlessApp&>(app).recorded_tray().fail_next_create("no tray here");
    return setup(app);
  };
  platform::InProcessApp running(std::move(spec));
  ASSERT_FALSE(running.build_result().ok());
  EXPECT_EQ(running.build_result().message(), "no tray here");
}

TEST(LaunchedAfterUpdate, ShowsUnlessStartedMinimizedWithoutTheUpdateSwitch) {
  EXPECT_TRUE(launched_after_update(false, {}));
  EXPECT_TRUE(launched_after_update(false, {"--autostart"}));
  EXPECT_FALSE(launched_after_update(true, {"--autostart"}));
  EXPECT_TRUE(launched_after_update(true, {"--autostart", "--show-after-update"}));
  EXPECT_FALSE(launched_after_update(true, {"--Show-After-Update"}));
}

TEST_F(ShellTest, ClosingTheMainWindowHidesItAndTellsEveryWindow) {
  platform::InProcessApp running(spec_with_selection_windows());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto client = running.client();
  auto floating_events = client.events("selection-toolbar");
  ASSERT_TRUE(floating_events->connected());

  EXPECT_EQ(client.post("/host/close", {{"window", "main"}}).status, 200);
  Json main = window_record(client, "main");
  ASSERT_FALSE(main.is_null()) << "closing never destroys the main window";
  EXPECT_EQ(main["visible"], false);
  auto event = floating_events->next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-main-visibility");
  EXPECT_EQ(event->second, Json(false));
  EXPECT_TRUE(running.running());
  EXPECT_EQ(client.invoke("larkwell_main_visible").body, Json(false));

  // The tray brings it back.
  EXPECT_EQ(client.post("/host/tray", {{"event", "left-up"}}).status, 200);
  EXPECT_EQ(window_record(client, "main")["visible"], true);
  EXPECT_EQ(window_record(client, "main")["focused"], true);
  event = floating_events->next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-main-visibility");
  EXPECT_EQ(event->second, Json(true));
}

TEST_F(ShellTest, TheBallKeepsItsOpenEditorThroughACloseRequest) {
  platform::InProcessApp running(testing::program_spec());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto client = running.client();
  auto ball_events = client.events("floating");
  ASSERT_TRUE(ball_events->connected());
  ASSERT_EQ(window_record(client, "floating")["visible"], true) << "the ball is on by default";

  running.app().state<FloatingState>().task_edit_active.store(true);
  EXPECT_EQ(client.post("/host/close", {{"window", "floating"}}).status, 200);
  EXPECT_EQ(window_record(client, "floating")["visible"], true) << "the editor's input stays";
  // The ball also hears its refreshes from the start; the fold comes among them.
  EXPECT_TRUE(ball_events->next_named("larkwell-floating-collapse"));

  running.app().state<FloatingState>().task_edit_active.store(false);
  EXPECT_EQ(client.post("/host/close", {{"window", "floating"}}).status, 200);
  Json ball = window_record(client, "floating");
  ASSERT_FALSE(ball.is_null()) << "a close hides the ball, never destroys it";
  EXPECT_EQ(ball["visible"], false);
}

TEST_F(ShellTest, OtherWindowsAreHiddenAndSelectionWindowsDismissedTogether) {
  platform::InProcessApp running(spec_with_selection_windows());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto client = running.client();

  EXPECT_EQ(client.post("/host/close", {{"window", "context-menu"}}).status, 200);
  EXPECT_EQ(window_record(client, "context-menu")["visible"], false);

  EXPECT_EQ(client.post("/host/close", {{"window", "selection-card"}}).status, 200);
  EXPECT_EQ(window_record(client, "selection-card")["visible"], false);
  EXPECT_EQ(window_record(client, "selection-toolbar")["visible"], false);
  EXPECT_EQ(window_record(client, "main")["visible"], true);
}

TEST_F(ShellTest, RevealingBringsAMinimizedOrLostMainWindowBack) {
  platform::InProcessApp running(testing::program_spec());
  auto client = running.client();
  auto& app = running.app();
  auto main = app.window("main");
  ASSERT_TRUE(app.run_on_window_thread([&] {
    (void)main->set_position({5000, 5000});
    (void)main->minimize();
  }));
  EXPECT_EQ(client.invoke("larkwell_main_visible").body, Json(false));
  EXPECT_EQ(client.invoke("larkwell_reveal_main").status, 200);
  Json record = window_record(client, "main");
  EXPECT_EQ(record["minimized"], false);
  EXPECT_EQ(record["visible"], true);
  // Back inside the one work area of 1920 x 1040.
  EXPECT_EQ(record["position"], (Json{{"x", 1920 - 460}, {"y", 1040 - 800}}));
  EXPECT_EQ(client.invoke("larkwell_main_visible").body, Json(true));

  // Revealing from the window thread itself runs at once.
  auto inline_result = app.run_on_window_thread([&] { return reveal_main_window(app).ok(); });
  ASSERT_TRUE(inline_result);
  EXPECT_TRUE(*inline_result);
}

TEST(ReachablePosition, KeepsWhatTheUserCanGrabAndMovesTheRest) {
  platform::Monitor m;
  m.work_area = {{0, 0}, {1920, 1040}};
  m.scale_factor = 1.0;
  platform::Monitor right = m;
  right.work_area = {{1920, 0}, {1280, 1000}};
  using P = platform::PhysicalPosition;
  struct Case {
    const char* name;
    P position;
    std::vector<platform::Monitor> monitors;
    std::optional<P> moved_to;
  };
  const platform::PhysicalSize size{400, 600};
  const Case cases[] = {
      {"inside", {100, 100}, {m}, std::nullopt},
      {"only 40 px wide inside", {1880, 100}, {m}, P{1520, 100}},
      {"top 20 px above the bottom", {100, 1020}, {m}, std::nullopt},
      {"top 10 px above the bottom", {100, 1030}, {m}, P{100, 440}},
      {"top 20 px above the top", {100, -20}, {m}, P{100, 0}},
      {"off to the right, nearer the second monitor", {4000, 100}, {m, right}, P{2800, 100}},
      {"a monitor without area decides nothing", {9000, 9000}, {m, platform::Monitor{}}, std::nullopt},
      {"no monitors", {9000, 9000}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto p = reachable_position(c.position, size, c.monitors);
    EXPECT_EQ(p.has_value(), c.moved_to.has_value()) << c.name;
    if (p && c.moved_to) {
      EXPECT_EQ(p->x, c.moved_to->x) << c.name;
      EXPECT_EQ(p->y, c.moved_to->y) << c.name;
    }
  }
}

}  // namespace
}  // namespace larkwell
