#include "repeat/next_date.h"

#include <gtest/gtest.h>

#include "base/test_support/scoped_env.h"
#include "json/reader.h"

namespace larkwell {
namespace {

namespace chr = std::chrono;

Date date(std::string_view text) { return parse_date(text).value(); }

RepeatRule rule_of(RepeatUnit unit, int interval, const char* anchor, RepeatMode mode = RepeatMode::fixed) {
  RepeatRule rule;
  rule.unit = unit;
  rule.interval = static_cast<std::uint16_t>(interval);
  rule.anchor = anchor;
  rule.month_day = json::parse_strict("1").value();
  rule.mode = mode;
  return rule;
}

RepeatRule monthly(const char* anchor, const char* month_day, int interval = 1,
                   RepeatMode mode = RepeatMode::fixed) {
  RepeatRule rule = rule_of(RepeatUnit::month, interval, anchor, mode);
  rule.month_day = json::parse_strict(month_day).value();
  return rule;
}

RepeatRule weekly(int interval, const char* anchor, std::vector<std::uint8_t> weekdays) {
  RepeatRule rule = rule_of(RepeatUnit::week, interval, anchor);
  rule.weekdays = std::move(weekdays);
  return rule;
}

// The next date as text, "none" when the schedule ended, or the message.
std::string next_of(const RepeatRule& rule, const char* due, const char* reference) {
  auto next = next_repeat_date(rule, date(due), date(reference));
  if (!next) return next.message();
  return *next ? format_date(**next) : "none";
}

struct NextDateCase {
  const char* name;
  RepeatRule rule;
  const char* due;
  const char* reference;
  const char* expected;
};

void check(const std::vector<NextDateCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(next_of(c.rule, c.due, c.reference), c.expected) << c.name;
}

TEST(NextRepeatDate, FixedMonthEndsAndLeapYears) {
  check({
      {"31st into February", monthly("2025-01-31", "31"), "2025-01-31", "2025-01-31", "2025-02-28"},
      {"31st back to March", monthly("2025-01-31", "31"), "2025-02-28", "2025-02-28", "2025-03-31"},
      {"31st into April", monthly("2025-01-31", "31"), "2025-03-31", "2025-03-31", "2025-04-30"},
      {"31st into a leap February", monthly("2024-01-31", "31"), "2024-01-31", "2024-01-31", "2024-02-29"},
      {"last in a leap year", monthly("2024-01-01", "\"last\""), "2024-01-31", "2024-01-31", "2024-02-29"},
      {"last in a common year", monthly("2025-01-01", "\"last\""), "2025-01-31", "2025-01-31", "2025-02-28"},
      {"last of a 30-day month", monthly("2025-01-01", "\"last\""), "2025-03-31", "2025-03-31", "2025-04-30"},
      {"every other month", monthly("2025-01-15", "15", 2), "2025-01-15", "2025-01-15", "2025-03-15"},
      {"month counted from the anchor", monthly("2025-01-15", "15", 2), "2025-02-20", "2025-02-20",
       "2025-03-15"},
      {"before the anchor", monthly("2025-06-10", "10"), "2025-01-01", "2025-01-01", "2025-06-10"},
      {"year on 29 Feb, common year", rule_of(RepeatUnit::year, 1, "2024-02-29"), "2024-02-29", "2024-02-29",
       "2025-02-28"},
      {"year on 29 Feb, leap year", rule_of(RepeatUnit::year, 1, "2024-02-29"), "2027-02-28", "2027-02-28",
       "2028-02-29"},
      {"every four years", rule_of(RepeatUnit::year, 4, "2024-02-29"), "2024-02-29", "2024-02-29",
       "2028-02-29"},
      {"yearly ignores monthDay", rule_of(RepeatUnit::year, 1, "2025-07-04"), "2025-07-04", "2025-07-04",
       "2026-07-04"},
      {"every 99 years on 29 Feb", rule_of(RepeatUnit::year, 99, "2000-02-29"), "2000-02-29", "2000-02-29",
       "2099-02-28"},
  });
}

TEST(NextRepeatDate, FixedDaysAndWeeks) {
  check({
      {"daily", rule_of(RepeatUnit::day, 1, "2025-03-01"), "2025-03-05", "2025-03-05", "2025-03-06"},
      {"every other day from the anchor", rule_of(RepeatUnit::day, 2, "2025-03-01"), "2025-03-02",
       "2025-03-02", "2025-03-03"},
      {"every third day", rule_of(RepeatUnit::day, 3, "2025-03-01"), "2025-03-01", "2025-03-01",
       "2025-03-04"},
      // Anchored on Wednesday 5 March: Monday 3 March lies before the anchor.
      {"two weeks, anchor week", weekly(2, "2025-03-05", {0, 3}), "2025-03-01", "2025-03-01", "2025-03-06"},
      {"two weeks, skips the off week", weekly(2, "2025-03-05", {0, 3}), "2025-03-06", "2025-03-06",
       "2025-03-17"},
      {"two weeks, same week", weekly(2, "2025-03-05", {0, 3}), "2025-03-17", "2025-03-17", "2025-03-20"},
      {"two weeks, Sunday", weekly(2, "2025-03-05", {6}), "2025-03-05", "2025-03-05", "2025-03-09"},
      {"weekly on Sunday after it", weekly(1, "2025-03-05", {6}), "2025-03-09", "2025-03-09", "2025-03-16"},
      // Completed three days late: the next day is the one after the completion, not one already past.
      {"late completion", rule_of(RepeatUnit::day, 1, "2025-03-01"), "2025-03-10", "2025-03-13",
       "2025-03-14"},
      {"early completion", rule_of(RepeatUnit::day, 1, "2025-03-01"), "2025-03-10", "2025-03-07",
       "2025-03-11"},
      {"late weekly", weekly(1, "2025-03-03", {0}), "2025-03-03", "2025-03-19", "2025-03-24"},
  });
}

TEST(NextRepeatDate, CompletionModeCountsFromTheReferenceDate) {
  using M = RepeatMode;
  check({
      {"days", rule_of(RepeatUnit::day, 3, "2020-01-01", M::completion), "2025-03-01", "2025-03-13",
       "2025-03-16"},
      {"weeks", rule_of(RepeatUnit::week, 2, "2020-01-01", M::completion), "2025-03-20", "2025-03-13",
       "2025-03-27"},
      {"month end", monthly("2020-01-05", "5", 1, M::completion), "2025-01-05", "2025-01-31", "2025-02-28"},
      {"month end, leap", monthly("2020-01-05", "5", 1, M::completion), "2024-01-05", "2024-01-31",
       "2024-02-29"},
      {"months over a year end", monthly("2020-01-05", "5", 3, M::completion), "2025-01-05", "2025-11-30",
       "2026-02-28"},
      {"year from 29 Feb", rule_of(RepeatUnit::year, 1, "2020-01-01", M::completion), "2024-01-01",
       "2024-02-29", "2025-02-28"},
      {"four years from 29 Feb", rule_of(RepeatUnit::year, 4, "2020-01-01", M::completion), "2024-01-01",
       "2024-02-29", "2028-02-29"},
      // The anchor plays no part: a reference before it still counts from the reference.
      {"before the anchor", rule_of(RepeatUnit::day, 1, "2030-01-01", M::completion), "2025-03-01",
       "2025-03-01", "2025-03-02"},
  });
}

TEST(NextRepeatDate, UntilIsInclusive) {
  for (RepeatMode mode : {RepeatMode::fixed, RepeatMode::completion}) {
    RepeatRule rule = rule_of(RepeatUnit::day, 2, "2025-03-01", mode);
    rule.until = "2025-03-03";
    EXPECT_EQ(next_of(rule, "2025-03-01", "2025-03-01"), "2025-03-03");
    rule.until = "2025-03-02";
    EXPECT_EQ(next_of(rule, "2025-03-01", "2025-03-01"), "none");
  }
  RepeatRule yearly = rule_of(RepeatUnit::year, 1, "2024-02-29");
  yearly.until = "2025-02-28";
  EXPECT_EQ(next_of(yearly, "2024-02-29", "2024-02-29"), "2025-02-28");
  yearly.until = "2025-02-27";
  EXPECT_EQ(next_of(yearly, "2024-02-29", "2024-02-29"), "none");
}

TEST(NextRepeatDate, Failures) {
  RepeatRule bad = rule_of(RepeatUnit::day, 0, "2025-03-01");
  EXPECT_EQ(next_of(bad, "2025-03-01", "2025-03-01"), "重复间隔应为1至99");
  // A schedule that starts after the whole search window.
  EXPECT_EQ(next_of(rule_of(RepeatUnit::day, 1, "2200-01-01"), "2025-03-01", "2025-03-01"),
            "无法计算下一次重复日期");
  EXPECT_EQ(next_of(rule_of(RepeatUnit::day, 1, "2025-03-01"), "9999-12-31", "9999-12-31"),
            "重复日期超出范围");
  EXPECT_EQ(next_of(rule_of(RepeatUnit::year, 1, "9990-06-01"), "9999-06-01", "9999-06-01"),
            "重复日期超出范围");
  EXPECT_EQ(
      next_of(rule_of(RepeatUnit::year, 1, "2020-01-01", RepeatMode::completion), "9999-06-01", "9999-06-01"),
      "重复日期超出范围");
  EXPECT_EQ(
      next_of(rule_of(RepeatUnit::day, 1, "2025-03-01", RepeatMode::completion), "9999-12-31", "9999-12-31"),
      "重复日期超出范围");
}

// The next due time, written in UTC, or the message.
std::string next_due_of(const RepeatRule& rule, const char* due_at, const char* reference) {
  auto next = next_repeat_due(rule, parse_rfc3339(due_at).value(), parse_rfc3339(reference).value());
  if (!next) return next.message();
  return *next ? format_utc_timestamp(**next) : "none";
}

TEST(NextRepeatDue, KeepsTheLocalTimeOfDayAcrossDaylightSaving) {
  RepeatRule daily = rule_of(RepeatUnit::day, 1, "2025-01-01");
  struct DueCase {
    const char* zone;
    const char* due_at;
    const char* expected;
  } cases[] = {
      {"UTC", "2025-03-08T02:30:00.250Z", "2025-03-09T02:30:00.250Z"},
      {"UTC", "2025-03-08T09:00:00+08:00", "2025-03-09T01:00:00.000Z"},
      // New York: 2 a.m. on 9 March jumps to 3 a.m.; 1 a.m. to 2 a.m. on 2 November happens twice.
      {"America/New_York", "2025-03-07T09:00:00-05:00", "2025-03-08T14:00:00.000Z"},
      {"America/New_York", "2025-03-08T09:00:00-05:00", "2025-03-09T13:00:00.000Z"},
      {"America/New_York", "2025-03-08T02:30:00-05:00", "2025-03-09T07:00:00.000Z"},
      {"America/New_York", "2025-03-08T07:30:15.500Z", "2025-03-09T07:00:15.500Z"},
      {"America/New_York", "2025-11-01T01:30:00-04:00", "2025-11-02T05:30:00.000Z"},
      {"America/New_York", "2025-11-02T01:30:00-05:00", "2025-11-03T06:30:00.000Z"},
      // The due text's own offset does not matter, only the local reading of its instant.
      {"America/New_York", "2025-03-08T22:00:00+08:00", "2025-03-09T13:00:00.000Z"},
      // Berlin: 30 March 02:00 jumps to 03:00; 26 October 02:00 to 03:00 happens twice.
      {"Europe/Berlin", "2025-03-29T02:00:00+01:00", "2025-03-30T01:00:00.000Z"},
      {"Europe/Berlin", "2025-03-29T02:59:00+01:00", "2025-03-30T01:00:00.000Z"},
      {"Europe/Berlin", "2025-10-25T02:30:00+02:00", "2025-10-26T00:30:00.000Z"},
  };
  for (const auto& c : cases) {
    testing::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(next_due_of(daily, c.due_at, c.due_at), c.expected) << c.zone << " " << c.due_at;
  }
}

TEST(NextRepeatDue, TakesTheReferenceDateInTheLocalZone) {
  RepeatRule daily = rule_of(RepeatUnit::day, 1, "2025-01-01");
  testing::ScopedTimeZone zone("America/New_York");
  // Completed at 01:00 UTC on the 11th, which is still the 10th in New York.
  EXPECT_EQ(next_due_of(daily, "2025-03-05T09:00:00-05:00", "2025-03-11T01:00:00Z"),
            "2025-03-11T13:00:00.000Z");
  RepeatRule ended = daily;
  ended.until = "2025-03-10";
  EXPECT_EQ(next_due_of(ended, "2025-03-05T09:00:00-05:00", "2025-03-11T01:00:00Z"), "none");
  RepeatRule bad = daily;
  bad.anchor = "2025-1-1";
  EXPECT_EQ(next_due_of(bad, "2025-03-05T09:00:00-05:00", "2025-03-05T09:00:00-05:00"), "重复日期无效");
}

TEST(NextRepeatDue, GapLongerThanTheForwardLimitFails) {
  // A zone whose clocks jump four hours, from 02:00 to 06:00, on the second Sunday of March.
  testing::ScopedTimeZone zone("AAA0BBB-4,M3.2.0/2,M11.1.0/2");
  RepeatRule daily = rule_of(RepeatUnit::day, 1, "2025-01-01");
  EXPECT_EQ(next_due_of(daily, "2025-03-08T02:30:00Z", "2025-03-08T02:30:00Z"),
            "下一次重复时间在当地时区无效");
  // 180 minutes on from 03:00 is 06:00, the first reading that exists.
  EXPECT_EQ(next_due_of(daily, "2025-03-08T03:00:00Z", "2025-03-08T03:00:00Z"), "2025-03-09T02:00:00.000Z");
}

}  // namespace
}  // namespace larkwell
