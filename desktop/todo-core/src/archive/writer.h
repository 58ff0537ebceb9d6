#pragma once
// The one writer of backup archives: manual exports, automatic backups, the copy before a restore
// and the copies before schema upgrades. The target must not exist; the archive is built in a
// ".tmp" file beside it, flushed, and moved into place without replacing anything, and a failure
// leaves neither the target nor the temporary file behind.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "local/storage.h"

namespace larkwell {

struct BackupExportCounts {
  std::uint64_t attachment_count = 0;  // attachment files written
  std::uint64_t missing_count = 0;     // ids that tasks reference but the store does not hold
};

inline constexpr std::string_view kBackupTargetExistsMessage = "该备份文件已存在，请使用新的文件名";
// The archive holds at most 64 MiB of task data ("tasks.json").
inline constexpr std::string_view kBackupTasksTooLargeMessage = "备份任务数据超过 64 MB";

// The bytes "tasks.json" takes at least, counted by SQLite from the task rows' texts without
// reading the rows out. No value when the store cannot say.
std::optional<std::uint64_t> least_tasks_json_bytes(sqlite::Connection& db);

// The caller keeps every other store work away for the whole call (the store lock, or the
// start-up opening before the store is shared).
Result<BackupExportCounts> export_backup(OpenStorage& store, const std::filesystem::path& target);

// export_backup in two halves: start_backup reads all it needs of the store (the records, the
// texts, the list of attachment files) and begins compressing the archive on worker threads;
// finish() writes it, flushes it and moves it into place. In between, the store's rows may change
// (the archive holds them as they were), but not its attachment files, which are read until
// finish() returns. A backup dropped unfinished leaves nothing behind.
class StartedBackup {
 public:
  StartedBackup(StartedBackup&&) noexcept;
  StartedBackup& operator=(StartedBackup&&) noexcept;
  ~StartedBackup();

  // Once.
  Result<BackupExportCounts> finish();

  struct State;

 private:
  friend Result<StartedBackup> start_backup(OpenStorage&, sqlite::Connection&, const std::filesystem::path&,
                                            bool);
  explicit StartedBackup(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

Result<StartedBackup> start_backup(OpenStorage& store, const std::filesystem::path& target);
// start_backup with the store's rows and settings read through `rows`, a connection of its own to
// the store's database (a read begun before the store's connection changes anything, so that the
// archive holds the data as it was then); the rest of the store is only read. It may run on
// another thread than the store's connection, while that connection changes the rows.
// `least_counted`: the caller has compared least_tasks_json_bytes of these rows with the limit.
Result<StartedBackup> start_backup(OpenStorage& store, sqlite::Connection& rows,
                                   const std::filesystem::path& target, bool least_counted = false);

// export_backup as the before-copy writer that open_storage takes.
Status write_backup_zip(OpenStorage& store, const std::filesystem::path& target);

}  // namespace larkwell
