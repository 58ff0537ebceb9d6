#include "store/edit.h"

#include "base/time.h"
#include "store/list.h"
#include "store/reminders.h"
#include "store/repeat.h"
#include "store/rows.h"
#include "store/steps.h"
#include "store/storage.h"
#include "store/task_fields.h"

namespace larkwell {

namespace {

bool rule_changed(const DraftRepeat& repeat, const std::optional<RepeatRule>& stored) {
  if (std::holds_alternative<RepeatNotGiven>(repeat)) return false;
  if (const auto* rule = std::get_if<RepeatRule>(&repeat)) return !stored || *stored != *rule;
  return stored.has_value();
}

// Times compare as instants: the same moment at another offset is no change.
bool schedule_changed(const TodoDraft& draft, const TodoTask& task) {
  return !same_instant(draft.due_at, task.due_at) || !same_instant(draft.start_at, task.start_at) ||
         !same_instant(draft.reminder_at, task.reminder_at);
}

// The reminder time the edited task keeps: a finished task plans none, except that a completed
// repeating task keeps its own, which its next instance's planning relies on.
std::optional<std::string> planned_reminder(const TodoDraft& draft, const TodoTask& task) {
  const bool completed = task.status == TodoStatus::completed;
  if (!completed && !task.archived_at) return draft.reminder_at;
  if (completed && task.repeat) return task.reminder_at;
  return std::nullopt;
}

}  // namespace

Result<TodoTask> update_task(sqlite::Connection& db, std::string_view id, const TodoDraft& draft) {
  LARKWELL_TRY(TodoDraft checked, check_task_fields(draft));
  return in_transaction(db, [&]() -> Result<TodoTask> {
    LARKWELL_TRY(TodoTask task, load_live_task(db, id));
    const bool keeps_rule = std::holds_alternative<RepeatNotGiven>(checked.repeat);
    const bool completed = task.status == TodoStatus::completed;

    if (keeps_rule && !checked.due_at && task.repeat) return fail(std::string(kRepeatKeepsDueMessage));
    if (completed &&
        (rule_changed(checked.repeat, task.repeat) || (task.repeat && schedule_changed(checked, task)))) {
      return fail(
          std::string(task.repeat_completion ? kCompletedRepeatWithNextMessage : kCompletedScheduleMessage));
    }
    if (keeps_rule && task.repeat && checked.due_at) {
      // The kept rule must still fit the new due time.
      TodoDraft with_rule = draft;
      with_rule.repeat = *task.repeat;
      LARKWELL_TRY_STATUS(check_task_fields(with_rule));
    }
    if ((completed || task.archived_at) && checked.steps && *checked.steps != task.steps)
      return fail(std::string(kFinishedStepsMessage));

    const std::string now = now_timestamp();
    const std::optional<std::string> reminder = planned_reminder(checked, task);
    LARKWELL_TRY(std::int64_t revision,
                 replan_reminder(db, task.id, task.reminder_at, task.reminder_revision, reminder, now));
    auto update = [&]() -> Status {
      LARKWELL_TRY(sqlite::Statement statement,
                   db.cached("UPDATE todo_tasks SET customer_name=?2, category=?3, title=?4, note=?5, "
                             "received_at=?6, start_at=?7, due_at=?8, reminder_at=?9, reminder_revision=?10, "
                             "attachment_paths=?11, updated_at=?12, version=version+1 "
                             "WHERE id=?1 AND deleted_at IS NULL"));
      LARKWELL_TRY_STATUS(statement.bind_all(task.id, checked.customer_name, checked.category, checked.title,
                                             checked.note, checked.received_at, checked.start_at,
                                             checked.due_at, reminder, revision,
                                             string_list_text(checked.attachment_paths), now));
      return statement.run();
    };
    LARKWELL_TRY_STATUS(storage(update()));
    if (!keeps_rule) {
      std::optional<RepeatRule> rule;
      if (const auto* given = std::get_if<RepeatRule>(&checked.repeat)) rule = *given;
      LARKWELL_TRY_STATUS(store_repeat_rule(db, task.id, rule));
    }
    LARKWELL_TRY(TodoTask edited, load_live_task(db, task.id));
    if (checked.steps) return write_task_steps(db, edited, *checked.steps, checked.completed_step_id, now);
    return edited;
  });
}

}  // namespace larkwell
