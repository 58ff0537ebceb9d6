#include "store/marks.h"

#include <string>

#include "base/time.h"
#include "store/list.h"
#include "store/storage.h"

namespace larkwell {

namespace {

struct Mark {
  std::string_view update_sql;  // ?1 id, ?2 the mark's time or NULL, ?3 now
  std::string_view completed_message;
};

constexpr Mark kUrgent{
    "UPDATE todo_tasks SET urgent_at=?2, updated_at=?3, version=version+1 WHERE id=?1 AND deleted_at IS NULL",
    kCompletedUrgentMessage};
constexpr Mark kWaiting{
    "UPDATE todo_tasks SET waiting_at=?2, updated_at=?3, version=version+1 WHERE id=?1 AND deleted_at IS "
    "NULL",
    kCompletedWaitingMessage};

Result<TodoTask> set_mark(sqlite::Connection& db, std::string_view id, bool set, const Mark& mark) {
  return in_transaction(db, [&]() -> Result<TodoTask> {
    LARKWELL_TRY(TodoTask task, load_live_task(db, id));
    if (set && task.status == TodoStatus::completed) return fail(std::string(mark.completed_message));
    std::string now = now_timestamp();
    std::optional<std::string> value;
    if (set) value = now;
    auto update = [&]() -> Status {
      LARKWELL_TRY(sqlite::Statement statement, db.cached(mark.update_sql));
      LARKWELL_TRY_STATUS(statement.bind_all(task.id, value, now));
      return statement.run();
    };
    LARKWELL_TRY_STATUS(storage(update()));
    return load_live_task(db, task.id);
  });
}

}  // namespace

Result<TodoTask> set_task_urgent(sqlite::Connection& db, std::string_view id, bool urgent) {
  return set_mark(db, id, urgent, kUrgent);
}

Result<TodoTask> set_task_waiting(sqlite::Connection& db, std::string_view id, bool waiting) {
  return set_mark(db, id, waiting, kWaiting);
}

}  // namespace larkwell
