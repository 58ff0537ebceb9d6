#include "store/sync.h"

#include <algorithm>

#include "base/time.h"
#include "records/step_json.h"
#include "records/todo_status.h"
#include "repeat/child_id.h"
#include "store/cancel_reminders.h"
#include "store/list.h"
#include "store/preferences.h"
#include "store/reminders.h"
#include "store/repeat.h"
#include "store/row.h"
#include "store/row_reads.h"
#include "store/rows.h"
#include "store/steps.h"
#include "store/storage.h"
#include "store/workflow.h"

namespace larkwell {

namespace {

Status check_sync_state_key(std::string_view key) {
  if (std::find(std::begin(kSyncStateKeys), std::end(kSyncStateKeys), key) == std::end(kSyncStateKeys))
    return fail(std::string(kUnknownSyncStateKeyMessage));
  return {};
}

// Runs a guarded UPDATE and answers whether it matched a row.
template <class... Args>
Result<bool> run_guarded(sqlite::Connection& db, std::string_view sql, const Args&... args) {
  LARKWELL_TRY_STATUS(run_statement(db, sql, args...));
  return sqlite3_changes(db.raw()) > 0;
}

template <class... Args>
Result<bool> query_exists(sqlite::Connection& db, std::string_view sql, const Args&... args) {
  auto query = [&]() -> Result<bool> {
    LARKWELL_TRY(sqlite::Statement statement, db.cached(sql));
    LARKWELL_TRY_STATUS(statement.bind_all(args...));
    LARKWELL_TRY(bool row, statement.step());
    if (!row) return fail("query returned no rows");
    return Row(statement).flag(0);
  };
  return storage(query());
}

std::string sync_select(std::string_view suffix) {
  std::string sql(kSyncTaskSelect);
  sql += suffix;
  return sql;
}

// A failure to load only means that there is no local task to take into account.
std::optional<TodoTask> local_task(sqlite::Connection& db, std::string_view id) {
  Result<TodoTask> task = load_live_task(db, id);
  if (!task.ok()) return std::nullopt;
  return std::move(task).value();
}

// The stored step state when the received record carries no list: a completion by a step that
// the record no longer supports is taken back, unchecking that step when the task is open again.
Status settle_stored_step_completion(sqlite::Connection& db, const SyncTaskRow& received,
                                     const TaskStepsRow& stored) {
  LARKWELL_TRY(std::optional<StepCompletion> completion, parse_step_completion_json(stored.step_completion));
  if (!completion) return {};
  const bool completed = received.status == TodoStatus::completed;
  if (completed && received.completed_at == stored.completed_at) return {};
  LARKWELL_TRY(std::vector<TodoStep> steps, parse_todo_steps_json(stored.steps));
  if (!completed) {
    auto trigger = std::find_if(steps.begin(), steps.end(),
                                [&](const TodoStep& step) { return step.id == completion->trigger_step_id; });
    if (trigger != steps.end()) trigger->completed = false;
  }
  return run_statement(db, "UPDATE todo_tasks SET steps=?2,step_completion='null' WHERE id=?1", received.id,
                       steps_column_text(steps));
}

// A live, open task with a reminder whose plan has no row here yet (set or changed on another
// device) gets one scheduled row, as an edit that sets the reminder plans one. A row that was
// answered counts as planned, so an answered reminder does not fire again.
Status plan_received_reminder(sqlite::Connection& db, std::string_view id) {
  auto read = [&]() -> Result<std::optional<TaskReminderPlanRow>> {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.cached("SELECT t.reminder_at, t.reminder_revision FROM todo_tasks t WHERE t.id=?1 "
                           "AND t.deleted_at IS NULL AND t.archived_at IS NULL AND t.status<>'completed' "
                           "AND t.reminder_at IS NOT NULL AND NOT EXISTS (SELECT 1 FROM todo_reminders r "
                           "WHERE r.task_id=t.id AND r.revision=t.reminder_revision "
                           "AND r.status IN ('scheduled','delivered','handled'))"));
    LARKWELL_TRY_STATUS(statement.bind(1, id));
    LARKWELL_TRY(bool found, statement.step());
    if (!found) return std::optional<TaskReminderPlanRow>();
    Row row(statement);
    TaskReminderPlanRow plan;
    LARKWELL_TRY(plan.reminder_at, row.optional_text(0));
    LARKWELL_TRY(plan.reminder_revision, row.integer(1));
    return std::optional<TaskReminderPlanRow>(std::move(plan));
  };
  LARKWELL_TRY(std::optional<TaskReminderPlanRow> plan, storage(read()));
  if (!plan) return {};
  return insert_scheduled_reminder(db, id, plan->reminder_revision, *plan->reminder_at);
}

constexpr std::string_view kUpsertReceivedTask =
    "INSERT INTO todo_tasks(id, customer_name, title, note, status, received_at, due_at, urgent_at, "
    "completed_at, attachment_paths, created_at, updated_at, deleted_at, version, archived_at, reminder_at, "
    "reminder_revision, category, start_at, waiting_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20) "
    "ON CONFLICT(id) DO UPDATE SET customer_name=excluded.customer_name, title=excluded.title, "
    "note=excluded.note, status=excluded.status, received_at=excluded.received_at, due_at=excluded.due_at, "
    "urgent_at=excluded.urgent_at, completed_at=excluded.completed_at, "
    "attachment_paths=excluded.attachment_paths, "
    "created_at=CASE WHEN excluded.created_at<>'' THEN excluded.created_at ELSE todo_tasks.created_at END, "
    "updated_at=excluded.updated_at, deleted_at=excluded.deleted_at, version=excluded.version, "
    "archived_at=excluded.archived_at, reminder_at=excluded.reminder_at, "
    "reminder_revision=excluded.reminder_revision, category=excluded.category, start_at=excluded.start_at, "
    "waiting_at=excluded.waiting_at";

}  // namespace

