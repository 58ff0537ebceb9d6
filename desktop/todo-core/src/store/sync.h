#pragma once
// The store's side of task sync: the sync bookkeeping rows, local tasks read in the sync row
// layout, and tasks received from the service written into the table.
//
// The sync client decides which side wins; a received task is stored as given, version and
// updated_at included. The store adds its own rules only where the local database must stay
// consistent: the task's reminder rows, a step completion the received record no longer supports,
// a completion of a repeating task that the received record reopens, and the creation time. The
// guarded writes apply only while the row still carries the record's updated_at and version, so a
// local edit made in the meantime is never overwritten; they answer whether they wrote.

#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sqlite/connection.h"
#include "store/sync_task_row.h"

namespace larkwell {

inline constexpr std::string_view kSyncStateKeys[] = {
    "sync_pull_cursor",
    "sync_last_push_at",
    "sync_cursor_scope",
    "sync_steps_scope",
    "sync_repeat_scope",
    "sync_workflow_scope",
    "sync_creation_metadata_scope",
    // The service's navigation document this device could not read when it last exchanged the
    // tasks whole: while the service answers the same one, the runs need not exchange all again.
    "sync_navigation_unread",
    "sync_navigation_state",
};

// Where the sync stands with the service: the pull cursor, the last push and the scopes they
// depend on, every key above but the navigation's own state.
inline constexpr std::span<const std::string_view> kSyncPositionKeys(kSyncStateKeys,
                                                                     std::size(kSyncStateKeys) - 1);

inline constexpr std::string_view kUnknownSyncStateKeyMessage = "未知的同步状态键";
inline constexpr std::string_view kSyncStepsWithoutListMessage = "同步步骤完成记录缺少清单";
inline constexpr std::string_view kRepeatPairInvalidMessage = "重复冲突恢复关联无效";
inline constexpr std::string_view kSyncCreatedAtInvalidMessage = "同步创建时间无效";

// The bookkeeping rows; the values are the sync client's opaque texts. Only the keys above.
Result<std::optional<std::string>> read_sync_state(sqlite::Connection& db, std::string_view key);
// No value deletes the row (a missing row is no failure).
Status set_sync_state(sqlite::Connection& db, std::string_view key, const std::optional<std::string>& value);
// Every key is checked before anything is written; then all pairs or none.
Status write_sync_states(sqlite::Connection& db,
                         const std::vector<std::pair<std::string, std::string>>& entries);

// Deletes the sync position rows: the next run pulls from the beginning and pushes every task.
Status forget_sync_position(sqlite::Connection& db);

// Deleted and archived rows included.
Result<std::optional<SyncTaskRow>> read_task_for_sync(sqlite::Connection& db, std::string_view id);
// The rows written after the cursor (compared as text), or all rows without one; oldest first,
// then by id.
Result<std::vector<SyncTaskRow>> list_tasks_changed_since(sqlite::Connection& db,
                                                          const std::optional<std::string>& cursor);
// The rows the service does not hold as they are: no sync base, or another revision than the one
// this device last agreed. Told from this device's own records, never from a clock: a row pulled
// with a stamp ahead of this clock is agreed, an edit stamped before the last run is not. Oldest
// first, then by id.
Result<std::vector<SyncTaskRow>> list_tasks_not_agreed(sqlite::Connection& db);

// Writes one received task inside the caller's transaction; after a failure the caller must roll
// back.
Status merge_remote_task(sqlite::Connection& db, const SyncTaskRow& received);
// The merge in a transaction of its own.
Status apply_remote_task(sqlite::Connection& db, const SyncTaskRow& received);
// Both sides of a repeat conflict: `next`, when given, must be the instance that completing
// `task` created. Both are stored or neither.
Status apply_remote_task_pair(sqlite::Connection& db, const SyncTaskRow& task,
                              const std::optional<SyncTaskRow>& next);

// Guarded writes: true when the row still matched and was written, false when it had changed
// (or the record carries nothing to write). Version and updated_at stay as they are.
Result<bool> apply_synced_steps(sqlite::Connection& db, const SyncTaskRow& received);
Result<bool> apply_synced_repeat_completion(sqlite::Connection& db, const SyncTaskRow& received);
// Only for a task that has no stage state yet and still has the record's status.
Result<bool> apply_synced_workflow_state(sqlite::Connection& db, const SyncTaskRow& received);

// Fills in a creation time learned from the service; not a local change, so version and
// updated_at stay. Nothing happens without a time.
Status set_task_created_at(sqlite::Connection& db, std::string_view id,
                           const std::optional<std::string>& created);

}  // namespace larkwell
