#include "platform/timers.h"

#include <exception>

#include "base/log.h"

namespace larkwell::platform {

namespace {

// A callback that throws is reported; the timers go on.
void run_callback(const std::function<void()>& callback) {
  try {
    callback();
  } catch (const std::exception& e) {
    log_warning(std::string("timer callback failed: ") + e.what());
  } catch (...) {
    log_warning("timer callback failed");
  }
}

// Timers are few, so a scan by id serves.
template <class Due>
bool erase_timer(Due& due, TimerId id) {
  for (auto it = due.begin(); it != due.end(); ++it) {
    if (it->second.id == id) {
      due.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {
// Set on the timer thread when one of its own callbacks stopped the timers: the thread then
// leaves at once, touching nothing of them (they may be gone by then).
thread_local const ThreadTimers* stopped_by_own_callback = nullptr;
}  // namespace

ThreadTimers::ThreadTimers() : thread_([this] { loop(); }) {}

ThreadTimers::~ThreadTimers() { stop(); }

void ThreadTimers::stop() {
  std::multimap<Clock::time_point, Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(due_);
  }
  cv_.notify_all();
  // Outside the lock: a callback's captures may cancel or start timers as they go.
  dropped.clear();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    stopped_by_own_callback = this;
    thread_.detach();
  } else {
    thread_.join();
  }
}

TimerId ThreadTimers::after(Clock::duration delay, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  TimerId id = next_id_++;
  if (stopping_) return id;
  due_.emplace(Clock::now() + delay, Entry{id, std::move(callback)});
  cv_.notify_all();
  return id;
}

bool ThreadTimers::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  return erase_timer(due_, id);
}

void ThreadTimers::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    if (Clock::now() < first->first) {
      // A copy: the wait reads its deadline again after waking, and stop() may have freed the
      // entry meanwhile.
      const Clock::time_point deadline = first->first;
      cv_.wait_until(lock, deadline);
      continue;
    }
    auto callback = std::move(first->second.callback);
    due_.erase(first);
    lock.unlock();
    run_callback(callback);
    callback = nullptr;
    if (stopped_by_own_callback == this) {
      stopped_by_own_callback = nullptr;
      return;
    }
    lock.lock();
  }
}

TimerId ManualTimers::after(Clock::duration delay, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  TimerId id = next_id_++;
  due_.emplace(now_ + delay, Entry{id, std::move(callback)});
  return id;
}

bool ManualTimers::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  return erase_timer(due_, id);
}

void ManualTimers::advance(Clock::duration by) {
  std::unique_lock lock(mutex_);
  const auto target = now_ + by;
  while (!due_.empty() && due_.begin()->first <= target) {
    auto first = due_.begin();
    now_ = first->first;
    auto callback = std::move(first->second.callback);
    due_.erase(first);
    lock.unlock();
    callback();
    lock.lock();
  }
  now_ = target;
}

std::size_t ManualTimers::pending() const {
  std::lock_guard lock(mutex_);
  return due_.size();
}

}  // namespace larkwell::platform
