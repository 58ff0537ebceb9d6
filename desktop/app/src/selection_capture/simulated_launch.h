#pragma once
// The selection worker on the headless host: no process, only the host's simulated worker, which
// records the control lines and hands in the event lines that tests give it.

#include "platform/simulated_worker.h"
#include "selection_capture/launch.h"

namespace larkwell::selection {

class SimulatedWorkerLauncher final : public WorkerLauncher {
 public:
  explicit SimulatedWorkerLauncher(platform::SimulatedWorker& worker) : worker_(worker) {}
  Result<WorkerLaunch> launch(std::uint64_t generation) override;

 private:
  platform::SimulatedWorker& worker_;
};

}  // namespace larkwell::selection
