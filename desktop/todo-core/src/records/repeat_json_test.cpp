#include "records/repeat_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

std::string rule_text(const std::optional<RepeatRule>& rule) {
  std::string out;
  serialize_optional_repeat_rule(rule, out);
  return out;
}

std::string repeat_completion_text(const std::optional<RepeatCompletion>& completion) {
  std::string out;
  serialize_optional_repeat_completion(completion, out);
  return out;
}

TEST(RepeatJson, WritesEveryMemberInOrder) {
  RepeatRule monthly;
  monthly.unit = RepeatUnit::month;
  monthly.interval = 1;
  monthly.anchor = "2024-01-31";
  monthly.month_day = "last";
  EXPECT_EQ(
      rule_text(monthly),
      R"({"unit":"month","interval":1,"anchor":"2024-01-31","weekdays":[],"monthDay":"last","until":null,"mode":"fixed"})");

  RepeatRule weekly{RepeatUnit::week, 2, "2024-03-04", {0, 6}, nullptr, "2024-12-31", RepeatMode::completion};
  EXPECT_EQ(
      rule_text(weekly),
      R"({"unit":"week","interval":2,"anchor":"2024-03-04","weekdays":[0,6],"monthDay":null,"until":"2024-12-31","mode":"completion"})");
  EXPECT_EQ(rule_text(std::nullopt), "null");

  EXPECT_EQ(repeat_completion_text(RepeatCompletion{"c", -1, std::nullopt}),
            R"({"childId":"c","childVersion":-1,"previousReminderAt":null})");
  EXPECT_EQ(repeat_completion_text(std::nullopt), "null");
}

constexpr const char* kMonthEndRule =
    R"({"unit":"month","interval":1,"anchor":"2024-01-31","weekdays":[],"monthDay":"last","until":null,"mode":"fixed"})";

