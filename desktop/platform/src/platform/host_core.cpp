#include "platform/host_core.h"

#include <malloc.h>

#include <exception>

#include "base/log.h"
#include "platform/framework_ops.h"
#include "platform/xdg_services.h"

namespace larkwell::platform {

namespace {

Status check_event_name(std::string_view event) {
  if (event.empty() || event.find_first_of("\r\n") != std::string_view::npos)
    return fail("invalid event name");
  return {};
}

void run_task(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log_warning(std::string("window thread task failed: ") + e.what());
  }
}

// Answers of megabytes (a list of 10,000 tasks is 6 MB, of 100,000 about 60) are made on several
// threads. glibc raises its mapping threshold to the size of each such block freed, after which
// the next ones come from the threads' arenas, whose freed space stays resident: 300 lists took
// the host from 65 MiB to over a gigabyte. A fixed threshold keeps every block of a megabyte or
// more in a mapping of its own, handed back to the system when it is freed.
void keep_large_blocks_mapped() { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace

HostCore::HostCore(AppSpec spec, Services services)
    : App(std::move(spec), std::move(services)), window_thread_(std::this_thread::get_id()) {
  keep_large_blocks_mapped();
}

HostCore::~HostCore() { end_core(); }

std::filesystem::path HostCore::program_file(const AppSpec& spec) {
  if (auto own = current_program_path()) return *own;
  return spec.args.empty() ? std::filesystem::path() : std::filesystem::path(spec.args.front());
}

Status HostCore::create_windows_and_set_up() {
  if (spec().on_hot_key) {
    hot_keys().set_handler([this](const std::string& shortcut, ShortcutState state) {
      spec().on_hot_key(*this, shortcut, state);
    });
  }
  for (const WindowConfig& config : context().windows) {
    auto created = create_window(config);
    if (!created) return std::move(created).error();
  }
  if (spec().setup) LARKWELL_TRY_STATUS(spec().setup(*this));
  return {};
}

// ---- events

Status HostCore::emit(std::string_view event, const Json& payload) {
  LARKWELL_TRY_STATUS(check_event_name(event));
  deliver_event(nullptr, event, payload);
  return {};
}

Status HostCore::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  LARKWELL_TRY_STATUS(check_event_name(event));
  const std::string target(label);
  deliver_event(&target, event, payload);
  return {};
}

// ---- the window thread's queue

bool HostCore::is_window_thread() const { return std::this_thread::get_id() == window_thread_; }

bool HostCore::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(loop_mutex_);
    if (loop_ended_) return false;
    tasks_.push_back(std::move(task));
    wake = !std::exchange(wake_pending_, true);
  }
  loop_cv_.notify_one();
  if (wake) wake_loop();
  return true;
}

void HostCore::run_posted_tasks() {
  std::size_t queued = 0;
  {
    std::lock_guard lock(loop_mutex_);
    wake_pending_ = false;
    queued = tasks_.size();
  }
  // Only what is queued now: a task that posts another does not keep this pass going.
  for (std::size_t i = 0; i < queued; ++i) {
    std::function<void()> task;
    {
      std::lock_guard lock(loop_mutex_);
      if (leaving_ || loop_ended_ || tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    run_task(task);
  }
}

bool HostCore::wait_for_posted_tasks() {
  std::unique_lock lock(loop_mutex_);
  loop_cv_.wait(lock, [this] { return leaving_ || !tasks_.empty(); });
  return !leaving_;
}

bool HostCore::posted_tasks_empty() {
  std::lock_guard lock(loop_mutex_);
  return tasks_.empty();
}

int HostCore::exit_code() {
  std::lock_guard lock(loop_mutex_);
  return exit_code_;
}

void HostCore::request_exit(int code) {
  post([this, code] {
    RunEvent asked(RunEventKind::exit_requested, code);
    dispatch_run_event(asked);
    if (asked.exit_prevented()) return;
    RunEvent last(RunEventKind::exit, code);
    dispatch_run_event(last);
    {
      std::lock_guard lock(loop_mutex_);
      exit_code_ = code;
      leaving_ = true;
    }
    loop_cv_.notify_all();
    leave_loop();
  });
}

void HostCore::end_core() {
  if (ended_) return;
  ended_ = true;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(loop_mutex_);
    loop_ended_ = true;
    dropped.swap(tasks_);
  }
  dropped.clear();  // outside the lock: a dropped task tells its waiter
  {
    // Waits for a command being routed on a transport's thread, as stop() waits for the delivery
    // thread's: a wait of it for the window thread has been told already that the loop ended.
    std::lock_guard lock(route_mutex_);
    routing_ended_ = true;
  }
  delivery_.stop();
}

// ---- commands

void HostCore::deliver_command(InvokeRequest request, std::function<void(std::function<void()>)> job_here) {
  // A transport's thread that waits for the answer anyway routes the command itself: handed to
  // the delivery thread and back, every command cost two more wake-ups of a thread.
  if (job_here && !is_window_thread()) {
    std::function<void()> kept;
    {
      std::lock_guard lock(route_mutex_);
      // Once routing has ended the request is dropped, and its resolver answers `dropped` by itself.
      if (routing_ended_) {
        InvokeRequest dropped = std::move(request);
      } else {
        KeptCommandJob keep(&kept);
        route(request);
      }
    }
    job_here(std::move(kept));
    return;
  }
  // When the delivery thread has stopped the request is dropped here, and its resolver answers
  // `dropped` by itself.
  delivery_.spawn([this, request = std::move(request), job_here = std::move(job_here)]() mutable {
    std::function<void()> kept;
    {
      std::lock_guard lock(route_mutex_);
      KeptCommandJob keep(job_here ? &kept : nullptr);
      route(request);
    }
    if (job_here) job_here(std::move(kept));
  });
}

void HostCore::route(InvokeRequest& request) {
  if (is_framework_command(request.command)) {
    request.resolver.answer(run_framework_operation(*this, request.window, request.command, request.args));
    return;
  }
  if (spec().invoke && spec().invoke(request)) return;
  request.resolver.answer(
      {InvokeAnswer::Kind::not_found, Json(command_not_found_message(request.command)), std::nullopt});
}

}  // namespace larkwell::platform
