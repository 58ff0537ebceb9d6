#pragma once
// The reminders waiting for an answer, and the answers to them.

#include <string>

#include "base/result.h"
#include "kit/events.h"
#include "platform/app.h"
#include "platform/invoke.h"
#include "records/reminder_action.h"

namespace larkwell {

void larkwell_list_reminders(platform::InvokeRequest& request);
void larkwell_handle_reminder(platform::InvokeRequest& request);

// The store applies the answer; on success the windows hear `larkwell-data-changed`, then
// `larkwell-reminders-changed`. Returns the reminder's task id. `open` first shows the main window
// on the task of a reminder that still waits; when it cannot, the row stays as it was. `window`
// is the label of the window that asked (empty: none, a notification's button).
Result<std::string> apply_reminder_action(platform::App& app, const std::string& instance_id,
                                          ReminderAction action, std::string_view window = {});

// A notification button's answer: the same routine, started on the blocking pool without waiting.
// Nobody waits for its outcome, so a failure (say the task was deleted meanwhile) goes nowhere.
void run_toast_reminder_action(platform::App& app, std::string instance_id, ReminderAction action);

}  // namespace larkwell
