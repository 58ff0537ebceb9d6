#pragma once
// Process-wide states looked up by type. Each type is registered once; a second registration of
// the same type is refused and leaves the first in place.

#include <memory>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace larkwell::platform {

class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // Nothing when the type was not registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  void clear() {
    std::unique_lock lock(mutex_);
    states_.clear();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace larkwell::platform
