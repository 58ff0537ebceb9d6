#pragma once
// The program's clocks. Everything that asks the time goes through here, so that tests move time
// by hand (ScopedTestClock) instead of sleeping.

#include <chrono>
#include <cstddef>

namespace larkwell {

using WallTime = std::chrono::system_clock::time_point;
using MonotonicTime = std::chrono::steady_clock::time_point;

// The current wall-clock time (the test clock's while one is installed).
WallTime wall_now();
// The current monotonic time, for time-outs and intervals (the test clock's while one is installed).
MonotonicTime monotonic_now();

// Replaces both clocks for its lifetime. Time stands still until the test moves it; every
// ClockSleeper re-checks its deadline whenever it does. Scopes nest: the inner one wins until it
// ends. Thread-safe: other threads may read the clocks and sleep while the test moves time.
class ScopedTestClock {
 public:
  explicit ScopedTestClock(WallTime wall_start);
  ScopedTestClock();  // starts at 2026-01-01T00:00:00Z
  ~ScopedTestClock();
  ScopedTestClock(const ScopedTestClock&) = delete;
  ScopedTestClock& operator=(const ScopedTestClock&) = delete;

  // Moves both clocks forward (a negative step is refused: the monotonic clock never goes back).
  void advance(std::chrono::nanoseconds step);
  // Sets the wall clock alone, as a user changing the system time does; either direction.
  void set_wall(WallTime time);

  WallTime wall() const;
  MonotonicTime monotonic() const;

  // Blocks until at least `count` ClockSleepers are asleep, so that a test moves time only once
  // the thread under test waits for it.
  void wait_for_sleepers(std::size_t count) const;

  struct State;

 private:
  State* state_;
};

// Where a background thread sleeps until a deadline or until another thread wakes it. Under a
// test clock the deadline is read on the test clock.
class ClockSleeper {
 public:
  ClockSleeper() = default;
  ClockSleeper(const ClockSleeper&) = delete;
  ClockSleeper& operator=(const ClockSleeper&) = delete;

  // Returns true when woken by wake(), false when the deadline came. A wake() that arrives while
  // nobody sleeps is kept for the next sleep, so a stop request is never lost.
  bool sleep_until(WallTime deadline);
  bool sleep_until(MonotonicTime deadline);
  bool sleep_for(std::chrono::nanoseconds duration) { return sleep_until(monotonic_now() + duration); }

  void wake();

 private:
  template <class Deadline>
  bool sleep_impl(Deadline deadline);
  bool woken_ = false;  // guarded by the clocks' shared mutex
};

}  // namespace larkwell
