#pragma once
// What every host does, whatever carries its windows and pages: the build sequence, the queue of
// tasks posted to the window thread, the exit request, the routing of a page's commands and the
// checks on event names. A host adds only its transport: how windows exist, how a page's command
// arrives and is answered, and how an event reaches a page.
//
// Threads. The thread that builds a host is its window thread and runs its loop. A page's command
// is routed one at a time, in the order the commands arrive, and never on the window thread, so
// that a synchronous handler never runs on (nor blocks) the window thread and may itself wait for
// it: on the thread of a transport that waits for the answer anyway (deliver_command's
// `job_here`), else on one delivery thread of its own. A command's blocking job runs off the
// window thread: on that transport's thread, else on the blocking pool.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/app.h"
#include "platform/worker_pool.h"

namespace larkwell::platform {

class HostCore : public App {
 public:
  ~HostCore() override;

  // Both check the name first: not empty, no line break (the event streams are line based).
  Status emit(std::string_view event, const Json& payload) final;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) final;

  bool is_window_thread() const final;
  bool post(std::function<void()> task) final;
  // Posts the exit: the run events go to the handler, which may refuse; otherwise the loop ends
  // with `code`.
  void request_exit(int code) final;

  // Routes a page's command: a framework operation within the caller's grants, else the
  // application's invoke handler, else not found. Every request is answered through its
  // resolver. With a `job_here` the caller's thread (which must not be the window thread and may
  // block) routes the command itself, in turn with the others, and is given the blocking job that
  // routing started, if any, to run itself instead of the pool: `job_here` is called with it, or
  // with nothing, once routed. Without one the delivery thread routes it.
  void deliver_command(InvokeRequest request,
                       std::function<void(std::function<void()> job)> job_here = nullptr);

 protected:
  HostCore(AppSpec spec, Services services);

  // The program's own file, for the start-up entry; the first argument when it cannot be read.
  static std::filesystem::path program_file(const AppSpec& spec);

  // The build sequence, on the window thread: the hot-key handler, the configured windows, then
  // set-up. On a failure the host ends what it started (end_core) and reports it.
  Status create_windows_and_set_up();

  // How an event reaches the pages: every window's (no label) or one window's; the name is checked.
  virtual void deliver_event(const std::string* label, std::string_view event, const Json& payload) = 0;
  // The queue has a task while no wake-up is pending: a host whose loop is not the queue's wakes
  // it here.
  virtual void wake_loop() {}
  // The exit went through (on the window thread): a host whose loop is not the queue's ends it.
  virtual void leave_loop() {}

  // Runs the tasks queued now, in order; stops early once the exit went through.
  void run_posted_tasks();
  // For a host whose loop is the queue: waits for a task; false once the exit went through.
  bool wait_for_posted_tasks();
  bool posted_tasks_empty();
  int exit_code();

  // Ends what the core runs: queued tasks are dropped (their waiters learn it), the delivery
  // thread, the blocking pool, the timers and the program's threads stop. Once only.
  void end_core();

 private:
  void route(InvokeRequest& request);

  std::thread::id window_thread_;

  std::mutex loop_mutex_;
  std::condition_variable loop_cv_;
  std::deque<std::function<void()>> tasks_;
  bool wake_pending_ = false;
  bool loop_ended_ = false;
  bool leaving_ = false;
  int exit_code_ = 0;

  // Held while a command is routed, on whichever thread: one at a time, in turn.
  std::mutex route_mutex_;
  bool routing_ended_ = false;  // under route_mutex_
  WorkerPool delivery_{1};
  bool ended_ = false;
};

}  // namespace larkwell::platform
