#include "records/reminder_action.h"

namespace larkwell {

std::string_view reminder_action_name(ReminderAction action) {
  switch (action) {
    case ReminderAction::open:
      return "open";
    case ReminderAction::complete:
      return "complete";
    case ReminderAction::snooze:
      return "snooze";
    case ReminderAction::ignore:
      return "ignore";
    case ReminderAction::start:
      return "start";
  }
  return "open";
}

std::optional<ReminderAction> parse_reminder_action(std::string_view text) {
  for (ReminderAction action : {ReminderAction::open, ReminderAction::complete, ReminderAction::snooze,
                                ReminderAction::ignore, ReminderAction::start}) {
    if (reminder_action_name(action) == text) return action;
  }
  return std::nullopt;
}

}  // namespace larkwell
