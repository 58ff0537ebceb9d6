#include "recognition/local_extract.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace larkwell {
namespace {

OcrLine line(std::string text, float top) { return OcrLine{std::move(text), top, top + 10, 0, 100}; }

TEST(ExtractTaskLocally, RewritesEachLine) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A pasted line with a long run of blanks: rewriting it must stay one walk over the line.
  const std::string blanks(200000, ' ');
  const Case cases[] = {
      {"你 好 ， 世 界", "你好，世界"},
      {"send   the\treport", "send the report"},
      {"共 3 件", "共 3 件"},
      {"（ 备注 ）", "（ 备注 ）"},
      {"是\xE3\x80\x80吗 ？", "是吗？"},
      {"a\xC2\xA0\xC2\xA0"
       "b",
       "a b"},
      {"  \t 明天 交 \n", "明天交"},
      {"x 、 y", "x 、 y"},
      {"好 、 的", "好、的"},
      {"甲" + blanks + "乙", "甲乙"},
      {"a" + blanks + "\t" + blanks + "b", "a b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extract_task_locally({line(c.text, 0)}), c.expected) << c.text.substr(0, 40);
}

TEST(ExtractTaskLocally, OrdersLinesTopToBottomAndDropsEmptyOnes) {
  EXPECT_EQ(extract_task_locally({line("second", 120.5f), line("first", 40), line("   ", 60),
                                  line("\xE3\x80\x80\xE3\x80\x80", 80), line("third", 120.5f)}),
            "first\nsecond\nthird");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(extract_task_locally({line("b", nan), line("a", -std::numeric_limits<float>::infinity()),
                                  line("z", 0.0f), line("y", -0.0f)}),
            "a\ny\nz\nb");
  EXPECT_EQ(extract_task_locally({}), "");
  EXPECT_EQ(extract_task_locally({line(" ", 1)}), "");
}

}  // namespace
}  // namespace larkwell
