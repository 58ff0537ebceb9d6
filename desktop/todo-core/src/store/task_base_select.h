#pragma once
// The task store's base SELECT of task rows; the store appends its WHERE and ORDER BY parts.
// Opening a database prepares it (with " WHERE deleted_at IS NULL LIMIT 0") as a probe, so it
// names only columns that every database at version 11 or later has: later columns are reached
// through "todo_tasks.*", which follows the fixed ones.

#include <string_view>

namespace larkwell {

// Column positions of the fixed part of the row.
namespace task_column {
inline constexpr int id = 0, customer_name = 1, title = 2, note = 3, status = 4, received_at = 5, due_at = 6,
                     reminder_at = 7, reminder_revision = 8, reminder_next_at = 9, urgent_at = 10,
                     completed_at = 11, attachment_paths = 12, updated_at = 13, archived_at = 14,
                     category = 15, start_at = 16, waiting_at = 17, created_at = 18, steps = 19,
                     step_completion = 20,
                     first_table_column = 21;  // todo_tasks.* starts here, in table order
}  // namespace task_column

// The next reminder is the least trigger time of the task's open rows, taken through the index on
// task and revision: "ORDER BY ... LIMIT 1" sorted a task's rows on every row of a list, and a bare
// min() lets SQLite walk the index on trigger times through every reminder of the store instead.
inline constexpr std::string_view kTaskBaseSelect =
    "SELECT id, customer_name, title, note, status, received_at, due_at, reminder_at, "
    "reminder_revision, "
    "(SELECT min(+r.next_trigger_at) FROM todo_reminders r WHERE r.task_id = todo_tasks.id "
    "AND r.revision = todo_tasks.reminder_revision AND r.status IN ('scheduled','delivered')), "
    "urgent_at, completed_at, attachment_paths, updated_at, archived_at, category, start_at, "
    "waiting_at, created_at, steps, step_completion, todo_tasks.* FROM todo_tasks";

inline std::string_view task_base_select() { return kTaskBaseSelect; }

}  // namespace larkwell
