#pragma once
// Reading the task input and the small task arguments beside it (`draft`, `drafts`, `steps`,
// `status`, `action`). Only shapes and JSON kinds are checked and defaults filled in; members of
// other names are skipped.

#include <vector>

#include "base/result.h"
#include "json/read.h"
#include "records/reminder_action.h"
#include "records/todo_draft.h"
#include "records/todo_status.h"

namespace larkwell {

inline constexpr json::EnumText<TodoStatus> todo_status_texts[] = {{"pending", TodoStatus::pending},
                                                                   {"in_progress", TodoStatus::in_progress},
                                                                   {"completed", TodoStatus::completed}};
inline constexpr json::EnumText<ReminderAction> reminder_action_texts[] = {
    {"open", ReminderAction::open},
    {"complete", ReminderAction::complete},
    {"snooze", ReminderAction::snooze},
    {"ignore", ReminderAction::ignore},
    {"start", ReminderAction::start}};

// An object by member name or an array of its twelve members by position.
Result<TodoDraft> read_todo_draft(const json::Value& value);
// An array of drafts, read in order (the count is the store's check).
Result<std::vector<TodoDraft>> read_todo_drafts(const json::Value& value);
Result<TodoStep> read_todo_step(const json::Value& value);
// An array of steps; null is refused here (a draft's `steps` may be null, the argument may not).
Result<std::vector<TodoStep>> read_todo_steps(const json::Value& value);
// "pending" or {"pending": null}.
Result<TodoStatus> read_todo_status(const json::Value& value);
Result<ReminderAction> read_reminder_action(const json::Value& value);

}  // namespace larkwell
