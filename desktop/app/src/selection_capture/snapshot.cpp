#include "selection_capture/snapshot.h"

#include <charconv>
#include <cmath>

#include "base/log.h"
#include "json/writer.h"
#include "kit/commands.h"
#include "records/selection_snapshot_json.h"
#include "selection_capture/failure.h"
#include "selection_capture/trace_log.h"
#include "store/settings_rows.h"

namespace larkwell::selection {

namespace {

// The shortest form ("600" where the writer's floats say "600.0"); null for a NaN or an infinity.
void write_number(double value, std::string& out) {
  char buffer[32];
  std::to_chars_result written{buffer, std::errc::invalid_argument};
  if (std::isfinite(value)) written = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (written.ec == std::errc())
    out.append(buffer, written.ptr);
  else
    out += "null";
}

std::string stored_theme(platform::App& app) {
  auto theme = peek_storage(app, [](OpenStorage& open) -> std::string {
    auto settings = load_app_settings(open.connection);
    return settings.ok() ? settings->theme : "system";
  });
  return theme ? *theme : "system";
}

}  // namespace

std::shared_ptr<SelectionState> selection_state(platform::App& app) {
  auto state = app.try_state<SelectionState>();
  if (!state) {
    log_error("managed state SelectionState is not registered");
    std::abort();
  }
  return state;
}

std::string serialize_selection_snapshot(const SelectionSnapshot& s) {
  json::Writer w;
  w.begin_object();
  w.key("epoch").value(s.epoch);
  w.key("capture");
  if (s.capture)
    write_capture(w, *s.capture);
  else
    w.null();
  w.key("mode").value(s.mode);
  w.key("pinned").value(s.pinned);
  serialize_selection_preferences_field(w, s.preferences);
  w.key("status").value(s.status);
  w.key("maxHeight").value_by(write_number, s.max_height);
  w.key("maxWidth").value_by(write_number, s.max_width);
  w.key("theme").value(s.theme);
  serialize_selection_receipt_field(w, s.receipt);
  serialize_selection_speech_field(w, s.speech);
  w.end_object();
  return w.take();
}

Result<SelectionSnapshot> build_selection_snapshot(SelectionState& state, std::string theme) {
  SelectionSnapshot s;
  s.theme = std::move(theme);
  s.epoch = state.epoch.load();
  // All eight locks are held together, in their order, so that the copy is of one moment.
  auto capture = state.capture.lock();
  if (!capture) return failure(kModeUnavailableMessage);
  auto mode = state.mode.lock();
  if (!mode) return failure(kModeUnavailableMessage);
  auto preferences = state.preferences.lock();
  if (!preferences) return failure(kPreferencesUnavailableMessage);
  auto status = state.status.lock();
  if (!status) return failure(kModeUnavailableMessage);
  auto max_height = state.max_height.lock();
  if (!max_height) return failure(kWindowStateUnavailableMessage);
  auto max_width = state.max_width.lock();
  if (!max_width) return failure(kWindowStateUnavailableMessage);
  auto receipt = state.receipt.lock();
  if (!receipt) return failure(kModeUnavailableMessage);
  auto speech = state.speech.lock();
  if (!speech) return failure(kSpeechUnavailableMessage);
  s.capture = **capture;
  s.mode = **mode;
  s.pinned = state.pinned.load();
  s.preferences = **preferences;
  s.status = **status;
  s.max_height = **max_height;
  s.max_width = **max_width;
  s.receipt = (*receipt)->receipt;
  s.speech = (*speech)->status;
  return s;
}

Result<SelectionSnapshot> build_selection_snapshot(platform::App& app) {
  std::string theme = stored_theme(app);
  return build_selection_snapshot(*selection_state(app), std::move(theme));
}

void record_trace(platform::App& app, TraceInfo info) {
  record_selection_trace(*selection_state(app), std::move(info));
}

void record_trace(platform::App& app, TraceCode code, std::uint64_t id, std::int32_t stage) {
  TraceInfo info;
  info.code = code;
  info.id = id;
  info.stage = stage;
  record_trace(app, std::move(info));
}

void publish_selection_state(platform::App& app) {
  auto snapshot = build_selection_snapshot(app);
  if (!snapshot.ok()) return record_trace(app, TraceCode::state_snapshot_failed);
  const std::uint64_t id = snapshot->capture ? snapshot->capture->id : 0;
  platform::Json payload = platform::Json::parse(serialize_selection_snapshot(*snapshot));
  const Status emitted = app.emit(kSelectionStateEvent, payload);
  record_trace(app, emitted.ok() ? TraceCode::state_emitted : TraceCode::state_emit_failed, id);
}

void set_selection_status_message(platform::App& app, std::string text) {
  if (auto status = selection_state(app)->status.lock()) **status = std::move(text);
  publish_selection_state(app);
}

Result<Capture> read_current_capture(SelectionState& state, std::uint64_t epoch, std::uint64_t id) {
  if (epoch != state.epoch.load()) return failure(kCaptureGoneMessage);
  auto capture = state.capture.lock();
  if (!capture) return failure(kCaptureUnavailableMessage);
  if (!**capture || (**capture)->id != id) return failure(kCaptureGoneMessage);
  return ***capture;
}

Status check_current_selection_action(SelectionState& state, std::string_view mode) {
  auto current = state.mode.lock();
  if (!current) return failure(kModeUnavailableMessage);
  if (**current != mode) return failure(kActionChangedMessage);
  return {};
}

bool is_selection_action_visible(SelectionState& state, SelectionAction action) {
  auto preferences = state.preferences.lock();
  if (!preferences) return false;
  for (const SelectionActionItem& item : (*preferences)->actions) {
    if (item.id == action && item.visible) return true;
  }
  return false;
}

Result<SelectionBusyGuard> acquire_selection_busy_flag(const std::shared_ptr<SelectionState>& state) {
  bool expected = false;
  if (!state->busy.compare_exchange_strong(expected, true)) return failure(kBusyMessage);
  return SelectionBusyGuard(state);
}

}  // namespace larkwell::selection
