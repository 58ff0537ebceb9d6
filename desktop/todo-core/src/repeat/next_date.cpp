#include "repeat/next_date.h"

#include <algorithm>
#include <string>

#include "repeat/rule_check.h"

namespace larkwell {

namespace chr = std::chrono;

namespace {

Error out_of_range() { return fail(std::string(kRepeatDateOutOfRange)); }

bool in_range(chr::sys_days day) {
  return day >= chr::sys_days(kFirstRepeatDate) && day <= chr::sys_days(kLastRepeatDate);
}

Result<Date> add_days(Date date, long long days) {
  auto day = chr::sys_days(date) + chr::days(days);
  if (!in_range(day)) return out_of_range();
  return Date{day};
}

int year_of(Date d) { return static_cast<int>(d.year()); }
unsigned month_of(Date d) { return static_cast<unsigned>(d.month()); }
unsigned day_of(Date d) { return static_cast<unsigned>(d.day()); }
long long month_index(Date d) { return 12LL * year_of(d) + month_of(d); }

Result<Date> add_months(Date date, long long months) {
  long long index = 12LL * year_of(date) + (month_of(date) - 1) + months;
  long long year = index >= 0 ? index / 12 : (index - 11) / 12;
  if (year < year_of(kFirstRepeatDate) || year > year_of(kLastRepeatDate)) return out_of_range();
  auto month = static_cast<unsigned>(index - year * 12 + 1);
  return clamp_month_day(static_cast<int>(year), month, day_of(date));
}

Result<Date> next_completion_date(const RepeatRule& rule, Date reference) {
  const long long n = rule.interval;
  switch (rule.unit) {
    case RepeatUnit::day:
      return add_days(reference, n);
    case RepeatUnit::week:
      return add_days(reference, 7 * n);
    case RepeatUnit::month:
      return add_months(reference, n);
    case RepeatUnit::year:
      return add_months(reference, 12 * n);
  }
  return out_of_range();
}

// The day of the month a `month` rule asks for; "last" is the 31st, cut to each month's length.
unsigned wanted_month_day(const json::Value& month_day) {
  if (month_day.is_string()) return 31;
  return static_cast<unsigned>(month_day.get<std::int64_t>());
}

unsigned month_length(int year, unsigned month) {
  return static_cast<unsigned>(
      chr::year_month_day_last{chr::year{year}, chr::month_day_last{chr::month{month}}}.day());
}

bool fixed_matches(const RepeatRule& rule, Date anchor, chr::sys_days anchor_monday, chr::sys_days day) {
  const long long n = rule.interval;
  Date date{day};
  switch (rule.unit) {
    case RepeatUnit::day:
      return (day - chr::sys_days(anchor)).count() % n == 0;
    case RepeatUnit::week: {
      long long weeks = (day - anchor_monday).count() / 7;
      auto weekday = static_cast<std::uint8_t>(chr::weekday{day}.iso_encoding() - 1);
      return weeks % n == 0 &&
             std::find(rule.weekdays.begin(), rule.weekdays.end(), weekday) != rule.weekdays.end();
    }
    case RepeatUnit::month: {
      if ((month_index(date) - month_index(anchor)) % n != 0) return false;
      unsigned wanted =
          std::min(wanted_month_day(rule.month_day), month_length(year_of(date), month_of(date)));
      return day_of(date) == wanted;
    }
    case RepeatUnit::year: {
      if ((year_of(date) - year_of(anchor)) % n != 0 || date.month() != anchor.month()) return false;
      return day_of(date) == std::min(day_of(anchor), month_length(year_of(date), month_of(anchor)));
    }
  }
  return false;
}

Result<Date> next_fixed_date(const RepeatRule& rule, Date anchor, Date due_date, Date reference_date) {
  LARKWELL_TRY(Date start, add_days(std::max(due_date, reference_date), 1));
  auto anchor_day = chr::sys_days(anchor);
  auto anchor_monday = anchor_day - chr::days(chr::weekday{anchor_day}.iso_encoding() - 1);
  auto day = chr::sys_days(start);
  for (int examined = 0; examined < kFixedRepeatSearchDays; ++examined, day += chr::days(1)) {
    if (!in_range(day)) return out_of_range();
    if (day < anchor_day) continue;
    if (fixed_matches(rule, anchor, anchor_monday, day)) return Date{day};
  }
  return fail(std::string(kRepeatNoNextDate));
}

}  // namespace

Result<std::optional<Date>> next_repeat_date(const RepeatRule& rule, Date due_date, Date reference_date) {
  LARKWELL_TRY_STATUS(validate_repeat_rule(rule));
  LARKWELL_TRY(Date anchor, parse_repeat_date(rule.anchor));
  Result<Date> next = rule.mode == RepeatMode::completion
                          ? next_completion_date(rule, reference_date)
                          : next_fixed_date(rule, anchor, due_date, reference_date);
  if (!next) return std::move(next).error();
  if (rule.until) {
    LARKWELL_TRY(Date until, parse_repeat_date(*rule.until));
    if (*next > until) return std::optional<Date>();
  }
  return std::optional<Date>(*next);
}

Result<std::optional<TimePoint>> next_repeat_due(const RepeatRule& rule, TimePoint due_at,
                                                 TimePoint reference) {
  LocalTime due_local = to_local(due_at);
  auto due_day = chr::floor<chr::days>(due_local);
  LARKWELL_TRY(auto next, next_repeat_date(rule, Date{due_day}, local_date(reference)));
  if (!next) return std::optional<TimePoint>();
  LocalTime wanted = chr::local_days(*next) + (due_local - due_day);
  auto instant = local_to_instant(wanted, kRepeatGapForwardMinutes);
  if (!instant) return fail(std::string(kRepeatLocalTimeInvalid));
  return std::optional<TimePoint>(*instant);
}

}  // namespace larkwell
