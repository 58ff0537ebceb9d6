#include "selection_capture/start.h"

#include "selection_capture/supervisor.h"
#include "storage_state.h"
#include "store/preference_records.h"

namespace larkwell::selection {

namespace {

Result<SelectionCapturePreferences> stored_preferences(platform::App& app) {
  auto storage = app.try_state<StorageState>();
  if (!storage) return fail("无法读取划词设置");
  auto slot = storage->slot.lock();
  if (!slot) return fail("无法读取划词设置");
  auto* open = std::get_if<OpenStorage>(&**slot);
  if (!open) return fail(std::get<std::string>(**slot));
  return load_selection_capture_preferences(open->connection);
}

}  // namespace

Status start_selection_capture(platform::App& app) {
  auto state = app.try_state<SelectionState>();
  if (!state) return fail("划词组件不可用");
  LARKWELL_TRY(SelectionCapturePreferences preferences, stored_preferences(app));
  return start_selection_worker(state, preferences, [&app] { (void)start_selection_capture(app); });
}

void setup_selection_capture(platform::App& app) {
  auto events = std::make_shared<RecordedWorkerEvents>();
  app.manage(std::make_shared<SelectionState>(std::make_shared<ProcessWorkerLauncher>(app.app_data_dir()), events));
  if (Status started = start_selection_capture(app); !started) events->set_status(started.message());
}

void stop_selection_on_exit(platform::App& app) {
  if (auto state = app.try_state<SelectionState>()) stop_selection_worker(*state);
}

}  // namespace larkwell::selection
