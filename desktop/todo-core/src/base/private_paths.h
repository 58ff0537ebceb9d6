#pragma once
// Folders and files that are the user's alone: what the program makes under its data and base
// folders never lets another user of the machine in, whatever the umask.

#include <sys/types.h>

#include <filesystem>

#include "base/result.h"

namespace larkwell {

// Makes the folder and every missing folder above it, each new one with `mode`. Folders that
// already exist keep their mode; a name on the way that is not a folder fails with ENOTDIR. Each
// folder it makes counts as one FileOp::mkdir for ScopedFileFault; the look at the folders above
// does not count.
Status make_directories(const std::filesystem::path& path, mode_t mode = 0700);

// Takes group and other access from the user's own regular file when it has any (older versions
// made their database 0644). An absent file is fine; a link is refused and never followed.
Status close_to_others(const std::filesystem::path& path);

}  // namespace larkwell
