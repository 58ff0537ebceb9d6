#pragma once
// Taking a task out of the working list and bringing it back: archiving ("搁置"), soft deletion,
// restoring an archived task, and undoing the last progress step. Rows are never removed, and the
// reminder rows of an archived or deleted task are cancelled with that reason, never deleted.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/task.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::string_view kArchiveCompletedMessage = "已完成的待办无需搁置";
inline constexpr std::string_view kNotArchivedMessage = "这条待办不在已搁置中";

// Sets the task aside and clears its reminder; a completed task is refused, and an archived one
// comes back as it is.
Result<TodoTask> archive_task(sqlite::Connection& db, std::string_view id);

// Soft deletion: the row stays for sync and backups. A missing or already deleted task is no
// failure and nothing is written.
Status delete_task(sqlite::Connection& db, std::string_view id);

// Back to the working list. A task with a workflow stage keeps its status (and, when completed, its
// completion time); one without becomes pending, losing its completion time and the record of the
// step that completed it. The reminder stays cleared.
Result<TodoTask> restore_archived_task(sqlite::Connection& db, std::string_view id);

// Takes back the last stage move (or the built-in step back when the history is empty).
Result<TodoTask> undo_task_change(sqlite::Connection& db, std::string_view id,
                                  const std::optional<std::string>& expected_updated_at);

}  // namespace larkwell
