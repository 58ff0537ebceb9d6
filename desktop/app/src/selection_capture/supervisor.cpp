#include "selection_capture/supervisor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace larkwell::selection {

namespace {

constexpr std::size_t kKeptTraces = 256;
constexpr int kExitPolls = 1000;
constexpr auto kExitPollInterval = std::chrono::milliseconds(30);

void trace(SelectionState& state, TraceCode code) {
  TraceInfo info;
  info.code = code;
  state.events->record_trace(info);
}

}  // namespace

// ---- RecordedWorkerEvents

void RecordedWorkerEvents::handle(std::uint64_t, const Event& event) {
  TraceInfo info;
  switch (event.kind) {
    case EventKind::diagnostic:
      record_trace(event.info);
      return;
    case EventKind::ready:
      info.code = TraceCode::ready;
      record_trace(info);
      set_status("划词按钮已开启");
      return;
    case EventKind::stopped:
      set_status("划词按钮已停止");
      return;
    case EventKind::status:
      info.code = TraceCode::status;
      info.reason = status_code_reason(event.code);
      record_trace(info);
      set_status(std::string(status_code_text(event.code)));
      return;
    case EventKind::pointer:
      info.code = TraceCode::pointer;
      info.id = event.id;
      record_trace(info);
      return;
    case EventKind::selection:
      return;
  }
}

void RecordedWorkerEvents::record_trace(const TraceInfo& info) {
  std::lock_guard lock(mutex_);
  if (traces_.size() == kKeptTraces) traces_.erase(traces_.begin());
  traces_.push_back(info);
}

void RecordedWorkerEvents::set_status(std::string text) {
  std::lock_guard lock(mutex_);
  status_ = std::move(text);
}

std::string RecordedWorkerEvents::status() {
  std::lock_guard lock(mutex_);
  return status_;
}

std::vector<TraceInfo> RecordedWorkerEvents::traces() {
  std::lock_guard lock(mutex_);
  return traces_;
}

// ---- the worker's life

Result<std::shared_ptr<WorkerHandle>> prepare_selection_worker(const std::shared_ptr<SelectionState>& state,
                                                               std::uint64_t generation) {
  trace(*state, TraceCode::starting);
  LARKWELL_TRY(WorkerLaunch launch, state->launcher->launch(generation));
  if (launch.output) {
    Status reading = state->spawn_thread(
        [state, handle = launch.handle, generation,
         output = std::make_shared<UniqueFd>(std::move(launch.output))](std::stop_token stop) {
          read_worker_output(state, handle, generation, std::move(*output), std::move(stop));
        });
    if (!reading) {
      close_worker_input(*launch.handle);
      return std::move(reading).error();
    }
  } else if (launch.connect) {
    // Lines that arrive another way go through the same checks as those read from a pipe.
    std::weak_ptr<SelectionState> weak_state = state;
    std::weak_ptr<WorkerHandle> weak_handle = launch.handle;
    launch.connect([weak_state, weak_handle, generation](std::string_view line) {
      auto s = weak_state.lock();
      auto h = weak_handle.lock();
      if (!s || !h) return false;
      const LineOutcome outcome = accept_worker_line(*s, *h, generation, line);
      if (outcome == LineOutcome::ended) finish_worker_run(*s, *h, generation);
      return outcome == LineOutcome::go_on;
    });
  }
  return launch.handle;
}

LineOutcome accept_worker_line(SelectionState& state, WorkerHandle& handle, std::uint64_t generation,
                               std::string_view line) {
  auto event = decode_event(line);
  if (!event.ok() || !validate_worker_event(*event, generation)) {
    trace(state, TraceCode::protocol_rejected);
    return LineOutcome::ended;
  }
  if (state.epoch.load() != generation) return LineOutcome::ended;
  state.events->handle(generation, *event);
  if (event->kind == EventKind::status) {
    // The worker cannot go on: its status text is shown, and nothing more is said here.
    close_worker_input(handle);
    return LineOutcome::ended_with_status;
  }
  return LineOutcome::go_on;
}

void finish_worker_run(SelectionState& state, WorkerHandle& handle, std::uint64_t generation) {
  close_worker_input(handle);
  trace(state, TraceCode::stopped);
  if (state.epoch.load() == generation) state.events->set_status("划词组件已停止，可在设置中重新开启");
}

void read_worker_output(const std::shared_ptr<SelectionState>& state,
                        const std::shared_ptr<WorkerHandle>& handle, std::uint64_t generation,
                        UniqueFd output, std::stop_token stop) {
  // A stop request ends the output as its end would.
  UniqueFd stop_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::stop_callback on_stop(stop, [fd = stop_fd.get()] {
    std::uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
  });
  LineReader reader(output.get(), stop_fd.get());
  for (;;) {
    auto line = reader.next_line();
    if (!line.ok() || !line->has_value()) break;
    const LineOutcome outcome = accept_worker_line(*state, *handle, generation, **line);
    if (outcome == LineOutcome::ended_with_status) return;
    if (outcome == LineOutcome::ended) break;
  }
  finish_worker_run(*state, *handle, generation);
}

