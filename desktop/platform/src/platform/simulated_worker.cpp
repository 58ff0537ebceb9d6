#include "platform/simulated_worker.h"

namespace larkwell::platform {

std::uint64_t SimulatedWorker::start(std::uint64_t epoch, Deliver deliver) {
  std::lock_guard lock(mutex_);
  ++run_;
  running_ = true;
  epoch_ = epoch;
  controls_.clear();
  deliver_ = std::move(deliver);
  return run_;
}

void SimulatedWorker::receive_control(std::uint64_t run, std::string_view line) {
  std::lock_guard lock(mutex_);
  if (run != run_ || !running_) return;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  controls_.emplace_back(line);
}

void SimulatedWorker::close_input(std::uint64_t run) {
  std::lock_guard lock(mutex_);
  if (run != run_) return;
  running_ = false;
  deliver_ = nullptr;
}

bool SimulatedWorker::has_exited(std::uint64_t run) {
  std::lock_guard lock(mutex_);
  return run != run_ || !running_;
}

bool SimulatedWorker::deliver(std::string_view line) {
  Deliver deliver;
  std::uint64_t run = 0;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || !deliver_) return false;
    deliver = deliver_;
    run = run_;
  }
  // Outside the lock: handling the line may send control lines or end the run.
  if (!deliver(line)) close_input(run);
  return true;
}

Json SimulatedWorker::state() {
  std::lock_guard lock(mutex_);
  Json controls = Json::array();
  for (const std::string& line : controls_) {
    Json value = Json::parse(line, nullptr, false);
    controls.push_back(value.is_discarded() ? Json(line) : std::move(value));
  }
  return Json{{"running", running_}, {"epoch", epoch_}, {"controls", std::move(controls)}};
}

}  // namespace larkwell::platform
