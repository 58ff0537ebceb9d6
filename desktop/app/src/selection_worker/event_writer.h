#pragma once
// The one writer of the selection worker's events: every thread sends through it, and each event
// leaves as one whole line.

#include <mutex>

#include "selection_worker/protocol.h"

namespace larkwell::selection {

class EventWriter {
 public:
  explicit EventWriter(int fd) : fd_(fd) {}

  // Encodes the event and writes it with its line feed under one lock; a failure to write is
  // dropped (the application notices a broken pipe by itself).
  void write(const Event& event);
  void status(std::uint64_t epoch, std::string code) { write(Event::status(epoch, std::move(code))); }

 private:
  int fd_;
  std::mutex mutex_;
};

// The worker's standard output.
EventWriter& worker_output();

}  // namespace larkwell::selection
