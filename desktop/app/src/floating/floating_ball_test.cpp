// The floating ball on the in-process headless host with a real store in a temp home: the
// refresh after changes, the pointer pass and its click-through, dropped files, and the
// arguments of the ball's synchronous commands.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "base/fs.h"
#include "floating/float_drop.h"
#include "floating/float_pointer.h"
#include "floating/floating.h"
#include "test_support/platform_test_env.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using namespace std::chrono_literals;
using platform::Json;

class FloatingBallTest : public testing::ProgramTest {
 protected:
  Json ball() { return platform::test::window_record(client, "floating"); }
  bool click_through() { return ball()["flags"]["ignoreCursorEvents"] == true; }
  void pointer_at(double x, double y, bool down = false) {
    ASSERT_EQ(client.put("/host/cursor", {{"x", x}, {"y", y}, {"primaryDown", down}}).status, 200);
  }
  // A pass over the pointer as it is now, run on the window thread as the ball's own passes are:
  // what a pass makes of a move is then known, not left to the time the next one took to come.
  void pass() {
    platform::App& app = running.app();
    auto window = app.window("floating");
    ASSERT_TRUE(window);
    ASSERT_TRUE(
        app.run_on_window_thread([&] { run_pointer_pass(app, *window, app.state<FloatingState>()); }));
  }
  platform::HttpAnswer report(const Json& geometry) {
    return client.invoke("larkwell_float_geometry", {{"geometry", geometry}}, "floating");
  }
  static Json at(double x, double y, Json overlay = nullptr) {
    return {{"x", x}, {"y", y}, {"viewportWidth", 1920}, {"viewportHeight", 1040}, {"overlay", overlay}};
  }
  void settings(const Json& patch) {
    auto answer = client.invoke("larkwell_settings_update", {{"patch", patch}});
    ASSERT_EQ(answer.status, 200) << answer.text;
  }
};

TEST_F(FloatingBallTest, TheRefreshShowsOrHidesTheBallByItsSetting) {
  ASSERT_EQ(ball()["visible"], true);
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());
  settings({{"floatingBallEnabled", false}});
  EXPECT_EQ(ball()["visible"], false);

  // With its editor open a change leaves the ball shown; closing the editor hides it.
  settings({{"floatingBallEnabled", true}});
  ASSERT_EQ(ball()["visible"], true);
  ASSERT_EQ(
      client.invoke("larkwell_float_set_expanded", {{"expanded", true}, {"taskEditActive", true}}, "floating")
          .status,
      200);
  settings({{"floatingBallEnabled", false}});
  EXPECT_EQ(ball()["visible"], true);
  auto created = client.invoke("larkwell_create_task", {{"draft", {{"title", "t"}, {"customerName", ""}}}});
  EXPECT_EQ(ball()["visible"], true) << created.text;
  ASSERT_EQ(
      client
          .invoke("larkwell_float_set_expanded", {{"expanded", false}, {"taskEditActive", false}}, "floating")
          .status,
      200);
  EXPECT_EQ(ball()["visible"], false);

  EXPECT_TRUE(events->next_named("larkwell-floating-refresh"));
}

