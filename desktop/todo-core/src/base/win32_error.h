#pragma once
// User texts and logs show Windows error numbers ("系统错误 5"); on Linux they come from errno.

namespace larkwell {

// The Win32 error number that stands for `errno_value`; ERROR_GEN_FAILURE (31) when none fits.
int win32_error_from_errno(int errno_value);

}  // namespace larkwell
