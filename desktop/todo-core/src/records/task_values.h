#pragma once
// Members of a task built as a sorted JSON value, as the sync push sends it: the value keeps its
// members in byte order of their names, so a member added here lands in its place whatever the
// order of adding, and adding a member again replaces it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "records/repeat.h"
#include "records/step.h"

namespace larkwell {

// One attachment of a pushed task: its stored id, and the name the data folder records for it
// (the caller puts the id itself there when no name is recorded).
struct AttachmentManifestEntry {
  std::string id;
  std::string name;

  bool operator==(const AttachmentManifestEntry&) const = default;
};

// `attachmentManifest`: [{"id","name"}...] in the task's order, [] when there is none.
void serialize_attachment_manifest_value_field(json::SortedValue& task,
                                               const std::vector<AttachmentManifestEntry>& manifest);
// `steps`: null when the task has no checklist, else [{"completed","id","text"}...] in order.
void serialize_steps_value_field(json::SortedValue& task, const std::optional<std::vector<TodoStep>>& steps);
// `status`: the status text as given ("pending", "in_progress" or "completed" for a local task).
void serialize_status_value_field(json::SortedValue& task, std::string_view status);

// The member `name` with the text of the unit ("day" ... "year") or of the mode ("fixed",
// "completion").
void serialize_repeat_unit_value_field(json::SortedValue& value, std::string_view name, RepeatUnit unit);
void serialize_repeat_mode_value_field(json::SortedValue& value, std::string_view name, RepeatMode mode);

}  // namespace larkwell