TEST_F(FloatingBallTest, ClicksReachTheBallOnlyOverItAndItsPanel) {
  ASSERT_TRUE(click_through());
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());
  ASSERT_EQ(report(at(100, 100)).status, 200);

  struct Case {
    const char* what;
    double x, y;
    bool expanded;
    Json overlay;
    bool live;
  } cases[] = {
      {"34 units from the centre is on the ball", 134, 100, false, nullptr, true},
      {"35 is not", 135, 100, false, nullptr, false},
      {"6 units outside the panel is on it",
       494,
       300,
       false,
       {{"x", 300}, {"y", 200}, {"width", 188}, {"height", 200}},
       true},
      {"7 units outside is not",
       495,
       300,
       false,
       {{"x", 300}, {"y", 200}, {"width", 188}, {"height", 200}},
       false},
      {"an expanded panel without its rectangle keeps it all live", 1500, 900, true, nullptr, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(client.invoke("larkwell_float_set_expanded", {{"expanded", c.expanded}}, "floating").status,
              200);
    ASSERT_EQ(report(at(100, 100, c.overlay)).status, 200);
    pointer_at(c.x, c.y);
    EXPECT_TRUE(eventually([&] { return click_through() == !c.live; })) << c.what;
  }

  // A press held on the ball keeps the window live when dragged away; the release lets go.
  ASSERT_EQ(client.invoke("larkwell_float_set_expanded", {{"expanded", false}}, "floating").status, 200);
  ASSERT_EQ(report(at(100, 100)).status, 200);
  pointer_at(100, 100, true);
  ASSERT_EQ(client.invoke("larkwell_float_pointer", {{"active", true}}, "floating").status, 200);
  pointer_at(900, 600, true);
  ASSERT_TRUE(eventually([&] { return !click_through(); }));
  for (int step = 1; step <= 5; ++step) {
    pointer_at(900 + step, 600, true);
    pass();
    EXPECT_FALSE(click_through()) << "a pass let go of a held press, move " << step;
  }
  pointer_at(900, 600, false);
  EXPECT_TRUE(eventually([&] { return click_through(); }));

  // A press the live window took holds it before the page tells of the press, which may still
  // wait in the toolkit's queue; a press that began while clicks fell through is another program's.
  ASSERT_EQ(client.invoke("larkwell_float_pointer", {{"active", false}}, "floating").status, 200);
  pointer_at(100, 100);
  ASSERT_TRUE(eventually([&] { return !click_through(); }));
  pointer_at(100, 100, true);
  for (int step = 1; step <= 5; ++step) {
    pointer_at(900 + step, 600, true);
    pass();
    EXPECT_FALSE(click_through()) << "a quick drag off the ball let go of its press, move " << step;
  }
  pointer_at(900, 600, false);
  EXPECT_TRUE(eventually([&] { return click_through(); }));
  pointer_at(900, 600, true);
  pass();
  pointer_at(100, 100, true);
  EXPECT_TRUE(eventually([&] { return !click_through(); }));
  pointer_at(900, 600, true);
  EXPECT_TRUE(eventually([&] { return click_through(); })) << "another program's press held the ball";
  pointer_at(900, 600, false);

  // Hover follows the ball alone, and is sent only when it changes. Passes run on the window
  // thread: once it has run a task after them, an event sent now comes after all they sent.
  const auto before_fence = platform::test::events_to_fence(running.app(), *events, "floating");
  ASSERT_TRUE(before_fence);
  std::vector<bool> hovers;
  for (const auto& [name, payload] : *before_fence) {
    if (name == "larkwell-floating-hover") hovers.push_back(payload.get<bool>());
  }
  ASSERT_FALSE(hovers.empty());
  for (std::size_t i = 1; i < hovers.size(); ++i) EXPECT_NE(hovers[i], hovers[i - 1]);
  EXPECT_EQ(hovers.back(), false);
}

// A move of the main window brings a hidden ball back, which then reads what it shows; a ball
// shown already is left alone, since nothing it reads has changed.
TEST_F(FloatingBallTest, TheMainWindowsMovesShowTheBallButLeaveAShownOneAlone) {
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());
  // The refreshes the ball hears from here up to a mark sent after `step`.
  int marks = 0;
  auto refreshes_during = [&](const std::function<void()>& step) {
    step();
    const std::string mark = "larkwell-test-mark-" + std::to_string(++marks);
    EXPECT_TRUE(running.app().emit_to("floating", mark, nullptr).ok());
    int refreshes = 0;
    while (auto event = events->next()) {
      if (event->first == mark) return refreshes;
      if (event->first == "larkwell-floating-refresh") ++refreshes;
    }
    ADD_FAILURE() << "the mark never came";
    return -1;
  };
  (void)refreshes_during([] {});  // what the start sent
  auto hide_ball = [&] { ASSERT_TRUE(running.app().window("floating")->hide().ok()); };

  ASSERT_EQ(ball()["visible"], true);
  EXPECT_EQ(refreshes_during([&] { ASSERT_TRUE(follow_main_window_change(running.app()).ok()); }), 0);
  EXPECT_EQ(ball()["visible"], true);

  EXPECT_EQ(refreshes_during([&] {
              hide_ball();
              ASSERT_TRUE(follow_main_window_change(running.app()).ok());
            }),
            1);
  EXPECT_EQ(ball()["visible"], true);

  // The same from a resize of the main window, in a job of its own.
  hide_ball();
  ASSERT_EQ(client.invoke("framework:window.set_size", {{"width", 777}, {"height", 555}}, "main").status,
            200);
  EXPECT_TRUE(eventually([&] { return ball()["visible"] == true; }));
  EXPECT_TRUE(events->next_named("larkwell-floating-refresh"));

  // A change of the data still tells a shown ball to reload.
  EXPECT_EQ(refreshes_during([&] { settings({{"reminderSnoozeMinutes", 30}}); }), 1);
}

