#pragma once
// Files that someone else chose or could have put in place (a backup to import, a dropped file, a
// journal): opened to read without waiting on a pipe or device in their place.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/fs.h"

namespace larkwell {

// What a path that names anything but a regular file fails with.
inline constexpr const char* kNotRegularFile = "不是普通文件";

// Opens to read; `flags` add to O_RDONLY (O_NOFOLLOW, say). Anything but a regular file fails
// with kNotRegularFile before a byte of it is read.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags = 0);
// The whole file, as read_file reads it, opened by open_regular_file.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_size = SIZE_MAX);

}  // namespace larkwell
