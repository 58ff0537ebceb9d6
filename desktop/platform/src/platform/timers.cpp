#include "platform/timers.h"

namespace larkwell::platform {

namespace {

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

ThreadTimers::ThreadTimers() : thread_([this] { loop(); }) {}

ThreadTimers::~ThreadTimers() { stop(); }

void ThreadTimers::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  std::lock_guard lock(mutex_);
  due_.clear();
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
      cv_.wait_until(lock, first->first);
      continue;
    }
    auto callback = std::move(first->second.callback);
    due_.erase(first);
    lock.unlock();
    callback();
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
