#pragma once
// One planned firing of a task's reminder, as the front end sees it: a `todo_reminders` row with
// its task's title and customer name.

#include <cstdint>
#include <optional>
#include <string>

namespace larkwell {

struct ReminderInstance {
  std::string instance_id;
  std::string task_id;
  std::int64_t revision = 0;
  std::string title;
  std::string customer_name;
  std::string original_at;
  std::string next_trigger_at;
  // The row's texts, copied as stored: "scheduled", "delivered", "handled", "cancelled"; the
  // action is a reminder action, "snooze", or the reason of a cancellation.
  std::string status;
  std::optional<std::string> delivered_at;
  std::optional<std::string> handled_at;
  std::optional<std::string> action;

  bool operator==(const ReminderInstance&) const = default;
};

}  // namespace larkwell
