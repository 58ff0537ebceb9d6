#pragma once
// Reading a backup archive for a restore: the whole file is checked before anything of it is used,
// every refusal is one user message, and the attachment files are copied into a private staging
// folder that goes with the value. Nothing outside that folder is written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/result.h"
#include "records/backup_record.h"
#include "records/workflow.h"

namespace larkwell {

// A backup read and completely checked. Every attachment reference of every record is in
// `present_names` or `missing_names` (which are disjoint, and every missing name is referenced);
// each present name has one file in screenshots_dir() of exactly its declared size, and (formats 2
// to 7) an entry in `original_names`.
struct StagedBackup {
  std::vector<BackupRecord> records;           // file order, deleted ones included
  std::optional<WorkflowDefinition> workflow;  // present exactly for format 7
  TempDir staging_dir;                         // removed with everything in it when the value goes
  std::set<std::string> present_names;
  std::set<std::string> missing_names;
  std::map<std::string, std::string> original_names;
  bool legacy = false;  // format 1: PNG screenshots named by UUID

  std::filesystem::path screenshots_dir() const { return staging_dir.path() / "screenshots"; }
};

// The staging folder is made in `staging_parent` when one is given and it can be made there (the
// store's data folder: on the attachment folder's file system, the staged files can be linked into
// it instead of copied), else in the system's temporary folder.
Result<StagedBackup> read_backup(const std::filesystem::path& path,
                                 const std::filesystem::path& staging_parent = {});

// Records without `deletedAt`.
std::uint64_t count_live_backup_records(const StagedBackup& backup);

}  // namespace larkwell
