#pragma once
// Other processes of this machine, as /proc shows them.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell::platform {

// The lower-case file name of the program that `pid` runs (full Unicode lower-casing); nothing
// when the process has gone or its program cannot be read.
Result<std::string> process_image_name(pid_t pid);

// Whether a process other than `skip` runs a program of that file name (ASCII letter case
// ignored). A process that may be it but cannot be read to the end counts as running; a failure
// means the walk could not be finished.
Result<bool> program_may_be_running(std::string_view image_name, pid_t skip);

}  // namespace larkwell::platform
