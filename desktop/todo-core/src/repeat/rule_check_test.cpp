#include "repeat/rule_check.h"

#include <gtest/gtest.h>

#include "base/test_support/message_of.h"
#include "base/test_support/scoped_env.h"
#include "json/reader.h"

namespace larkwell {
namespace {

namespace chr = std::chrono;
using testing::message_of;

Date ymd(int y, unsigned m, unsigned d) { return Date{chr::year{y}, chr::month{m}, chr::day{d}}; }

json::Value json_of(std::string_view text) { return json::parse_strict(text).value(); }

RepeatRule daily_rule_from_2025() {
  RepeatRule rule;
  rule.unit = RepeatUnit::day;
  rule.interval = 1;
  rule.anchor = "2025-03-01";
  rule.month_day = json_of("1");
  return rule;
}

TEST(ParseRepeatDate, TakesOnlyTheCanonicalForm) {
  EXPECT_EQ(parse_repeat_date("2025-03-07").value(), ymd(2025, 3, 7));
  EXPECT_EQ(parse_repeat_date("2024-02-29").value(), ymd(2024, 2, 29));
  for (const char* text : {"2025-3-7", " 2025-03-07", "2025-03-07 ", "2025-03-07T00:00", "2025-02-29",
                           "2025-13-01", "20250307", "", "+2025-03-07"}) {
    auto date = parse_repeat_date(text);
    ASSERT_FALSE(date.ok()) << text;
    EXPECT_EQ(date.message(), "重复日期无效") << text;
  }
}

TEST(ClampMonthDay, CutsTheDayToTheMonthsLength) {
  struct Case {
    int year;
    unsigned month, day;
    Date expected;
  } cases[] = {
      {2025, 2, 31, ymd(2025, 2, 28)},   {2024, 2, 31, ymd(2024, 2, 29)}, {2100, 2, 29, ymd(2100, 2, 28)},
      {2000, 2, 30, ymd(2000, 2, 29)},   {2025, 4, 31, ymd(2025, 4, 30)}, {2025, 1, 15, ymd(2025, 1, 15)},
      {9999, 12, 31, ymd(9999, 12, 31)},
  };
  for (const auto& c : cases) {
    auto date = clamp_month_day(c.year, c.month, c.day);
    ASSERT_TRUE(date.ok()) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(*date, c.expected) << c.year << "-" << c.month << "-" << c.day;
  }
  for (auto [year, month] : {std::pair{2025, 0u}, {2025, 13u}, {10000, 1u}, {-1, 12u}}) {
    auto date = clamp_month_day(year, month, 1);
    ASSERT_FALSE(date.ok()) << year << "-" << month;
    EXPECT_EQ(date.message(), "重复日期超出范围");
  }
}

TEST(ValidateRepeatRule, FirstFailingCheckDecides) {
  struct Case {
    const char* name;
    void (*change)(RepeatRule&);
    const char* message;  // empty: valid
  } cases[] = {
      {"daily", [](RepeatRule&) {}, ""},
      {"anchor not canonical", [](RepeatRule& r) { r.anchor = "2025-3-1"; }, "重复日期无效"},
      {"anchor wins over interval",
       [](RepeatRule& r) {
         r.anchor = "";
         r.interval = 0;
       },
       "重复日期无效"},
      {"interval 0", [](RepeatRule& r) { r.interval = 0; }, "重复间隔应为1至99"},
      {"interval 99", [](RepeatRule& r) { r.interval = 99; }, ""},
      {"interval 100", [](RepeatRule& r) { r.interval = 100; }, "重复间隔应为1至99"},
      {"weekday 7",
       [](RepeatRule& r) {
         r.weekdays = {0, 7};
       },
       "重复星期无效"},
      {"weekday twice",
       [](RepeatRule& r) {
         r.weekdays = {3, 1, 3};
       },
       "重复星期无效"},
      {"weekdays on a day rule",
       [](RepeatRule& r) {
         r.weekdays = {6, 0};
       },
       ""},
      {"fixed week without weekdays", [](RepeatRule& r) { r.unit = RepeatUnit::week; },
       "请至少选择一个重复星期"},
      {"bad weekday before empty check",
       [](RepeatRule& r) {
         r.unit = RepeatUnit::week;
         r.weekdays = {9};
       },
       "重复星期无效"},
      {"completion week without weekdays",
       [](RepeatRule& r) {
         r.unit = RepeatUnit::week;
         r.mode = RepeatMode::completion;
       },
       ""},
      {"until equal to anchor", [](RepeatRule& r) { r.until = "2025-03-01"; }, ""},
      {"until before anchor", [](RepeatRule& r) { r.until = "2025-02-28"; }, "重复截止日期不能早于开始日期"},
      {"until not canonical", [](RepeatRule& r) { r.until = "2025-3-7"; }, "重复日期无效"},
      {"month day before until",
       [](RepeatRule& r) {
         r.month_day = nullptr;
         r.until = "2025-3-7";
       },
       "重复月日期无效"},
  };
  for (const auto& c : cases) {
    RepeatRule rule = daily_rule_from_2025();
    c.change(rule);
    EXPECT_EQ(message_of(validate_repeat_rule(rule)), c.message) << c.name;
  }
}

TEST(ValidateRepeatRule, MonthDayIsAWholeNumberFrom1To31OrLastForEveryUnit) {
  const char* accepted[] = {"1", "5", "31", "\"last\""};
  const char* refused[] = {"5.0", "5e0", "null",  "0",        "32",  "-1",
                           "-0",  "5.5", "\"5\"", "\"Last\"", "[5]", "true"};
  for (RepeatUnit unit : {RepeatUnit::day, RepeatUnit::week, RepeatUnit::month, RepeatUnit::year}) {
    for (RepeatMode mode : {RepeatMode::fixed, RepeatMode::completion}) {
      RepeatRule rule = daily_rule_from_2025();
      rule.unit = unit;
      rule.mode = mode;
      rule.weekdays = {2};
      for (const char* text : accepted) {
        rule.month_day = json_of(text);
        EXPECT_TRUE(validate_repeat_rule(rule).ok()) << text;
      }
      for (const char* text : refused) {
        rule.month_day = json_of(text);
        EXPECT_EQ(message_of(validate_repeat_rule(rule)), "重复月日期无效") << text;
      }
    }
  }
  // Built in code rather than read: a signed integer counts like an unsigned one.
  RepeatRule rule = daily_rule_from_2025();
  rule.month_day = 5;
  EXPECT_TRUE(validate_repeat_rule(rule).ok());
  rule.month_day = -5;
  EXPECT_EQ(message_of(validate_repeat_rule(rule)), "重复月日期无效");
}

TEST(CheckRepeatDue, NeedsAValidDueTimeNotAfterUntil) {
  RepeatRule bad = daily_rule_from_2025();
  bad.interval = 0;
  EXPECT_EQ(message_of(check_repeat_due(bad, "2025-03-01T09:00:00Z")), "重复间隔应为1至99");

  RepeatRule rule = daily_rule_from_2025();
  EXPECT_EQ(message_of(check_repeat_due(rule, std::nullopt)),
            "这条重复任务需要交付日期，请使用新版修改重复任务日期");
  EXPECT_EQ(message_of(check_repeat_due(rule, "2025-03-01")), "重复任务交付日期无效");
  EXPECT_EQ(message_of(check_repeat_due(rule, "tomorrow")), "重复任务交付日期无效");
  EXPECT_TRUE(check_repeat_due(rule, "2099-03-01T09:00:00+08:00").ok());
}

TEST(CheckRepeatDue, ComparesUntilWithTheLocalDateOfTheDueTime) {
  RepeatRule rule = daily_rule_from_2025();
  rule.until = "2025-03-09";
  struct Case {
    const char* zone;
    const char* due;
    bool ok;
  } cases[] = {
      {"UTC", "2025-03-09T23:59:59.999Z", true},
      {"UTC", "2025-03-10T00:00:00Z", false},
      // 03:30 UTC on the 10th is still the 9th in New York, and already the 10th in Berlin.
      {"UTC", "2025-03-10T03:30:00Z", false},
      {"America/New_York", "2025-03-10T03:30:00Z", true},
      {"Europe/Berlin", "2025-03-09T23:30:00Z", false},
      {"Europe/Berlin", "2025-03-09T22:59:59+00:00", true},
      {"America/New_York", "2025-03-10T09:00:00+08:00", true},
  };
  for (const auto& c : cases) {
    testing::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(message_of(check_repeat_due(rule, c.due)), c.ok ? "" : "重复截止日期不能早于当前交付日期")
        << c.zone << " " << c.due;
  }
}

}  // namespace
}  // namespace larkwell
