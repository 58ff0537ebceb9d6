#include "selection_worker/event_writer.h"

#include <unistd.h>

#include <cerrno>

#include "selection_worker/worker_shared.h"

namespace larkwell::selection {

void EventWriter::write(const Event& event) {
  std::string line = encode_event(event);
  line += '\n';
  std::lock_guard lock(mutex_);
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

EventWriter& worker_output() {
  static EventWriter writer(STDOUT_FILENO);
  return writer;
}

std::atomic<SetGenerationFn>& generation_slot() {
  static std::atomic<SetGenerationFn> slot{nullptr};
  return slot;
}

std::uint64_t raise_gesture_counter(WorkerShared& shared) {
  const std::uint64_t value = shared.gesture_counter.fetch_add(1) + 1;
  if (SetGenerationFn announce = generation_slot().load()) announce(value);
  return value;
}

}  // namespace larkwell::selection
