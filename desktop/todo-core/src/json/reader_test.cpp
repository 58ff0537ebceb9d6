#include "json/reader.h"

#include <gtest/gtest.h>

#include <string>

namespace larkwell::json {
namespace {

TEST(ParseStrict, RefusesWhatTheStrictFormForbids) {
  struct Case {
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {R"({"a":1,"a":1})", "repeated member with equal values"},
      {R"({"a":null,"a":null})", "repeated member, both null"},
      {R"({"x":{"a":1,"b":2,"a":3}})", "repeated member in a nested object"},
      {"\xEF\xBB\xBF{}", "byte order mark"},
      {"{} x", "trailing text"},
      {"{}{}", "second value"},
      {"1 2", "second number"},
      {"\f1", "form feed is not JSON white space"},
      {"1\v", "vertical tab"},
      {"\xC2\xA0"
       "1",
       "no-break space"},
      {"", "nothing"},
      {"   ", "only white space"},
      {"[1,]", "trailing comma"},
      {"{'a':1}", "single quotes"},
      {"/*c*/1", "comment"},
      {std::string("1\0", 2), "NUL after the value"},
      {std::string("\"a\0\"", 4), "raw NUL in a string"},
      {"\"\x01\"", "raw control character in a string"},
      {"\"\xFF\"", "invalid UTF-8"},
      {"\"\xED\xA0\x80\"", "encoded surrogate"},
      {R"("\ud800")", "lone surrogate escape"},
      {"1e400", "float beyond the double range"},
      {"-1e400", "negative float beyond the double range"},
      {"01", "leading zero"},
      {"NaN", "not a number"},
      {"tru", "broken literal"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_strict(c.text).ok()) << c.why;
  }
}

TEST(ParseStrict, AcceptsTheFourWhiteSpaceCharactersAroundTheValue) {
  auto value = parse_strict(" \t\r\n{ \"a\" :\n[ 1 , 2 ]\t} \r\n");
  ASSERT_TRUE(value.ok()) << value.message();
  EXPECT_EQ(value->dump(), R"({"a":[1,2]})");
}

TEST(ParseStrict, KeepsMembersInDocumentOrder) {
  auto value = parse_strict(R"({"z":1,"a":2,"m":{"y":1,"b":2}})");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->dump(), R"({"z":1,"a":2,"m":{"y":1,"b":2}})");
}

TEST(ParseStrict, KeepsIntegersApartFromFloats) {
  struct Case {
    const char* text;
    nlohmann::detail::value_t kind;
  };
  using nlohmann::detail::value_t;
  const Case cases[] = {
      {"5", value_t::number_unsigned},
      {"0", value_t::number_unsigned},
      {"18446744073709551615", value_t::number_unsigned},
      {"-5", value_t::number_integer},
      {"-9223372036854775808", value_t::number_integer},
      {"5.0", value_t::number_float},
      {"5e0", value_t::number_float},
      {"1E2", value_t::number_float},
      {"-0", value_t::number_float},
      {"18446744073709551616", value_t::number_float},
      {"-9223372036854775809", value_t::number_float},
  };
  for (const auto& c : cases) {
    auto value = parse_strict(c.text);
    ASSERT_TRUE(value.ok()) << c.text << ": " << value.message();
    EXPECT_EQ(value->type(), c.kind) << c.text;
  }
  EXPECT_EQ(parse_strict("18446744073709551615")->get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE(std::signbit(parse_strict("-0")->get<double>()));
}

TEST(ParseStrict, NestsUpTo128Levels) {
  auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  EXPECT_TRUE(parse_strict(nested(128, '[', ']')).ok());
  EXPECT_FALSE(parse_strict(nested(129, '[', ']')).ok());
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1" + std::string(128, '}');
  EXPECT_TRUE(parse_strict(objects).ok());
  EXPECT_FALSE(parse_strict("[" + objects + "]").ok());
  // Far beyond the limit: refused without deep recursion.
  EXPECT_FALSE(parse_strict(nested(100000, '[', ']')).ok());
}

TEST(ParseStrict, ReadsEscapesAndUtf8) {
  auto value = parse_strict(R"(["\u4e2d\u6587\n\"\\\/", "中文", "\ud83d\ude00"])");
  ASSERT_TRUE(value.ok()) << value.message();
  EXPECT_EQ((*value)[0].get<std::string>(), "中文\n\"\\/");
  EXPECT_EQ((*value)[1].get<std::string>(), "中文");
  EXPECT_EQ((*value)[2].get<std::string>(), "\xF0\x9F\x98\x80");
}

TEST(ParseStrict, ManyMembersStayQuick) {
  // Repeated names are found with a set per object, not by rescanning the members.
  std::string text = "{";
  for (int i = 0; i < 50000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  text += "}";
  auto value = parse_strict(text);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->size(), 50000u);
  EXPECT_FALSE(parse_strict(text.substr(0, text.size() - 1) + ",\"49999\":1}").ok());
}

TEST(ParseStrict, RepeatedMembersAsTheCallerChooses) {
  const std::string text = R"({"a":1,"b":{"c":1,"c":2},"a":3})";
  EXPECT_EQ(parse_strict(text).message(), "duplicate member `c` at line 1 column 22");
  auto all = parse_strict(text, RepeatedMembers::keep_all);
  ASSERT_TRUE(all.ok()) << all.message();
  EXPECT_EQ(all->dump(), R"({"a":1,"b":{"c":1,"c":2},"a":3})");
  auto last = parse_strict(text, RepeatedMembers::keep_last);
  ASSERT_TRUE(last.ok()) << last.message();
  EXPECT_EQ(last->dump(), R"({"a":3,"b":{"c":2}})");
}

TEST(ParseStrict, FailuresSayWhereTheyStopped) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{} x", "trailing characters at line 1 column 3"},
      {"[1,\n2,]", "trailing comma at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 0"},
      {"1e400", "number out of range at line 1 column 5"},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_strict(text).message(), message) << text;
}

}  // namespace
}  // namespace larkwell::json