Result<std::optional<std::string>> read_sync_state(sqlite::Connection& db, std::string_view key) {
  LARKWELL_TRY_STATUS(check_sync_state_key(key));
  return read_preference(db, key);
}

Status set_sync_state(sqlite::Connection& db, std::string_view key, const std::optional<std::string>& value) {
  LARKWELL_TRY_STATUS(check_sync_state_key(key));
  if (value) return write_preferences(db, {{std::string(key), *value}});
  return run_statement(db, "DELETE FROM app_preferences WHERE key=?1", key);
}

Status write_sync_states(sqlite::Connection& db,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
  for (const auto& entry : entries) LARKWELL_TRY_STATUS(check_sync_state_key(entry.first));
  return write_preferences(db, entries);
}

Status forget_sync_position(sqlite::Connection& db) {
  for (std::string_view key : kSyncPositionKeys)
    LARKWELL_TRY_STATUS(run_statement(db, "DELETE FROM app_preferences WHERE key=?1", key));
  return {};
}

Result<std::optional<SyncTaskRow>> read_task_for_sync(sqlite::Connection& db, std::string_view id) {
  auto read = [&]() -> Result<std::optional<SyncTaskRow>> {
    LARKWELL_TRY(sqlite::Statement statement, db.cached(sync_select(" WHERE id = ?1")));
    LARKWELL_TRY_STATUS(statement.bind(1, id));
    LARKWELL_TRY(bool found, statement.step());
    if (!found) return std::optional<SyncTaskRow>();
    LARKWELL_TRY(SyncTaskRow task, map_task_row(Row(statement)));
    return std::optional<SyncTaskRow>(std::move(task));
  };
  return storage(read());
}

// The cursor is this machine's run stamp (UTC, "Z"); a row's updated_at may have come from the
// service or a backup with another offset, so the two are compared as instants (as bytes only
// when either does not parse).
constexpr std::string_view kTasksChangedSinceSuffix =
    " WHERE (?1 IS NULL OR coalesce(instant_us(updated_at) > instant_us(?1), updated_at > ?1))"
    " ORDER BY instant_us(updated_at), updated_at, id";

constexpr std::string_view kTasksNotAgreedSuffix =
    " WHERE NOT EXISTS (SELECT 1 FROM todo_sync_base b WHERE b.id = todo_tasks.id AND "
    "coalesce(b.agreed_version, b.version) = todo_tasks.version AND "
    "(coalesce(b.agreed_updated_at, b.updated_at) = todo_tasks.updated_at OR "
    "instant_us(coalesce(b.agreed_updated_at, b.updated_at)) = instant_us(todo_tasks.updated_at)))"
    " ORDER BY instant_us(updated_at), updated_at, id";

