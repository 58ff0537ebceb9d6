#include "base/text.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(Text, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"工作 café 😀", true},
      {"\xEF\xBF\xBF", true},           // U+FFFF, a noncharacter but a scalar value
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {std::string("a\0b", 3), true},   // NUL is a character
      {"\x80", false},                  // stray continuation
      {"\xC3", false},                  // cut short
      {"\xC0\xAF", false},              // over-long "/"
      {"\xE0\x80\xAF", false},          // over-long
      {"\xED\xA0\x80", false},          // surrogate U+D800
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // five-byte form
      {"ok\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  客户 A  ", "客户 A"},
      {"\u3000标题\u3000", "标题"},
      {"\u00A0note\u00A0", "note"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F x", "x"},
      {"a \u3000 b", "a \u3000 b"},        // inner white space stays
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not White_Space
      {"\uFEFFx", "\uFEFFx"},              // nor is the byte-order mark
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
  // Ill-formed bytes are kept as they are and stop the trimming.
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_white_space(" \xE3\x80 "), "\xE3\x80");
}

TEST(Text, CountsScalarValues) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"工作", 2}, {"😀", 1}, {"e\u0301", 2}, {"\xFF\xFE", 2}, {"a\xE4\xB8", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(scalar_count(c.text), c.count) << c.text;
}

TEST(Text, CountsUtf16Units) {
  struct Case {
    std::string text;
    std::size_t units;
  };
  const Case cases[] = {{"", 0}, {"abc", 3}, {"工作", 2}, {"😀", 2}, {"a😀b", 4}, {"\xFF\xFE", 2}};
  for (const Case& c : cases) EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

TEST(Text, FullLowerCasing) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Work", "work"}, {"ÀÉÎ", "àéî"},
      {"工作", "工作"}, {"ΟΔΟΣ", "οδος"},                // final sigma
      {"ΣΑ Σ", "σα σ"}, {"İstanbul", "i\u0307stanbul"},  // no Turkish rules
      {"ẞ", "ß"},       {"ＡＢＣ", "ａｂｃ"},
      {"DŽ", "dž"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lowercase(c.in), c.out) << c.in;
}

TEST(Text, CaseFolding) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Straße", "STRASSE", true}, {"ΟΔΟΣ", "οδοσ", true}, {"Report.PDF", "report.pdf", true},
      {"ﬁle", "FILE", true},       {"a", "b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(case_fold(c.a) == case_fold(c.b), c.same) << c.a << " / " << c.b;
}

TEST(Text, RepairsIllFormedUtf8) {
  EXPECT_EQ(to_valid_utf8("ok"), "ok");
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(to_lowercase("A\xFF"), "a\uFFFD");
}

}  // namespace
}  // namespace larkwell
