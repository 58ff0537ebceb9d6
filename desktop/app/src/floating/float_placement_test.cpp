// The floating ball's window over two simulated monitors (scale 1 on the left, 1.5 on the right):
// where it starts, the hand-off across the boundary, the border stretches it reports and the
// saved points, on the in-process headless host with a real store in a temp home.
#include "floating/float_placement.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fs.h"
#include "floating/floating.h"
#include "test_support/platform_test_env.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using platform::Json;
using platform::Monitor;
using platform::Rect;

Json two_monitors() {
  return {{"monitors",
           {{{"x", 0},
             {"y", 0},
             {"width", 1920},
             {"height", 1080},
             {"scale", 1},
             {"workArea", {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1040}}},
             {"primary", true}},
            {{"x", 1920},
             {"y", 0},
             {"width", 2880},
             {"height", 1620},
             {"scale", 1.5},
             {"workArea", {{"x", 1920}, {"y", 0}, {"width", 2880}, {"height", 1560}}}}}}};
}

class FloatPlacementTest : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_EQ(client.put("/host/monitors", two_monitors()).status, 200);
  }

  Json ball() { return platform::test::window_record(client, "floating"); }
  void pointer_at(int x, int y) { ASSERT_EQ(client.put("/host/cursor", {{"x", x}, {"y", y}}).status, 200); }
  std::filesystem::path monitor_file() const { return data_folder() / "floating-monitor.json"; }
};

TEST_F(FloatPlacementTest, TheBallHandsOffAcrossTheBoundaryAndComesBackThereAtTheNextStart) {
  Json at_start = ball();
  EXPECT_EQ(at_start["position"], Json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(at_start["size"], Json({{"width", 1920}, {"height", 1040}}));
  EXPECT_EQ(at_start["flags"]["ignoreCursorEvents"], true) << "clicks pass through until the page reports";
  EXPECT_EQ(at_start["flags"]["alwaysOnTop"], true);
  EXPECT_EQ(at_start["flags"]["skipTaskbar"], true);
  EXPECT_EQ(at_start["visible"], true) << "the ball is enabled by default";

  // The left monitor's ball sees the right one behind its right border.
  auto edges = client.invoke("larkwell_float_inner_edges", Json::object(), "floating");
  EXPECT_EQ(edges.body, Json({{"left", Json::array()}, {"right", {{0, 1080}}}, {"top", Json::array()}}));

  // The pointer on the ball's own monitor: nothing moves, nothing is remembered.
  pointer_at(900, 500);
  EXPECT_EQ(client.invoke("larkwell_float_handoff", Json::object(), "floating").body, nullptr);
  EXPECT_FALSE(std::filesystem::exists(monitor_file()));

  // Across the boundary: the window covers the right monitor's work area, whose centre is kept,
  // and its left border now continues onto the first monitor (1080 physical pixels at 1.5).
  pointer_at(2500, 400);
  auto moved = client.invoke("larkwell_float_handoff", Json::object(), "floating");
  ASSERT_EQ(moved.status, 200) << moved.text;
  EXPECT_EQ(moved.body, Json({{"left", {{0, 720}}}, {"right", Json::array()}, {"top", Json::array()}}));
  EXPECT_EQ(ball()["position"], Json({{"x", 1920}, {"y", 0}}));
  EXPECT_EQ(ball()["size"], Json({{"width", 2880}, {"height", 1560}}));
  EXPECT_EQ(read_file(monitor_file()).value(), R"({"x":3360,"y":780})");
  EXPECT_FALSE(std::filesystem::exists(data_folder() / "floating-monitor.json.tmp"));

  // The report speaks of the new monitor and scale.
  auto report = client.invoke("larkwell_float_diag");
  ASSERT_EQ(report.status, 200) << report.text;
  EXPECT_EQ(report.text.substr(0, report.text.find(",\"center\"")),
            R"({"area":{"h":1560,"scale":1.5,"w":2880,"x":1920,"y":0})");
  EXPECT_EQ(report.body["monitor"]["scale"], 1.5);
  EXPECT_EQ(report.body["contentMapping"], nullptr) << "no geometry reported yet";

  // The next start places the ball on the remembered monitor, wherever it was.
  platform::App& app = running.app();
  auto window = app.window(kFloatingWindowLabel);
  ASSERT_EQ(client.post("/host/move", {{"window", "floating"}, {"x", 0}, {"y", 0}}).status, 200);
  ASSERT_TRUE(app.run_on_window_thread([&] { place_floating_window_at_start(app, *window); }));
  EXPECT_EQ(ball()["position"], Json({{"x", 1920}, {"y", 0}}));

  // Only the ball may ask for a hand-off.
  auto refused = client.invoke("larkwell_float_handoff");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "仅浮球窗口可以跨屏");
}

