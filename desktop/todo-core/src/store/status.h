#pragma once
// Moving a task between its three statuses. Every status change except the restore of an archived
// task ends in `apply_status_change`, which keeps what depends on the status consistent: the
// completion time, the urgent and waiting marks, the reminder and its open rows, the step that
// completed the task, and the link to the next instance of a repeating task.

#include <string_view>

#include "base/result.h"
#include "records/task.h"
#include "records/todo_status.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::string_view kArchivedProgressMessage = "请先恢复搁置任务，再修改进度";

// Sets the status in its own transaction, through the task's workflow stage.
Result<TodoTask> set_task_status(sqlite::Connection& db, std::string_view id, TodoStatus status);

// The core of every status change, inside the caller's transaction; `now` stamps every time it
// writes. A task that already has the status is returned without a write; an archived task is
// refused.
Result<TodoTask> apply_status_change(sqlite::Connection& db, std::string_view id, TodoStatus status,
                                     std::string_view now);

}  // namespace larkwell
