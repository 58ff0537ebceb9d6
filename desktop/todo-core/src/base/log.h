#pragma once
// The program's one way to report what no caller waits for (a background job that failed, a part
// that could not start): a line of standard error, the text exactly as given. GLib's structured
// log carries it, so that where standard error is the journal the line is a record with its
// priority there.

#include <string_view>

namespace larkwell {

// Something failed and the program goes on without it.
void log_warning(std::string_view text);
// The program cannot go on: it ends after this line.
void log_error(std::string_view text);

}  // namespace larkwell
