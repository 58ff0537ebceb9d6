#include "records/repeat_json.h"

#include "json/writer.h"
#include "records/repeat_writer.h"

namespace larkwell {

void serialize_repeat_rule(const RepeatRule& rule, std::string& out) {
  json::Writer w(out);
  write_repeat_rule(w, rule);
}

void serialize_repeat_completion(const RepeatCompletion& completion, std::string& out) {
  json::Writer w(out);
  write_repeat_completion(w, completion);
}

void serialize_optional_repeat_rule(const std::optional<RepeatRule>& rule, std::string& out) {
  if (rule)
    serialize_repeat_rule(*rule, out);
  else
    out += "null";
}

void serialize_optional_repeat_completion(const std::optional<RepeatCompletion>& completion,
                                          std::string& out) {
  if (completion)
    serialize_repeat_completion(*completion, out);
  else
    out += "null";
}

}  // namespace larkwell

namespace larkwell {

namespace {
constexpr std::string_view unit_names[] = {"day", "week", "month", "year"};
constexpr std::string_view mode_names[] = {"fixed", "completion"};
constexpr std::string_view rule_members[] = {"unit",     "interval", "anchor", "weekdays",
                                             "monthDay", "until",    "mode"};
constexpr std::string_view repeat_completion_members[] = {"childId", "childVersion", "previousReminderAt"};
const json_in::RecordShape rule_shape{"RepeatRule", rule_members, false};
const json_in::RecordShape repeat_completion_shape{"RepeatCompletion", repeat_completion_members, false};
}  // namespace

Result<RepeatUnit> deserialize_repeat_unit(json_in::Reader& reader) {
  LARKWELL_TRY(std::size_t index, json_in::read_variant(reader, unit_names, "RepeatUnit"));
  return static_cast<RepeatUnit>(index);
}

Result<RepeatMode> deserialize_repeat_mode(json_in::Reader& reader) {
  LARKWELL_TRY(std::size_t index, json_in::read_variant(reader, mode_names, "RepeatMode"));
  return static_cast<RepeatMode>(index);
}

Result<RepeatRule> deserialize_repeat_rule(json_in::Reader& reader) {
  RepeatRule rule;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, rule_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(rule.unit, deserialize_repeat_unit(reader));
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(std::int64_t interval, reader.read_integer(0, UINT16_MAX, "u16"));
                     rule.interval = static_cast<std::uint16_t>(interval);
                     return {};
                   }
                   case 2: {
                     LARKWELL_TRY(rule.anchor, reader.read_string());
                     return {};
                   }
                   case 3: {
                     auto read_day = [](json_in::Reader& r) -> Result<std::uint8_t> {
                       LARKWELL_TRY(std::int64_t day, r.read_integer(0, UINT8_MAX, "u8"));
                       return static_cast<std::uint8_t>(day);
                     };
                     LARKWELL_TRY(rule.weekdays, json_in::read_list<std::uint8_t>(reader, read_day));
                     return {};
                   }
                   case 4: {
                     LARKWELL_TRY(rule.month_day, reader.read_any());
                     return {};
                   }
                   case 5: {
                     LARKWELL_TRY(rule.until, reader.read_optional_string());
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(rule.mode, deserialize_repeat_mode(reader));
                     return {};
                   }
                 }
               }));
  // Every member but `until` is required; the array form needs all seven.
  for (std::size_t i = 0; i < 7; ++i) {
    if (!form.has(i) && (form.array || i != 5)) return json_in::missing_member(reader, rule_shape, form, i);
  }
  return rule;
}

Result<RepeatCompletion> deserialize_repeat_completion(json_in::Reader& reader) {
  RepeatCompletion completion;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, repeat_completion_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(completion.child_id, reader.read_string());
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(completion.child_version, reader.read_integer(INT64_MIN, INT64_MAX, "i64"));
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(completion.previous_reminder_at, reader.read_optional_string());
                     return {};
                   }
                 }
               }));
  for (std::size_t i = 0; i < 3; ++i) {
    if (!form.has(i) && (form.array || i != 2))
      return json_in::missing_member(reader, repeat_completion_shape, form, i);
  }
  return completion;
}

Result<std::optional<RepeatRule>> deserialize_optional_repeat_rule(json_in::Reader& reader) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return std::optional<RepeatRule>();
  LARKWELL_TRY(RepeatRule rule, deserialize_repeat_rule(reader));
  return std::optional<RepeatRule>(std::move(rule));
}

Result<std::optional<RepeatCompletion>> deserialize_optional_repeat_completion(json_in::Reader& reader) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return std::optional<RepeatCompletion>();
  LARKWELL_TRY(RepeatCompletion completion, deserialize_repeat_completion(reader));
  return std::optional<RepeatCompletion>(std::move(completion));
}

Result<std::optional<RepeatRule>> parse_repeat_rule_json(std::string_view text) {
  return json_in::read_whole<std::optional<RepeatRule>>(text, deserialize_optional_repeat_rule);
}

Result<std::optional<RepeatCompletion>> parse_repeat_completion_json(std::string_view text) {
  return json_in::read_whole<std::optional<RepeatCompletion>>(text, deserialize_optional_repeat_completion);
}

}  // namespace larkwell
