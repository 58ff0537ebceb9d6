#include "base/os_error.h"

#include <cerrno>
#include <cstring>

namespace larkwell {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the text, which need not be in the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

Error os_failure(int error_number) { return fail_errno(os_error_text(error_number), error_number); }

bool is_absent(int error_number) { return error_number == ENOENT || error_number == ENOTDIR; }

}  // namespace larkwell
