#pragma once
// Single-row reads that several store operations share. Each binds one id, reads at most one row
// and answers none when no row has that id; a failure is a database-layer failure (SQLite's text or
// an unreadable value), which the caller reports as the storage failure message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sqlite/connection.h"

namespace larkwell {

Result<std::optional<bool>> query_task_steps_known(sqlite::Connection& db, std::string_view id);

struct RepeatLinkRow {
  std::optional<std::string> repeat_source_id;
  std::optional<std::string> deleted_at;
  std::int64_t version = 0;
  std::int64_t reminder_revision = 0;
  std::string updated_at;
};
// Deleted rows included.
Result<std::optional<RepeatLinkRow>> read_repeat_link_row(sqlite::Connection& db, std::string_view id);

struct TaskStepsRow {
  std::string steps;
  std::string step_completion;
  std::optional<std::string> completed_at;
};
Result<std::optional<TaskStepsRow>> read_task_steps_row(sqlite::Connection& db, std::string_view id);

struct TaskReminderPlanRow {
  std::optional<std::string> reminder_at;
  std::int64_t reminder_revision = 0;
};
Result<std::optional<TaskReminderPlanRow>> read_task_reminder_plan_row(sqlite::Connection& db,
                                                                       std::string_view id);

struct ReminderStateRow {
  std::string task_id;
  std::int64_t revision = 0;
  std::string status;
  std::optional<std::string> action;
};
Result<std::optional<ReminderStateRow>> read_reminder_state_row(sqlite::Connection& db,
                                                                std::string_view instance_id);

}  // namespace larkwell
