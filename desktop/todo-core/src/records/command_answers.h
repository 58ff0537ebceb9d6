#pragma once
// The answers of the backup command and of the commands that import a backup or move the data
// directory.

#include <cstdint>
#include <string>

#include "records/settings_snapshot.h"

namespace larkwell {

struct BackupNowResult {
  std::string path;  // the backup file just written
  std::string message;
  std::uint64_t missing_attachment_count = 0;  // references whose file is missing here

  bool operator==(const BackupNowResult&) const = default;
};

struct DataChangeResult {
  SettingsSnapshot snapshot;  // after the import or the move
  std::string message;
  std::uint64_t missing_attachment_count = 0;  // references left without a file

  bool operator==(const DataChangeResult&) const = default;
};

}  // namespace larkwell
