#pragma once
// Restoring a checked backup into the open store: first a complete backup of the current data
// (the before-import copy; for data that no backup archive can hold, a folder with a copy of the
// store's files), then the backup's attachment files stored under new names of this
// store (one the store already holds with the same original name and bytes is used as it is, not
// copied again), then every task, reminder row and the stage definition replaced in one
// transaction. No task row changes before that last step, and a failure there changes none.

#include <filesystem>

#include "archive/reader.h"
#include "base/result.h"
#include "local/storage.h"

namespace larkwell {

// The caller holds the store lock for the whole call. The staged backup is used up whatever the
// outcome. Returns the path of the before-import copy (the archive, or the folder of files).
Result<std::filesystem::path> import_backup(OpenStorage& store, StagedBackup backup);
// The same, the staged backup left to the caller, who may let it go after answering: its records
// and staged files take a while to free.
Result<std::filesystem::path> import_staged_backup(OpenStorage& store, const StagedBackup& backup);

}  // namespace larkwell
