#pragma once
// What the selection worker's threads share: the control state, the gesture counter whose value is
// the id of the newest gesture, and the component's generation slot.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/poison_mutex.h"

namespace larkwell::selection {

struct WorkerShared {
  WorkerShared(std::uint64_t worker_epoch, std::uint32_t parent) : epoch(worker_epoch), parent_pid(parent) {}

  PoisonMutex<std::vector<std::string>> excluded_apps;
  const std::uint64_t epoch;
  std::atomic<std::uint64_t> gesture_counter{0};
  const std::uint32_t parent_pid;
  std::atomic<bool> paused{true};
  std::atomic<bool> stopping{false};
};

using SetGenerationFn = void (*)(std::uint64_t);

// The component's generation export once the capture thread has bound it, else null.
std::atomic<SetGenerationFn>& generation_slot();

// Raises the gesture counter by one and announces the new value to the component; the new value.
std::uint64_t raise_gesture_counter(WorkerShared& shared);

}  // namespace larkwell::selection