// A shown ball's reload after a change names the rows the change wrote, as the windows hear them,
// so that it reads only those; a change of anything, and a ball shown by the change, read all.
TEST_F(FloatingBallTest, TheReloadAfterAChangeNamesItsRows) {
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());
  // The payload of the next reload the ball hears.
  auto next_reload = [&]() -> Json {
    while (auto event = events->next())
      if (event->first == "larkwell-floating-refresh") return event->second;
    ADD_FAILURE() << "no reload came";
    return "none";
  };
  const Json draft = {{"title", "t"},
                      {"customerName", ""},
                      {"note", ""},
                      {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
                      {"attachmentPaths", Json::array()}};
  auto created = client.invoke("larkwell_create_task", {{"draft", draft}});
  ASSERT_EQ(created.status, 200) << created.text;
  const std::string id = created.body["id"];
  // What the start sent, then the creation's own.
  Json reload = next_reload();
  while (reload.is_null()) reload = next_reload();
  EXPECT_EQ(reload, Json({{"taskIds", {id}}, {"window", "main"}, {"answered", id}}));

  ASSERT_EQ(client.invoke("larkwell_set_urgent", {{"id", id}, {"urgent", true}}, "floating").status, 200);
  EXPECT_EQ(next_reload(), Json({{"taskIds", {id}}, {"window", "floating"}, {"answered", id}}));

  // A settings update writes no task's row.
  settings({{"reminderSnoozeMinutes", 30}});
  EXPECT_EQ(next_reload(), Json({{"taskIds", Json::array()}, {"window", nullptr}, {"answered", nullptr}}));

  ASSERT_TRUE(running.app().window("floating")->hide().ok());
  ASSERT_EQ(client.invoke("larkwell_set_urgent", {{"id", id}, {"urgent", false}}).status, 200);
  EXPECT_EQ(ball()["visible"], true);
  EXPECT_EQ(next_reload(), Json(nullptr));
}

// A hidden ball runs no passes; once shown again they follow the pointer as before.
TEST_F(FloatingBallTest, PassesTakeUpAgainWhenTheBallIsShownAgain) {
  ASSERT_TRUE(click_through());
  ASSERT_EQ(report(at(100, 100)).status, 200);
  for (int round = 0; round < 2; ++round) {
    settings({{"floatingBallEnabled", false}});
    ASSERT_EQ(ball()["visible"], false);
    settings({{"floatingBallEnabled", true}});
    ASSERT_EQ(ball()["visible"], true);
    pointer_at(100, 100);
    EXPECT_TRUE(eventually([&] { return !click_through(); })) << "over the ball, round " << round;
    pointer_at(900, 600);
    EXPECT_TRUE(eventually([&] { return click_through(); })) << "away from it, round " << round;
  }
}

// The figure holds still while nobody can see it move: the person away, the screen saver on, or
// the ball covered. The page hears each change once, and the current state with every geometry
// report (a page that loaded again reports its geometry first thing).
TEST_F(FloatingBallTest, TheBallPageHearsWhetherAnyoneCanSeeTheBall) {
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());
  // Each change brings one event, and no more before the fence.
  auto heard = [&] {
    std::vector<bool> got;
    const auto unseen = [](const platform::test::Event& e) { return e.first == "larkwell-floating-unseen"; };
    for (const auto& e : platform::test::events_then_fence(running.app(), *events, "floating", 1, unseen)) {
      EXPECT_NE(e.first, "(no fence)");
      if (unseen(e)) got.push_back(e.second.get<bool>());
    }
    return got;
  };
  auto presence = [&](const Json& body) { ASSERT_EQ(client.put("/host/presence", body).status, 200); };
  auto covered = [&](bool on) {
    platform::WindowEvent event(platform::WindowEventKind::covered_changed);
    event.covered = on;
    running.app().raise(std::dynamic_pointer_cast<platform::HeadlessWindow>(running.app().window("floating")),
                        event);
    ASSERT_TRUE(running.app().settle());
  };
  ASSERT_EQ(report(at(100, 100)).status, 200);
  EXPECT_EQ(heard(), std::vector<bool>{false});

  presence({{"away", true}});
  presence({{"screenSaver", true}});
  presence({{"away", false}});
  EXPECT_EQ(heard(), std::vector<bool>{true}) << "unseen while either holds";
  presence({{"screenSaver", false}});
  EXPECT_EQ(heard(), std::vector<bool>{false});
  covered(true);
  EXPECT_EQ(heard(), std::vector<bool>{true});
  covered(false);
  EXPECT_EQ(heard(), std::vector<bool>{false});

  presence({{"away", true}});
  EXPECT_EQ(heard(), std::vector<bool>{true});
  ASSERT_EQ(report(at(101, 100)).status, 200);
  EXPECT_EQ(heard(), std::vector<bool>{true}) << "told again with the report";
  EXPECT_EQ(client.put("/host/presence", {{"away", 1}}).status, 400);
  EXPECT_EQ(client.put("/host/presence", {{"idle", true}}).status, 400);
}

