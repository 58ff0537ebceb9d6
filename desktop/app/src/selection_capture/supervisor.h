#pragma once
// The application's side of the selection worker: starting it with a new generation, reading its
// events on a thread of their own, ending it by closing its input, and the restart that waits for
// an ending worker. What an accepted event changes on screen is the business of `WorkerEvents`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "records/selection_capture.h"
#include "selection_capture/launch.h"
#include "selection_capture/protocol.h"
#include "selection_capture/worker_handle.h"

namespace larkwell::selection {

// Where accepted events and the supervisor's own records go.
class WorkerEvents {
 public:
  virtual ~WorkerEvents() = default;
  // An accepted event of the current generation.
  virtual void handle(std::uint64_t generation, const Event& event) = 0;
  virtual void record_trace(const TraceInfo& info) = 0;
  virtual void set_status(std::string text) = 0;
};

// Keeps the status text, the trace records and the last capture, and nothing on screen.
class RecordedWorkerEvents final : public WorkerEvents {
 public:
  void handle(std::uint64_t generation, const Event& event) override;
  void record_trace(const TraceInfo& info) override;
  void set_status(std::string text) override;

  std::string status();
  std::vector<TraceInfo> traces();
  std::optional<Capture> last_capture();

 private:
  std::mutex mutex_;
  std::string status_;
  std::vector<TraceInfo> traces_;
  std::optional<Capture> capture_;
};

// The worker part of the application's selection state.
struct SelectionState {
  SelectionState(std::shared_ptr<WorkerLauncher> launcher, std::shared_ptr<WorkerEvents> events)
      : launcher(std::move(launcher)), events(std::move(events)) {}

  std::atomic<std::uint64_t> epoch{0};
  PoisonMutex<std::shared_ptr<WorkerHandle>> worker;
  std::atomic<bool> restart_pending{false};
  const std::shared_ptr<WorkerLauncher> launcher;
  const std::shared_ptr<WorkerEvents> events;
};

// Starts a worker for `generation` and its output reader; the failure is the status text.
Result<std::shared_ptr<WorkerHandle>> prepare_selection_worker(const std::shared_ptr<SelectionState>& state,
                                                               std::uint64_t generation);

// The output reader's body: reads, checks and hands on the worker's events until its output ends,
// breaks or carries a bad line, or its generation is no longer current; then closes its input.
void read_worker_output(std::shared_ptr<SelectionState> state, std::shared_ptr<WorkerHandle> handle,
                        std::uint64_t generation, UniqueFd output);

// Starts, reconfigures, switches off or waits to restart the worker for these preferences.
// `restart` starts capture again from the stored preferences (the restart wait calls it).
Status start_selection_worker(const std::shared_ptr<SelectionState>& state, const SelectionCapturePreferences& preferences,
                              std::function<void()> restart);

// Polls the old worker every 30 ms, at most 1,000 times, then runs `restart` if it has ended.
void await_worker_exit_and_restart(std::shared_ptr<SelectionState> state, std::shared_ptr<WorkerHandle> old,
                                   std::function<void()> restart);

// At exit: a new generation, and the worker's input closed.
void stop_selection_worker(SelectionState& state);

}  // namespace larkwell::selection
