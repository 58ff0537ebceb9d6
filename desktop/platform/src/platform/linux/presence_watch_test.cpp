// The watch of the person at the machine on a real X server of the test's own, played by XTest: the
// pointer's reports while it moves or a button is held and none while it keeps still, the person
// leaving and coming back by the server's idle time, and the screen saver.

#include "platform/linux/presence_watch.h"

#include <gtest/gtest.h>

#include "platform/linux/x11_headers.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/test_support/scoped_env.h"
#include "platform/linux/test_support/processes.h"

namespace larkwell::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class Pred>
bool presence_within(Pred done, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The watch running on a thread of its own, with what it reported and when.
class Watching {
 public:
  explicit Watching(PresenceOptions options) : watch_(make_x11_presence_watch()) {
    installed_ = watch_->install(options).ok();
    if (installed_) {
      thread_ = std::thread([this] {
        watch_->run(
            [this] {
              // Read before the lock: the test's own reads hold it, and a report stamped late,
              // after waiting for one of them, would make the gap to the next look short.
              const auto at = Clock::now();
              std::lock_guard lock(mutex_);
              pointer_.push_back(at);
            },
            [this](const Presence& p) {
              std::lock_guard lock(mutex_);
              presence_.push_back(p);
              pointer_before_.push_back(pointer_.size());
            });
      });
    }
  }
  ~Watching() {
    watch_->stop();
    if (thread_.joinable()) thread_.join();
  }

  bool installed() const { return installed_; }
  std::vector<Clock::time_point> pointer() {
    std::lock_guard lock(mutex_);
    return pointer_;
  }
  std::vector<Presence> presence() {
    std::lock_guard lock(mutex_);
    return presence_;
  }
  // The newest report, none before the first.
  std::optional<Presence> latest() {
    std::lock_guard lock(mutex_);
    if (presence_.empty()) return std::nullopt;
    return presence_.back();
  }
  // For each presence report, how many pointer reports came before it on the watch's thread.
  std::vector<std::size_t> pointer_before() {
    std::lock_guard lock(mutex_);
    return pointer_before_;
  }

 private:
  std::unique_ptr<PresenceWatch> watch_;
  bool installed_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Clock::time_point> pointer_;
  std::vector<Presence> presence_;
  std::vector<std::size_t> pointer_before_;
};

class PresenceWatchTest : public ::testing::Test {
 protected:
  PresenceWatchTest() : env_("DISPLAY", server_.name()), hand_(XOpenDisplay(server_.name().c_str())) {}
  ~PresenceWatchTest() override { XCloseDisplay(hand_); }

  void move_to(int x, int y) {
    XTestFakeMotionEvent(hand_, -1, x, y, CurrentTime);
    XSync(hand_, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(hand_, 1, down ? True : False, CurrentTime);
    XSync(hand_, False);
  }
  // The screen saver turned on and off, each told once the watch has read every event the server
  // sent it before: a fence on the watch's own connection. The pointer reports that came before
  // the second notice.
  std::size_t fence(Watching& watching) {
    for (const int mode : {ScreenSaverActive, ScreenSaverReset}) {
      const std::size_t told = watching.presence().size();
      XForceScreenSaver(hand_, mode);
      XSync(hand_, False);
      EXPECT_TRUE(presence_within([&] { return watching.presence().size() > told; })) << "the fence came";
    }
    const auto before = watching.pointer_before();
    return before.empty() ? 0 : before.back();
  }

  testing::TestDisplay server_;
  larkwell::testing::ScopedEnv env_;
  Display* hand_;
};

TEST_F(PresenceWatchTest, ReportsThePointerWhileItMovesOrAButtonIsHeldAndNothingWhileItKeepsStill) {
  PresenceOptions options;
  options.away_after = 1h;
  options.pointer_interval = 50ms;
  Watching watching(options);
  ASSERT_TRUE(watching.installed());
  ASSERT_TRUE(presence_within([&] { return !watching.presence().empty(); }));

  // 40 moves over about 400 ms: a report at most every 50 ms, the last one after the last move.
  const auto started = Clock::now();
  Clock::time_point moved;
  for (int i = 0; i < 40; ++i) {
    moved = Clock::now();
    move_to(100 + i, 100);
    std::this_thread::sleep_for(10ms);
  }
  const auto took = Clock::now() - started;
  ASSERT_TRUE(presence_within([&] {
    return !watching.pointer().empty() && watching.pointer().back() >= moved;
  })) << watching.pointer().size()
      << " reports";
  const auto reports = watching.pointer();
  EXPECT_GE(reports.size(), 2u);
  EXPECT_LE(reports.size(), static_cast<std::size_t>(took / 50ms) + 2);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 45ms) << i;

  // Once the last move is reported, a still pointer is never reported. A watch reports what it read
  // at most one look later, so the report of the moves is in before the second fence; a watch that
  // went on reporting a still pointer would do so between the next two.
  fence(watching);
  const std::size_t still = fence(watching);
  EXPECT_EQ(fence(watching), still) << "a still pointer is not reported";

  // A button held without a move keeps the cadence until it is let go.
  button(true);
  const auto pressed = Clock::now();
  ASSERT_TRUE(presence_within([&] { return watching.pointer().size() >= still + 4; }));
  EXPECT_GE(Clock::now() - pressed, 135ms) << "at most one report each 50 ms";
  button(false);
  fence(watching);
  const std::size_t released = fence(watching);
  EXPECT_EQ(fence(watching), released) << "a let-go button is not reported";
}

TEST_F(PresenceWatchTest, ThePersonIsAwayAfterTheTimeWithoutInputAndBackAtTheFirstInput) {
  move_to(10, 10);
  PresenceOptions options;
  options.away_after = 1500ms;
  options.pointer_interval = 50ms;
  Watching watching(options);
  ASSERT_TRUE(watching.installed());
  auto last_away = [&] {
    auto seen = watching.presence();
    return !seen.empty() && seen.back().away;
  };
  ASSERT_TRUE(presence_within([&] { return !watching.presence().empty(); }));
  EXPECT_FALSE(watching.presence().front().away) << "input came just now";
  ASSERT_TRUE(presence_within(last_away));
  // The pointer moves until the person is back. At once means before the watch's second report of
  // that moving pointer: the server sends the idle alarm ahead of the motion that follows the first
  // move, and the watch reports the pointer at most every 50 ms of its own clock, so a watch that
  // waited for a timer (the away time is 30 reports) is caught however slow the machine is.
  const std::size_t away = watching.presence().size() - 1;
  int x = 20;
  ASSERT_TRUE(presence_within([&] {
    move_to(++x, 20);
    std::this_thread::sleep_for(15ms);
    return watching.presence().size() > away + 1;
  }));
  EXPECT_FALSE(watching.presence()[away + 1].away);
  const auto before = watching.pointer_before();
  EXPECT_LE(before[away + 1] - before[away], 1u) << "back at once";
  ASSERT_TRUE(presence_within(last_away)) << "and away again";
  const auto seen = watching.presence();
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "told only of changes";
}

TEST_F(PresenceWatchTest, TellsWhenTheScreenSaverTurnsOnAndOff) {
  PresenceOptions options;
  options.away_after = 1h;
  Watching watching(options);
  ASSERT_TRUE(watching.installed());
  ASSERT_TRUE(presence_within([&] { return !watching.presence().empty(); }));
  EXPECT_FALSE(watching.presence().back().screen_saver);
  XForceScreenSaver(hand_, ScreenSaverActive);
  XSync(hand_, False);
  EXPECT_TRUE(presence_within([&] {
    const auto now = watching.latest();
    return now && now->screen_saver;
  }));
  XForceScreenSaver(hand_, ScreenSaverReset);
  XSync(hand_, False);
  EXPECT_TRUE(presence_within([&] {
    const auto now = watching.latest();
    return now && !now->screen_saver;
  }));
}

}  // namespace
}  // namespace larkwell::platform::linux_desktop
