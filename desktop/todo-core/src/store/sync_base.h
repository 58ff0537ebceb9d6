#pragma once
// The sync base of each task: the record this device last agreed with the service (what it last
// pulled, or pushed and had accepted), kept in `todo_sync_base` in the same columns as the task
// row, with the revision agreed beside it. A local row whose revision differs from its base has
// changed here since; a received copy whose revision differs from it has changed elsewhere.
// Without a base, neither is known. After a restore the base may be the restored row, the parent of
// whatever is changed here from then on, while the agreed revision stays what the service took.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sqlite/connection.h"
#include "store/sync_task_row.h"

namespace larkwell {

// The columns a base keeps, in the order of its table (all of them columns of `todo_tasks` too).
inline constexpr std::string_view kSyncBaseColumns =
    "id, customer_name, title, note, status, received_at, start_at, due_at, reminder_at, "
    "reminder_revision, urgent_at, waiting_at, completed_at, archived_at, deleted_at, attachment_paths, "
    "version, updated_at, category, created_at, steps, step_completion, steps_known, repeat, "
    "repeat_completion, repeat_source_id, repeat_known, workflow";

// The table, as the schema step that brings it creates it.
inline constexpr std::string_view kCreateSyncBaseTable =
    "CREATE TABLE todo_sync_base (id TEXT PRIMARY KEY NOT NULL, customer_name TEXT NOT NULL, "
    "title TEXT NOT NULL, note TEXT NOT NULL, status TEXT NOT NULL, received_at TEXT NOT NULL, "
    "start_at TEXT, due_at TEXT, reminder_at TEXT, reminder_revision INTEGER NOT NULL, urgent_at TEXT, "
    "waiting_at TEXT, completed_at TEXT, archived_at TEXT, deleted_at TEXT, attachment_paths TEXT NOT NULL, "
    "version INTEGER NOT NULL, updated_at TEXT NOT NULL, category TEXT NOT NULL, created_at TEXT NOT NULL, "
    "steps TEXT NOT NULL, step_completion TEXT NOT NULL, steps_known INTEGER NOT NULL, repeat TEXT, "
    "repeat_completion TEXT, repeat_source_id TEXT, repeat_known INTEGER NOT NULL, workflow TEXT, "
    "agreed_version INTEGER, agreed_updated_at TEXT)";

// The base of one task, none when the device keeps none.
Result<std::optional<SyncTaskRow>> read_sync_base(sqlite::Connection& db, std::string_view id);
// Keeps `record` as the task's base, replacing an earlier one.
Status write_sync_base(sqlite::Connection& db, const SyncTaskRow& record);
// After a restore: what each restored row is to the service, against the revision this device last
// agreed (by version, which grows along every line of changes, and by updatedAt, which the service
// never takes backwards). A row older than it by both, or that very revision, is a copy the service
// has seen and built on: the row becomes the base, so that any edit from now on is merged against
// what it started from. A newer row holds changes made after the last sync: the base stays. A row
// of the agreed version but another revision, or one below it by version but stamped after it, is
// not on the service's line: where the base is that agreed record, the row's parent is not known
// and it keeps no base; where the base is an older row an earlier restore brought back and the row
// is newer than that, the row is an edit of it (counting on from its version) and the base stays.
// A row without a base becomes its own, as does one whose base only stood in for an earlier
// restored row (never agreed, it tells nothing of the service), and the bases of tasks the restore
// did not bring back go.
Status settle_sync_bases_after_restore(sqlite::Connection& db);

}  // namespace larkwell
