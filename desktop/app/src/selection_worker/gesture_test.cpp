#include "selection_worker/gesture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkwell::selection {
namespace {

using std::chrono::milliseconds;

// One sample of a scripted run: message, position, window, gesture id, time after the start.
struct Step {
  std::uint32_t message;
  std::int32_t x = 0, y = 0;
  std::uint64_t window = 7;
  std::uint64_t id = 1;
  int at_ms = 0;
  bool modifier = false;
};

// What the recogniser sent and offered for a script, as short words: "pointer:1", "queued:1",
// "busy:1", "owned:<reason>/<stage>", "offer".
std::vector<std::string> run(const std::vector<Step>& steps, bool paused = false, bool accept = true) {
  std::vector<std::string> seen;
  GestureRecognizer recognizer(3, GestureThresholds{});
  const Clock::time_point start{};
  GestureRecognizer::Sinks sinks{
      [&](Event e) {
        EXPECT_EQ(e.epoch, 3u);
        if (e.kind == EventKind::pointer) {
          seen.push_back("pointer:" + std::to_string(e.id));
        } else if (e.info.code == TraceCode::gesture_queued) {
          seen.push_back("queued:" + std::to_string(e.info.id));
        } else if (e.info.code == TraceCode::queue_busy) {
          seen.push_back("busy:" + std::to_string(e.info.id));
        } else if (e.info.code == TraceCode::owned_hit) {
          seen.push_back("owned:" + std::to_string(e.info.reason) + "/" + std::to_string(e.info.stage));
        }
      },
      [&](const Gesture& g) {
        EXPECT_EQ(g.press.window, g.release.window);
        seen.push_back("offer");
        return accept;
      },
  };
  for (const Step& s : steps) {
    PointerSample sample;
    sample.message = s.message;
    sample.x = s.x;
    sample.y = s.y;
    sample.window = s.window;
    sample.gesture_id = s.id;
    sample.time = start + milliseconds(s.at_ms);
    sample.modifier_held = s.modifier;
    if (s.message == kOwnWindowPress) sample.window_style = static_cast<std::int32_t>(s.x);
    recognizer.step(sample, paused, sinks);
  }
  return seen;
}

using Words = std::vector<std::string>;

TEST(GestureRecognizer, DragThresholds) {
  struct Case {
    const char* name;
    std::int32_t dx, dy;
    bool gesture;
  };
  const Case cases[] = {
      {"exactly the drag width", 4, 0, true},
      {"one pixel less, small vertical move", 3, 3, false},
      {"exactly the drag height", 0, 4, true},
      {"leftwards", -4, 0, true},
      {"upwards", 0, -4, true},
      {"no move", 0, 0, false},
  };
  for (const Case& c : cases) {
    auto seen = run({{kLeftButtonDown, 100, 100}, {kLeftButtonUp, 100 + c.dx, 100 + c.dy}});
    Words expected = c.gesture ? Words{"pointer:1", "queued:1", "offer"} : Words{"pointer:1"};
    EXPECT_EQ(seen, expected) << c.name;
  }
}

TEST(GestureRecognizer, DoubleClicksAreMeasuredBetweenReleases) {
  struct Case {
    const char* name;
    int gap_ms;  // from the first release to the second
    std::int32_t dx, dy;
    std::uint64_t second_window;
    bool gesture;
  };
  const Case cases[] = {
      {"exactly the double-click time", 500, 3, 3, 7, true},
      {"one millisecond more", 501, 0, 0, 7, false},
      {"exactly the double-click width", 200, 4, 0, 7, false},
      {"exactly the double-click height", 200, 0, 4, 7, false},
      {"another window", 200, 0, 0, 8, false},
  };
  for (const Case& c : cases) {
    auto seen = run({{kLeftButtonDown, 10, 10, 7, 1, 0},
                     {kLeftButtonUp, 10, 10, 7, 1, 50},
                     {kLeftButtonDown, 10 + c.dx, 10 + c.dy, c.second_window, 2, 50 + c.gap_ms - 20},
                     {kLeftButtonUp, 10 + c.dx, 10 + c.dy, c.second_window, 2, 50 + c.gap_ms}});
    Words expected =
        c.gesture ? Words{"pointer:1", "pointer:2", "queued:2", "offer"} : Words{"pointer:1", "pointer:2"};
    EXPECT_EQ(seen, expected) << c.name;
  }
  // A third click in a row is a gesture again, also right after a drag.
  EXPECT_EQ(run({{kLeftButtonDown, 0, 0, 7, 1, 0},
                 {kLeftButtonUp, 30, 0, 7, 1, 100},
                 {kLeftButtonDown, 30, 0, 7, 2, 200},
                 {kLeftButtonUp, 30, 0, 7, 2, 250},
                 {kLeftButtonDown, 30, 0, 7, 3, 300},
                 {kLeftButtonUp, 30, 0, 7, 3, 350}}),
            (Words{"pointer:1", "queued:1", "offer", "pointer:2", "queued:2", "offer", "pointer:3",
                   "queued:3", "offer"}));
}

TEST(GestureRecognizer, WhatIsNoGesture) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool paused;
    Words expected;
  };
  const Case cases[] = {
      {"press in one window, release in another",
       {{kLeftButtonDown, 0, 0, 7}, {kLeftButtonUp, 50, 0, 8}},
       false,
       {"pointer:1"}},
      {"the counter moved between press and release",
       {{kLeftButtonDown, 0, 0, 7, 1}, {kLeftButtonUp, 50, 0, 7, 2}},
       false,
       {"pointer:1"}},
      {"a release without a press", {{kLeftButtonUp, 50, 0}}, false, {}},
      {"paused", {{kLeftButtonDown, 0, 0}, {kLeftButtonUp, 50, 0}}, true, {"pointer:1"}},
      {"Ctrl or Alt held",
       {{kLeftButtonDown, 0, 0}, {kLeftButtonUp, 50, 0, 7, 1, 10, true}},
       false,
       {"pointer:1"}},
      {"a right press cancels the left one",
       {{kLeftButtonDown, 0, 0, 7, 1}, {kRightButtonDown, 0, 0, 7, 1}, {kLeftButtonUp, 50, 0, 7, 1}},
       false,
       {"pointer:1", "pointer:1"}},
      {"a wheel turn cancels it",
       {{kLeftButtonDown, 0, 0, 7, 1}, {kMouseWheel, 0, 0, 7, 1}, {kLeftButtonUp, 50, 0, 7, 1}},
       false,
       {"pointer:1", "pointer:1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.steps, c.paused), c.expected) << c.name;
}

TEST(GestureRecognizer, AModifiedDragStillCountsAsThePreviousRelease) {
  // The drag with Ctrl is not captured, but a click right after it makes a double-click.
  EXPECT_EQ(run({{kLeftButtonDown, 0, 0, 7, 1, 0},
                 {kLeftButtonUp, 40, 0, 7, 1, 100, true},
                 {kLeftButtonDown, 40, 0, 7, 2, 200},
                 {kLeftButtonUp, 40, 0, 7, 2, 250}}),
            (Words{"pointer:1", "pointer:2", "queued:2", "offer"}));
}

TEST(GestureRecognizer, APressOnOurOwnWindowsEndsTheGesture) {
  // Own-window presses carry the style bits in x for this script: 3 = layered and transparent.
  EXPECT_EQ(run({{kLeftButtonDown, 10, 10, 7, 1, 0},
                 {kLeftButtonUp, 10, 10, 7, 1, 50},
                 {kOwnWindowPress, 3, 0, 9, 0, 100},
                 {kLeftButtonDown, 10, 10, 7, 3, 150},
                 {kLeftButtonUp, 10, 10, 7, 3, 200}}),
            (Words{"pointer:1", "owned:0/3", "pointer:3"}));
  EXPECT_EQ(run({{kOwnWindowPress, 0, 0, 0, 0, 0}}), Words{"owned:1/0"});
}

TEST(GestureRecognizer, ARefusedGestureIsReportedBusy) {
  EXPECT_EQ(run({{kLeftButtonDown, 0, 0}, {kLeftButtonUp, 40, 0}}, false, false),
            (Words{"pointer:1", "queued:1", "offer", "busy:1"}));
}

TEST(GestureRecognizer, ElapsedMilliseconds) {
  const Clock::time_point t{};
  EXPECT_EQ(elapsed_ms(t, t + std::chrono::microseconds(1999)), 1u);
  EXPECT_EQ(elapsed_ms(t + milliseconds(5), t), 0u);
  EXPECT_EQ(elapsed_ms(t, t + std::chrono::seconds(3) + std::chrono::nanoseconds(999999)), 3000u);
}

}  // namespace
}  // namespace larkwell::selection
