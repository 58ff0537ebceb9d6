#include "json/writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "json/reader.h"

namespace larkwell::json {
namespace {

TEST(Writer, EscapesOnlyQuoteBackslashAndControlCharacters) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"第一行\n第二行", "\"第一行\\n第二行\""},
      {"\xF0\x9F\x98\x80 \xE2\x80\xA8", "\"\xF0\x9F\x98\x80 \xE2\x80\xA8\""},
      {"<script>&'", R"("<script>&'")"},
      // Not UTF-8: replaced, so the output stays readable.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      // Plain runs end at each escape and start again after it, at either end of the text too.
      {"\"中文\nab\\\xC3", "\"\\\"中文\\nab\\\\\xEF\xBF\xBD\""},
      {"ab\xFF\xFF"
       "cd\t",
       "\"ab\xEF\xBF\xBD\xEF\xBF\xBD"
       "cd\\t\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.text);
    EXPECT_EQ(out, c.json);
    // The checked form writes the same for valid text and nothing for the rest.
    std::string checked = "x";
    const bool valid = c.json.find("\xEF\xBF\xBD") == std::string::npos;
    EXPECT_EQ(append_valid_string(checked, c.text), valid) << c.json;
    EXPECT_EQ(checked, valid ? "x" + c.json : "x");
  }
}

TEST(Writer, WritesFloatsShortestWithAFraction) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {4.0, "4.0"},
      {8.0 / 1.5, "5.333333333333333"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {1e-4, "0.0001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {9007199254740993.0, "9007199254740992.0"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_float(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
  }
  std::string out;
  append_float(out, std::numeric_limits<double>::infinity());
  EXPECT_EQ(out, "null");
}

TEST(Writer, FloatsReadBackAsTheSameDouble) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    std::string out;
    append_float(out, value);
    auto back = parse_strict(out);
    ASSERT_TRUE(back.ok()) << out;
    ASSERT_TRUE(back->is_number_float()) << out;
    ASSERT_EQ(back->get<double>(), value) << out;
  }
}

TEST(Writer, StreamsCompactlyInTheOrderWritten) {
  Writer w;
  w.begin_object()
      .key("z")
      .value(std::uint16_t{7})
      .key("a")
      .begin_array()
      .value(std::int64_t{-3})
      .value(true)
      .null()
      .begin_object()
      .end_object()
      .end_array()
      .key("名")
      .value("中文\n")
      .key("f")
      .value(4.0)
      .end_object();
  EXPECT_EQ(w.text(), "{\"z\":7,\"a\":[-3,true,null,{}],\"名\":\"中文\\n\",\"f\":4.0}");
}

TEST(Writer, AppendsToTheCallersBufferAndSeparatesTheValuesOfBufferWriters) {
  const auto object_of = [](std::string_view name, std::string& out) {
    Writer inner(out);
    inner.begin_object().key(name).value(true).end_object();
  };
  std::string out = "[";
  Writer w(out);
  w.begin_object()
      .key("a")
      .value_by(object_of, "x")
      .key("b")
      .begin_array()
      .value_by(object_of, "y")
      .value_by(object_of, "z")
      .end_array()
      .key("c")
      .value_by([](std::string& o) { o += "600"; })
      .end_object();
  EXPECT_EQ(out, R"([{"a":{"x":true},"b":[{"y":true},{"z":true}],"c":600})");
}

TEST(Writer, WritesTreesInTheirOwnOrder) {
  auto ordered = parse_strict(R"({"b":1,"a":[1.5,-2,"x"],"c":{}})");
  ASSERT_TRUE(ordered.ok());
  EXPECT_EQ(to_text(*ordered), R"({"b":1,"a":[1.5,-2,"x"],"c":{}})");
  SortedValue sorted = {{"b", 1}, {"a", 2.0}};
  EXPECT_EQ(to_text(sorted), R"({"a":2.0,"b":1})");
  Writer w;
  w.begin_array().value(*ordered).value(sorted).end_array();
  EXPECT_EQ(w.text(), R"([{"b":1,"a":[1.5,-2,"x"],"c":{}},{"a":2.0,"b":1}])");
}

}  // namespace
}  // namespace larkwell::json