// The figure floats its sleep letters only where they show as they move: the page hears what the
// screen shows of it with every geometry report (the headless host's pages run in a browser, which
// shows all of it; a page that loaded again reports first thing), and when the host tells of a
// change, which the later reports then say.
TEST_F(FloatingBallTest, TheBallPageHearsWhatTheScreenShowsOfIt) {
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());
  auto heard = [&] {
    std::vector<Json> got;
    const auto showing = [](const platform::test::Event& e) {
      return e.first == "larkwell-floating-showing";
    };
    for (const auto& e : platform::test::events_then_fence(running.app(), *events, "floating", 1, showing)) {
      EXPECT_NE(e.first, "(no fence)");
      if (showing(e)) got.push_back(e.second);
    }
    return got;
  };
  const Json browser{{"composited", true}, {"clearsOldPaint", true}};
  auto raise = [&](const platform::WindowEvent& event) {
    platform::WindowEvent copy = event;
    running.app().raise(std::dynamic_pointer_cast<platform::HeadlessWindow>(running.app().window("floating")),
                        copy);
    ASSERT_TRUE(running.app().settle());
  };
  ASSERT_EQ(report(at(100, 100)).status, 200);
  EXPECT_EQ(heard(), std::vector<Json>{browser});
  platform::WindowEvent changed(platform::WindowEventKind::showing_changed);
  changed.showing = {.composited = false, .clears_old_paint = false};
  raise(changed);
  const Json alone{{"composited", false}, {"clearsOldPaint", false}};
  EXPECT_EQ(heard(), std::vector<Json>{alone});
  ASSERT_EQ(report(at(101, 100)).status, 200);
  EXPECT_EQ(heard(), std::vector<Json>{alone}) << "told again with the report, as the window last said";
}

TEST(WantedClickThroughTest, TheHotAreasEndWhereTheySay) {
  FloatingGeometry g{100, 100, 1920, 1040, std::nullopt, std::nullopt};
  bool over = false;
  EXPECT_FALSE(wanted_click_through(g, false, 134, 100, &over));
  EXPECT_TRUE(over);
  EXPECT_TRUE(wanted_click_through(g, false, 134.001, 100, &over));
  EXPECT_FALSE(over);
  EXPECT_FALSE(wanted_click_through(g, true, 1500, 900, &over)) << "expanded without a rectangle";
  g.overlay = PanelRect{300, 200, 188, 200};
  EXPECT_FALSE(wanted_click_through(g, true, 494, 406, &over)) << "6 outside the panel's corner";
  EXPECT_TRUE(wanted_click_through(g, true, 494.001, 300, &over));
}

