#pragma once
// Test helper: a one-shot signal between threads, waited for with a generous deadline (tests run
// on loaded machines; a wait that runs out is a failure, never a retry).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace larkwell::testing {

class Latch {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool is_set() {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // True once set; false when `deadline` passed first.
  bool wait(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, deadline, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace larkwell::testing