TEST(RepeatJson, RuleColumnTexts) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: the text must not read
  };
  const Case cases[] = {
      {kMonthEndRule, kMonthEndRule},
      {"null", "null"},
      {"  null\n", "null"},
      {R"({"mode":"fixed","monthDay":"last","weekdays":[],"anchor":"2024-01-31","interval":1,"unit":"month"})",
       kMonthEndRule},
      {R"(["month",1,"2024-01-31",[],"last",null,"fixed"])", kMonthEndRule},
      {R"({"unit":{"week":null},"interval":65535,"anchor":"a","weekdays":[0,6],"monthDay":null,"until":"u","mode":"completion"})",
       R"({"unit":"week","interval":65535,"anchor":"a","weekdays":[0,6],"monthDay":null,"until":"u","mode":"completion"})"},
      {R"({"unit":"day","interval":0,"anchor":"","weekdays":[255],"monthDay":15,"until":null,"mode":"fixed"})",
       R"({"unit":"day","interval":0,"anchor":"","weekdays":[255],"monthDay":15,"until":null,"mode":"fixed"})"},
      // monthDay is kept as any value, members in their given order.
      {R"({"unit":"day","interval":1,"anchor":"","weekdays":[],"monthDay":{ "z" : [1, "x"], "a" : {} },"until":null,"mode":"fixed"})",
       R"({"unit":"day","interval":1,"anchor":"","weekdays":[],"monthDay":{"z":[1,"x"],"a":{}},"until":null,"mode":"fixed"})"},
      {"", nullptr},
      {"nulll", nullptr},
      {R"({"unit":"month","interval":1,"anchor":"a","weekdays":[],"monthDay":"last","until":null,"mode":"fixed"} x)",
       nullptr},
      {R"({"unit":"month","interval":1,"anchor":"a","weekdays":[],"until":null,"mode":"fixed"})", nullptr},
      {R"({"unit":{"week":1},"interval":1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})", nullptr},
      {R"({"unit":{},"interval":1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})", nullptr},
      {R"({"unit":"Week","interval":1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})", nullptr},
      {R"({"unit":1,"interval":1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})", nullptr},
      {R"({"unit":"day","interval":65536,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})", nullptr},
      {R"({"unit":"day","interval":-1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})", nullptr},
      {R"({"unit":"day","interval":2.0,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})", nullptr},
      {R"({"unit":"day","interval":1,"anchor":"a","weekdays":[256],"monthDay":1,"mode":"fixed"})", nullptr},
      {R"({"unit":"day","interval":1,"anchor":"a","weekdays":null,"monthDay":1,"mode":"fixed"})", nullptr},
      {R"({"unit":"day","interval":1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed","note":""})",
       nullptr},
      {R"({"unit":"day","unit":"day","interval":1,"anchor":"a","weekdays":[],"monthDay":1,"mode":"fixed"})",
       nullptr},
      {R"(["month",1,"2024-01-31",[],"last","fixed"])", nullptr},
      {R"(["month",1,"2024-01-31",[],"last",null,"fixed",1])", nullptr},
  };
  for (const Case& c : cases) {
    auto rule = parse_repeat_rule_json(c.text);
    if (!c.written) {
      EXPECT_FALSE(rule.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(rule.ok()) << c.text << ": " << rule.message();
    const std::string written = rule_text(*rule);
    EXPECT_EQ(written, c.written) << c.text;
    auto again = parse_repeat_rule_json(written);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(rule_text(*again), written);
  }
}

TEST(RepeatJson, RuleFailureTexts) {
  struct Case {
    const char* text;
    const char* starts;
  };
  const Case cases[] = {
      {R"({"unit":"day"})", "missing field `interval`"},
      {R"({"unit":"day","interval":1,"anchor":"a","weekdays":[],"mode":"fixed"})",
       "missing field `monthDay`"},
      {R"(["day",1,"a",[],1,null])", "invalid length 6, expected struct RepeatRule with 7 elements"},
      {R"({"note":""})",
       "unknown field `note`, expected one of `unit`, `interval`, `anchor`, `weekdays`, `monthDay`, `until`, "
       "`mode`"},
      {R"({"unit":"hour"})", "unknown variant `hour`, expected one of `day`, `week`, `month`, `year`"},
      {R"({"unit":"day","interval":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"unit":"day","interval":2.0})", "invalid type: floating point `2.0`, expected u16"},
      {R"({"unit":"day","unit":"day"})", "duplicate field `unit`"},
      {"1", "invalid type: integer `1`, expected struct RepeatRule"},
  };
  for (const Case& c : cases) {
    auto rule = parse_repeat_rule_json(c.text);
    ASSERT_FALSE(rule.ok()) << c.text;
    EXPECT_EQ(rule.message().rfind(c.starts, 0), 0u) << rule.message();
  }
}

TEST(RepeatJson, CompletionColumnTexts) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {R"({"childId":"c","childVersion":3,"previousReminderAt":"t"})",
       R"({"childId":"c","childVersion":3,"previousReminderAt":"t"})"},
      {R"({"childId":"c","childVersion":-1})",
       R"({"childId":"c","childVersion":-1,"previousReminderAt":null})"},
      {R"({"childId":"c","childVersion":9223372036854775807})",
       R"({"childId":"c","childVersion":9223372036854775807,"previousReminderAt":null})"},
      {R"({"childId":"c","childVersion":-9223372036854775808})",
       R"({"childId":"c","childVersion":-9223372036854775808,"previousReminderAt":null})"},
      {R"(["c",1,null])", R"({"childId":"c","childVersion":1,"previousReminderAt":null})"},
      {"null", "null"},
      {R"({"childId":"c","childVersion":9223372036854775808})", nullptr},
      {R"({"childId":"c","childVersion":1e3})", nullptr},
      {R"({"childId":"c"})", nullptr},
      {R"({"childVersion":1})", nullptr},
      {R"(["c",1])", nullptr},
      {R"({"childId":"c","childVersion":1,"x":null})", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto completion = parse_repeat_completion_json(c.text);
    if (!c.written) {
      EXPECT_FALSE(completion.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(completion.ok()) << c.text << ": " << completion.message();
    EXPECT_EQ(repeat_completion_text(*completion), c.written) << c.text;
  }
}

}  // namespace
}  // namespace larkwell
