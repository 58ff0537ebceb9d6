#include "store/cancel_reminders.h"

#include "store/storage.h"

namespace larkwell {

Status cancel_open_reminders(sqlite::Connection& db, std::string_view task_id, std::string_view now,
                             std::string_view action) {
  auto run = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.cached("UPDATE todo_reminders SET status='cancelled', handled_at=?2, action=?3 "
                           "WHERE task_id=?1 AND status IN ('scheduled','delivered')"));
    LARKWELL_TRY_STATUS(statement.bind_all(task_id, now, action));
    return statement.run();
  };
  return storage(run());
}

}  // namespace larkwell
