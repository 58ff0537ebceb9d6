#include "platform/timers.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "base/test_support/latch.h"

namespace larkwell::platform {
namespace {

using namespace std::chrono_literals;
using larkwell::testing::Latch;

TEST(ThreadTimers, ACallbackThatThrowsLeavesTheTimersRunning) {
  ThreadTimers timers;
  Latch later;
  timers.after(0ms, [] { throw std::runtime_error("broken callback"); });
  timers.after(1ms, [&] { later.set(); });
  EXPECT_TRUE(later.wait());
}

// Whatever a dropped callback holds goes when it is dropped; its clean-up may use the timers.
struct CancelsOnDestruction {
  explicit CancelsOnDestruction(ThreadTimers* t) : timers(t) {}
  ThreadTimers* timers;
  ~CancelsOnDestruction() {
    timers->cancel(12345);
    timers->after(1s, [] {});
  }
};

TEST(ThreadTimers, StopDropsPendingCallbacksWhoseCleanUpUsesTheTimers) {
  ThreadTimers timers;
  auto held = std::make_shared<CancelsOnDestruction>(&timers);
  timers.after(1h, [held] {});
  held.reset();
  timers.stop();  // would wait for its own lock while destroying the callback
  EXPECT_FALSE(timers.cancel(1)) << "nothing is left pending";
}

// The timer thread waits for the earliest deadline; stopping frees that entry while the thread
// wakes, and the thread must not read the deadline from it then (the sanitizer build sees it).
// The pause only lets the thread settle into its wait, where the fault lies; the test passes
// without it as well.
TEST(ThreadTimers, StoppingWhileTheThreadWaitsForADeadlineTouchesNoFreedEntry) {
  for (int round = 0; round < 5; ++round) {
    ThreadTimers timers;
    Latch waiting;
    timers.after(0ms, [&] { waiting.set(); });
    ASSERT_TRUE(waiting.wait());
    timers.after(1h, [] {});
    std::this_thread::sleep_for(20ms);
    timers.stop();
  }
}

TEST(ThreadTimers, ACallbackMayStopAndDestroyItsTimers) {
  auto timers = std::make_unique<ThreadTimers>();
  Latch done;
  ThreadTimers* raw = timers.get();
  std::unique_ptr<ThreadTimers>* owner = &timers;
  raw->after(0ms, [owner, &done] {
    owner->reset();
    done.set();
  });
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(timers, nullptr);
}

}  // namespace
}  // namespace larkwell::platform
