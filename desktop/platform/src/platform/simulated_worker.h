#pragma once
// The selection worker as the headless host plays it: tests read the control lines the
// application sent (GET /host/worker) and hand it event lines as if the worker had written them
// (POST /host/worker-event). One run at a time; a new start forgets the previous run.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/invoke.h"

namespace larkwell::platform {

class SimulatedWorker {
 public:
  // Takes one event line (without its line feed); false when the run ended with it.
  using Deliver = std::function<bool(std::string_view line)>;

  // A new run of `epoch`; its number names it to the calls below.
  std::uint64_t start(std::uint64_t epoch, Deliver deliver);
  // A control line the application wrote to the run's input (line feed included or not).
  void receive_control(std::uint64_t run, std::string_view line);
  // The application closed the run's input: the run ends.
  void close_input(std::uint64_t run);
  bool has_exited(std::uint64_t run);

  // Hands one line to the current run; false when no run is going.
  bool deliver(std::string_view line);
  // {"running","epoch","controls":[each control line as its JSON value, oldest first]}
  Json state();

 private:
  std::mutex mutex_;
  std::uint64_t run_ = 0;
  bool running_ = false;
  std::uint64_t epoch_ = 0;
  std::vector<std::string> controls_;
  Deliver deliver_;
};

}  // namespace larkwell::platform
