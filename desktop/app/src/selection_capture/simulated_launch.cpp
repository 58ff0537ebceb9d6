#include "selection_capture/simulated_launch.h"

#include <memory>

namespace larkwell::selection {

namespace {

class SimulatedEndpoint final : public WorkerEndpoint {
 public:
  SimulatedEndpoint(platform::SimulatedWorker& worker, std::shared_ptr<std::uint64_t> run)
      : worker_(worker), run_(std::move(run)) {}
  void write_line(std::string_view line) override { worker_.receive_control(*run_, line); }
  void close_input() override { worker_.close_input(*run_); }
  bool has_exited() override { return *run_ != 0 && worker_.has_exited(*run_); }

 private:
  platform::SimulatedWorker& worker_;
  std::shared_ptr<std::uint64_t> run_;
};

}  // namespace

Result<WorkerLaunch> SimulatedWorkerLauncher::launch(std::uint64_t generation) {
  // The run starts once the reader is connected, so that no line arrives before it can be taken.
  auto run = std::make_shared<std::uint64_t>(0);
  WorkerLaunch launch;
  launch.handle = std::make_shared<WorkerHandle>(std::make_unique<SimulatedEndpoint>(worker_, run));
  platform::SimulatedWorker& worker = worker_;
  launch.connect = [&worker, run, generation](std::function<bool(std::string_view)> take) {
    *run = worker.start(generation, std::move(take));
  };
  return launch;
}

}  // namespace larkwell::selection
