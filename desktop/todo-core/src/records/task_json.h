#pragma once
// The task object: command answers and backups write it, backups read it back. Members go out in
// record order; `workflow` and `stepCompletion` are left out when absent, other absent members are
// null. The reader skips members the task does not have.

#include <string>
#include <vector>

#include "base/result.h"
#include "json/json_in.h"
#include "records/task.h"

namespace larkwell {

// Appends the object; nothing before "{" or after "}".
void serialize_todo_task(const TodoTask& task, std::string& out);
// Appends "[", the objects separated by ",", "]".
void serialize_todo_tasks(const std::vector<TodoTask>& tasks, std::string& out);

// Reads one task object (or its 25-element array form) and leaves the reader behind it.
Result<TodoTask> deserialize_todo_task(json_in::Reader& reader);

}  // namespace larkwell
