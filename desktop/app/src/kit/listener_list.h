#pragma once
// The handlers one part calls for a happening it knows of: added at set-up, called in the order
// they were added.

#include <mutex>
#include <utility>
#include <vector>

namespace larkwell {

template <class Handler>
class ListenerList {
 public:
  void add(Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
  }

  // What to call, as a copy: no handler runs under the list's lock, and one may add another.
  std::vector<Handler> handlers() const {
    std::lock_guard lock(mutex_);
    return handlers_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Handler> handlers_;
};

}  // namespace larkwell
