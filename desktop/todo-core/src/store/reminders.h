#pragma once
// A task's reminder rows (`todo_reminders`): one row per planned firing, which is scheduled,
// delivered when due, then handled by the user's answer, snoozed back to scheduled, or cancelled
// when the plan changes. Only a current instance takes part in delivery and in the list: its
// revision is the task's `reminder_revision` and its task is neither deleted, archived nor
// completed. Older rows stay as they are.
//
// Times that the caller passes in are the local time with its offset (`OffsetTime`); every
// comparison with it parses the stored text and compares instants, since stored texts carry
// whatever offset they were written with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/reminder.h"
#include "records/reminder_action.h"
#include "sqlite/connection.h"
#include "store/reminder_time.h"

namespace larkwell {

inline constexpr std::string_view kReminderTimeInvalid = "提醒记录中的时间无效";
inline constexpr std::string_view kReminderMissing = "这条提醒已不存在";
inline constexpr std::string_view kReminderOutdated = "这条提醒已经更新，请以当前任务为准";

// Inserts one scheduled row of plan `revision`, due at `reminder_at` (the task's text as given),
// under a new version-4 UUID. Runs inside the caller's transaction.
Status insert_scheduled_reminder(sqlite::Connection& db, std::string_view task_id, std::int64_t revision,
                                 std::string_view reminder_at);

// After an edit planned `planned` in place of `current` (compared as texts, so another offset is
// a new plan): cancels the open rows with "replaced" at `now`, plans a row for `planned` when there
// is one, and returns `revision` + 1. An unchanged plan touches nothing and returns `revision`.
// Runs inside the caller's transaction.
Result<std::int64_t> replan_reminder(sqlite::Connection& db, std::string_view task_id,
                                     const std::optional<std::string>& current, std::int64_t revision,
                                     const std::optional<std::string>& planned, std::string_view now);

// Marks every current scheduled row due at `now` (its time at or before it) delivered, and returns
// them in order of their trigger time. A row that is hours late is delivered once, now.
Result<std::vector<ReminderInstance>> deliver_due_reminders(sqlite::Connection& db, const OffsetTime& now);

// Applies the user's answer to a delivered current instance and returns its task id. The same
// answer given twice succeeds the second time without writing anything.
Result<std::string> handle_reminder_action(sqlite::Connection& db, std::string_view instance_id,
                                           ReminderAction action, const OffsetTime& now);

// The current instances waiting for an answer.
Result<std::vector<ReminderInstance>> list_delivered_reminders(sqlite::Connection& db);

// Once a local day, at the first call at or after the set time of day: the number of visible open
// tasks due that day (none when 0, when switched off, when not yet time or already counted today).
Result<std::optional<std::int64_t>> take_daily_reminder_digest(sqlite::Connection& db, const OffsetTime& now);

// The snooze lengths the settings accept: 5, 10, 15, 30, 60, 120 and 180 minutes.
bool is_allowed_snooze_minutes(std::uint16_t minutes);

}  // namespace larkwell
