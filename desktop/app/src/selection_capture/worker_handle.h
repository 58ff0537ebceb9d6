#pragma once
// The application's handle of one selection worker: the control lines it is sent, the end of its
// input, and whether it has exited. The worker behind it is a child process, or whatever stands in
// for one (a simulated worker on the headless host).

#include <sys/types.h>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/poison_mutex.h"

namespace larkwell::selection {

// The worker's side as the application reaches it.
class WorkerEndpoint {
 public:
  virtual ~WorkerEndpoint() = default;
  // Writes one whole line (its line feed included) to the worker's input; a failure is dropped.
  virtual void write_line(std::string_view line) = 0;
  // Closes the worker's input: the worker then ends. A second call does nothing.
  virtual void close_input() = 0;
  // True once the worker has ended; asked without waiting.
  virtual bool has_exited() = 0;
};

// A worker child process: the write end of its standard input and its process id. The child is
// never ended from here; when the last holder lets go it is reaped whenever it ends.
class ChildWorker final : public WorkerEndpoint {
 public:
  ChildWorker(pid_t pid, UniqueFd input) : pid_(pid), input_(std::move(input)) {}
  ~ChildWorker() override;
  void write_line(std::string_view line) override;
  void close_input() override;
  bool has_exited() override;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  UniqueFd input_;
  bool reaped_ = false;
};

struct WorkerHandle {
  explicit WorkerHandle(std::unique_ptr<WorkerEndpoint> endpoint)
      : process(endpoint.get()), input(std::move(endpoint)) {}

  PoisonMutex<std::vector<std::string>> excluded_apps;
  // Asking whether the worker exited takes `process_lock`.
  WorkerEndpoint* const process;
  PoisonMutex<bool> process_lock;
  // Writing and closing go through this lock, so a control line is whole before a close or not
  // sent at all.
  PoisonMutex<std::unique_ptr<WorkerEndpoint>> input;
  std::atomic<bool> closing{false};
  std::atomic<bool> paused{true};
};

void close_worker_input(WorkerHandle& handle);
// Sends the whole control state: `paused` and the handle's excluded programs.
void send_worker_control(WorkerHandle& handle, bool paused);
// Replaces the excluded programs and sends them with the current pause flag.
void set_worker_excluded_apps(WorkerHandle& handle, const std::vector<std::string>& apps);
bool has_worker_exited(WorkerHandle& handle);

}  // namespace larkwell::selection