Result<std::vector<SyncTaskRow>> list_tasks_not_agreed(sqlite::Connection& db) {
  auto read = [&]() -> Result<std::vector<SyncTaskRow>> {
    LARKWELL_TRY(sqlite::Statement statement, db.cached(sync_select(kTasksNotAgreedSuffix)));
    std::vector<SyncTaskRow> tasks;
    for (;;) {
      LARKWELL_TRY(bool more, statement.step());
      if (!more) return tasks;
      LARKWELL_TRY(SyncTaskRow task, map_task_row(Row(statement)));
      tasks.push_back(std::move(task));
    }
  };
  return storage(read());
}

Result<std::vector<SyncTaskRow>> list_tasks_changed_since(sqlite::Connection& db,
                                                          const std::optional<std::string>& cursor) {
  auto read = [&]() -> Result<std::vector<SyncTaskRow>> {
    LARKWELL_TRY(sqlite::Statement statement, db.cached(sync_select(kTasksChangedSinceSuffix)));
    LARKWELL_TRY_STATUS(statement.bind(1, cursor));
    std::vector<SyncTaskRow> tasks;
    for (;;) {
      LARKWELL_TRY(bool more, statement.step());
      if (!more) return tasks;
      LARKWELL_TRY(SyncTaskRow task, map_task_row(Row(statement)));
      tasks.push_back(std::move(task));
    }
  };
  return storage(read());
}

Status merge_remote_task(sqlite::Connection& db, const SyncTaskRow& received) {
  const SyncTaskRow& r = received;
  if (r.steps) {
    LARKWELL_TRY_STATUS(validate_synced_steps(*r.steps, r.step_completion, r.status));
  } else if (r.step_completion) {
    return fail(std::string(kSyncStepsWithoutListMessage));
  }
  const std::string attachments = string_list_text(r.attachment_paths);
  const std::optional<TodoTask> before = local_task(db, r.id);
  const std::string now = now_timestamp();

  const bool completed = r.status == TodoStatus::completed;
  const bool reopened = !r.deleted_at && before && before->status == TodoStatus::completed &&
                        (before->repeat || before->repeat_completion) && !completed;
  if (reopened) LARKWELL_TRY_STATUS(withdraw_synced_repeat_completion(db, *before, now));

  LARKWELL_TRY(std::optional<TaskStepsRow> stored_steps, storage(read_task_steps_row(db, r.id)));
  LARKWELL_TRY(std::optional<TaskReminderPlanRow> stored_plan,
               storage(read_task_reminder_plan_row(db, r.id)));
  const bool reminder_changed = stored_plan && (stored_plan->reminder_at != r.reminder_at ||
                                                stored_plan->reminder_revision != r.reminder_revision);

  LARKWELL_TRY_STATUS(run_statement(db, kUpsertReceivedTask, r.id, r.customer_name, r.title, r.note,
                                    todo_status_name(r.status), r.received_at, r.due_at, r.urgent_at,
                                    r.completed_at, attachments, r.created_at.value_or(std::string()),
                                    r.updated_at, r.deleted_at, r.version, r.archived_at, r.reminder_at,
                                    r.reminder_revision, r.category, r.start_at, r.waiting_at));

  if (r.steps) {
    LARKWELL_TRY_STATUS(
        run_statement(db, "UPDATE todo_tasks SET steps=?2,step_completion=?3,steps_known=1 WHERE id=?1", r.id,
                      steps_column_text(*r.steps), step_completion_column_text(r.step_completion)));
  } else if (stored_steps) {
    LARKWELL_TRY_STATUS(settle_stored_step_completion(db, r, *stored_steps));
  }

  std::string_view reason;
  if (r.deleted_at)
    reason = "deleted";
  else if (completed)
    reason = "completed";
  else if (r.archived_at)
    reason = "archived";
  else if (reminder_changed)
    reason = "replaced";
  if (!reason.empty()) LARKWELL_TRY_STATUS(cancel_open_reminders(db, r.id, now, reason));

  // A completed repeating task keeps its own reminder here: its next instance is planned from it.
  if (before && before->repeat && completed && !r.reminder_at) {
    LARKWELL_TRY_STATUS(run_statement(
        db, "UPDATE todo_tasks SET reminder_at=?2,reminder_revision=MAX(reminder_revision,?3) WHERE id=?1",
        r.id, before->reminder_at, before->reminder_revision));
  }

  LARKWELL_TRY_STATUS(apply_synced_repeat(db, r, before));
  LARKWELL_TRY_STATUS(store_synced_workflow_state(db, r, before));

  if (reopened) {
    LARKWELL_TRY_STATUS(run_statement(db, "UPDATE todo_tasks SET repeat_completion=NULL WHERE id=?1", r.id));
    if (!r.reminder_at && !r.repeat) {
      std::optional<std::string> reminder = before->reminder_at;
      if (before->repeat_completion && before->repeat_completion->previous_reminder_at)
        reminder = before->repeat_completion->previous_reminder_at;
      LARKWELL_TRY_STATUS(restore_repeat_reminder(db, *before, reminder, now));
    }
  }
  return plan_received_reminder(db, r.id);
}

