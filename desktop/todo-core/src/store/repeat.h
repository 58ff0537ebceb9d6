#pragma once
// Repeat rules in the database: a task's rule, the next instance that completing a repeating task
// creates (under an identifier derived from the task's own, the same on every device), the link
// the completed task keeps to it, and withdrawing that instance when the completion is undone.
//
// Nothing here opens or ends a transaction: every operation runs inside its caller's, and a
// failure makes the caller roll back, so a completion either creates the next instance and records
// the link, or changes nothing. A withdrawn instance is soft-deleted with its version raised, so a
// later completion revives the same row.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "records/repeat.h"
#include "records/task.h"
#include "sqlite/connection.h"
#include "store/sync_task_row.h"

namespace larkwell {

inline constexpr std::string_view kRepeatArchivedMessage = "请先恢复搁置任务，再完成重复任务";
inline constexpr std::string_view kRepeatNeedsDueMessage = "重复任务需要交付日期";
inline constexpr std::string_view kCompletionTimeInvalid = "完成时间无效";
inline constexpr std::string_view kRepeatChildConflict = "下一次任务标识发生冲突，原任务未改变";
inline constexpr std::string_view kRepeatTimeInvalid = "重复任务时间无效";
inline constexpr std::string_view kRepeatChildGone = "下一次任务已删除或处理，无法撤回本次完成";
inline constexpr std::string_view kRepeatChildTouched =
    "下一次任务已修改或处理，无法撤回本次完成；已保留所有内容";
inline constexpr std::string_view kRepeatSchemaTooOld =
    "附件目录暂不可用，重复功能尚未安全升级；普通任务仍可保存";
inline constexpr std::string_view kSyncedRepeatSchemaTooOld = "重复功能尚未安全升级，请先恢复附件目录后同步";
inline constexpr std::string_view kSyncedRepeatIncomplete = "同步重复完成记录缺少规则或完成状态";
inline constexpr std::string_view kSyncedRepeatNeedsDue = "同步重复任务缺少交付日期";
inline constexpr std::string_view kSyncedRepeatSourceMismatch = "同步重复来源标识不匹配";
inline constexpr std::string_view kSyncedRepeatCompletionInvalid = "同步重复完成记录无效";
inline constexpr std::string_view kSyncedRepeatReminderInvalid = "同步重复提醒配置无效";

// The link to the next instance of `task` (as loaded before its completion at `completed_at`), or
// none when the task has no rule or its schedule has ended.
Result<std::optional<RepeatCompletion>> create_next_repeat_instance(sqlite::Connection& db,
                                                                    const TodoTask& task,
                                                                    std::string_view completed_at);

// Withdraws the next instance that completing `task` created, only while nobody has changed it
// since; nothing to do without a repeat completion.
Status undo_repeat_completion(sqlite::Connection& db, const TodoTask& task, std::string_view now);

// Plans `task`'s reminder again at `reminder_at` under a new revision; nothing when no time is given.
Status restore_repeat_reminder(sqlite::Connection& db, const TodoTask& task,
                               const std::optional<std::string>& reminder_at, std::string_view now);

// `undo_repeat_completion`, unless the instance is already withdrawn exactly as it would leave it.
Status withdraw_synced_repeat_completion(sqlite::Connection& db, const TodoTask& task, std::string_view now);
// Whether that withdrawal would go through for the task with this completion link: its next
// instance withdrawn already (as a synced withdrawal leaves it), or untouched.
Result<bool> repeat_completion_withdrawable(sqlite::Connection& db, std::string_view task_id,
                                            const RepeatCompletion& link);

// Writes the task's rule ("null" for none) as the task's field check passed it; version and
// updated_at stay. A rule needs the repeat columns of schema version 13.
Status store_repeat_rule(sqlite::Connection& db, std::string_view task_id,
                         const std::optional<RepeatRule>& rule);

// The repeat data of a task received by sync (`local_before`: the local task before the merge),
// checked and written; a received completion that lacks its next instance creates it here.
Status apply_synced_repeat(sqlite::Connection& db, const SyncTaskRow& received,
                           const std::optional<TodoTask>& local_before);

// `value` moved by the due time's move: new_due + (value - old_due), written in UTC.
Result<std::optional<std::string>> shift_with_due(const std::optional<std::string>& value, TimePoint old_due,
                                                  TimePoint new_due);

}  // namespace larkwell
