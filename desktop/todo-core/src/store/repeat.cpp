#include "store/repeat.h"

#include <algorithm>
#include <vector>

#include "base/clock.h"
#include "records/repeat_json.h"
#include "repeat/child_id.h"
#include "repeat/next_date.h"
#include "repeat/rule_check.h"
#include "store/cancel_reminders.h"
#include "store/list.h"
#include "store/reminders.h"
#include "store/row_reads.h"
#include "store/rows.h"
#include "store/storage.h"
#include "store/sync_merge.h"
#include "store/workflow.h"

namespace larkwell {

namespace {

std::string rule_column_text(const std::optional<RepeatRule>& rule) {
  std::string out;
  serialize_optional_repeat_rule(rule, out);
  return out;
}

Result<bool> has_repeat_columns(sqlite::Connection& db) {
  LARKWELL_TRY(std::int64_t version, storage(db.user_version()));
  return version >= 13;
}

// Inserts the next instance, or revives the withdrawn row that has its identifier: every value
// but the identifier and the first creation time is written anew, and nothing of the source's
// urgency, waiting mark, archive state or completion carries over.
constexpr std::string_view kWriteNextInstance =
    "INSERT INTO todo_tasks(id, customer_name, category, title, note, status, received_at, start_at, due_at, "
    "reminder_at, reminder_revision, attachment_paths, created_at, updated_at, version, steps, "
    "step_completion, steps_known, repeat, repeat_completion, repeat_source_id, repeat_known, deleted_at, "
    "archived_at, completed_at, urgent_at, waiting_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8, ?9, ?10, ?11, ?6, ?17, ?12, ?13, 'null', ?14, ?15, "
    "'null', ?16, 1, NULL, NULL, NULL, NULL, NULL) "
    "ON CONFLICT(id) DO UPDATE SET customer_name=excluded.customer_name, category=excluded.category, "
    "title=excluded.title, note=excluded.note, status=excluded.status, received_at=excluded.received_at, "
    "start_at=excluded.start_at, due_at=excluded.due_at, reminder_at=excluded.reminder_at, "
    "reminder_revision=excluded.reminder_revision, attachment_paths=excluded.attachment_paths, "
    "updated_at=excluded.updated_at, version=excluded.version, steps=excluded.steps, "
    "step_completion=excluded.step_completion, steps_known=excluded.steps_known, repeat=excluded.repeat, "
    "repeat_completion=excluded.repeat_completion, repeat_source_id=excluded.repeat_source_id, "
    "repeat_known=excluded.repeat_known, deleted_at=NULL, archived_at=NULL, completed_at=NULL, "
    "urgent_at=NULL, waiting_at=NULL";

}  // namespace

Result<std::optional<std::string>> shift_with_due(const std::optional<std::string>& value, TimePoint old_due,
                                                  TimePoint new_due) {
  if (!value) return std::optional<std::string>();
  auto time = parse_rfc3339(*value);
  if (!time) return fail(std::string(kRepeatTimeInvalid));
  return std::optional<std::string>(format_utc_timestamp(new_due + (*time - old_due)));
}

Result<std::optional<RepeatCompletion>> create_next_repeat_instance(sqlite::Connection& db,
                                                                    const TodoTask& task,
                                                                    std::string_view completed_at) {
  using None = std::optional<RepeatCompletion>;
  if (!task.repeat) return None();
  const RepeatRule& rule = *task.repeat;
  if (task.archived_at) return fail(std::string(kRepeatArchivedMessage));
  if (!task.due_at) return fail(std::string(kRepeatNeedsDueMessage));
  auto due = parse_rfc3339(*task.due_at);
  if (!due) return fail(std::string(kRepeatDueInvalid));
  auto completion = parse_rfc3339(completed_at);
  if (!completion) return fail(std::string(kCompletionTimeInvalid));

  // A fixed schedule never plans a day already past, even for a completion stamped earlier.
  TimePoint reference = *completion;
  if (rule.mode == RepeatMode::fixed) reference = std::max(reference, to_time_point(wall_now()));
  LARKWELL_TRY(std::optional<TimePoint> next_due, next_repeat_due(rule, *due, reference));
  if (!next_due) return None();

  LARKWELL_TRY(std::string child_id, derive_repeat_child_id(task.id));
  LARKWELL_TRY(std::optional<RepeatLinkRow> existing, storage(read_repeat_link_row(db, child_id)));
  std::int64_t version = 1;
  std::int64_t revision_base = 0;
  const TimePoint now_point = to_time_point(wall_now());
  const std::string now = format_utc_timestamp(now_point);
  std::string revised = now;
  if (existing) {
    if (existing->repeat_source_id != task.id) return fail(std::string(kRepeatChildConflict));
    // Already there, for instance created on another device and received by sync.
    if (!existing->deleted_at) return None(RepeatCompletion{child_id, 1, task.reminder_at});
    version = existing->version + 1;
    revision_base = existing->reminder_revision;
    // The withdrawn row may carry the stamp of a clock ahead of this one (a withdrawal received by
    // sync): the revived instance is a revision after it, or the service would refuse it as older.
    LARKWELL_TRY(revised, stamp_after(existing->updated_at, now_point));
  }

  std::vector<TodoStep> steps = task.steps;
  for (TodoStep& step : steps) step.completed = false;
  LARKWELL_TRY(std::optional<std::string> reminder_at, shift_with_due(task.reminder_at, *due, *next_due));
  LARKWELL_TRY(std::optional<std::string> start_at, shift_with_due(task.start_at, *due, *next_due));
  const std::int64_t revision = revision_base + (reminder_at ? 1 : 0);
  LARKWELL_TRY(std::optional<bool> steps_known, storage(query_task_steps_known(db, task.id)));

  LARKWELL_TRY_STATUS(run_statement(
      db, kWriteNextInstance, child_id, task.customer_name, task.category, task.title, task.note, now,
      start_at, format_utc_timestamp(*next_due), reminder_at, revision,
      string_list_text(task.attachment_paths), version, steps_column_text(steps),
      static_cast<std::int64_t>(steps_known.value_or(false)), rule_column_text(rule), task.id, revised));
  LARKWELL_TRY_STATUS(cancel_open_reminders(db, child_id, now, "repeat_replaced"));
  LARKWELL_TRY_STATUS(init_task_workflow(db, child_id));
  if (reminder_at) LARKWELL_TRY_STATUS(insert_scheduled_reminder(db, child_id, revision, *reminder_at));
  return None(RepeatCompletion{child_id, version, task.reminder_at});
}

Status undo_repeat_completion(sqlite::Connection& db, const TodoTask& task, std::string_view now) {
  if (!task.repeat_completion) return {};
  const RepeatCompletion& link = *task.repeat_completion;
  auto child = load_live_task(db, link.child_id);
  if (!child) {
    if (child.failed_as(kTaskMissing)) return fail(std::string(kRepeatChildGone));
    return std::move(child).error();
  }
  LARKWELL_TRY(std::optional<RepeatLinkRow> row, storage(read_repeat_link_row(db, link.child_id)));
  if (!row) return fail(std::string(kRepeatChildGone));
  // Every write of the user raises the version, so an equal version means nobody touched it.
  if (child->repeat_source_id != task.id || row->version != link.child_version ||
      child->status != TodoStatus::pending || child->archived_at || child->repeat_completion)
    return fail(std::string(kRepeatChildTouched));
  LARKWELL_TRY_STATUS(cancel_open_reminders(db, link.child_id, now, "repeat_undo"));
  return run_statement(db,
                       "UPDATE todo_tasks SET deleted_at=?2, updated_at=?2, reminder_at=NULL, "
                       "version=version+1 WHERE id=?1",
                       link.child_id, now);
}

Status restore_repeat_reminder(sqlite::Connection& db, const TodoTask& task,
                               const std::optional<std::string>& reminder_at, std::string_view now) {
  if (!reminder_at) return {};
  const std::int64_t revision = task.reminder_revision + 1;
  LARKWELL_TRY_STATUS(cancel_open_reminders(db, task.id, now, "repeat_undo"));
  LARKWELL_TRY_STATUS(run_statement(db,
                                    "UPDATE todo_tasks SET reminder_at=?2, reminder_revision=?3 WHERE id=?1",
                                    task.id, *reminder_at, revision));
  return insert_scheduled_reminder(db, task.id, revision, *reminder_at);
}

Status withdraw_synced_repeat_completion(sqlite::Connection& db, const TodoTask& task, std::string_view now) {
  if (task.repeat_completion) {
    const RepeatCompletion& link = *task.repeat_completion;
    auto query = [&]() -> Result<bool> {
      LARKWELL_TRY(sqlite::Statement statement,
                   db.cached("SELECT 1 FROM todo_tasks WHERE id=?1 AND repeat_source_id=?2 AND "
                             "deleted_at IS NOT NULL AND version=?3 AND status='pending'"));
      LARKWELL_TRY_STATUS(statement.bind_all(link.child_id, task.id, link.child_version + 1));
      return statement.step();
    };
    LARKWELL_TRY(bool withdrawn, storage(query()));
    if (withdrawn) return {};
  }
  return undo_repeat_completion(db, task, now);
}

Result<bool> repeat_completion_withdrawable(sqlite::Connection& db, std::string_view task_id,
                                            const RepeatCompletion& link) {
  auto query = [&]() -> Result<bool> {
    LARKWELL_TRY(
        sqlite::Statement statement,
        db.cached("SELECT 1 FROM todo_tasks WHERE id=?1 AND repeat_source_id=?2 AND status='pending' AND "
                  "((deleted_at IS NOT NULL AND version=?3 + 1) OR (deleted_at IS NULL AND "
                  "archived_at IS NULL AND version=?3 AND coalesce(repeat_completion,'null')='null'))"));
    LARKWELL_TRY_STATUS(statement.bind_all(link.child_id, task_id, link.child_version));
    return statement.step();
  };
  return storage(query());
}

Status store_repeat_rule(sqlite::Connection& db, std::string_view task_id,
                         const std::optional<RepeatRule>& rule) {
  LARKWELL_TRY(bool columns, has_repeat_columns(db));
  if (!columns) {
    if (!rule) return {};
    return fail(std::string(kRepeatSchemaTooOld));
  }
  return run_statement(db, "UPDATE todo_tasks SET repeat=?2, repeat_known=1 WHERE id=?1", task_id,
                       rule_column_text(rule));
}

Status apply_synced_repeat(sqlite::Connection& db, const SyncTaskRow& received,
                           const std::optional<TodoTask>& local_before) {
  const bool rule_known = received.repeat.has_value();
  const std::optional<RepeatRule> rule = rule_known ? *received.repeat : std::nullopt;

  LARKWELL_TRY(bool columns, has_repeat_columns(db));
  if (!columns) {
    if (!rule && !received.repeat_completion && !received.repeat_source_id) return {};
    return fail(std::string(kSyncedRepeatSchemaTooOld));
  }
  if (rule_known && !rule && received.repeat_completion) return fail(std::string(kSyncedRepeatIncomplete));
  if (rule) {
    LARKWELL_TRY_STATUS(validate_repeat_rule(*rule));
    if (!received.due_at) return fail(std::string(kSyncedRepeatNeedsDue));
    if (received.repeat_completion && received.status != TodoStatus::completed)
      return fail(std::string(kSyncedRepeatIncomplete));
  }
  if (rule_known) {
    if (received.repeat_source_id) {
      LARKWELL_TRY(std::string derived, derive_repeat_child_id(*received.repeat_source_id));
      if (derived != received.id) return fail(std::string(kSyncedRepeatSourceMismatch));
    }
    if (rule && received.repeat_completion) {
      const RepeatCompletion& link = *received.repeat_completion;
      auto derived = derive_repeat_child_id(received.id);
      if (link.child_version <= 0 || !derived || link.child_id != *derived)
        return fail(std::string(kSyncedRepeatCompletionInvalid));
      if (link.previous_reminder_at && !parse_rfc3339(*link.previous_reminder_at))
        return fail(std::string(kSyncedRepeatReminderInvalid));
    }
    LARKWELL_TRY_STATUS(run_statement(db,
                                      "UPDATE todo_tasks SET repeat=?2, repeat_completion=?3, "
                                      "repeat_source_id=?4, repeat_known=1 WHERE id=?1",
                                      received.id, rule_column_text(rule),
                                      repeat_completion_column_text(received.repeat_completion),
                                      received.repeat_source_id));
  }

  auto loaded = load_live_task(db, received.id);
  if (!loaded) {
    if (loaded.failed_as(kTaskMissing)) return {};
    return std::move(loaded).error();
  }
  TodoTask local = std::move(loaded).value();
  // The rule received was checked before it was written; a rule kept from before is checked whole.
  if (local.repeat) {
    LARKWELL_TRY_STATUS(rule ? check_due_of_valid_rule(*local.repeat, local.due_at)
                             : check_repeat_due(*local.repeat, local.due_at));
  }
  const bool completed = local.status == TodoStatus::completed;
  if (completed && !local.reminder_at && local_before && local_before->reminder_at)
    local.reminder_at = local_before->reminder_at;
  if (!completed || !local.repeat || local.repeat_completion || local.archived_at) return {};

  // The completion arrived without its next instance: create it here, under the same identifier
  // that the other device derives.
  const std::string completed_at = local.completed_at.value_or(local.updated_at);
  LARKWELL_TRY(std::optional<RepeatCompletion> link, create_next_repeat_instance(db, local, completed_at));
  if (!link) return {};
  // The row may carry the stamp of a clock ahead of this one (a merge stamps above both sides): the
  // link is a revision after it, or the service would refuse it as older.
  LARKWELL_TRY(std::string stamp, stamp_after(local.updated_at, to_time_point(wall_now())));
  return run_statement(db,
                       "UPDATE todo_tasks SET repeat_completion=?2, repeat_known=1, updated_at=?3, "
                       "version=version+1 WHERE id=?1",
                       local.id, repeat_completion_column_text(link), stamp);
}

}  // namespace larkwell
