#pragma once
// File steps of the backup and the restore.

#include <string>

#include "base/result.h"

namespace larkwell::guard {

// Creates `folder` and every missing parent (mode 0777 less the umask); an existing entry of any
// kind is accepted. Fails with "cannot create directory".
Status create_folders(const std::string& folder);

// Copies the plain file `from` over `to` with its permission bits and times: the copy is written
// to a new file beside `to` and renamed over it, so a reader of `to` sees the old or the new file,
// and a running program or a read-only file in its place is replaced like any other. Neither name
// is followed when it is a link. Fails with the system's cause.
Status copy_file(const std::string& from, const std::string& to);

// True when both files can be read and have the same size and bytes.
bool files_identical(const std::string& first, const std::string& second);

// Writes what the file system of `path` holds in memory to its disk.
Status sync_file_system(const std::string& path);

}  // namespace larkwell::guard
