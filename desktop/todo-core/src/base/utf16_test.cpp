#include "base/utf16.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(Utf16, ConvertsBothWays) {
  const std::string text = "安装 Larkwell 😀";
  const std::u16string units = utf16_from_utf8(text);
  EXPECT_EQ(units, u"安装 Larkwell 😀");
  EXPECT_EQ(utf8_from_utf16(units), text);
  EXPECT_EQ(utf8_from_utf16(u""), std::string());
}

TEST(Utf16, RefusesUnpairedSurrogatesAndReplacesBadUtf8) {
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, char16_t(0xD800))), std::nullopt);
  EXPECT_EQ(utf8_from_utf16(u"a" + std::u16string(1, char16_t(0xDC00))), std::nullopt);
  EXPECT_EQ(utf16_from_utf8("a\xff"
                            "b"),
            u"a\uFFFDb");
}

TEST(Utf16, ReadsAndWritesLittleEndianBytes) {
  EXPECT_EQ(utf16le_bytes(u"\uFEFFA安"), std::string("\xFF\xFE"
                                                     "A\0\x89\x5B",
                                                     6));
  EXPECT_EQ(utf16le_units(std::string("\xFF\xFE"
                                      "A\0\x89\x5B"
                                      "x",
                                      7)),
            u"\uFEFFA安");
}

}  // namespace
}  // namespace larkwell
