#include "platform/timers.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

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
