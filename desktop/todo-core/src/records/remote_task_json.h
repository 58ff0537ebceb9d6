#pragma once
// Reading a remote task and the records it holds, from an object or from the array of its members
// in declaration order. Reading checks kinds, widths, presence and enumeration texts only. A
// nested record that fails fails the task, and the task fails the whole answer that holds it.
// Unknown members are skipped in the task, its steps, manifest entries and step completion, and
// refused in its workflow state, repeat rule and repeat completion.

#include <optional>
#include <vector>

#include "base/result.h"
#include "json/json_in.h"
#include "records/remote_task.h"

namespace larkwell {

// Readers stand before a value and leave the reader behind it.
Result<RemoteStep> deserialize_remote_step(json_in::Reader& reader);
Result<RemoteAttachment> deserialize_remote_attachment(json_in::Reader& reader);
// Arrays only (null is the caller's business); the first element that fails fails the list.
Result<std::vector<RemoteStep>> visit_remote_step_seq(json_in::Reader& reader);
Result<std::vector<RemoteAttachment>> visit_remote_attachment_seq(json_in::Reader& reader);

// An object or an array of exactly 26 values; null and every other value are refused.
Result<RemoteTask> deserialize_remote_task(json_in::Reader& reader);
Result<std::vector<RemoteTask>> visit_remote_task_seq(json_in::Reader& reader);
// null is none (a value that merely begins with "n" fails); anything else must be a task.
Result<std::optional<RemoteTask>> read_optional_remote_task(json_in::Reader& reader);

// A whole text holding one task, for tests and tools: one value, then only white space.
Result<RemoteTask> parse_remote_task_json(std::string_view text);

}  // namespace larkwell
