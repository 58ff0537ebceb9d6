#pragma once
// The two JSON entries of a backup archive: the task entry (every task row with the stage
// definition in force) and the attachment entry (the files stored in the archive and the
// references whose files were already missing when the backup was written).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/backup_record.h"
#include "records/workflow.h"

namespace larkwell {

struct Manifest {
  std::string format;
  std::uint32_t version = 0;
  std::optional<WorkflowDefinition> workflow;
  std::vector<BackupRecord> tasks;

  bool operator==(const Manifest&) const = default;
};

struct FileRecord {
  std::string id;    // the attachment reference as tasks hold it
  std::string name;  // the original file name
  std::uint64_t size = 0;
  std::optional<std::string> path;  // the archive entry that holds the bytes

  bool operator==(const FileRecord&) const = default;
};

struct AttachmentManifest {
  std::string format;
  std::uint32_t version = 0;
  std::vector<FileRecord> files;
  std::set<std::string> missing;  // ascending byte order, each once

  bool operator==(const AttachmentManifest&) const = default;
};

}  // namespace larkwell
