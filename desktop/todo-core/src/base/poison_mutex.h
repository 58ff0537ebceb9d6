#pragma once
// A mutex around a value that remembers a holder's failure: when an exception leaves a holder,
// the value may be half-changed, so every later taker is told instead of handed the value.

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace larkwell {

// What try_run found: the lock free (and the function run), held by someone else, or poisoned.
enum class TryRunOutcome { ran, held, poisoned };

// How many PoisonMutex guards the calling thread holds. These are the program's state locks, which
// its loop threads may take: code that would wait for a loop thread asks this first and refuses to
// wait while it holds one, so that such a wait can never close a circle.
inline int& state_locks_held() {
  thread_local int held = 0;
  return held;
}

template <class T>
class PoisonMutex {
 public:
  // Access to the value while the lock is held. Destroyed while an exception unwinds through its
  // holder, it marks the mutex poisoned before unlocking.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->mark_poisoned();
      --state_locks_held();
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    T& value() const { return owner_->value_; }

   private:
    friend class PoisonMutex;
    Guard(PoisonMutex* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {
      ++state_locks_held();
    }
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonMutex() = default;
  template <class... Args>
  explicit PoisonMutex(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Waits for the lock; empty when the mutex is poisoned (checked once the lock is held).
  std::optional<Guard> lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (poisoned()) return std::nullopt;
    return Guard(this, std::move(lock));
  }

  // Takes the lock only when it is free at once; empty when another holds it or it is poisoned.
  std::optional<Guard> try_lock() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || poisoned()) return std::nullopt;
    return Guard(this, std::move(lock));
  }

  // Runs fn(value) under the lock. Empty when the mutex is poisoned, without calling fn; an
  // exception from fn poisons the mutex and goes on to the caller. For an fn that returns
  // nothing the result is std::optional<std::monostate>.
  template <class Fn>
  auto run(Fn&& fn) {
    using R = std::invoke_result_t<Fn, T&>;
    using Out = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::optional<Out> out;
    std::optional<Guard> guard = lock();
    if (!guard) return out;
    if constexpr (std::is_void_v<R>) {
      std::invoke(std::forward<Fn>(fn), **guard);
      out.emplace();
    } else {
      out.emplace(std::invoke(std::forward<Fn>(fn), **guard));
    }
    return out;
  }

  // Runs fn(value) only when the lock is free at this moment and not poisoned.
  template <class Fn>
  TryRunOutcome try_run(Fn&& fn) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return TryRunOutcome::held;
    if (poisoned()) return TryRunOutcome::poisoned;
    Guard guard(this, std::move(lock));
    std::invoke(std::forward<Fn>(fn), *guard);
    return TryRunOutcome::ran;
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void mark_poisoned() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace larkwell
