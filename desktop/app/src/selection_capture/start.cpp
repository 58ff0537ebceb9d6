#include "selection_capture/start.h"

#include "kit/commands.h"
#include "kit/storage_state.h"
#include "selection_capture/simulated_launch.h"
#include "selection_capture/snapshot.h"
#include "selection_capture/supervisor.h"
#include "selection_capture/view.h"
#include "selection_capture/windows.h"
#include "store/preference_records.h"

namespace larkwell::selection {

namespace {

Result<SelectionCapturePreferences> stored_preferences(platform::App& app) {
  constexpr std::string_view kUnreadable = "无法读取划词设置";
  if (!app.try_state<StorageState>()) return fail(std::string(kUnreadable));
  return with_storage(app, kUnreadable,
                      [](OpenStorage& open) { return load_selection_capture_preferences(open.connection); });
}

// The headless host plays the worker; a desktop starts this program in its worker role.
std::shared_ptr<WorkerLauncher> default_launcher(platform::App& app) {
  if (platform::SimulatedWorker* simulated = app.simulated_selection_worker()) {
    return std::make_shared<SimulatedWorkerLauncher>(*simulated);
  }
  return std::make_shared<ProcessWorkerLauncher>(app.app_data_dir());
}

}  // namespace

Status start_selection_capture(platform::App& app) {
  auto state = app.try_state<SelectionState>();
  if (!state) return fail("划词组件不可用");
  StartSteps steps;
  steps.load = [&app] { return stored_preferences(app); };
  steps.ensure_windows = [&app] { return ensure_selection_windows(app); };
  steps.dismiss_for_epoch = [&app](std::uint64_t epoch) { dismiss_selection_for_epoch(app, epoch); };
  steps.publish = [&app] { publish_selection_state(app); };
  steps.restart = [&app] { (void)start_selection_capture(app); };
  return start_selection_worker(state, steps);
}

void setup_selection_capture(platform::App& app, std::shared_ptr<WorkerLauncher> launcher) {
  auto state = std::make_shared<SelectionState>(
      launcher ? std::move(launcher) : default_launcher(app), std::make_shared<AppWorkerEvents>(app),
      [&app](std::function<void(std::stop_token)> body) { return app.spawn_thread(std::move(body)); });
  if (auto local = app.app_data_dir(); local.ok())
    state->trace_file = *local / "diagnostics" / "selection-v1.json";
  app.manage(state);
  if (Status started = start_selection_capture(app); !started)
    set_selection_status_message(app, started.message());
}

void stop_selection_on_exit(platform::App& app) {
  if (auto state = app.try_state<SelectionState>()) {
    stop_selection_worker(*state, [&app](std::uint64_t epoch) { dismiss_selection_for_epoch(app, epoch); });
  }
}

}  // namespace larkwell::selection
