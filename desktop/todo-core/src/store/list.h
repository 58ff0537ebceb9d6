#pragma once
// The four reads of tasks as `TodoTask` records, through the connection's statement cache. A list
// takes its order into a table of the connection's temporary database and reads its rows in that
// order, both in one read transaction (the caller's, when one is open); none writes to the store.
// A list never returns part of its rows: the first row that cannot be read fails the whole call
// with the storage failure message.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/backup_record.h"
#include "records/task.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::string_view kTaskMissingMessage = "这条待办不存在或已删除";
inline constexpr ErrorKind kTaskMissing{"task_missing"};

// Neither deleted nor archived, most recently written first.
Result<std::vector<TodoTask>> list_visible_tasks(sqlite::Connection& db);
// Archived and not deleted, most recently archived first.
Result<std::vector<TodoTask>> list_archived_tasks(sqlite::Connection& db);
// The same two lists as the JSON array that serialize_todo_tasks writes of them, each row written
// into `out` as it is read, without a list of records, into a text sized once from the first record
// and the number of rows. On failure `out` holds part of the array and is to be dropped.
Status write_visible_tasks_json(sqlite::Connection& db, std::string& out);
Status write_archived_tasks_json(sqlite::Connection& db, std::string& out);
// The visible list in the same order, each task only with what orders, filters and counts the
// lists, as an array of its members as the full record has them: id, customerName, category,
// status, createdAt, receivedAt, startAt, dueAt, urgentAt, waitingAt, completedAt, updatedAt,
// workflow, of which only its `stageId` (null when there is none), and reminderAt. A first answer
// by which a page chooses which tasks it needs in full before the rest comes, and all that the
// floating ball reads of the tasks it does not show.
Status write_visible_task_heads_json(sqlite::Connection& db, std::string& out);
// The visible tasks of `ids` as the list writes them, in the order of `ids`; an id of no visible
// task is left out, a repeated one written once.
Status write_visible_tasks_by_id_json(sqlite::Connection& db, const std::vector<std::string>& ids,
                                      std::string& out);
// Every task that is not deleted, archived or not.
Result<std::vector<TodoTask>> list_live_tasks(sqlite::Connection& db);
// What the customer and category directories need of the visible tasks: each combination of
// customer name, category and status once (no category and a NULL one are one), with the number
// of its tasks, in the order of its first task in `list_visible_tasks`. Going through these in
// order sees every name first where a walk through the tasks would, and adds up the same counts.
// The connection keeps the combinations up to date as rows change (task_labels.cpp), so a read
// costs the number of combinations, not of tasks, also right after a change.
struct TaskLabels {
  std::string customer_name;
  std::string category;
  TodoStatus status = TodoStatus::pending;
  std::uint64_t count = 0;
};
Result<std::vector<TaskLabels>> list_visible_task_labels(sqlite::Connection& db);
// The same combinations, in the same order, of records as a restore stores them (replace_all_tasks),
// made from the records themselves: what list_visible_task_labels reads once they are stored.
std::vector<TaskLabels> visible_task_labels_of(const std::vector<BackupRecord>& records);
// Lets go of the connection's combinations and their triggers, for a change of every row at once
// (a restore), which they would follow row by row; the next read makes them afresh. Within a
// transaction, its rollback brings them back with the rows.
Status forget_visible_task_labels(sqlite::Connection& db);

// One task that is not deleted (archived or not); "这条待办不存在或已删除" when there is none.
Result<TodoTask> load_live_task(sqlite::Connection& db, std::string_view id);

// The one row of the task list SELECT for `id` (live tasks only) through a statement that the
// caller prepared with the load suffix; no row is the failure "no row", a database-layer failure.
Result<TodoTask> read_task_list_row(sqlite::Statement& statement, std::string_view id);

}  // namespace larkwell
