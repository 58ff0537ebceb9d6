#include "records/reminder_json.h"

#include "json/writer.h"

namespace larkwell {

void serialize_reminder_instance(const ReminderInstance& reminder, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("instanceId").value(reminder.instance_id);
  w.key("taskId").value(reminder.task_id);
  w.key("revision").value(reminder.revision);
  w.key("title").value(reminder.title);
  w.key("customerName").value(reminder.customer_name);
  w.key("originalAt").value(reminder.original_at);
  w.key("nextTriggerAt").value(reminder.next_trigger_at);
  w.key("status").value(reminder.status);
  w.key("deliveredAt").value(reminder.delivered_at);
  w.key("handledAt").value(reminder.handled_at);
  w.key("action").value(reminder.action);
  w.end_object();
}

void serialize_reminder_instances(const std::vector<ReminderInstance>& reminders, std::string& out) {
  json::Writer w(out);
  w.begin_array();
  for (const ReminderInstance& reminder : reminders) w.value_by(serialize_reminder_instance, reminder);
  w.end_array();
}

}  // namespace larkwell
