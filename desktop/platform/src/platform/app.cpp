#include "platform/app.h"

#include <exception>

#include "base/log.h"
#include "base/poison_mutex.h"
#include "platform/paths.h"

namespace larkwell::platform {

App::App(AppSpec spec, Services services)
    : spec_(std::move(spec)),
      services_(std::move(services)),
      pool_(spec_.blocking_threads),
      timers_(std::make_unique<ThreadTimers>()) {}

App::~App() { stop_background_work(); }

namespace {
thread_local std::function<void()>* kept_command_job = nullptr;
}  // namespace

App::KeptCommandJob::KeptCommandJob(std::function<void()>* slot) : previous_(kept_command_job) {
  kept_command_job = slot;
}

App::KeptCommandJob::~KeptCommandJob() { kept_command_job = previous_; }

void App::run_async_command(InvokeRequest request, std::function<void(InvokeRequest&)> job) {
  auto shared = std::make_shared<InvokeRequest>(std::move(request));
  std::function<void()> run = [shared, job = std::move(job)] { job(*shared); };
  if (kept_command_job && !*kept_command_job) {
    *kept_command_job = std::move(run);
    return;
  }
  // When the pool has stopped the job is dropped with its request, whose resolver then answers
  // `dropped` by itself.
  pool_.spawn(std::move(run));
}

bool App::may_wait_for_window_thread() const {
  if (is_window_thread() || state_locks_held() == 0) return true;
  log_warning("refused: a wait for the window thread while holding a state lock");
  return false;
}

Result<std::filesystem::path> App::app_data_dir() const {
  return platform::app_data_dir(spec_.context.identifier);
}

Result<std::filesystem::path> App::app_config_dir() const {
  return platform::app_config_dir(spec_.context.identifier);
}

void App::dispatch_window_event(Window& window, WindowEvent& event) {
  if (!spec_.on_window_event) return;
  try {
    spec_.on_window_event(window, event);
  } catch (const std::exception& e) {
    log_warning(std::string("window event handler failed: ") + e.what());
  }
}

void App::dispatch_run_event(RunEvent& event) {
  if (!spec_.on_run_event) return;
  try {
    spec_.on_run_event(*this, event);
  } catch (const std::exception& e) {
    log_warning(std::string("run event handler failed: ") + e.what());
  }
}

void App::stop_background_work() {
  threads_.stop();
  timers_->stop();
  pool_.stop();
}

}  // namespace larkwell::platform
