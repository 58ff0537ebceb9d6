#include "kit/commands.h"

#include "json/read.h"
#include "records/task_json.h"
#include "store/list.h"
#include "store/settings_rows.h"

namespace larkwell {

void listen_for_data_changes(platform::App& app, DataChangeListener listener) {
  DataChangeListeners& heard = app.state<DataChangeListeners>();
  std::lock_guard lock(heard.mutex);
  heard.listeners.push_back(std::move(listener));
}

platform::Json data_changed_payload(const DataChange& change) {
  if (change.task_ids == nullptr) return nullptr;
  auto text_or_null = [](std::string_view text) {
    return text.empty() ? platform::Json(nullptr) : platform::Json(std::string(text));
  };
  return platform::Json{{"taskIds", *change.task_ids},
                        {"window", text_or_null(change.window)},
                        {"answered", text_or_null(change.answered)}};
}

void notify_data_changed(platform::App& app, const DataChange& change) {
  (void)app.emit(kDataChangedEvent, data_changed_payload(change));
  notify_data_listeners(app, change);
}

void notify_data_listeners(platform::App& app, const DataChange& change) {
  std::vector<DataChangeListener> listeners;
  if (auto heard = app.try_state<DataChangeListeners>()) {
    // A copy, so that no listener runs under the list's lock.
    std::lock_guard lock(heard->mutex);
    listeners = heard->listeners;
  }
  for (const auto& listener : listeners) listener(app, change);
}

SettingsAtCommit::SettingsAtCommit(sqlite::Connection& db) : db_(db), previous_(db.commit_watcher()) {
  db_.set_commit_watcher(this);
}

SettingsAtCommit::~SettingsAtCommit() {
  if (db_.commit_watcher() == this) db_.set_commit_watcher(previous_);
}

void SettingsAtCommit::before_commit(sqlite::Connection& db) {
  // Settings that cannot be read are read again after the commit, whose listener reports why.
  Result<AppSettings> read = load_app_settings(db);
  if (!read) {
    settings_.reset();
    return;
  }
  settings_ = std::move(read).value();
  changes_at_reading_ = db.total_changes();
}

void SettingsAtCommit::commit_failed() { settings_.reset(); }

std::optional<AppSettings> SettingsAtCommit::take() {
  // Still watching the same connection, whose last reading was committed and is its latest state.
  if (db_.commit_watcher() != this || db_.in_transaction() || db_.total_changes() != changes_at_reading_)
    return std::nullopt;
  return std::exchange(settings_, std::nullopt);
}

Status check_expected_updated_at(OpenStorage& storage, std::string_view id,
                                 const std::optional<std::string>& expected) {
  if (!expected) return {};
  // The one row, not the whole list: an edit at 10,000 tasks read them all.
  LARKWELL_TRY(TodoTask task, load_live_task(storage.connection, id));
  if (task.updated_at != *expected) return fail(std::string(kStaleTaskMessage));
  return {};
}

std::string ArgReader::bytes_refusal(std::string_view key) const {
  return json::invalid_args(request_.command, key, json::bytes_payload(request_.command, key));
}

Result<std::string> ArgReader::text(std::string_view key) { return required(key, json::read_string); }

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) {
  return optional(key, json::read_string);
}

Result<bool> ArgReader::boolean(std::string_view key) { return required(key, json::read_bool); }

Result<std::shared_ptr<platform::Window>> ArgReader::window() const {
  auto w = request_.app ? request_.app->window(request_.window) : nullptr;
  if (!w) return fail("current webview is not a WebviewWindow");
  return w;
}

platform::Json json_answer(const std::string& text) { return platform::Json::parse(text); }

platform::JsonText task_answer(const TodoTask& task) {
  platform::JsonText answer;
  serialize_todo_task(task, answer.text);
  return answer;
}

void run_command_job(platform::InvokeRequest& request, std::function<void(platform::InvokeRequest&)> work) {
  platform::App& app = *request.app;
  app.run_async_command(std::move(request), std::move(work));
}

}  // namespace larkwell
