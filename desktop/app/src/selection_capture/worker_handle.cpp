#include "selection_capture/worker_handle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "records/worker_control_json.h"

namespace larkwell::selection {

ChildWorker::~ChildWorker() {
  input_.reset();
  if (reaped_ || pid_ <= 0) return;
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
  // Still ending: reap it when it does, so that it leaves no zombie behind.
  std::thread([pid = pid_] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void ChildWorker::write_line(std::string_view line) {
  if (!input_) return;
  (void)write_all(input_.get(), line);
}

void ChildWorker::close_input() { input_.reset(); }

bool ChildWorker::has_exited() {
  if (reaped_) return true;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) reaped_ = true;
  return reaped_;
}

void close_worker_input(WorkerHandle& handle) {
  handle.closing.exchange(true);
  if (auto input = handle.input.lock()) (**input)->close_input();
}

void send_worker_control(WorkerHandle& handle, bool paused) {
  handle.paused.exchange(paused);
  WorkerControl control;
  control.paused = paused;
  if (auto list = handle.excluded_apps.lock()) control.excluded_apps = **list;
  std::string line;
  line.reserve(128);
  serialize_worker_control(control, line);
  line += '\n';
  if (auto input = handle.input.lock()) (**input)->write_line(line);
}

void set_worker_excluded_apps(WorkerHandle& handle, const std::vector<std::string>& apps) {
  if (auto list = handle.excluded_apps.lock()) **list = apps;
  send_worker_control(handle, handle.paused.load());
}

bool has_worker_exited(WorkerHandle& handle) {
  auto guard = handle.process_lock.lock();
  if (!guard) return false;
  return handle.process->has_exited();
}

}  // namespace larkwell::selection
