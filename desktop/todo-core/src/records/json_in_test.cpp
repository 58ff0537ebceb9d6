// The pull reader's limits and positions as the record readers report them.

#include <gtest/gtest.h>

#include "json/json_in.h"
#include "json/writer.h"
#include "records/repeat_json.h"
#include "records/step_json.h"

namespace larkwell {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonIn, NestingIsLimitedTo128Levels) {
  // A skipped unknown member and a kept monthDay both count against the one limit.
  auto step = [](int depth) {
    return parse_todo_steps_json(R"([{"id":"a","text":"t","x":)" + nested(depth) + "}]");
  };
  EXPECT_TRUE(step(126).ok());
  auto too_deep = step(127);
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.message().rfind("recursion limit exceeded", 0), 0u) << too_deep.message();

  auto rule = [](int depth) {
    return parse_repeat_rule_json(R"({"unit":"day","interval":1,"anchor":"","weekdays":[],"monthDay":)" +
                                  nested(depth) + R"(,"until":null,"mode":"fixed"})");
  };
  EXPECT_TRUE(rule(127).ok());
  EXPECT_FALSE(rule(128).ok());
}

TEST(JsonIn, AKeptValueFollowsTheTreeRules) {
  auto month_day = [](std::string_view value) {
    auto rule =
        parse_repeat_rule_json(R"({"unit":"month","interval":1,"anchor":"","weekdays":[],"monthDay":)" +
                               std::string(value) + R"(,"until":null,"mode":"fixed"})");
    return rule.ok() ? json::to_text((*rule)->month_day) : rule.message();
  };
  EXPECT_EQ(month_day("-0"), "-0.0");
  EXPECT_EQ(month_day(R"({"b":1,"a":2,"b":3})"), R"({"b":3,"a":2})");
  EXPECT_EQ(month_day("1e400"), "number out of range at line 1 column 71");
}

TEST(JsonIn, PositionsCountLinesAndColumns) {
  auto steps = parse_todo_steps_json("[\n  {\"id\": \"a\"}\n]");
  ASSERT_FALSE(steps.ok());
  EXPECT_EQ(steps.message(), "missing field `text` at line 2 column 13");
}

}  // namespace
}  // namespace larkwell
