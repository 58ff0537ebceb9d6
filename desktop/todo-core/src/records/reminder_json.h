#pragma once
// The reminder instance object of `larkwell_list_reminders` and `larkwell-floating-remind`. It only
// travels to the front end, so it has no reader.

#include <string>
#include <vector>

#include "records/reminder.h"

namespace larkwell {

// Appends the compact object, every member written, absent ones as null.
void serialize_reminder_instance(const ReminderInstance& reminder, std::string& out);
// Appends "[", the objects separated by ",", "]".
void serialize_reminder_instances(const std::vector<ReminderInstance>& reminders, std::string& out);

}  // namespace larkwell
