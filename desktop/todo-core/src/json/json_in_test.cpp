#include "json/json_in.h"

#include <gtest/gtest.h>

#include <optional>

namespace larkwell {
namespace {

TEST(JsonIn, StringsAreDecodedStrictly) {
  struct Case {
    const char* text;
    const char* decoded;  // nullptr: must not read
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u4e2d\u6587")", "中文"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"中文\"", "中文"},
      {R"("\ud83d")", nullptr},
      {R"("\ude00")", nullptr},
      {R"("\x")", nullptr},
      {R"("\u12")", nullptr},
      {"\"a\nb\"", nullptr},
      {"\"\xC3\"", nullptr},
      {"\"\xED\xA0\x80\"", nullptr},
      {"\"\xFF\"", nullptr},
      {"\"abc", nullptr},
      {"\"客户 A\\n第 2 件：\\u62a5价 ok\"", "客户 A\n第 2 件：报价 ok"},
      {R"("plain text then \"quoted\" and \\ end")", "plain text then \"quoted\" and \\ end"},
      {"\"\"", ""},
      {"\"ab\xE4\xB8\"", nullptr},
      {"\"报价\xC0\x80单\"", nullptr},
      {"\"报价\t单\"", nullptr},
      {"\"报价单", nullptr},
  };
  for (const Case& c : cases) {
    json_in::Reader reader(c.text);
    auto text = reader.read_string();
    if (!c.decoded) {
      EXPECT_FALSE(text.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(text.ok()) << c.text << ": " << text.message();
    EXPECT_EQ(*text, c.decoded);
    EXPECT_TRUE(reader.finish().ok());
  }
}

// A failure inside a string names the byte it stopped at, also after a run of plain characters.
TEST(JsonIn, StringFailuresNameTheirPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"\"报价\xFF\"", "invalid unicode code point at line 1 column 7"},
      {"\"ab\ncd\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"报价单", "EOF while parsing a string at line 1 column 10"},
      {R"("ab\q")", "invalid escape at line 1 column 5"},
  };
  for (const Case& c : cases) {
    json_in::Reader reader(c.text);
    auto text = reader.read_string();
    ASSERT_FALSE(text.ok()) << c.text;
    EXPECT_EQ(text.message(), c.message) << c.text;
  }
}

TEST(JsonIn, IntegersAreReadWithinTheirWidth) {
  struct Case {
    const char* text;
    std::int64_t min, max;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"0", 0, 255, 0},
      {"-0", -5, 5, std::nullopt},  // a float, as the tree reader has it
      {"255", 0, 255, 255},
      {"256", 0, 255, std::nullopt},
      {"-1", 0, 255, std::nullopt},
      {"1.0", 0, 255, std::nullopt},
      {"1e2", 0, 255, std::nullopt},
      {"01", 0, 255, std::nullopt},
      {"-", -5, 5, std::nullopt},
      {"1.", 0, 255, std::nullopt},
      {"\"1\"", 0, 255, std::nullopt},
      {"9223372036854775807", INT64_MIN, INT64_MAX, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, INT64_MIN},
      {"9223372036854775808", INT64_MIN, INT64_MAX, std::nullopt},
      {"-9223372036854775809", INT64_MIN, INT64_MAX, std::nullopt},
      {"123456789012345678901234567890", INT64_MIN, INT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    json_in::Reader reader(c.text);
    auto value = reader.read_integer(c.min, c.max, "int");
    if (!c.value) {
      EXPECT_FALSE(value.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(value.ok()) << c.text << ": " << value.message();
    EXPECT_EQ(*value, *c.value);
  }
}

}  // namespace
}  // namespace larkwell
