#include "store/archive.h"

#include "base/time.h"
#include "records/todo_status.h"
#include "store/cancel_reminders.h"
#include "store/list.h"
#include "store/storage.h"
#include "store/workflow.h"

namespace larkwell {

namespace {

template <class... Args>
Status run_update(sqlite::Connection& db, std::string_view sql, const Args&... args) {
  auto run = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement, db.cached(sql));
    LARKWELL_TRY_STATUS(statement.bind_all(args...));
    return statement.run();
  };
  return storage(run());
}

}  // namespace

Result<TodoTask> archive_task(sqlite::Connection& db, std::string_view id) {
  return in_transaction(db, [&]() -> Result<TodoTask> {
    LARKWELL_TRY(TodoTask task, load_live_task(db, id));
    if (task.status == TodoStatus::completed) return fail(std::string(kArchiveCompletedMessage));
    std::string now = now_timestamp();
    LARKWELL_TRY_STATUS(cancel_open_reminders(db, task.id, now, "archived"));
    // An archived task matches no row, so it keeps its first archiving time and its version.
    LARKWELL_TRY_STATUS(
        run_update(db,
                   "UPDATE todo_tasks SET archived_at=?2, reminder_at=NULL, updated_at=?2, "
                   "version=version+1 WHERE id=?1 AND deleted_at IS NULL AND archived_at IS NULL",
                   task.id, now));
    return load_live_task(db, task.id);
  });
}

Status delete_task(sqlite::Connection& db, std::string_view id) {
  return in_transaction(db, [&]() -> Status {
    std::string now = now_timestamp();
    LARKWELL_TRY_STATUS(cancel_open_reminders(db, id, now, "deleted"));
    return run_update(db,
                      "UPDATE todo_tasks SET deleted_at=?2, reminder_at=NULL, updated_at=?2, "
                      "version=version+1 WHERE id=?1 AND deleted_at IS NULL",
                      id, now);
  });
}

Result<TodoTask> restore_archived_task(sqlite::Connection& db, std::string_view id) {
  return in_transaction(db, [&]() -> Result<TodoTask> {
    LARKWELL_TRY(TodoTask task, load_live_task(db, id));
    if (!task.archived_at) return fail(std::string(kNotArchivedMessage));
    std::string now = now_timestamp();
    // The stage a task stands in decides its status; without one it starts over as pending.
    const TodoStatus status = task.workflow ? task.status : TodoStatus::pending;
    // A completed task keeps the time it was completed; a task that leaves completed loses that
    // time and the record of the step that completed it, which would otherwise describe a
    // completion the task no longer has.
    LARKWELL_TRY_STATUS(run_update(db,
                                   "UPDATE todo_tasks SET archived_at=NULL, status=?2, "
                                   "completed_at=CASE WHEN ?2='completed' THEN completed_at ELSE NULL END, "
                                   "step_completion=CASE WHEN status='completed' AND ?2!='completed' THEN "
                                   "'null' ELSE step_completion END, "
                                   "updated_at=?3, version=version+1 WHERE id=?1 AND deleted_at IS NULL",
                                   task.id, todo_status_name(status), now));
    return load_live_task(db, task.id);
  });
}

Result<TodoTask> undo_task_change(sqlite::Connection& db, std::string_view id,
                                  const std::optional<std::string>& expected_updated_at) {
  return in_transaction(db, [&]() -> Result<TodoTask> {
    LARKWELL_TRY(TodoTask task, check_task_progress_editable(db, id, expected_updated_at));
    std::string now = now_timestamp();
    return undo_stage_move(db, task, now);
  });
}

}  // namespace larkwell
