#pragma once
// The urgent and waiting-for-reply marks of a task: a mark is set while its column holds the time
// it was last set. Completing a task clears both, so neither may be set on a completed task;
// clearing is allowed in every status.

#include <string_view>

#include "base/result.h"
#include "records/task.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::string_view kCompletedUrgentMessage = "已完成的待办无需加急";
inline constexpr std::string_view kCompletedWaitingMessage = "已完成的待办无需等待回复";

// Each runs in its own transaction; setting a mark that is set gives it the new time, and every
// call writes `updated_at` and raises `version`.
Result<TodoTask> set_task_urgent(sqlite::Connection& db, std::string_view id, bool urgent);
Result<TodoTask> set_task_waiting(sqlite::Connection& db, std::string_view id, bool waiting);

}  // namespace larkwell
