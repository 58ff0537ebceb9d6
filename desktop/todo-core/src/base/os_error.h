#pragma once
// The cause that ends user messages about operating-system failures: the system's text for the
// error followed by " (os error N)".

#include <string>

namespace larkwell {

std::string os_error_text(int error_number);

}  // namespace larkwell
