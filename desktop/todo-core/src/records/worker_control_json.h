#pragma once
// JSON form of the worker control message: {"paused":bool,"excluded_apps":[text...]}, snake case.
// `paused` is required, `excluded_apps` may be absent (an empty list); neither may be null; unknown
// members are skipped.

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "records/worker_control.h"

namespace larkwell {

// Compact, both members, `paused` first; no line feed.
void serialize_worker_control(const WorkerControl& control, std::string& out);

Result<WorkerControl> deserialize_worker_control(json_in::Reader& reader);
// One line's text: one value, then only white space (the line feed that ends it among them).
Result<WorkerControl> parse_worker_control_json(std::string_view text);

}  // namespace larkwell
