#include "records/task_values.h"

#include "records/repeat_rule_args.h"

namespace larkwell {

void serialize_attachment_manifest_value_field(json::SortedValue& task,
                                               const std::vector<AttachmentManifestEntry>& manifest) {
  json::SortedValue entries = json::SortedValue::array();
  for (const AttachmentManifestEntry& entry : manifest) {
    json::SortedValue item = json::SortedValue::object();
    item["id"] = entry.id;
    item["name"] = entry.name;
    entries.push_back(std::move(item));
  }
  task[std::string("attachmentManifest")] = std::move(entries);
}

void serialize_steps_value_field(json::SortedValue& task, const std::optional<std::vector<TodoStep>>& steps) {
  if (!steps) {
    task[std::string("steps")] = nullptr;
    return;
  }
  json::SortedValue list = json::SortedValue::array();
  for (const TodoStep& step : *steps) {
    json::SortedValue item = json::SortedValue::object();
    item["id"] = step.id;
    item["text"] = step.text;
    item["completed"] = step.completed;
    list.push_back(std::move(item));
  }
  task[std::string("steps")] = std::move(list);
}

void serialize_status_value_field(json::SortedValue& task, std::string_view status) {
  task[std::string("status")] = std::string(status);
}

void serialize_repeat_unit_value_field(json::SortedValue& value, std::string_view name, RepeatUnit unit) {
  value[std::string(name)] = std::string(json::enum_text(unit, repeat_unit_texts));
}

void serialize_repeat_mode_value_field(json::SortedValue& value, std::string_view name, RepeatMode mode) {
  value[std::string(name)] = std::string(json::enum_text(mode, repeat_mode_texts));
}

}  // namespace larkwell
