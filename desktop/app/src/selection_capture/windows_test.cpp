#include "selection_capture/windows.h"

#include <gtest/gtest.h>

namespace larkwell::selection {
namespace {

TEST(SelectionWindowErrorCode, OnlyTheExactTextsHaveNumbers) {
  EXPECT_EQ(selection_window_error_code("选区暂不可用"), 1);
  EXPECT_EQ(selection_window_error_code("划词浮窗未准备好"), 3);
  EXPECT_EQ(selection_window_error_code("屏幕可用区域不足"), 9);
  EXPECT_EQ(selection_window_error_code("未能激活浮窗"), 14);
  EXPECT_EQ(selection_window_error_code("选区已失效，请重新划选"), 0);
  EXPECT_EQ(selection_window_error_code("未能创建划词浮窗"), 0);
}

}  // namespace
}  // namespace larkwell::selection
