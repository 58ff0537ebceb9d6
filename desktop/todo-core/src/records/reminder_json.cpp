#include "records/reminder_json.h"

#include "records/json_out.h"

namespace larkwell {

void serialize_reminder_instance(const ReminderInstance& reminder, std::string& out) {
  out += '{';
  json_out::key(out, "instanceId", true);
  json_out::string(out, reminder.instance_id);
  json_out::key(out, "taskId");
  json_out::string(out, reminder.task_id);
  json_out::key(out, "revision");
  json_out::integer(out, reminder.revision);
  json_out::key(out, "title");
  json_out::string(out, reminder.title);
  json_out::key(out, "customerName");
  json_out::string(out, reminder.customer_name);
  json_out::key(out, "originalAt");
  json_out::string(out, reminder.original_at);
  json_out::key(out, "nextTriggerAt");
  json_out::string(out, reminder.next_trigger_at);
  json_out::key(out, "status");
  json_out::string(out, reminder.status);
  json_out::key(out, "deliveredAt");
  json_out::optional_string(out, reminder.delivered_at);
  json_out::key(out, "handledAt");
  json_out::optional_string(out, reminder.handled_at);
  json_out::key(out, "action");
  json_out::optional_string(out, reminder.action);
  out += '}';
}

void serialize_reminder_instances(const std::vector<ReminderInstance>& reminders, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < reminders.size(); ++i) {
    if (i) out += ',';
    serialize_reminder_instance(reminders[i], out);
  }
  out += ']';
}

}  // namespace larkwell
