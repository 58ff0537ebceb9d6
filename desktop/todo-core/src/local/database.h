#pragma once
// Opening the task database larkwell.sqlite, its schema and its upgrades to the current version.
//
// A database moves only upwards, one committed step at a time, and every step that changes an
// existing database file is preceded by a copy of it in a new file beside it that never replaces
// anything. `open_database` brings a file to version 11 or more; `upgrade_to_repeat_schema` takes
// it on to 16. Start-up runs the attachment-name upgrade between the two.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::int64_t kCurrentSchemaVersion = 16;

inline constexpr std::string_view kNewerDatabaseMessage = "这份数据来自较新的 Larkwell，请更新软件后打开";
inline constexpr std::string_view kForeignDatabaseMessage =
    "无法识别这份数据库，已保留原文件，请通过数据导入处理";
inline constexpr std::string_view kAttachmentUpgradeFirstMessage = "请先完成附件升级，再升级重复任务";

// Read-write, create, no connection mutex. File names are never read as URIs: a data directory
// whose path happened to look like one must not switch SQLite to another file or mode.
inline constexpr int kDatabaseOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// Opens (creating when missing) and brings the database to version 11 or more.
Result<sqlite::Connection> open_database(const std::string& path);

// Opens an existing database at the current version for reading alone, for a data folder that
// takes no writes (a disk remounted read-only after an error, a full disk). SQLite reads a WAL
// database through its -shm file, which it must find or make: a read-only folder after an orderly
// exit has none, and a full disk cannot grow one. Then the file is opened as SQLite allows: read
// only, or immutable when the -wal holds nothing, or, when it holds transactions that an
// immutable opening would pass over, with the WAL's index in memory (writes then fail as the full
// disk refuses them).
Result<sqlite::Connection> open_database_read_only(const std::string& path);

// A second connection to the database that `writer` has open, for reading alone, whose read has
// begun when it is returned: whatever `writer` changes afterwards stays out of its view until its
// read ends (COMMIT, or closing it). Only where such a reader neither waits for the writer nor
// holds its commit up, a database in WAL mode with normal locking; a failure otherwise (a
// temporary or in-memory database, another journal mode, a writer inside a transaction).
Result<sqlite::Connection> open_reader_of_now(sqlite::Connection& writer);

// Whether other connections can read `store`'s committed state beside its writes: a writable file
// in WAL mode with normal locking.
bool takes_wal_readers(sqlite::Connection& store);

// Begins a read transaction on `reader` and takes its view of the database now: a read takes its
// view of the WAL at its first read, not at BEGIN.
Status begin_read_snapshot(sqlite::Connection& reader);

// Takes an open connection to version 11 or more; closes it on failure.
Result<sqlite::Connection> run_migrations(sqlite::Connection connection);

// The data change of step 10: pending live tasks with a completed, non-blank step become in
// progress. Returns the number of rows changed or SQLite's error text.
Result<std::int64_t> promote_started_tasks(sqlite::Connection& connection, std::string_view now);

// Steps 13 to 16 on an open connection; the caller keeps the connection either way.
Status upgrade_to_repeat_schema(sqlite::Connection& connection);

// Step 14 alone.
Status add_workflow_column(sqlite::Connection& connection);

// Step 15 alone: the sync bases, seeded from the rows not changed since the last push.
Status add_sync_base_table(sqlite::Connection& connection);
// Step 16 alone: the push bases, empty.
Status add_sync_push_base_table(sqlite::Connection& connection);

// Creates `target` (which must not exist) and copies the main database into it.
Status backup_database_to_new_file(sqlite::Connection& connection, const std::string& target);

// `open_database` then `upgrade_to_repeat_schema`; no attachment-name upgrade, no ZIP copy.
Result<sqlite::Connection> open_store_at(const std::string& path);

// Name of a before-upgrade copy: prefix, "-", a new version-4 UUID, suffix.
std::string before_copy_name(std::string_view prefix, std::string_view suffix);

}  // namespace larkwell
