#pragma once
// Automatic backups: written into the automatic-backup folder as "auto-<local time>.zip" when
// they are switched on and one is due (daily: another local date than the last one; weekly: seven
// days since it), after which only the newest files of that name pattern are kept, newest by the
// time the file system recorded for their writing. Other files in the folder (the copies taken
// before a restore, anything the user put there) are never removed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/writer.h"
#include "base/result.h"
#include "base/time.h"
#include "local/storage.h"
#include "records/command_answers.h"

namespace larkwell {

// A run's answer is the backup command's (records/command_answers.h): its path is empty when none
// was written (switched off, or not due).

bool is_auto_backup_due(const std::optional<std::string>& last_auto_backup_at, TimePoint run, bool weekly);

// The automatic backup files of the folder: "auto-*.zip" (letter case matters) that are files,
// links followed; entries that cannot be read are skipped. Listing order.
Result<std::vector<std::filesystem::path>> list_auto_backup_files(const std::filesystem::path& folder);

// Removes the oldest automatic backup files beyond `keep`; returns how many went. Oldest by the
// time each was last written (a name in local time sorts wrong once the zone or the clock has
// moved back), equal times by name; `just_written`, when given, is always among those kept.
Result<std::uint64_t> prune_auto_backups(const std::filesystem::path& folder, int keep,
                                         const std::filesystem::path& just_written = {});

// Writes one automatic backup named by the time of the run (with "-2", "-3", ... after the time
// when a backup of that second is there already), then prunes (a failed pruning is ignored).
// Returns the written path and the writer's counts.
Result<std::pair<std::filesystem::path, BackupExportCounts>> auto_backup(OpenStorage& store, TimePoint run);

// What a run refused for the size of its task data leaves for the scheduled runs after it: the
// task data's least size then, and when.
struct AutoBackupHold {
  std::uint64_t least_task_bytes = 0;
  TimePoint at;
};

// One run with the store held: nothing when switched off (also when forced) or, unless forced,
// not due; else a backup, then `lastAutoBackupAt` set to the time of the run (a failure of that
// is ignored). A failed backup is "自动备份没成功：" and the writer's message.
// With `hold`, a run refused for the size of the task data sets it, and a scheduled run after it
// writes nothing until that data is smaller or a day has passed (the full text of a large store
// takes seconds with the store held, to meet the same refusal); a backup written clears it.
Result<BackupNowResult> run_auto_backup_on(OpenStorage& store, TimePoint run, bool forced,
                                           std::optional<AutoBackupHold>* hold = nullptr);

}  // namespace larkwell
