#include "base/clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace larkwell {

struct ScopedTestClock::State {
  WallTime wall;
  MonotonicTime monotonic;
  State* previous = nullptr;
};

namespace {

// One mutex and one condition for all clock state and every sleeper: clock moves and wake-ups
// are rare, and a single condition makes "moved while about to sleep" impossible to miss.
std::mutex& clock_mutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& clock_changed() {
  static std::condition_variable cv;
  return cv;
}
ScopedTestClock::State* g_test_clock = nullptr;  // guarded by clock_mutex()
std::atomic<bool> g_test_clock_active{false};    // fast path for the real clocks
std::size_t g_sleepers = 0;                      // guarded by clock_mutex()

// LARKWELL_TEST_CLOCK_OFFSET_MS sets this process's wall clock that many milliseconds apart from
// the machine's, as on a device whose clock runs slow or fast (the sync tests run such devices).
std::chrono::milliseconds wall_offset() {
  static const std::chrono::milliseconds offset = [] {
    const char* text = std::getenv("LARKWELL_TEST_CLOCK_OFFSET_MS");
    return std::chrono::milliseconds(text && *text ? std::strtoll(text, nullptr, 10) : 0);
  }();
  return offset;
}

}  // namespace

WallTime wall_now() {
  if (g_test_clock_active.load(std::memory_order_acquire)) {
    std::lock_guard lock(clock_mutex());
    if (g_test_clock) return g_test_clock->wall;
  }
  return std::chrono::system_clock::now() + wall_offset();
}

MonotonicTime monotonic_now() {
  if (g_test_clock_active.load(std::memory_order_acquire)) {
    std::lock_guard lock(clock_mutex());
    if (g_test_clock) return g_test_clock->monotonic;
  }
  return std::chrono::steady_clock::now();
}

ScopedTestClock::ScopedTestClock(WallTime wall_start) : state_(new State) {
  state_->wall = wall_start;
  state_->monotonic = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(clock_mutex());
    state_->previous = g_test_clock;
    g_test_clock = state_;
    g_test_clock_active.store(true, std::memory_order_release);
  }
  clock_changed().notify_all();
}

ScopedTestClock::ScopedTestClock()
    : ScopedTestClock(WallTime(std::chrono::sys_days(std::chrono::year{2026} / 1 / 1))) {}

ScopedTestClock::~ScopedTestClock() {
  {
    std::lock_guard lock(clock_mutex());
    // Scopes end in reverse order of their start; unlink wherever this one sits all the same.
    State** link = &g_test_clock;
    while (*link && *link != state_) link = &(*link)->previous;
    if (*link) *link = state_->previous;
    g_test_clock_active.store(g_test_clock != nullptr, std::memory_order_release);
  }
  clock_changed().notify_all();
  delete state_;
}

void ScopedTestClock::advance(std::chrono::nanoseconds step) {
  if (step.count() < 0) throw std::invalid_argument("the test clock does not run backwards");
  {
    std::lock_guard lock(clock_mutex());
    state_->wall += std::chrono::duration_cast<WallTime::duration>(step);
    state_->monotonic += std::chrono::duration_cast<MonotonicTime::duration>(step);
  }
  clock_changed().notify_all();
}

void ScopedTestClock::set_wall(WallTime time) {
  {
    std::lock_guard lock(clock_mutex());
    state_->wall = time;
  }
  clock_changed().notify_all();
}

WallTime ScopedTestClock::wall() const {
  std::lock_guard lock(clock_mutex());
  return state_->wall;
}

MonotonicTime ScopedTestClock::monotonic() const {
  std::lock_guard lock(clock_mutex());
  return state_->monotonic;
}

void ScopedTestClock::wait_for_sleepers(std::size_t count) const {
  std::unique_lock lock(clock_mutex());
  clock_changed().wait(lock, [&] { return g_sleepers >= count; });
}

namespace {

WallTime test_now(const ScopedTestClock::State& s, WallTime) { return s.wall; }
MonotonicTime test_now(const ScopedTestClock::State& s, MonotonicTime) { return s.monotonic; }
WallTime real_now(WallTime) { return std::chrono::system_clock::now() + wall_offset(); }
MonotonicTime real_now(MonotonicTime) { return std::chrono::steady_clock::now(); }

}  // namespace

template <class Deadline>
bool ClockSleeper::sleep_impl(Deadline deadline) {
  std::unique_lock lock(clock_mutex());
  ++g_sleepers;
  clock_changed().notify_all();
  bool woken = false;
  for (;;) {
    if (woken_) {
      woken = true;
      break;
    }
    if (g_test_clock) {
      if (test_now(*g_test_clock, deadline) >= deadline) break;
      clock_changed().wait(lock);
    } else {
      if (real_now(deadline) >= deadline) break;
      clock_changed().wait_until(lock, deadline);
    }
  }
  woken_ = false;
  --g_sleepers;
  return woken;
}

bool ClockSleeper::sleep_until(WallTime deadline) { return sleep_impl(deadline); }
bool ClockSleeper::sleep_until(MonotonicTime deadline) { return sleep_impl(deadline); }

void ClockSleeper::wake() {
  {
    std::lock_guard lock(clock_mutex());
    woken_ = true;
  }
  clock_changed().notify_all();
}

}  // namespace larkwell
