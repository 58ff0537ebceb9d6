#include "json/complaint.h"

#include <gtest/gtest.h>

#include "json/reader.h"

namespace larkwell::json {
namespace {

TEST(Complaint, NamesTheFoundKind) {
  struct Case {
    const char* json;
    const char* found;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"5.0", "floating point `5.0`"},
      {"2.5", "floating point `2.5`"},
      {"-0", "floating point `-0.0`"},
      {"1e20", "floating point `100000000000000000000.0`"},
      {"1e-7", "floating point `0.0000001`"},
      {"\"x\"", "string \"x\""},
      {R"("a\"b\\c\n\t\u0001")", R"(string "a\"b\\c\n\t\u{1}")"},
      {"\"中文\"", "string \"中文\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto value = parse_strict(c.json);
    ASSERT_TRUE(value.ok()) << c.json;
    EXPECT_EQ(found_kind(*value), c.found) << c.json;
  }
}

TEST(Complaint, NamesTheKindWithAnArticle) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "a boolean"},
      {"-5", "an integer"},
      {"5", "an integer"},
      {"5.0", "a floating point number"},
      {"\"x\"", "a string"},
      {"[]", "a sequence"},
      {"{}", "a map"},
  };
  for (const auto& [json, kind] : cases) {
    EXPECT_EQ(invalid_kind(*parse_strict(json), "a map"),
              "invalid type: " + std::string(kind) + ", expected a map")
        << json;
  }
}

TEST(Complaint, WritesEveryForm) {
  const std::string_view none[] = {""};
  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"fixed", "completion"};
  const std::string_view four[] = {"day", "week", "month", "year"};
  struct Case {
    std::string complaint;
    const char* text;
  };
  const Case cases[] = {
      {missing_field("title"), "missing field `title`"},
      {duplicate_field("id"), "duplicate field `id`"},
      {invalid_type(Value(nullptr), "a string"), "invalid type: null, expected a string"},
      {invalid_value(Value(-1), "u16"), "invalid value: integer `-1`, expected u16"},
      {invalid_value_found("map", "map with a single key"),
       "invalid value: map, expected map with a single key"},
      {unknown_variant("Week", four),
       "unknown variant `Week`, expected one of `day`, `week`, `month`, `year`"},
      {unknown_variant("x", two), "unknown variant `x`, expected `fixed` or `completion`"},
      {unknown_variant("x", one), "unknown variant `x`, expected `a`"},
      {unknown_variant("x", std::span(none, 0)), "unknown variant `x`, there are no variants"},
      {unknown_field("count", two), "unknown field `count`, expected `fixed` or `completion`"},
      {unknown_field("count", std::span(none, 0)), "unknown field `count`, there are no fields"},
      {invalid_length(9, "struct TodoDraft with 12 elements"),
       "invalid length 9, expected struct TodoDraft with 12 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.complaint, c.text);
}

}  // namespace
}  // namespace larkwell::json