// Where nothing shows through a window, the ball window covers only what the page draws: the
// ball's disc in its box (64 units when the page names none) and the panel, without the margins
// that take the pointer, which would show as an opaque ring and, beside a docked ball, a disc.
TEST(FloatingShapeTest, CoversTheBallAsDrawnAndThePanel) {
  auto covers = [](const std::vector<platform::Rect>& shape, std::int32_t x, std::int32_t y) {
    return std::any_of(shape.begin(), shape.end(), [&](const platform::Rect& r) {
      return x >= r.position.x && y >= r.position.y &&
             x < r.position.x + static_cast<std::int64_t>(r.size.width) &&
             y < r.position.y + static_cast<std::int64_t>(r.size.height);
    });
  };
  const PanelRect panel{300, 200, 188, 200};
  // Docked on the left with 26 units on the screen: drawn at -38, its hit point moved to x 26.
  const PanelRect docked{-38, 68, 64, 64};
  struct Case {
    const char* what;
    double scale;
    std::optional<PanelRect> overlay, ball;
    std::int32_t x, y;  // a physical pixel of the content area
    bool covered;
  } cases[] = {
      {"the ball's centre", 1, std::nullopt, std::nullopt, 100, 100, true},
      {"the last pixel within 32", 1, std::nullopt, std::nullopt, 131, 100, true},
      {"the first beyond", 1, std::nullopt, std::nullopt, 132, 100, false},
      {"the disc's top row", 1, std::nullopt, std::nullopt, 100, 68, true},
      {"above it", 1, std::nullopt, std::nullopt, 100, 67, false},
      {"inside the disc on the diagonal", 1, std::nullopt, std::nullopt, 121, 121, true},
      {"outside it on the diagonal", 1, std::nullopt, std::nullopt, 124, 124, false},
      {"at 1.5 the radius is 48 pixels", 1.5, std::nullopt, std::nullopt, 150 + 47, 150, true},
      {"and no more", 1.5, std::nullopt, std::nullopt, 150 + 48, 150, false},
      {"the panel's left column", 1, panel, std::nullopt, 300, 300, true},
      {"left of it", 1, panel, std::nullopt, 299, 300, false},
      {"the panel's far corner", 1, panel, std::nullopt, 487, 399, true},
      {"beyond it", 1, panel, std::nullopt, 488, 399, false},
      {"the panel at 1.5", 1.5, panel, std::nullopt, 450, 300, true},
      {"left of it at 1.5", 1.5, panel, std::nullopt, 449, 300, false},
      {"a docked ball's visible edge", 1, std::nullopt, docked, 25, 100, true},
      {"beside it, where its hit point lies", 1, std::nullopt, docked, 30, 100, false},
  };
  for (const Case& c : cases) {
    FloatingGeometry g{100, 100, 1920, 1040, c.overlay, c.ball};
    if (c.ball) g.x = 26;
    auto shape = floating_shape(g, false, c.scale, c.scale);
    ASSERT_TRUE(shape) << c.what;
    EXPECT_EQ(covers(*shape, c.x, c.y), c.covered) << c.what;
  }
  EXPECT_EQ(floating_shape({100, 100, 1920, 1040, std::nullopt, std::nullopt}, true, 1, 1), std::nullopt)
      << "an expanded panel without its rectangle gives no shape of its own";
  EXPECT_TRUE(floating_shape({100, 100, 1920, 1040, panel, std::nullopt}, true, 1, 1));
}

// Beside the disc the window covers what the page paints in the ball's box: the sleep letters float
// in its top corners, off the disc.
TEST(FloatingShapeTest, LeavesTheBallsBoxToWhatThePagePaints) {
  struct Case {
    const char* what;
    double scale;
    std::optional<PanelRect> ball;
    platform::Rect box;
  } cases[] = {
      {"the box around the hit point", 1, std::nullopt, {{68, 68}, {64, 64}}},
      {"at 1.5", 1.5, std::nullopt, {{102, 102}, {96, 96}}},
      {"the box the page names, off the screen's edge", 1, PanelRect{-38, 68, 64, 64}, {{-38, 68}, {64, 64}}},
      {"a fractional box takes every pixel it touches",
       1.25,
       PanelRect{10.5, 20.5, 64, 64},
       {{13, 25}, {81, 81}}},
  };
  for (const Case& c : cases) {
    const FloatingGeometry g{100, 100, 1920, 1040, std::nullopt, c.ball};
    EXPECT_EQ(floating_painted_only(g, c.scale, c.scale), std::vector<platform::Rect>{c.box}) << c.what;
  }
  EXPECT_TRUE(
      floating_painted_only({100, 100, 1920, 1040, std::nullopt, PanelRect{0, 0, 0, 64}}, 1, 1).empty())
      << "a box without area";
}

TEST_F(FloatingBallTest, TheBallRefusesGeometriesOutOfRange) {
  struct Case {
    Json geometry;
    bool valid;
  } cases[] = {
      {at(250000, 0), true},
      {at(250000.5, 0), false},
      {at(0, 0, {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}}), true},
      {at(0, 0, {{"x", 0}, {"y", 0}, {"width", -1}, {"height", 0}}), false},
      {{{"x", 0}, {"y", 0}, {"viewportWidth", 0}, {"viewportHeight", 10}}, false},
      {{{"x", 0}, {"y", 0}, {"viewportWidth", -3}, {"viewportHeight", 10}}, false},
      {{{"x", 0}, {"y", 0}, {"viewportWidth", 100001}, {"viewportHeight", 10}}, false},
      {{{"x", 26},
        {"y", 0},
        {"viewportWidth", 10},
        {"viewportHeight", 10},
        {"ball", {{"x", -38}, {"y", 0}, {"width", 64}, {"height", 64}}}},
       true},
      {{{"x", 0},
        {"y", 0},
        {"viewportWidth", 10},
        {"viewportHeight", 10},
        {"ball", {{"x", 0}, {"y", 0}, {"width", 64}, {"height", -64}}}},
       false},
  };
  for (const Case& c : cases) {
    auto answer = report(c.geometry);
    EXPECT_EQ(answer.status, c.valid ? 200 : 422) << c.geometry.dump();
    if (!c.valid) {
      EXPECT_EQ(answer.body, "浮球几何无效") << c.geometry.dump();
    }
  }
}