TEST_F(FloatPlacementTest, TheSavedPositionIsReadBeforeTheViewportIsLookedAt) {
  auto position = [&](Json vw) {
    return client.invoke("larkwell_float_position_get", {{"viewportWidth", vw}, {"viewportHeight", 520}},
                         "main");
  };
  EXPECT_EQ(position(960).body, nullptr) << "no file";
  ASSERT_TRUE(replace_file_durably(data_folder() / "floating-position.json",
                                   R"( { "x" : 480 , "y": 260, "z": 1 } )"));
  // 1920 x 1040 physical pixels over a 960 x 520 viewport: two pixels a unit.
  EXPECT_EQ(position(960).body, Json({{"x", 240.0}, {"y", 130.0}}));
  EXPECT_EQ(position(0).body, "浮球视口不可用");
  EXPECT_EQ(position(-5).body, "浮球视口不可用");
  EXPECT_EQ(position(1920 * 20).body, "浮球视口不可用") << "more than 10 times larger";
  ASSERT_TRUE(replace_file_durably(data_folder() / "floating-position.json", R"({"x":1.5,"y":2})"));
  EXPECT_EQ(position(960).body, nullptr);
}

TEST(FloatInnerEdgesTest, StretchesSharedWithNeighbours) {
  const Rect current{{0, 0}, {1920, 1080}};
  struct Case {
    const char* what;
    std::vector<Rect> others;
    platform::PhysicalPosition inner;
    double scale;
    std::vector<EdgeSegment> left, right, top;
  } cases[] = {
      {"side by side", {{{1920, 0}, {1920, 1080}}}, {0, 0}, 1, {}, {{0, 1080}}, {}},
      {"a gap of 2 still touches", {{{1922, 0}, {1920, 1080}}}, {0, 0}, 1, {}, {{0, 1080}}, {}},
      {"an overlap of 2 too", {{{-1918, 0}, {1920, 1080}}}, {0, 0}, 1, {{0, 1080}}, {}, {}},
      {"a gap of 3 does not", {{{1923, 0}, {1920, 1080}}}, {0, 0}, 1, {}, {}, {}},
      {"above gives a top stretch", {{{500, -1080}, {1920, 1080}}}, {0, 0}, 1, {}, {}, {{500, 1920}}},
      {"below gives nothing", {{{0, 1080}, {1920, 1080}}}, {0, 0}, 1, {}, {}, {}},
      {"a corner only gives nothing", {{{1920, 1080}, {1920, 1080}}}, {0, 0}, 1, {}, {}, {}},
      {"a mirror gives nothing", {current}, {0, 0}, 1, {}, {}, {}},
      {"scale 1.5 from a content origin",
       {{{1920, 500}, {1000, 300}}},
       {100, 200},
       1.5,
       {},
       {{200, 400}},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<Rect> all = {current};
    all.insert(all.end(), c.others.begin(), c.others.end());
    FloatInnerEdges edges = inner_edges_between(current, all, c.inner, c.scale);
    EXPECT_EQ(edges.left, c.left) << c.what;
    EXPECT_EQ(edges.right, c.right) << c.what;
    EXPECT_EQ(edges.top, c.top) << c.what;
  }
}

TEST(BallPositionFileTest, ReadsLenientlyWithinItsSizeLimit) {
  auto dir = TempDir::create("ball-position").value();
  const auto file = dir.path() / "floating-monitor.json";
  auto read = [&](const std::string& text) {
    EXPECT_TRUE(replace_file_durably(file, text));
    return read_ball_position_file(file);
  };
  const std::string object = R"({"x":-5,"y":7})";
  EXPECT_EQ(read(object), (BallPosition{-5, 7}));
  EXPECT_EQ(read("[3,4]"), (BallPosition{3, 4}));
  EXPECT_EQ(read(R"({"y":1,"x":2,"name":"left"})"), (BallPosition{2, 1})) << "other members are ignored";
  EXPECT_EQ(read(object + std::string(256 - object.size(), ' ')), (BallPosition{-5, 7})) << "256 bytes";
  EXPECT_EQ(read(object + std::string(257 - object.size(), ' ')), std::nullopt) << "257 bytes";
  EXPECT_EQ(read(R"({"x":1.5,"y":2})"), std::nullopt);
  EXPECT_EQ(read(R"({"x":2147483648,"y":2})"), std::nullopt);
  EXPECT_EQ(read(R"({"x":1,"x":1,"y":2})"), std::nullopt) << "a repeated member";
  EXPECT_EQ(read(R"({"x":1})"), std::nullopt);
  EXPECT_EQ(read(object + "x"), std::nullopt);
  EXPECT_EQ(read_ball_position_file(dir.path() / "missing.json"), std::nullopt);
  EXPECT_EQ(ball_position_text({-5, 7}), object);
}

}  // namespace
}  // namespace larkwell
