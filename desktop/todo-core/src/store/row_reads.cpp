#include "store/row_reads.h"

#include "store/row.h"

namespace larkwell {

namespace {

// Binds ?1 to `id` and maps the one row with `map`, or answers none when there is no row.
template <class T, class Map>
Result<std::optional<T>> read_one(sqlite::Statement statement, std::string_view id, Map&& map) {
  LARKWELL_TRY_STATUS(statement.bind(1, id));
  LARKWELL_TRY(bool found, statement.step());
  if (!found) return std::optional<T>();
  LARKWELL_TRY(T value, map(Row(statement)));
  return std::optional<T>(std::move(value));
}

}  // namespace

Result<std::optional<bool>> query_task_steps_known(sqlite::Connection& db, std::string_view id) {
  LARKWELL_TRY(sqlite::Statement statement, db.cached("SELECT steps_known FROM todo_tasks WHERE id=?1"));
  return read_one<bool>(std::move(statement), id, [](const Row& row) { return row.flag(0); });
}

Result<std::optional<RepeatLinkRow>> read_repeat_link_row(sqlite::Connection& db, std::string_view id) {
  LARKWELL_TRY(
      sqlite::Statement statement,
      db.prepare("SELECT repeat_source_id,deleted_at,version,reminder_revision,updated_at FROM todo_tasks "
                 "WHERE id=?1"));
  return read_one<RepeatLinkRow>(std::move(statement), id, [](const Row& row) -> Result<RepeatLinkRow> {
    RepeatLinkRow link;
    LARKWELL_TRY(link.repeat_source_id, row.optional_text(0));
    LARKWELL_TRY(link.deleted_at, row.optional_text(1));
    LARKWELL_TRY(link.version, row.integer(2));
    LARKWELL_TRY(link.reminder_revision, row.integer(3));
    LARKWELL_TRY(link.updated_at, row.text(4));
    return link;
  });
}

Result<std::optional<TaskStepsRow>> read_task_steps_row(sqlite::Connection& db, std::string_view id) {
  LARKWELL_TRY(sqlite::Statement statement,
               db.prepare("SELECT steps,step_completion,completed_at FROM todo_tasks WHERE id=?1"));
  return read_one<TaskStepsRow>(std::move(statement), id, [](const Row& row) -> Result<TaskStepsRow> {
    TaskStepsRow steps;
    LARKWELL_TRY(steps.steps, row.text(0));
    LARKWELL_TRY(steps.step_completion, row.text(1));
    LARKWELL_TRY(steps.completed_at, row.optional_text(2));
    return steps;
  });
}

Result<std::optional<TaskReminderPlanRow>> read_task_reminder_plan_row(sqlite::Connection& db,
                                                                       std::string_view id) {
  LARKWELL_TRY(sqlite::Statement statement,
               db.prepare("SELECT reminder_at, reminder_revision FROM todo_tasks WHERE id=?1"));
  return read_one<TaskReminderPlanRow>(std::move(statement), id,
                                       [](const Row& row) -> Result<TaskReminderPlanRow> {
                                         TaskReminderPlanRow plan;
                                         LARKWELL_TRY(plan.reminder_at, row.optional_text(0));
                                         LARKWELL_TRY(plan.reminder_revision, row.integer(1));
                                         return plan;
                                       });
}

Result<std::optional<ReminderStateRow>> read_reminder_state_row(sqlite::Connection& db,
                                                                std::string_view instance_id) {
  LARKWELL_TRY(sqlite::Statement statement,
               db.prepare("SELECT task_id,revision,status,action FROM todo_reminders WHERE instance_id=?1"));
  return read_one<ReminderStateRow>(std::move(statement), instance_id,
                                    [](const Row& row) -> Result<ReminderStateRow> {
                                      ReminderStateRow state;
                                      LARKWELL_TRY(state.task_id, row.text(0));
                                      LARKWELL_TRY(state.revision, row.integer(1));
                                      LARKWELL_TRY(state.status, row.text(2));
                                      LARKWELL_TRY(state.action, row.optional_text(3));
                                      return state;
                                    });
}

}  // namespace larkwell
