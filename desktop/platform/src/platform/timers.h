#pragma once
// One-shot timers on the monotonic clock. The callback runs on the timer thread and must hand
// longer work on (to the blocking pool or the window thread); one that throws is reported and the
// timers go on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace larkwell::platform {

using TimerId = std::uint64_t;

class Timers {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Timers() = default;
  virtual TimerId after(Clock::duration delay, std::function<void()> callback) = 0;
  // False when the timer already ran or was cancelled.
  virtual bool cancel(TimerId id) = 0;
};

// The real timers: one thread that sleeps until the earliest deadline.
class ThreadTimers final : public Timers {
 public:
  ThreadTimers();
  ~ThreadTimers() override;
  TimerId after(Clock::duration delay, std::function<void()> callback) override;
  bool cancel(TimerId id) override;
  // Drops the pending timers and ends the thread; from one of the callbacks too, after which the
  // timers may be destroyed there as well.
  void stop();

 private:
  void loop();

  struct Entry {
    TimerId id;
    std::function<void()> callback;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, Entry> due_;
  TimerId next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

// Timers driven by the test: nothing runs until `advance` passes the deadline.
class ManualTimers final : public Timers {
 public:
  TimerId after(Clock::duration delay, std::function<void()> callback) override;
  bool cancel(TimerId id) override;
  // Moves the clock on and runs, in deadline order, every timer that falls due.
  void advance(Clock::duration by);
  std::size_t pending() const;

 private:
  struct Entry {
    TimerId id;
    std::function<void()> callback;
  };
  mutable std::mutex mutex_;
  Clock::duration now_{};
  std::multimap<Clock::duration, Entry> due_;
  TimerId next_id_ = 1;
};

}  // namespace larkwell::platform
