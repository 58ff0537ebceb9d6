#pragma once
// What a status change asks of a repeating task: the next instance when it is completed, its
// withdrawal and the old reminder when it is reopened. Each runs inside the caller's transaction;
// a failure makes the caller roll back, so a completion either creates the next instance and
// records the link, or changes nothing.

#include <optional>
#include <string_view>

#include "base/result.h"
#include "records/repeat.h"
#include "records/task.h"
#include "sqlite/connection.h"

namespace larkwell {

// The link to the next instance of `task` (as loaded before its completion at `completed_at`),
// or none when the task has no rule or its schedule has ended.
Result<std::optional<RepeatCompletion>> create_next_repeat_instance(sqlite::Connection& db,
                                                                    const TodoTask& task,
                                                                    std::string_view completed_at);

// Withdraws the next instance that completing `task` created; nothing without a repeat completion.
Status undo_repeat_completion(sqlite::Connection& db, const TodoTask& task, std::string_view now);

// Plans `task`'s reminder again at `reminder_at`; nothing when no time is given.
Status restore_repeat_reminder(sqlite::Connection& db, const TodoTask& task,
                               const std::optional<std::string>& reminder_at, std::string_view now);

}  // namespace larkwell
