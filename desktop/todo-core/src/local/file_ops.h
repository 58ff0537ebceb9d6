#pragma once
// The guarded file operations of the attachment upgrade and the named layout. Each counts as one
// operation of the fault-injection seam; each returns 0 or the errno of its failure.

#include <string_view>

namespace larkwell::file_ops {

// A new file in the folder `dir_fd`, exclusively, mode 0600 (never executable); -1 with errno.
int create_new(int dir_fd, const char* name);
int write_all(int fd, std::string_view bytes);  // EIO when a write accepts nothing
int sync(int fd);
// Moves without replacing an existing entry: renameat2(RENAME_NOREPLACE), or link + unlink where
// the file system lacks it.
int move_no_replace(int dir_fd, const char* from, const char* to);
int remove(int dir_fd, const char* name);

}  // namespace larkwell::file_ops
