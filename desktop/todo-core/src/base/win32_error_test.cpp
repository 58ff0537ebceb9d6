#include "base/win32_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace larkwell {
namespace {

TEST(Win32Error, MapsTheNumbersUserTextsShow) {
  struct Case {
    int errno_value;
    int win32;
  };
  const Case cases[] = {
      {ENOENT, 2},    {EACCES, 5},         {EPERM, 5},    {ETXTBSY, 32}, {EEXIST, 80},
      {ENOEXEC, 193}, {ENAMETOOLONG, 206}, {ENOSPC, 112}, {ESRCH, 87},   {EPROTO, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(win32_error_from_errno(c.errno_value), c.win32) << c.errno_value;
}

}  // namespace
}  // namespace larkwell