Status apply_remote_task(sqlite::Connection& db, const SyncTaskRow& received) {
  return in_transaction(db, [&]() -> Status { return merge_remote_task(db, received); });
}

Status apply_remote_task_pair(sqlite::Connection& db, const SyncTaskRow& task,
                              const std::optional<SyncTaskRow>& next) {
  if (!next) return apply_remote_task(db, task);
  LARKWELL_TRY(std::string derived, derive_repeat_child_id(task.id));
  if (derived != next->id || next->repeat_source_id != task.id)
    return fail(std::string(kRepeatPairInvalidMessage));
  return in_transaction(db, [&]() -> Status {
    LARKWELL_TRY_STATUS(merge_remote_task(db, task));
    return merge_remote_task(db, *next);
  });
}

Result<bool> apply_synced_steps(sqlite::Connection& db, const SyncTaskRow& received) {
  if (!received.steps) return false;
  LARKWELL_TRY_STATUS(validate_synced_steps(*received.steps, received.step_completion, received.status));
  return run_guarded(db,
                     "UPDATE todo_tasks SET steps=?2,step_completion=?3,steps_known=1 "
                     "WHERE id=?1 AND updated_at=?4 AND version=?5",
                     received.id, steps_column_text(*received.steps),
                     step_completion_column_text(received.step_completion), received.updated_at,
                     received.version);
}

Result<bool> apply_synced_repeat_completion(sqlite::Connection& db, const SyncTaskRow& received) {
  return in_transaction(db, [&]() -> Result<bool> {
    LARKWELL_TRY(
        bool unchanged,
        query_exists(db,
                     "SELECT EXISTS(SELECT 1 FROM todo_tasks WHERE id=?1 AND updated_at=?2 AND version=?3)",
                     received.id, received.updated_at, received.version));
    if (!unchanged) return false;
    LARKWELL_TRY_STATUS(apply_synced_repeat(db, received, local_task(db, received.id)));
    return true;
  });
}

Result<bool> apply_synced_workflow_state(sqlite::Connection& db, const SyncTaskRow& received) {
  if (!received.workflow) return false;
  return in_transaction(db, [&]() -> Result<bool> {
    LARKWELL_TRY(
        bool open,
        query_exists(db,
                     "SELECT EXISTS(SELECT 1 FROM todo_tasks WHERE id=?1 AND updated_at=?2 "
                     "AND version=?3 AND status=?4 AND workflow IS NULL)",
                     received.id, received.updated_at, received.version, todo_status_name(received.status)));
    if (!open) return false;
    LARKWELL_TRY_STATUS(store_synced_workflow_state(db, received, std::nullopt));
    return true;
  });
}

Status set_task_created_at(sqlite::Connection& db, std::string_view id,
                           const std::optional<std::string>& created) {
  if (!created || created->empty()) return {};
  if (!parse_rfc3339(*created)) return fail(std::string(kSyncCreatedAtInvalidMessage));
  return run_statement(db, "UPDATE todo_tasks SET created_at=?2 WHERE id=?1 AND created_at<>?2", id,
                       *created);
}

}  // namespace larkwell
