#pragma once
// User texts and logs show Windows error numbers ("系统错误 5"); on Linux they come from errno.

#include <string>

namespace larkwell {

// The Win32 error number that stands for `errno_value`; ERROR_GEN_FAILURE (31) when none fits.
int win32_error_from_errno(int errno_value);

// The cause part of a user message: the system's text for the error, then " (os error N)" with
// the Windows number, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);

}  // namespace larkwell
