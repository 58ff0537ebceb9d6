#pragma once
// The store's side of backups: every task row as a `BackupRecord`, the checks of a list of
// records (read from the database or from a backup file), and the restore that replaces every
// task and reminder row in one transaction. Files are the backup module's business.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/backup_record.h"
#include "records/workflow.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::size_t kMaxBackupRecords = 100000;

inline constexpr std::string_view kBackupTooManyTasksMessage = "备份任务数量超过限制";
inline constexpr std::string_view kBackupStepsFlagMessage = "备份步骤来源标记无效";
inline constexpr std::string_view kBackupRepeatFlagMessage = "备份重复规则来源标记无效";
inline constexpr std::string_view kBackupRepeatCompletionMessage = "备份重复完成记录无效";
inline constexpr std::string_view kBackupRepeatSourceMessage = "备份重复来源记录无效";
inline constexpr std::string_view kBackupTaskIdMessage = "备份任务标识重复或无效";
inline constexpr std::string_view kBackupStepCompletionMessage = "备份中的步骤完成记录无效";
inline constexpr std::string_view kBackupDateMessage = "备份中包含无效日期";

// Every row, deleted and archived ones included, in the table's own order; the list must pass
// validate_backup_records.
Result<std::vector<BackupRecord>> list_tasks_for_backup(sqlite::Connection& db);
// The same records one at a time, in the same order, each checked before `each` sees it (which
// may change it), so that no list of them is held. The first failure of `each` stops it; any
// failure is the one list_tasks_for_backup, and then `each` in list order, would give.
Status for_each_task_for_backup(sqlite::Connection& db, const std::function<Status(BackupRecord&)>& each);

// Checks the records in list order; the first failure decides the message. Touches nothing.
Status validate_backup_records(const std::vector<BackupRecord>& records);

// Replaces every task and reminder row with the records, in one transaction: the attachment
// references go through `attachment_renames` (backup name to stored name), and `workflow`, when
// given, becomes the stored stage definition. `before_commit`, when given, runs last inside the
// transaction, and its failure rolls it back. A failure leaves the database as it was.
Status replace_all_tasks(sqlite::Connection& db, const std::vector<BackupRecord>& records,
                         const std::map<std::string, std::string>& attachment_renames,
                         const std::optional<WorkflowDefinition>& workflow,
                         const std::function<Status()>& before_commit = {});
// As replace_all_tasks, for records that validate_backup_records has passed already (those of a
// backup read for its restore): they are not checked again (at 10,000 records about 30 ms).
Status replace_all_checked_tasks(sqlite::Connection& db, const std::vector<BackupRecord>& records,
                                 const std::map<std::string, std::string>& attachment_renames,
                                 const std::optional<WorkflowDefinition>& workflow,
                                 const std::function<Status()>& before_commit = {});

}  // namespace larkwell