class DroppedFilesTest : public FloatingBallTest {
 protected:
  std::string file(const std::string& name, std::uint64_t size) {
    const auto path = folder.path() / name;
    std::ofstream(path) << std::string(size > 0 ? 1 : 0, 'x');
    if (size > 1) {
      EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    }
    return path.string();
  }
  TempDir folder = TempDir::create("dropped").value();
};

TEST_F(DroppedFilesTest, ADropOnTheBallStoresSixFilesAndCountsTheRest) {
  ASSERT_EQ(report(at(100, 100)).status, 200);
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) paths.push_back(file("note-" + std::to_string(i) + ".txt", 10));
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());

  // 35 units from the centre: ignored, without a word.
  ASSERT_EQ(
      client.post("/host/drop", {{"window", "floating"}, {"x", 135}, {"y", 100}, {"paths", paths}}).status,
      200);
  ASSERT_EQ(
      client.post("/host/drop", {{"window", "floating"}, {"x", 120}, {"y", 110}, {"paths", paths}}).status,
      200);
  std::optional<Json> dropped;
  std::vector<std::string> drags;
  while (auto e = events->next(60s)) {
    if (e->first == "larkwell-floating-drag") drags.push_back(e->second["phase"]);
    if (e->first == "larkwell-floating-dropped") {
      dropped = e->second;
      break;
    }
  }
  ASSERT_TRUE(dropped);
  // Both drops told the page so, the one beside the ball too.
  EXPECT_EQ(drags, (std::vector<std::string>{"drop", "drop"}));
  EXPECT_EQ((*dropped)["extra"], 2);
  ASSERT_EQ((*dropped)["files"].size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const Json& f = (*dropped)["files"][i];
    EXPECT_EQ(f["path"], paths[i]);
    EXPECT_EQ(f["name"], "note-" + std::to_string(i) + ".txt");
    EXPECT_EQ(f["stored"], "file");
    EXPECT_TRUE(f["id"].is_string());
  }
  EXPECT_EQ((*dropped)["files"][0].dump().substr(0, 6), R"({"id":)") << "members in byte order";
  const auto after = platform::test::events_to_fence(running.app(), *events, "floating");
  ASSERT_TRUE(after);
  for (const auto& e : *after) EXPECT_NE(e.first, "larkwell-floating-dropped") << "one drop only";
}

TEST_F(DroppedFilesTest, ABallThatTakesNoFilesRefusesTheDragAndTheDrop) {
  ASSERT_EQ(report(at(100, 100)).status, 200);
  const std::string note = file("note.txt", 10);
  for (const Json& patch : {Json{{"floatingBallDrop", false}},
                            Json{{"floatingBallDrop", true}, {"floatingBallSkin", "classic"}}}) {
    settings(patch);
    auto events = client.events("floating");
    ASSERT_TRUE(events->connected());
    ASSERT_EQ(client.post("/host/drag", {{"window", "floating"}, {"phase", "enter"}}).status, 200);
    ASSERT_EQ(
        client.post("/host/drop", {{"window", "floating"}, {"x", 100}, {"y", 100}, {"paths", {note}}}).status,
        200);
    // A marker after the drop: the refused drop's events, had there been any, came before it.
    settings({{"floatingBallDrop", true}, {"floatingBallSkin", "quibba"}});
    ASSERT_EQ(client.post("/host/drag", {{"window", "floating"}, {"phase", "enter"}}).status, 200);
    std::vector<std::string> seen;
    while (auto e = events->next(60s)) {
      if (e->first == "larkwell-floating-drag" && e->second["phase"] == "enter") break;
      if (e->first == "larkwell-floating-drag" || e->first == "larkwell-floating-dropped")
        seen.push_back(e->first);
    }
    EXPECT_TRUE(seen.empty()) << patch.dump() << ": " << seen.size() << " events";
    ASSERT_EQ(client.post("/host/drag", {{"window", "floating"}, {"phase", "leave"}}).status, 200);
  }
  // Nothing was copied into the store's attachments.
  const auto attachments = data_folder() / "attachments";
  std::size_t stored = 0;
  if (std::filesystem::exists(attachments)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(attachments)) {
      // Its own index aside.
      stored += entry.is_regular_file() && !entry.path().filename().string().starts_with('.') ? 1 : 0;
    }
  }
  EXPECT_EQ(stored, 0u);
}

