// GET /host/dialogs: every file, folder or message dialog asked for, oldest first
// ({"kind","title","filters":[{"name","extensions"}],"proposedName","startFolder"}; a message or
// question dialog also has its "text" and "level"). POST /host/dialog-answers
// {"answers":[{"path"} | {"paths":[...]} | {"cancel":true} | {"button"}]}: what the user does with
// the next dialogs, in order; a dialog with no queued answer is cancelled, and a body with any
// malformed answer queues none.
#include <httplib.h>

#include <optional>
#include <vector>

#include "platform/fakes/recording_services.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/simulation/simulation.h"

namespace larkwell::platform {

namespace {

using Kind = RecordingDialogs::Kind;
using Answer = RecordingDialogs::Answer;

const char* level_name(MessageLevel level) {
  switch (level) {
    case MessageLevel::info:
      return "info";
    case MessageLevel::warning:
      return "warning";
    case MessageLevel::error:
      return "error";
  }
  return "info";
}

Json asked_json(const RecordingDialogs::Asked& asked) {
  const bool file =
      asked.kind == Kind::pick_folder || asked.kind == Kind::pick_file || asked.kind == Kind::save_file;
  Json filters = Json::array();
  for (const FileFilter& f : asked.file.filters)
    filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  Json out{
      {"kind", dialog_kind_name(asked.kind)},
      {"title", file ? asked.file.title : asked.message.title},
      {"filters", std::move(filters)},
      {"proposedName", asked.file.file_name.empty() ? Json(nullptr) : Json(asked.file.file_name)},
      {"startFolder", asked.file.start_folder ? Json(asked.file.start_folder->string()) : Json(nullptr)}};
  if (!file) {
    out["text"] = asked.message.text;
    out["level"] = level_name(asked.message.level);
  }
  return out;
}

// Any text a dialog can give back, a path or an address (the command decides what it takes).
bool is_path_text(const Json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty() &&
         value.get_ref<const std::string&>().find('\0') == std::string::npos;
}

// Exactly one of "path", "paths", "cancel" (true) and "button".
std::optional<Answer> answer_of(const Json& value) {
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  Answer answer;
  if (value.contains("path")) {
    if (!is_path_text(value["path"])) return std::nullopt;
    answer.kind = Answer::Kind::paths;
    answer.paths.emplace_back(value["path"].get<std::string>());
  } else if (value.contains("paths")) {
    if (!value["paths"].is_array() || value["paths"].empty()) return std::nullopt;
    answer.kind = Answer::Kind::paths;
    for (const Json& path : value["paths"]) {
      if (!is_path_text(path)) return std::nullopt;
      answer.paths.emplace_back(path.get<std::string>());
    }
  } else if (value.contains("cancel")) {
    if (value["cancel"] != true) return std::nullopt;
  } else if (value.contains("button")) {
    if (!value["button"].is_string() || value["button"].get_ref<const std::string&>().empty())
      return std::nullopt;
    answer.kind = Answer::Kind::button;
    answer.button = value["button"].get<std::string>();
  } else {
    return std::nullopt;
  }
  return answer;
}

// The answers of {"answers":[...]}, or nothing when any of them is malformed.
std::optional<std::vector<Answer>> answers_of(const Json& body) {
  if (body.size() != 1 || !body.contains("answers") || !body["answers"].is_array()) return std::nullopt;
  std::vector<Answer> answers;
  for (const Json& value : body["answers"]) {
    auto answer = answer_of(value);
    if (!answer) return std::nullopt;
    answers.push_back(std::move(*answer));
  }
  return answers;
}

}  // namespace

void install_dialog_simulation(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Get("/host/dialogs", [&app](const httplib::Request&, httplib::Response& res) {
    Json list = Json::array();
    for (const auto& asked : app.recorded_dialogs().asked()) list.push_back(asked_json(asked));
    send_json(res, 200, list);
  });

  routes.server.Post("/host/dialog-answers", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto answers = answers_of(*body);
    if (!answers) {
      return send_error(res, 400,
                        "the body must be {\"answers\":[...]}, each answer {\"path\"}, {\"paths\":[...]}, "
                        "{\"cancel\":true} or {\"button\"}");
    }
    for (Answer& answer : *answers) app.recorded_dialogs().queue(std::move(answer));
    send_json(res, 200, nullptr);
  });
}

}  // namespace larkwell::platform
