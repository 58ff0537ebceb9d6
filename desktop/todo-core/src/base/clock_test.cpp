#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace larkwell {
namespace {

using namespace std::chrono_literals;

TEST(Clock, TestClockReplacesBothClocksAndMovesOnlyByHand) {
  const WallTime start = WallTime(std::chrono::sys_days(std::chrono::year{2026} / 3 / 1));
  ScopedTestClock clock(start);
  MonotonicTime m0 = monotonic_now();
  EXPECT_EQ(wall_now(), start);
  EXPECT_EQ(monotonic_now(), m0);

  clock.advance(90s);
  EXPECT_EQ(wall_now(), start + 90s);
  EXPECT_EQ(monotonic_now(), m0 + 90s);

  clock.set_wall(start - 1h);  // the user sets the clock back: intervals are not affected
  EXPECT_EQ(wall_now(), start - 1h);
  EXPECT_EQ(monotonic_now(), m0 + 90s);
  EXPECT_THROW(clock.advance(-1s), std::invalid_argument);
}

TEST(Clock, ScopesNestAndEnd) {
  const WallTime outer_start = WallTime(std::chrono::sys_days(std::chrono::year{2026} / 1 / 1));
  {
    ScopedTestClock outer(outer_start);
    {
      ScopedTestClock inner(outer_start + 24h);
      EXPECT_EQ(wall_now(), outer_start + 24h);
    }
    EXPECT_EQ(wall_now(), outer_start);
  }
  auto real = std::chrono::system_clock::now();
  EXPECT_LT(std::chrono::abs(wall_now() - real), 60s);
}

TEST(Clock, SleeperWakesWhenTheTestClockPassesItsDeadline) {
  struct Case {
    const char* name;
    bool wall;
  };
  for (const Case c : {Case{"wall deadline", true}, Case{"monotonic deadline", false}}) {
    ScopedTestClock clock;
    ClockSleeper sleeper;
    std::atomic<int> outcome{-1};
    std::thread t([&] {
      bool woken = c.wall ? sleeper.sleep_until(wall_now() + 60s) : sleeper.sleep_for(60s);
      outcome = woken ? 1 : 0;
    });
    clock.wait_for_sleepers(1);
    clock.advance(59s);
    std::this_thread::sleep_for(10ms);  // gives a wrong early wake-up the chance to show
    EXPECT_EQ(outcome.load(), -1) << c.name;
    clock.advance(1s);
    t.join();
    EXPECT_EQ(outcome.load(), 0) << c.name;
  }
}

TEST(Clock, WakeEndsASleepAndIsNotLostWhenEarly) {
  ScopedTestClock clock;
  ClockSleeper sleeper;
  std::thread t([&] { EXPECT_TRUE(sleeper.sleep_for(1h)); });
  clock.wait_for_sleepers(1);
  sleeper.wake();
  t.join();

  sleeper.wake();  // before anyone sleeps
  EXPECT_TRUE(sleeper.sleep_for(1h));
  EXPECT_FALSE(sleeper.sleep_for(0s));  // the wake-up was used once
}

TEST(Clock, RealClockSleepEndsAtTheDeadline) {
  ClockSleeper sleeper;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sleeper.sleep_for(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

}  // namespace
}  // namespace larkwell