Status start_selection_worker(const std::shared_ptr<SelectionState>& state, const StartSteps& steps) {
  auto worker = state->worker.lock();
  if (!worker) return fail("划词组件不可用");
  std::shared_ptr<WorkerHandle>& stored = **worker;

  SelectionCapturePreferences preferences;
  if (steps.load) {
    LARKWELL_TRY(preferences, steps.load());
  }
  {
    auto kept = state->preferences.lock();
    if (!kept) return fail("划词设置不可用");
    **kept = preferences;
  }

  if (!preferences.enabled) {
    std::uint64_t ended = 0;
    {
      auto speech = state->speech.lock();
      if (!speech) return fail("朗读状态不可用");
      ended = state->epoch.fetch_add(1) + 1;
      (*speech)->status.reset();
      (*speech)->translation.reset();
    }
    if (stored) close_worker_input(*stored);
    worker.reset();
    if (steps.dismiss_for_epoch) steps.dismiss_for_epoch(ended);
    return {};
  }

  if (stored && !has_worker_exited(*stored)) {
    std::shared_ptr<WorkerHandle> running = stored;
    set_worker_excluded_apps(*running, preferences.excluded_apps);
    worker.reset();
    if (running->closing.load()) {
      state->events->set_status("正在等待上一次取词正常结束…");
      if (!state->restart_pending.exchange(true)) {
        Status waiting = state->spawn_thread([state, running, restart = steps.restart](std::stop_token stop) {
          await_worker_exit_and_restart(state, running, restart, std::move(stop));
        });
        if (!waiting) state->restart_pending.store(false);
      }
    } else if (steps.publish) {
      steps.publish();
    }
    return {};
  }

  const std::uint64_t generation = state->epoch.fetch_add(1) + 1;
  stored.reset();
  worker.reset();
  if (steps.ensure_windows) {
    if (Status windows = steps.ensure_windows(); !windows.ok()) {
      state->events->set_status(windows.message());
      return {};
    }
  }
  state->last_pointer_id.store(0);
  state->events->set_status("正在启动划词按钮…");

  // Another start, a switch-off or the exit may have come in while the lock was let go.
  auto again = state->worker.lock();
  if (!again) return fail("划词组件不可用");
  if (state->epoch.load() != generation) return {};
  auto handle = prepare_selection_worker(state, generation);
  if (!handle) {
    if (state->epoch.load() == generation) state->events->set_status(handle.message());
    return {};
  }
  **again = *handle;
  set_worker_excluded_apps(***again, preferences.excluded_apps);
  send_worker_control(***again, false);
  return {};
}

Status start_selection_worker(const std::shared_ptr<SelectionState>& state,
                              const SelectionCapturePreferences& preferences, std::function<void()> restart) {
  StartSteps steps;
  steps.load = [preferences]() -> Result<SelectionCapturePreferences> { return preferences; };
  steps.restart = std::move(restart);
  return start_selection_worker(state, steps);
}

void await_worker_exit_and_restart(const std::shared_ptr<SelectionState>& state,
                                   const std::shared_ptr<WorkerHandle>& old,
                                   const std::function<void()>& restart, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any stopped;
  std::unique_lock lock(mutex);
  for (int polls = 0; polls < kExitPolls && !has_worker_exited(*old); ++polls) {
    // Waits out the interval unless the program ends meanwhile.
    if (stopped.wait_for(lock, stop, kExitPollInterval, [] { return false; }) || stop.stop_requested()) break;
  }
  state->restart_pending.store(false);
  if (stop.stop_requested()) return;
  if (has_worker_exited(*old)) {
    if (restart) restart();
  } else {
    state->events->set_status("取词组件仍在结束中，主程序可继续使用");
  }
}

void stop_selection_worker(SelectionState& state,
                           const std::function<void(std::uint64_t epoch)>& dismiss_for_epoch) {
  auto worker = state.worker.lock();
  if (!worker) return;
  std::uint64_t ended = 0;
  {
    auto speech = state.speech.lock();
    if (!speech) return;
    ended = state.epoch.fetch_add(1) + 1;
    (*speech)->status.reset();
    (*speech)->translation.reset();
  }
  if (**worker) close_worker_input(***worker);
  worker.reset();
  if (dismiss_for_epoch) dismiss_for_epoch(ended);
}

}  // namespace larkwell::selection
