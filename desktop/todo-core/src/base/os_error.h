#pragma once
// The cause that ends user messages about operating-system failures: the system's text for the
// error followed by " (os error N)".

#include <string>

#include "base/result.h"

namespace larkwell {

std::string os_error_text(int error_number);

// The failure of a system call: that text, with the errno kept for callers that test it.
Error os_failure(int error_number);

// True for the errors that say a path names nothing: ENOENT, or ENOTDIR for a name on the way that
// is not a folder.
bool is_absent(int error_number);

}  // namespace larkwell
