#pragma once
// The windows of a host by label, behind one lock: looked up from any thread, changed on the
// window thread.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace larkwell::platform {

template <class W>
class WindowTable {
 public:
  std::shared_ptr<W> find(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  bool contains(std::string_view label) const { return find(label) != nullptr; }

  // False, and nothing changed, when the label is taken.
  bool add(const std::string& label, std::shared_ptr<W> window) {
    std::lock_guard lock(mutex_);
    return windows_.emplace(label, std::move(window)).second;
  }

  // Takes `window` out when it is still the one under its label; the window taken, else null.
  std::shared_ptr<W> remove(const W& window) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.label());
    if (it == windows_.end() || it->second.get() != &window) return nullptr;
    std::shared_ptr<W> taken = std::move(it->second);
    windows_.erase(it);
    return taken;
  }

  // In label order; as `T` when the caller wants the interface type.
  template <class T = W>
  std::vector<std::shared_ptr<T>> all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> out;
    out.reserve(windows_.size());
    for (const auto& [label, w] : windows_) out.push_back(w);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<W>, std::less<>> windows_;
};

}  // namespace larkwell::platform
