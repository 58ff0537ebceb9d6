#pragma once
// The long-lived threads of one owner (the application, or a test standing in for it): each is
// asked to stop through its token and joined when the owner stops them, so that none outlives the
// owner; one that has ended is joined at the next start, so that short runs do not pile up.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/result.h"

namespace larkwell::platform {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { stop(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // "the application is ending" once stop() has begun.
  Status spawn(std::function<void(std::stop_token)> body);
  // Refuses new threads, asks every thread to stop and joins them; a thread that calls it itself
  // is let go, since it cannot join itself.
  void stop();

 private:
  struct Member {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  std::mutex mutex_;
  std::vector<Member> members_;
  bool stopped_ = false;
};

}  // namespace larkwell::platform
