#pragma once
// Small file operations of the data directory with their user messages.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace larkwell {

// Creates `path`, which must not exist yet, writes all bytes and flushes them to the disk. A
// partly written file is kept (never removed here).
Status write_new_file_exclusive(const std::filesystem::path& path, std::string_view bytes);

}  // namespace larkwell
