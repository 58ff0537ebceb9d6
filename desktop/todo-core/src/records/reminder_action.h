#pragma once
// The user's answer to a delivered reminder; its name is what the store writes into
// `todo_reminders.action`.

#include <optional>
#include <string_view>

namespace larkwell {

enum class ReminderAction { open, complete, snooze, ignore, start };

std::string_view reminder_action_name(ReminderAction action);
// Exact, case-sensitive match of the five names.
std::optional<ReminderAction> parse_reminder_action(std::string_view text);

}  // namespace larkwell
