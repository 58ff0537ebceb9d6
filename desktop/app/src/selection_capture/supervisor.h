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
#include <stop_token>
#include <string>
#include <vector>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "records/selection_capture.h"
#include "selection_capture/launch.h"
#include "selection_capture/selection_state.h"
#include "selection_capture/worker_handle.h"
#include "selection_worker/protocol.h"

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

// Keeps the status text and the trace records, and shows nothing on screen.
class RecordedWorkerEvents final : public WorkerEvents {
 public:
  void handle(std::uint64_t generation, const Event& event) override;
  void record_trace(const TraceInfo& info) override;
  void set_status(std::string text) override;

  std::string status();
  std::vector<TraceInfo> traces();

 private:
  std::mutex mutex_;
  std::string status_;
  std::vector<TraceInfo> traces_;
};

// Starts a worker for `generation` and its output reader; the failure is the status text.
Result<std::shared_ptr<WorkerHandle>> prepare_selection_worker(const std::shared_ptr<SelectionState>& state,
                                                               std::uint64_t generation);

enum class LineOutcome { go_on, ended, ended_with_status };
// One line of the worker of `generation`: decoded, checked and handed on. A bad line, or a line
// after the generation moved on, ends the run; so does a status, whose text stands.
LineOutcome accept_worker_line(SelectionState& state, WorkerHandle& handle, std::uint64_t generation,
                               std::string_view line);
// The end of a run: the input closed, traced, and the stopped text while the generation is current.
void finish_worker_run(SelectionState& state, WorkerHandle& handle, std::uint64_t generation);

// The output reader's body: reads, checks and hands on the worker's events until its output ends,
// breaks or carries a bad line, or its generation is no longer current; then closes its input.
// A stop request ends it as the end of the output does.
void read_worker_output(const std::shared_ptr<SelectionState>& state,
                        const std::shared_ptr<WorkerHandle>& handle, std::uint64_t generation,
                        UniqueFd output, std::stop_token stop);

// What a start does besides the worker: reading the stored preferences (with the worker's lock
// held), creating the selection windows, dismissing the view of an ended generation, publishing,
// and starting capture again from the store (the restart wait calls it). Steps left empty do
// nothing.
struct StartSteps {
  std::function<Result<SelectionCapturePreferences>()> load;
  std::function<Status()> ensure_windows;
  std::function<void(std::uint64_t epoch)> dismiss_for_epoch;
  std::function<void()> publish;
  std::function<void()> restart;
};

// Starts, reconfigures, switches off or waits to restart the worker for the stored preferences:
// "划词组件不可用", "划词设置不可用", "朗读状态不可用" or the loading's failure.
Status start_selection_worker(const std::shared_ptr<SelectionState>& state, const StartSteps& steps);
// The same for preferences already read.
Status start_selection_worker(const std::shared_ptr<SelectionState>& state,
                              const SelectionCapturePreferences& preferences, std::function<void()> restart);

// Polls the old worker every 30 ms, at most 1,000 times, then runs `restart` if it has ended; a
// stop request ends the wait without a restart.
void await_worker_exit_and_restart(const std::shared_ptr<SelectionState>& state,
                                   const std::shared_ptr<WorkerHandle>& old,
                                   const std::function<void()>& restart, std::stop_token stop);

// At exit: a new generation, the read-aloud dropped, the worker's input closed, then the view of
// that generation dismissed.
void stop_selection_worker(SelectionState& state,
                           const std::function<void(std::uint64_t epoch)>& dismiss_for_epoch = {});

}  // namespace larkwell::selection
