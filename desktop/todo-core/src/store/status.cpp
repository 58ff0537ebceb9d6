#include "store/status.h"

#include <optional>
#include <string>

#include "base/time.h"
#include "store/cancel_reminders.h"
#include "store/list.h"
#include "store/repeat.h"
#include "store/rows.h"
#include "store/storage.h"
#include "store/workflow.h"

namespace larkwell {

Result<TodoTask> set_task_status(sqlite::Connection& db, std::string_view id, TodoStatus status) {
  return in_transaction(db, [&]() -> Result<TodoTask> {
    std::string now = now_timestamp();
    return change_status_through_workflow(db, id, status, now);
  });
}

Result<TodoTask> apply_status_change(sqlite::Connection& db, std::string_view id, TodoStatus status,
                                     std::string_view now) {
  // This snapshot, not the row as it stands later, supplies every old value below.
  LARKWELL_TRY(TodoTask task, load_live_task(db, id));
  if (task.archived_at) return fail(std::string(kArchivedProgressMessage));
  if (task.status == status) return task;

  const bool completing = status == TodoStatus::completed;
  const bool reopening = task.status == TodoStatus::completed;
  std::vector<TodoStep> steps = task.steps;
  std::optional<RepeatCompletion> next_instance;

  if (reopening) {
    LARKWELL_TRY_STATUS(undo_repeat_completion(db, task, now));
    if (task.step_completion) {
      for (TodoStep& step : steps) {
        if (step.id == task.step_completion->trigger_step_id) {
          step.completed = false;
          break;
        }
      }
    }
  }
  if (completing) {
    LARKWELL_TRY_STATUS(cancel_open_reminders(db, task.id, now, "completed"));
    LARKWELL_TRY(next_instance, create_next_repeat_instance(db, task, now));
  }

  {
    // One statement for every direction: it decides the marks and the reminder from the new status.
    auto update = [&]() -> Status {
      LARKWELL_TRY(sqlite::Statement statement,
                   db.cached("UPDATE todo_tasks SET status=?2, "
                             "completed_at=CASE WHEN ?2='completed' THEN ?3 ELSE NULL END, "
                             "urgent_at=CASE WHEN ?2='completed' THEN NULL ELSE urgent_at END, "
                             "waiting_at=CASE WHEN ?2='completed' THEN NULL ELSE waiting_at END, "
                             "reminder_at=CASE WHEN ?2='completed' AND ?5 THEN NULL ELSE reminder_at END, "
                             "steps=?4, step_completion='null', updated_at=?3, version=version+1 "
                             "WHERE id=?1 AND deleted_at IS NULL"));
      LARKWELL_TRY_STATUS(statement.bind_all(task.id, todo_status_name(status), now, steps_column_text(steps),
                                             static_cast<std::int64_t>(!task.repeat)));
      return statement.run();
    };
    LARKWELL_TRY_STATUS(storage(update()));
  }

  if (task.repeat || task.repeat_completion) {
    auto update = [&]() -> Status {
      LARKWELL_TRY(sqlite::Statement statement,
                   db.prepare("UPDATE todo_tasks SET repeat_completion=?2 WHERE id=?1"));
      LARKWELL_TRY_STATUS(statement.bind_all(task.id, repeat_completion_column_text(next_instance)));
      return statement.run();
    };
    LARKWELL_TRY_STATUS(storage(update()));
  }

  if (reopening && task.repeat) {
    std::optional<std::string> reminder_at = task.reminder_at;
    if (task.repeat_completion && task.repeat_completion->previous_reminder_at)
      reminder_at = task.repeat_completion->previous_reminder_at;
    LARKWELL_TRY_STATUS(restore_repeat_reminder(db, task, reminder_at, now));
  }

  return load_live_task(db, task.id);
}

}  // namespace larkwell
