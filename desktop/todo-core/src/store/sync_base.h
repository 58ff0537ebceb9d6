#pragma once
// The sync base of each task: the record this device last agreed with the service (what it last
// pulled, or pushed and had accepted), kept in `todo_sync_base` in the same columns as the task
// row, with the revision agreed beside it. A local row whose revision differs from its base has
// changed here since; a received copy whose revision differs from it has changed elsewhere.
// Without a base, neither is known. A restore keeps a row's base only where the restored row is
// the row it replaced or the revision agreed; any other restored row has none.
//
// The service takes a push whose revision is not older than its own, whole, and tells only that
// it took it: another device's run that pulled before this push landed may push after it and
// replace it, even after this device saw the service holding it. So for a task whose push was
// taken, `todo_sync_push_base` keeps the base that push was made on until a newer copy received
// after it is settled: a copy that replaced the push is then merged from there, and this device's
// change stays.
//
// What the service took from this device stays true when a restore puts back a row not made on
// it (an older backup), or takes the row away: the row then has no base, but the push and its push
// base stay, the base kept with its agreed revision cleared (`agreed_version` NULL, which no other
// write leaves) until a received copy is settled over the push.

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

// The push bases, in the columns of the bases.
inline constexpr std::string_view kCreateSyncPushBaseTable =
    "CREATE TABLE todo_sync_push_base (id TEXT PRIMARY KEY NOT NULL, customer_name TEXT NOT NULL, "
    "title TEXT NOT NULL, note TEXT NOT NULL, status TEXT NOT NULL, received_at TEXT NOT NULL, "
    "start_at TEXT, due_at TEXT, reminder_at TEXT, reminder_revision INTEGER NOT NULL, urgent_at TEXT, "
    "waiting_at TEXT, completed_at TEXT, archived_at TEXT, deleted_at TEXT, attachment_paths TEXT NOT NULL, "
    "version INTEGER NOT NULL, updated_at TEXT NOT NULL, category TEXT NOT NULL, created_at TEXT NOT NULL, "
    "steps TEXT NOT NULL, step_completion TEXT NOT NULL, steps_known INTEGER NOT NULL, repeat TEXT, "
    "repeat_completion TEXT, repeat_source_id TEXT, repeat_known INTEGER NOT NULL, workflow TEXT, "
    "agreed_version INTEGER, agreed_updated_at TEXT)";

// The base of one task, none when the device keeps none (nor when the row is not made on the
// push a restore kept: see read_push_behind_restore).
Result<std::optional<SyncTaskRow>> read_sync_base(sqlite::Connection& db, std::string_view id);
// Keeps `record`, a copy received from the service, as the task's base, replacing an earlier one
// and any push base of the task: the service held it after every push of this device. A copy of the
// revision kept already (this device's push, come back) leaves the push base: a run elsewhere that
// pulled before that push landed may still push over it.
Status write_sync_base(sqlite::Connection& db, const SyncTaskRow& record);
// Keeps `pushed`, as the service took it, as the task's base; the base it replaces becomes the
// task's push base, unless one is kept already (a push before it may still be replaced too). A
// push made on no base keeps none: nothing tells what it changed, and the first push of a task made
// here, which every other device can only have seen, would clash with every first change made
// elsewhere.
Status write_pushed_sync_base(sqlite::Connection& db, const SyncTaskRow& pushed);
// The base the task's push was made on, while kept.
Result<std::optional<SyncTaskRow>> read_sync_push_base(sqlite::Connection& db, std::string_view id);
// A copy after this device's push is settled, or this device pushes on a pulled-back push: the
// push's base tells no more.
Status forget_sync_push_base(sqlite::Connection& db, std::string_view id);

// Whether this device keeps any base or push base at all: none before its first settled copy.
Result<bool> keeps_any_sync_base(sqlite::Connection& db);

// A push the service took from this device, and the base it was made on.
struct TakenPush {
  SyncTaskRow base;
  SyncTaskRow pushed;
};
// The taken push of a task whose row a restore replaced by one not made on it, or took away, while
// its push base was kept; none otherwise.
Result<std::optional<TakenPush>> read_push_behind_restore(sqlite::Connection& db, std::string_view id);
// Before a restore replaces the task rows: the revision of each that has a sync base, for the
// settling below (inside the restore's transaction).
Status note_revisions_before_restore(sqlite::Connection& db);
// After a restore: the base each restored row was made on, or none, decided from this device's own
// records alone, never from clocks. A row the restore left as it was (the same revision as before)
// keeps its base. A row the restore changed keeps it only when it is the very revision this device
// last agreed with the service; any other restored copy, older or newer, was made on a base this
// device no longer knows, so it keeps none: a later merge keeps both sides, where taken as its own
// base or measured against the current one it would look seen and be overwritten, or undo work
// that came since. Bases of tasks the restore did not bring back stay for when a later restore
// does. A push base goes with its task's base, but for a push whose push base is kept: that push
// and its push base stay behind the restored row (read_push_behind_restore), and become its base
// again when a later restore brings back the pushed revision. The stamps are compared as instants:
// the restore writes each row's in this program's own form (UTC, milliseconds, "Z") as it goes in, so that
// the service, which orders them as text, orders them by time.
Status settle_sync_bases_after_restore(sqlite::Connection& db);

}  // namespace larkwell
