#include "store/reminders.h"

#include "base/time.h"
#include "base/uuid.h"
#include "store/cancel_reminders.h"
#include "store/list.h"
#include "store/preferences.h"
#include "store/row.h"
#include "store/row_reads.h"
#include "store/rows.h"
#include "store/settings_rows.h"
#include "store/storage.h"
#include "store/workflow.h"

namespace larkwell {

namespace chr = std::chrono;

namespace {

constexpr std::string_view kDigestDateKey = "daily_reminder_last_date";

std::string reminder_select(std::string_view status) {
  std::string sql =
      "SELECT r.instance_id, r.task_id, r.revision, r.original_at, r.next_trigger_at, r.status, "
      "r.delivered_at, r.handled_at, r.action, t.title, t.customer_name "
      "FROM todo_reminders r JOIN todo_tasks t ON t.id = r.task_id "
      "WHERE r.status = '";
  sql += status;
  sql +=
      "' AND r.revision = t.reminder_revision AND t.deleted_at IS NULL AND t.archived_at IS NULL "
      "AND t.status != 'completed' ORDER BY r.next_trigger_at ASC, r.instance_id ASC";
  return sql;
}

Result<std::vector<ReminderInstance>> read_reminders(sqlite::Connection& db, std::string_view status) {
  LARKWELL_TRY(sqlite::Statement statement, db.cached(reminder_select(status)));
  std::vector<ReminderInstance> reminders;
  while (true) {
    LARKWELL_TRY(bool has_row, statement.step());
    if (!has_row) break;
    LARKWELL_TRY(ReminderInstance reminder, map_reminder_row(Row(statement)));
    reminders.push_back(std::move(reminder));
  }
  return reminders;
}

// Runs one UPDATE of a single reminder row; true when it changed that row. Each transition's
// statement names the status it starts from, so it happens at most once.
template <class... Args>
Result<bool> update_reminder_row(sqlite::Connection& db, std::string_view sql, const Args&... args) {
  LARKWELL_TRY(sqlite::Statement statement, db.cached(sql));
  LARKWELL_TRY_STATUS(statement.bind_all(args...));
  LARKWELL_TRY_STATUS(statement.run());
  return sqlite3_changes(db.raw()) == 1;
}

constexpr std::string_view kMarkDelivered =
    "UPDATE todo_reminders SET status='delivered', delivered_at=?2 WHERE instance_id=?1 AND "
    "status='scheduled'";
constexpr std::string_view kMarkSnoozed =
    "UPDATE todo_reminders SET status='scheduled', next_trigger_at=?2, delivered_at=NULL, handled_at=NULL, "
    "action='snooze' WHERE instance_id=?1 AND status='delivered'";
constexpr std::string_view kMarkHandled =
    "UPDATE todo_reminders SET status='handled', handled_at=?2, action=?3 WHERE instance_id=?1 AND "
    "status='delivered'";

}  // namespace

Status insert_scheduled_reminder(sqlite::Connection& db, std::string_view task_id, std::int64_t revision,
                                 std::string_view reminder_at) {
  auto run = [&]() -> Status {
    LARKWELL_TRY(sqlite::Statement statement,
                 db.cached("INSERT INTO todo_reminders(instance_id, task_id, revision, original_at, "
                           "next_trigger_at, status) VALUES (?1, ?2, ?3, ?4, ?4, 'scheduled')"));
    LARKWELL_TRY_STATUS(statement.bind_all(new_uuid_v4(), task_id, revision, reminder_at));
    return statement.run();
  };
  return storage(run());
}

Result<std::int64_t> replan_reminder(sqlite::Connection& db, std::string_view task_id,
                                     const std::optional<std::string>& current, std::int64_t revision,
                                     const std::optional<std::string>& planned, std::string_view now) {
  if (current == planned) return revision;
  const std::int64_t next = revision + 1;
  LARKWELL_TRY_STATUS(cancel_open_reminders(db, task_id, now, "replaced"));
  if (planned) LARKWELL_TRY_STATUS(insert_scheduled_reminder(db, task_id, next, *planned));
  return next;
}

Result<std::vector<ReminderInstance>> deliver_due_reminders(sqlite::Connection& db, const OffsetTime& now) {
  return in_transaction(db, [&]() -> Result<std::vector<ReminderInstance>> {
    LARKWELL_TRY(std::vector<ReminderInstance> candidates, storage(read_reminders(db, "scheduled")));
    const std::string delivered_at = format_offset_time(now);
    std::vector<ReminderInstance> delivered;
    for (ReminderInstance& reminder : candidates) {
      auto due = parse_rfc3339(reminder.next_trigger_at);
      if (!due) return fail(std::string(kReminderTimeInvalid));
      if (*due > now.instant) continue;
      LARKWELL_TRY(bool changed,
                   storage(update_reminder_row(db, kMarkDelivered, reminder.instance_id, delivered_at)));
      if (!changed) continue;
      reminder.status = "delivered";
      reminder.delivered_at = delivered_at;
      delivered.push_back(std::move(reminder));
    }
    return delivered;
  });
}

Result<std::string> handle_reminder_action(sqlite::Connection& db, std::string_view instance_id,
                                           ReminderAction action, const OffsetTime& now) {
  chr::minutes snooze{0};
  if (action == ReminderAction::snooze) {
    LARKWELL_TRY(AppSettings settings, load_app_settings(db));
    snooze = chr::minutes(settings.reminder_snooze_minutes);
  }
  return in_transaction(db, [&]() -> Result<std::string> {
    LARKWELL_TRY(std::optional<ReminderStateRow> row, storage(read_reminder_state_row(db, instance_id)));
    if (!row) return fail(std::string(kReminderMissing));
    const std::string_view name = reminder_action_name(action);
    if (row->status == "handled" && row->action == name) return row->task_id;

    LARKWELL_TRY(TodoTask task, load_live_task(db, row->task_id));
    if (row->status != "delivered" || row->revision != task.reminder_revision || !task.reminder_at ||
        task.archived_at || task.status == TodoStatus::completed)
      return fail(std::string(kReminderOutdated));

    const std::string handled_at = format_offset_time(now);
    if (action == ReminderAction::snooze) {
      const std::string next = format_offset_time(OffsetTime{now.instant + snooze, now.offset});
      LARKWELL_TRY_STATUS(storage(update_reminder_row(db, kMarkSnoozed, instance_id, next)));
      return row->task_id;
    }
    LARKWELL_TRY_STATUS(storage(update_reminder_row(db, kMarkHandled, instance_id, handled_at, name)));
    // The reminder row keeps the answer's local time; the task row gets the same instant in the
    // store's own UTC form, since its lists sort these texts. "Complete" completes the task
    // whatever stage it stands in, as the button says.
    const std::string changed_at = format_utc_timestamp(now.instant);
    if (action == ReminderAction::start) {
      LARKWELL_TRY_STATUS(change_status_through_workflow(db, task.id, TodoStatus::in_progress, changed_at));
    } else if (action == ReminderAction::complete) {
      LARKWELL_TRY_STATUS(change_status_through_workflow(db, task.id, TodoStatus::completed, changed_at));
    }
    return row->task_id;
  });
}

Result<std::vector<ReminderInstance>> list_delivered_reminders(sqlite::Connection& db) {
  return storage(read_reminders(db, "delivered"));
}

Result<std::optional<std::int64_t>> take_daily_reminder_digest(sqlite::Connection& db,
                                                               const OffsetTime& now) {
  using None = std::optional<std::int64_t>;
  LARKWELL_TRY(AppSettings settings, load_app_settings(db));
  if (!settings.daily_reminder_enabled) return None();

  const LocalTime reading = offset_reading(now);
  const auto day = chr::floor<chr::days>(reading);
  const std::string time_of_day = format_hour_minute(chr::duration_cast<chr::minutes>(reading - day));
  // Compared as texts: a set time that is not "HH:MM" sorts where its bytes put it.
  if (time_of_day < settings.daily_reminder_time) return None();

  const std::string today = format_date(Date{day});
  LARKWELL_TRY(std::optional<std::string> last, read_preference(db, kDigestDateKey));
  if (last == today) return None();

  LARKWELL_TRY(std::vector<TodoTask> tasks, list_visible_tasks(db));
  std::int64_t count = 0;
  for (const TodoTask& task : tasks) {
    if (task.status == TodoStatus::completed || !task.due_at) continue;
    auto due = parse_rfc3339(*task.due_at);
    if (!due) continue;
    const LocalTime due_reading = offset_reading(OffsetTime{*due, now.offset});
    if (chr::floor<chr::days>(due_reading) == day) ++count;
  }
  LARKWELL_TRY_STATUS(write_preferences(db, {{std::string(kDigestDateKey), today}}));
  return count > 0 ? None(count) : None();
}

bool is_allowed_snooze_minutes(std::uint16_t minutes) {
  switch (minutes) {
    case 5:
    case 10:
    case 15:
    case 30:
    case 60:
    case 120:
    case 180:
      return true;
    default:
      return false;
  }
}

}  // namespace larkwell
