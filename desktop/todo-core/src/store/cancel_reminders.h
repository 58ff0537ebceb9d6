#pragma once
// Closing a task's open reminder rows when the task no longer wants them.

#include <string_view>

#include "base/result.h"
#include "sqlite/connection.h"

namespace larkwell {

// Marks the task's scheduled and delivered reminder rows, of every revision, cancelled at `now`
// with `action` as the reason ("completed", "deleted", "archived", "replaced", "repeat_undo",
// "repeat_replaced"). Handled and cancelled rows keep their values. Runs inside the caller's
// transaction.
Status cancel_open_reminders(sqlite::Connection& db, std::string_view task_id, std::string_view now,
                             std::string_view action);

}  // namespace larkwell
