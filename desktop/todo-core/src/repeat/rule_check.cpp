#include "repeat/rule_check.h"

#include <algorithm>

namespace larkwell {

namespace chr = std::chrono;

Result<Date> parse_repeat_date(std::string_view text) {
  // parse_date takes only the canonical form, so its result written back is the text itself.
  auto date = parse_date(text);
  if (!date || format_date(*date) != text) return fail(std::string(kRepeatDateInvalid));
  return *date;
}

Result<Date> clamp_month_day(int year, unsigned month, unsigned day) {
  if (month < 1 || month > 12 || day < 1) return fail(std::string(kRepeatDateOutOfRange));
  chr::year_month_day_last last{chr::year{year}, chr::month_day_last{chr::month{month}}};
  Date date{chr::year{year}, chr::month{month}, std::min(chr::day{day}, last.day())};
  if (!date.ok() || date < kFirstRepeatDate || date > kLastRepeatDate)
    return fail(std::string(kRepeatDateOutOfRange));
  return date;
}

namespace {

bool valid_month_day(const json::Value& value) {
  if (value.is_string()) return value.get_ref<const std::string&>() == "last";
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    return n >= 1 && n <= 31;
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    return n >= 1 && n <= 31;
  }
  // Fractions, exponents ("5.0" and "5e0" are floats), null and every other kind.
  return false;
}

}  // namespace

Status validate_repeat_rule(const RepeatRule& rule) {
  LARKWELL_TRY(Date anchor, parse_repeat_date(rule.anchor));
  if (rule.interval < 1 || rule.interval > 99) return fail(std::string(kRepeatIntervalInvalid));
  bool seen[7] = {};
  for (std::uint8_t weekday : rule.weekdays) {
    if (weekday > 6 || seen[weekday]) return fail(std::string(kRepeatWeekdaysInvalid));
    seen[weekday] = true;
  }
  if (rule.unit == RepeatUnit::week && rule.mode == RepeatMode::fixed && rule.weekdays.empty())
    return fail(std::string(kRepeatWeekdaysMissing));
  if (!valid_month_day(rule.month_day)) return fail(std::string(kRepeatMonthDayInvalid));
  if (rule.until) {
    LARKWELL_TRY(Date until, parse_repeat_date(*rule.until));
    if (until < anchor) return fail(std::string(kRepeatUntilBeforeAnchor));
  }
  return {};
}

Status check_repeat_due(const RepeatRule& rule, const std::optional<std::string>& due_at) {
  LARKWELL_TRY_STATUS(validate_repeat_rule(rule));
  return check_due_of_valid_rule(rule, due_at);
}

Status check_due_of_valid_rule(const RepeatRule& rule, const std::optional<std::string>& due_at) {
  if (!due_at) return fail(std::string(kRepeatDueMissing));
  auto due = parse_rfc3339(*due_at);
  if (!due) return fail(std::string(kRepeatDueInvalid));
  // Compared as texts, byte by byte.
  if (rule.until && *rule.until < format_date(local_date(*due)))
    return fail(std::string(kRepeatUntilBeforeDue));
  return {};
}

}  // namespace larkwell
