#include "kit/commands.h"

#include "json/read.h"
#include "records/task_json.h"
#include "store/list.h"

namespace larkwell {

void listen_for_data_changes(platform::App& app, std::function<void(platform::App&)> listener) {
  DataChangeListeners& heard = app.state<DataChangeListeners>();
  std::lock_guard lock(heard.mutex);
  heard.listeners.push_back(std::move(listener));
}

void notify_data_changed(platform::App& app) {
  (void)app.emit(kDataChangedEvent, nullptr);
  notify_data_listeners(app);
}

void notify_data_listeners(platform::App& app) {
  std::vector<std::function<void(platform::App&)>> listeners;
  if (auto heard = app.try_state<DataChangeListeners>()) {
    // A copy, so that no listener runs under the list's lock.
    std::lock_guard lock(heard->mutex);
    listeners = heard->listeners;
  }
  for (const auto& listener : listeners) listener(app);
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
