// The main window's saved geometry: where a saved one comes back, what is captured, and the file
// written at a close request, on the in-process headless host in a temp home.
#include "windows/window_geometry.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "test_support/program_fixture.h"
#include "windows/placement_files.h"

namespace larkwell {
namespace {

using platform::Json;
using platform::Rect;

TEST(WindowGeometryTest, ASavedGeometryComesBackInsideTheWorkArea) {
  const Rect work{{0, 0}, {1920, 1040}};
  struct Case {
    const char* what;
    WindowGeometry saved, restored;
  } cases[] = {
      {"as it was", {100, 50, 460, 800}, {100, 50, 460, 800}},
      {"too small comes back at the default, capped", {10, 20, 150, 100}, {10, 20, 460, 800}},
      {"on a monitor to the right comes back at the right edge",
       {2500, 100, 460, 800},
       {1460, 100, 460, 800}},
      {"larger than the area is capped to it", {-50, -50, 3000, 2000}, {0, 0, 1920, 1040}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_geometry_to_work_area(c.saved, work), c.restored) << c.what;

  struct Text {
    const char* text;
    bool reads;
  } texts[] = {{R"({"x":1,"y":2,"width":300,"height":400})", true},
               {R"( { "height":400, "width":300, "y":2, "x":1, "extra":true } )", true},
               {R"({"x":1,"y":2,"width":300})", false},
               {R"({"x":1,"y":2,"width":300,"height":400} x)", false},
               {R"({"x":10.0,"y":2,"width":300,"height":400})", false},
               {R"({"x":1,"y":2,"width":-300,"height":400})", false}};
  for (const Text& t : texts) EXPECT_EQ(parse_window_geometry(t.text).ok(), t.reads) << t.text;
}

class MainGeometryTest : public testing::ProgramTest {
 protected:
  std::filesystem::path file() const { return data_folder() / "window-geometry.json"; }
};

TEST_F(MainGeometryTest, ACloseRequestSavesAtOnceAndTheNextStartRestores) {
  platform::App& app = running.app();
  auto main = app.window("main");
  ASSERT_TRUE(app.run_on_window_thread([&] {
    (void)main->set_position({300, 120});
    (void)main->set_size({500, 700});
  }));
  ASSERT_EQ(client.post("/host/close", {{"window", "main"}}).status, 200);
  EXPECT_EQ(read_file(file()).value(), R"({"x":300,"y":120,"width":500,"height":700})");

  // A minimized window is not saved.
  ASSERT_TRUE(app.run_on_window_thread([&] { (void)main->minimize(); }));
  auto state = app.try_state<WindowGeometryState>();
  save_main_window_geometry(*main, state);
  EXPECT_EQ(read_file(file()).value(), R"({"x":300,"y":120,"width":500,"height":700})");

  ASSERT_TRUE(app.run_on_window_thread([&] { (void)main->unminimize(); }));
  ASSERT_TRUE(replace_file_durably(file(), R"({"x":2500,"y":100,"width":460,"height":800})"));
  ASSERT_TRUE(app.run_on_window_thread([&] { restore_main_window_geometry(app, data_folder()); }));
  EXPECT_EQ(main->outer_position().value(), (platform::PhysicalPosition{1460, 100}));
  EXPECT_EQ(main->inner_size().value(), (platform::PhysicalSize{460, 800}));
}

TEST_F(MainGeometryTest, ThePlacementFilesAreTheOwnersAlone) {
  ASSERT_EQ(client.post("/host/close", {{"window", "main"}}).status, 200);
  const std::filesystem::path ball = data_folder() / "ball-position.json";
  ASSERT_TRUE(write_ball_position_file(ball, BallPosition{10, 20}));
  for (const std::filesystem::path& path : {file(), ball}) {
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << path;
  }
}

}  // namespace
}  // namespace larkwell