TEST_F(FloatingBallTest, ADragOfFilesTellsTheBallPageHowItGoes) {
  auto events = client.events("floating");
  ASSERT_TRUE(events->connected());
  auto drag = [&](const char* phase) {
    ASSERT_EQ(client.post("/host/drag", {{"window", "floating"}, {"phase", phase}}).status, 200) << phase;
  };
  drag("enter");
  drag("leave");
  drag("leave");  // a second leave without a drag is none
  drag("over");   // nor is a move of no drag
  drag("enter");
  ASSERT_EQ(
      client.post("/host/drop", {{"window", "floating"}, {"x", 5}, {"y", 5}, {"paths", {"/nowhere"}}}).status,
      200);
  drag("leave");  // the drop ended the drag
  std::vector<std::string> phases;
  const auto told_of_drag = [](const platform::test::Event& e) {
    return e.first == "larkwell-floating-drag";
  };
  for (const auto& e :
       platform::test::events_then_fence(running.app(), *events, "floating", 4, told_of_drag)) {
    EXPECT_NE(e.first, "(no fence)");
    if (told_of_drag(e)) phases.push_back(e.second.dump());
  }
  EXPECT_EQ(phases, (std::vector<std::string>{R"({"phase":"enter"})", R"({"phase":"leave"})",
                                              R"({"phase":"enter"})", R"({"phase":"drop"})"}));
  EXPECT_EQ(client.post("/host/drag", {{"window", "floating"}, {"phase", "hover"}}).status, 400);
}

TEST(DragOverTest, AMoveAfterAPauseOf300msIsAnOver) {
  struct Case {
    std::uint64_t last, now;
    bool due;
  } cases[] = {
      {1'000, 1'299, false},
      {1'000, 1'300, true},
      {1'000, 900, false},  // the clock went back: no time has passed
      {0, 5'000, true},
  };
  for (const Case& c : cases) {
    std::atomic<std::uint64_t> last{c.last};
    EXPECT_EQ(drag_over_due(last, c.now), c.due) << c.last << " to " << c.now;
    EXPECT_EQ(last.load(), c.now);
  }
}

TEST_F(DroppedFilesTest, EachFileIsCheckedBeforeItIsRead) {
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> stored, error;
  } cases[] = {
      {"a 32 MiB .PNG is taken", file("big.PNG", kLargestDroppedPicture), "file", std::nullopt},
      {"a byte more is refused", file("bigger.png", kLargestDroppedPicture + 1), std::nullopt,
       "图片超过 32 MB，请缩小后再拖"},
      {"a file a byte over 64 MiB is refused", file("huge.zip", kLargestDroppedFile + 1), std::nullopt,
       "附件超过 64 MB，请压缩后再拖"},
      {"a .jpg that is no picture is kept as a file", file("fake.jpg", 100), "file", std::nullopt},
      {"a folder", folder.path().string(), std::nullopt, "文件夹不能收进附件"},
      {"an empty file", file("empty.txt", 0), std::nullopt, "这个文件是空的"},
      {"a file that went away", (folder.path() / "gone.txt").string(), std::nullopt,
       "这个文件已经不在原来的位置了"},
  };
  for (const Case& c : cases) {
    DroppedFileResult r = store_dropped_file(running.app(), c.path);
    EXPECT_EQ(r.stored, c.stored) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.id.has_value(), c.stored.has_value()) << c.what;
  }

  for (const Json& patch : {Json{{"floatingBallDrop", false}},
                            Json{{"floatingBallDrop", true}, {"floatingBallSkin", "classic"}}}) {
    settings(patch);
    EXPECT_EQ(store_dropped_file(running.app(), file("note.txt", 10)).error, "这一档的球不接收文件")
        << patch.dump();
  }
}

