#include "records/repeat_writer.h"

#include "records/repeat_rule_args.h"
#include "records/task_values.h"

namespace larkwell {

void write_repeat_rule(json::Writer& out, const RepeatRule& rule) {
  out.begin_object();
  out.key("unit").value(json::enum_text(rule.unit, repeat_unit_texts));
  out.key("interval").value(rule.interval);
  out.key("anchor").value(rule.anchor);
  out.key("weekdays").begin_array();
  for (std::uint8_t day : rule.weekdays) out.value(day);
  out.end_array();
  out.key("monthDay").value(rule.month_day);
  out.key("until").value(rule.until);
  out.key("mode").value(json::enum_text(rule.mode, repeat_mode_texts));
  out.end_object();
}

json::SortedValue repeat_rule_value(const RepeatRule& rule) {
  json::SortedValue value = json::SortedValue::object();
  serialize_repeat_unit_value_field(value, "unit", rule.unit);
  value["interval"] = rule.interval;
  value["anchor"] = rule.anchor;
  json::SortedValue weekdays = json::SortedValue::array();
  for (std::uint8_t day : rule.weekdays) weekdays.push_back(static_cast<std::uint64_t>(day));
  value["weekdays"] = std::move(weekdays);
  value["monthDay"] = json::SortedValue(rule.month_day);
  value["until"] = json::text_or_null(rule.until);
  serialize_repeat_mode_value_field(value, "mode", rule.mode);
  return value;
}

void write_repeat_completion(json::Writer& out, const RepeatCompletion& completion) {
  out.begin_object();
  out.key("childId").value(completion.child_id);
  out.key("childVersion").value(completion.child_version);
  out.key("previousReminderAt").value(completion.previous_reminder_at);
  out.end_object();
}

json::SortedValue repeat_completion_value(const RepeatCompletion& completion) {
  json::SortedValue value = json::SortedValue::object();
  value["childId"] = completion.child_id;
  value["childVersion"] = completion.child_version;
  value["previousReminderAt"] = json::text_or_null(completion.previous_reminder_at);
  return value;
}

}  // namespace larkwell