TEST_F(FloatingBallTest, ArgumentsAreReadInOrderBeforeAnythingRuns) {
  const std::string geometry_missing =
      "invalid args `geometry` for command `larkwell_float_geometry`: command larkwell_float_geometry "
      "missing "
      "required key geometry";
  struct Case {
    const char* what;
    std::string command;
    Json args;
    std::string window;
    int status;
    Json answer;  // the answer, or for a refusal the start of its text
  } cases[] = {
      {"the window comes first", "larkwell_float_pointer", Json::object(), "nope", 422,
       "current webview is not a WebviewWindow"},
      {"a missing key", "larkwell_float_geometry", Json::object(), "floating", 422, geometry_missing},
      {"null for a record",
       "larkwell_float_geometry",
       {{"geometry", nullptr}},
       "floating",
       422,
       "invalid args `geometry` for command `larkwell_float_geometry`: invalid type: null"},
      {"a member too many, before the label is looked at",
       "larkwell_float_geometry",
       {{"geometry", {{"x", 1}, {"y", 1}, {"viewportWidth", 9}, {"viewportHeight", 9}, {"z", 0}}}},
       "main",
       422,
       "invalid args `geometry` for command `larkwell_float_geometry`: unknown field `z`"},
      {"the array form",
       "larkwell_float_geometry",
       {{"geometry", {1, 2, 30, 40, nullptr}}},
       "floating",
       200,
       nullptr},
      {"the overlay left out",
       "larkwell_float_geometry",
       {{"geometry", {{"x", 1}, {"y", 1}, {"viewportWidth", 9}, {"viewportHeight", 9}}}},
       "floating",
       200,
       nullptr},
      {"another window's geometry",
       "larkwell_float_geometry",
       {{"geometry", {{"x", 1}, {"y", 1}, {"viewportWidth", 9}, {"viewportHeight", 9}}}},
       "main",
       422,
       "仅浮球窗口可以管理自己的几何"},
      {"another window's pointer",
       "larkwell_float_pointer",
       {{"active", true}},
       "main",
       422,
       "仅浮球窗口可以管理自己的指针"},
      {"a boolean missing",
       "larkwell_set_window_flags",
       {{"pinned", true}},
       "main",
       422,
       "invalid args `topmost` for command `larkwell_set_window_flags`: command larkwell_set_window_flags "
       "missing "
       "required key topmost"},
      {"an id below 0",
       "larkwell_menu_present",
       {{"id", -1}},
       "main",
       422,
       "invalid args `id` for command `larkwell_menu_present`: invalid value"},
      {"an id with a fraction",
       "larkwell_menu_present",
       {{"id", 1.5}},
       "main",
       422,
       "invalid args `id` for command `larkwell_menu_present`: invalid type"},
      {"an id as text",
       "larkwell_menu_present",
       {{"id", "3"}},
       "main",
       422,
       "invalid args `id` for command `larkwell_menu_present`: invalid type"},
      {"an id that is not pending", "larkwell_menu_present", {{"id", 7}}, "main", 200, nullptr},
      {"an opacity beyond a byte",
       "larkwell_refresh_window_transparency",
       {{"opacity", 300}},
       "main",
       422,
       "invalid args `opacity` for command `larkwell_refresh_window_transparency`: invalid value"},
      {"expanded from the main window",
       "larkwell_float_set_expanded",
       {{"expanded", false}},
       "main",
       200,
       nullptr},
      {"the editor from the main window",
       "larkwell_float_set_expanded",
       {{"expanded", false}, {"taskEditActive", false}},
       "main",
       422,
       "此窗口不能设置浮球编辑状态"},
      {"click settings of another window",
       "larkwell_float_click_settings",
       {{"viewportWidth", 960}, {"viewportHeight", 520}},
       "main",
       422,
       "仅浮球可读取点击设置"},
      {"click settings at scale 2",
       "larkwell_float_click_settings",
       {{"viewportWidth", 960}, {"viewportHeight", 520}},
       "floating",
       200,
       {{"intervalMs", 500}, {"width", 2.0}, {"height", 2.0}}},
      {"click settings of no viewport",
       "larkwell_float_click_settings",
       {{"viewportWidth", 0}, {"viewportHeight", 520}},
       "floating",
       422,
       "浮球视口无效"},
      {"the demo", "larkwell_take_reminder_demo", Json::object(), "floating", 422,
       "虚构提醒验收仅限官方本机体验版浮球"},
  };
  for (const Case& c : cases) {
    auto answer = client.invoke(c.command, c.args, c.window);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.text;
    if (c.status == 200) {
      EXPECT_EQ(answer.body, c.answer) << c.what;
    } else {
      const std::string text = answer.body.is_string() ? answer.body.get<std::string>() : answer.text;
      EXPECT_EQ(text.substr(0, c.answer.get<std::string>().size()), c.answer.get<std::string>())
          << c.what << ": " << text;
    }
  }

  // The edges answer three empty lists, never null, for a window off every monitor.
  ASSERT_EQ(client.post("/host/move", {{"window", "main"}, {"x", -9000}, {"y", -9000}}).status, 200);
  EXPECT_EQ(client.invoke("larkwell_float_inner_edges").body,
            Json({{"left", Json::array()}, {"right", Json::array()}, {"top", Json::array()}}));
}

}  // namespace
}  // namespace larkwell
