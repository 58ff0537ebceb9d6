#include "local/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "base/fs.h"
#include "base/private_paths.h"
#include "base/time.h"
#include "base/uuid.h"
#include "store/storage_failure.h"
#include "store/sync_base.h"
#include "store/task_base_select.h"

namespace larkwell {

namespace {

using sqlite::Connection;

constexpr int kBusyTimeoutMs = 3000;

constexpr std::string_view kNoCopyFolderMessage = "无法确定数据升级副本位置";

// Columns 1 to 14 of todo_tasks, as the version-2 step creates them.
constexpr std::string_view kTasksTableColumns =
    "(id TEXT PRIMARY KEY, "
    "customer_name TEXT NOT NULL DEFAULT '', "
    "title TEXT NOT NULL CHECK(length(trim(title)) > 0), "
    "note TEXT NOT NULL DEFAULT '', "
    "status TEXT NOT NULL CHECK(status IN ('pending','in_progress','completed')), "
    "received_at TEXT NOT NULL, "
    "due_at TEXT, "
    "urgent_at TEXT, "
    "completed_at TEXT, "
    "attachment_paths TEXT NOT NULL DEFAULT '[]', "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "deleted_at TEXT, "
    "version INTEGER NOT NULL DEFAULT 1)";

constexpr std::string_view kFirstColumnNames =
    "id, customer_name, title, note, status, received_at, due_at, urgent_at, completed_at, "
    "attachment_paths, created_at, updated_at, deleted_at, version";

constexpr std::string_view kVisibleIndex =
    "CREATE INDEX idx_todo_visible ON todo_tasks(deleted_at, status, updated_at)";

constexpr std::string_view kPreferencesTable = "app_preferences (key TEXT PRIMARY KEY, value TEXT NOT NULL)";

std::string create_schema_v2() {
  std::string sql = "CREATE TABLE todo_tasks ";
  sql += kTasksTableColumns;
  sql += "; ";
  sql += kVisibleIndex;
  sql += "; CREATE TABLE ";
  sql += kPreferencesTable;
  sql += "; PRAGMA user_version=2;";
  return sql;
}

std::string rebuild_from_v1() {
  std::string sql = "CREATE TABLE todo_tasks_v2 ";
  sql += kTasksTableColumns;
  sql += "; INSERT INTO todo_tasks_v2 (";
  sql += kFirstColumnNames;
  sql += ") SELECT ";
  sql += kFirstColumnNames;
  sql += " FROM todo_tasks; DROP TABLE todo_tasks; ALTER TABLE todo_tasks_v2 RENAME TO todo_tasks; ";
  sql += kVisibleIndex;
  // The first layout kept no settings: the table every later version reads comes with the rebuild.
  sql += "; CREATE TABLE IF NOT EXISTS ";
  sql += kPreferencesTable;
  sql += "; PRAGMA user_version=2;";
  return sql;
}

// Statements of steps 3 to 11 (step 10 is a data change run through promote_started_tasks).
std::string_view step_statements(int step) {
  switch (step) {
    case 3:
      return "ALTER TABLE todo_tasks ADD COLUMN archived_at TEXT;";
    case 4:
      return "ALTER TABLE todo_tasks ADD COLUMN reminder_at TEXT; "
             "ALTER TABLE todo_tasks ADD COLUMN reminder_revision INTEGER NOT NULL DEFAULT 0; "
             "CREATE TABLE todo_reminders ("
             "instance_id TEXT PRIMARY KEY, "
             "task_id TEXT NOT NULL, "
             "revision INTEGER NOT NULL, "
             "original_at TEXT NOT NULL, "
             "next_trigger_at TEXT NOT NULL, "
             "status TEXT NOT NULL CHECK(status IN ('scheduled','delivered','handled','cancelled')), "
             "delivered_at TEXT, "
             "handled_at TEXT, "
             "action TEXT, "
             "FOREIGN KEY(task_id) REFERENCES todo_tasks(id)); "
             "CREATE INDEX idx_todo_reminders_due ON todo_reminders(status, next_trigger_at); "
             "CREATE INDEX idx_todo_reminders_task ON todo_reminders(task_id, revision);";
    case 5:
      return "ALTER TABLE todo_tasks ADD COLUMN category TEXT NOT NULL DEFAULT '';";
    case 6:
      return "ALTER TABLE todo_tasks ADD COLUMN start_at TEXT;";
    case 7:
      return "ALTER TABLE todo_tasks ADD COLUMN waiting_at TEXT;";
    case 8:
      return "CREATE TABLE IF NOT EXISTS todo_semantic_vectors ("
             "task_id TEXT PRIMARY KEY, "
             "model_id TEXT NOT NULL, "
             "text_hash TEXT NOT NULL, "
             "dim INTEGER NOT NULL, "
             "vector BLOB NOT NULL, "
             "updated_at TEXT NOT NULL, "
             "FOREIGN KEY(task_id) REFERENCES todo_tasks(id) ON DELETE CASCADE);";
    case 9:
      return "ALTER TABLE todo_tasks ADD COLUMN steps TEXT NOT NULL DEFAULT '[]'; "
             "ALTER TABLE todo_tasks ADD COLUMN step_completion TEXT NOT NULL DEFAULT 'null';";
    case 11:
      return "ALTER TABLE todo_tasks ADD COLUMN steps_known INTEGER NOT NULL DEFAULT 0 "
             "CHECK(steps_known IN (0,1)); "
             "UPDATE todo_tasks SET steps_known = 1 WHERE steps <> '[]' OR step_completion <> 'null';";
    default:
      return "";
  }
}

// Before-copy prefixes of run_migrations, by the version found.
std::string_view migration_copy_prefix(std::int64_t version) {
  if (version <= 8) return "larkwell-before-steps-v9";
  if (version == 9) return "larkwell-before-steps-start-v10";
  return "larkwell-before-steps-sync-v11";
}

Error storage_error(Connection& connection, const Error& cause) {
  connection.rollback_if_open();
  return fail(storage_failure_message(cause.message));
}

// Runs `body` inside BEGIN DEFERRED ... COMMIT; any failure rolls back and becomes the storage
// failure message.
template <class Body>
Status in_transaction(Connection& connection, Body body) {
  auto begun = connection.execute("BEGIN DEFERRED");
  if (!begun) return storage_error(connection, begun.error());
  Status status = body();
  if (!status) {
    connection.rollback_if_open();
    return status;
  }
  auto committed = connection.execute("COMMIT");
  if (!committed) return storage_error(connection, committed.error());
  return {};
}

// The folder beside the database's file, or nothing for an in-memory database.
Result<std::optional<std::filesystem::path>> copy_folder(Connection& connection) {
  std::string file = connection.main_file_name();
  if (file.empty()) return std::optional<std::filesystem::path>();
  std::filesystem::path parent = std::filesystem::path(file).parent_path();
  if (parent.empty()) return fail(std::string(kNoCopyFolderMessage));
  return std::optional<std::filesystem::path>(parent);
}

// The before-copy of run_migrations, with its own messages.
Status copy_before_migration(Connection& connection, std::int64_t version) {
  LARKWELL_TRY(auto folder, copy_folder(connection));
  if (!folder) return {};
  std::string target = (*folder / before_copy_name(migration_copy_prefix(version), ".sqlite")).string();
  // An empty file that must not exist yet, which the backup then fills.
  if (auto created = create_exclusive(target); !created)
    return fail("无法保存升级前资料，原数据库未修改：" + created.message());
  auto copied = sqlite::online_backup(connection, target, kDatabaseOpenFlags);
  if (!copied) return fail("升级前资料未完整保存，原数据库未修改：" + copied.message());
  return {};
}

// A before-copy through backup_database_to_new_file, beside the database.
Status copy_before_step(Connection& connection, std::string_view prefix) {
  LARKWELL_TRY(auto folder, copy_folder(connection));
  if (!folder) return {};
  return backup_database_to_new_file(connection, (*folder / before_copy_name(prefix, ".sqlite")).string());
}

Result<bool> has_task_column(Connection& connection, std::string_view name) {
  LARKWELL_TRY(auto stmt,
               connection.prepare("SELECT COUNT(*) FROM pragma_table_info('todo_tasks') WHERE name=?1"));
  LARKWELL_TRY_STATUS(stmt.bind(1, name));
  LARKWELL_TRY(bool row, stmt.step());
  return row && stmt.column_int64(0) > 0;
}

Status run_step(Connection& connection, int step) {
  return in_transaction(connection, [&]() -> Status {
    if (step == 10) {
      auto promoted = promote_started_tasks(connection, now_timestamp());
      if (!promoted) return storage_error(connection, promoted.error());
    } else {
      auto done = connection.execute(step_statements(step));
      if (!done) return storage_error(connection, done.error());
    }
    auto versioned = connection.set_user_version(step);
    if (!versioned) return storage_error(connection, versioned.error());
    return {};
  });
}

Status migrate(Connection& connection) {
  auto fail_storage = [&](const Error& e) { return storage_error(connection, e); };

  if (auto s = connection.set_busy_timeout_ms(kBusyTimeoutMs); !s) return fail_storage(s.error());
  if (auto s = connection.execute("PRAGMA foreign_keys=OFF;"); !s) return fail_storage(s.error());
  auto version = connection.user_version();
  if (!version) return fail_storage(version.error());
  const std::int64_t v = *version;

  if (v > kCurrentSchemaVersion) return fail(std::string(kNewerDatabaseMessage));
  // A negative version was never written by this system: the file belongs to something else.
  if (v < 0) return fail(std::string(kForeignDatabaseMessage));

  if (v == 0) {
    auto tables = connection.query_int64(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    if (!tables) return fail_storage(tables.error());
    if (*tables > 0) return fail(std::string(kForeignDatabaseMessage));
  }

  if (v >= 1 && v <= 10) LARKWELL_TRY_STATUS(copy_before_migration(connection, v));

  if (v == 0 || v == 1) {
    LARKWELL_TRY_STATUS(in_transaction(connection, [&]() -> Status {
      auto done = connection.execute(v == 0 ? create_schema_v2() : rebuild_from_v1());
      if (!done) return fail_storage(done.error());
      return {};
    }));
  }

  for (int step = 3; step <= 11; ++step) {
    if (v < step) LARKWELL_TRY_STATUS(run_step(connection, step));
  }

  // A first-layout database that an earlier release rebuilt without the settings table is given
  // the empty table it lacks: every later step and every start reads it.
  auto preferences = connection.query_int64(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'app_preferences'");
  if (!preferences) return fail_storage(preferences.error());
  if (*preferences == 0) {
    LARKWELL_TRY_STATUS(in_transaction(connection, [&]() -> Status {
      std::string sql = "CREATE TABLE IF NOT EXISTS ";
      sql += kPreferencesTable;
      if (auto done = connection.execute(sql); !done) return fail_storage(done.error());
      return {};
    }));
  }

  if (auto s = connection.execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                                  "PRAGMA foreign_keys=ON;");
      !s)
    return fail_storage(s.error());

  std::string probe(task_base_select());
  probe += " WHERE deleted_at IS NULL LIMIT 0";
  if (auto stmt = connection.prepare(probe); !stmt) return fail_storage(stmt.error());
  return {};
}

}  // namespace

std::string before_copy_name(std::string_view prefix, std::string_view suffix) {
  std::string name(prefix);
  name += '-';
  name += new_uuid_v4();
  name += suffix;
  return name;
}

Result<Connection> open_database(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return fail(storage_failure_message("path contains a NUL character"));
  // The database and its -wal and -shm files are the user's alone. SQLite gives the -wal, -shm and
  // -journal files the mode of the database file, so a new database is made 0600 before SQLite
  // opens it, and the files that older versions left 0644 are closed to others. Both steps are
  // best effort: where they cannot be done, the open below reports why.
  // An in-memory or temporary database has no files: touching them would leave an empty file
  // named after the special name in the working folder.
  if (!path.empty() && path != ":memory:") {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) (void)close_to_others(path + suffix);
    if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        fd >= 0)
      ::close(fd);
  }
  auto connection = Connection::open(path, kDatabaseOpenFlags);
  if (!connection) return fail(storage_failure_message(connection.message()));
  return run_migrations(std::move(connection).value());
}

namespace {

// A file: address of the path that SQLite reads back as exactly that path: every byte but the
// unreserved ones and "/" escaped, so that no "?", "#" or "%" of a folder's name is taken for a
// part of the address.
std::string file_uri_of(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[b >> 4];
      uri += kHex[b & 15];
    }
  }
  return uri;
}

// The database reads as the store reads it: its version the current one, its tables fit for the
// task query.
Status check_readable_store(Connection& connection) {
  auto fail_storage = [](const Error& e) { return fail(storage_failure_message(e.message)); };
  if (auto s = connection.set_busy_timeout_ms(kBusyTimeoutMs); !s) return fail_storage(s.error());
  auto version = connection.user_version();
  if (!version) return fail_storage(version.error());
  if (*version != kCurrentSchemaVersion) return fail(storage_failure_message("not at the current version"));
  std::string probe(task_base_select());
  probe += " WHERE deleted_at IS NULL LIMIT 0";
  if (auto stmt = connection.prepare(probe); !stmt) return fail_storage(stmt.error());
  return {};
}

}  // namespace

Result<Connection> open_database_read_only(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return fail(storage_failure_message("no database file"));
  // SQLite reads a WAL database through its -shm file, which a read-only connection finds (a run
  // killed in a folder that is read-only now left it) or makes.
  if (auto connection = Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX); connection) {
    if (check_readable_store(*connection)) return connection;
  }
  struct stat wal {};
  const bool wal_holds = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
  if (!wal_holds) {
    // No -shm to be had (a read-only folder after an orderly exit has none) and nothing in the
    // -wal: immutable, which reads the database file alone and is sound while nothing writes it,
    // as nothing can while its folder takes no writes.
    auto connection = Connection::open(file_uri_of(path) + "?immutable=1",
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!connection) return fail(storage_failure_message(connection.message()));
    LARKWELL_TRY_STATUS(check_readable_store(*connection));
    return connection;
  }
  // Transactions in the -wal, which an immutable opening would pass over, and no -shm to be had: on
  // a full disk the -shm of a killed run is made afresh and cannot grow. Exclusive locking mode,
  // set before the first read, keeps the WAL's index in memory instead; a write then fails as the
  // disk refuses it, whole (the store's own temporary tables still work), and the connection leaves
  // the files as they are when it closes.
  auto connection = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!connection) return fail(storage_failure_message(connection.message()));
  sqlite3_db_config(connection->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (auto s = connection->execute("PRAGMA locking_mode=EXCLUSIVE;"); !s)
    return fail(storage_failure_message(s.message()));
  LARKWELL_TRY_STATUS(check_readable_store(*connection));
  return connection;
}

Result<Connection> open_reader_of_now(Connection& writer) {
  if (writer.in_transaction()) return fail("the writer is inside a transaction");
  const std::string path = writer.main_file_name();
  if (path.empty()) return fail("no database file");
  if (!takes_wal_readers(writer)) return fail("not a shared WAL database");
  LARKWELL_TRY(Connection reader, Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
  LARKWELL_TRY_STATUS(reader.set_busy_timeout_ms(kBusyTimeoutMs));
  LARKWELL_TRY_STATUS(begin_read_snapshot(reader));
  return reader;
}

bool takes_wal_readers(Connection& store) {
  if (sqlite3_db_readonly(store.raw(), "main") != 0) return false;
  auto journal = store.query_optional_text("PRAGMA main.journal_mode");
  if (!journal.ok() || *journal != "wal") return false;
  auto locking = store.query_optional_text("PRAGMA main.locking_mode");
  return locking.ok() && *locking == "normal";
}

Status begin_read_snapshot(Connection& reader) {
  Status begun = reader.execute("BEGIN DEFERRED; SELECT count(*) FROM main.sqlite_master");
  if (!begun) reader.rollback_if_open();
  return begun;
}

Result<Connection> run_migrations(Connection connection) {
  LARKWELL_TRY_STATUS(migrate(connection));
  return connection;
}

Result<std::int64_t> promote_started_tasks(Connection& connection, std::string_view now) {
  // Steps whose JSON does not read are not "started": one damaged row must not block the upgrade.
  LARKWELL_TRY(
      auto stmt,
      connection.prepare(
          "UPDATE todo_tasks SET status='in_progress', updated_at=?1, version=version+1 "
          "WHERE status='pending' AND archived_at IS NULL AND deleted_at IS NULL "
          "AND EXISTS (SELECT 1 FROM json_each(CASE WHEN json_valid(todo_tasks.steps) "
          "THEN todo_tasks.steps ELSE '[]' END) AS s "
          "WHERE (CASE WHEN s.type = 'object' THEN json_extract(s.value, '$.completed') END) = 1 "
          "AND (CASE WHEN s.type = 'object' THEN trim(json_extract(s.value, '$.text')) END) <> '')"));
  LARKWELL_TRY_STATUS(stmt.bind(1, now));
  LARKWELL_TRY_STATUS(stmt.run());
  return static_cast<std::int64_t>(sqlite3_changes64(connection.raw()));
}

Status backup_database_to_new_file(Connection& connection, const std::string& target) {
  if (auto created = create_exclusive(target); !created)
    return fail("无法创建备份文件（不会覆盖已有文件）：" + created.message());
  auto copied = sqlite::online_backup(connection, target, kDatabaseOpenFlags);
  if (!copied) return fail(storage_failure_message(copied.message()));
  return {};
}

Status add_workflow_column(Connection& connection) {
  auto version = connection.user_version();
  if (!version) return storage_error(connection, version.error());
  if (*version > 13) return {};
  LARKWELL_TRY_STATUS(copy_before_step(connection, "larkwell-before-workflow-v14"));
  return in_transaction(connection, [&]() -> Status {
    auto has = has_task_column(connection, "workflow");
    if (!has) return storage_error(connection, has.error());
    if (!*has) {
      auto added = connection.execute("ALTER TABLE todo_tasks ADD COLUMN workflow TEXT");
      if (!added) return storage_error(connection, added.error());
    }
    auto versioned = connection.set_user_version(14);
    if (!versioned) return storage_error(connection, versioned.error());
    return {};
  });
}

Status add_sync_base_table(Connection& connection) {
  auto version = connection.user_version();
  if (!version) return storage_error(connection, version.error());
  if (*version > 14) return {};
  LARKWELL_TRY_STATUS(copy_before_step(connection, "larkwell-before-sync-base-v15"));
  return in_transaction(connection, [&]() -> Status {
    auto created = connection.execute(kCreateSyncBaseTable);
    if (!created) return storage_error(connection, created.error());
    // What a store synced before the bases were kept agreed with the service last: every row not
    // changed since the last push (the pending listing's rule, negated). A row changed since has
    // no base, so a copy that changed elsewhere meanwhile is kept beside it, never over it.
    std::string seed = "INSERT INTO todo_sync_base(";
    seed += kSyncBaseColumns;
    seed += ", agreed_version, agreed_updated_at) SELECT ";
    seed += kSyncBaseColumns;
    seed += ", version, updated_at";
    seed +=
        " FROM todo_tasks, (SELECT value AS pushed FROM app_preferences WHERE key='sync_last_push_at') "
        "WHERE NOT coalesce(instant_us(updated_at) > instant_us(pushed), updated_at > pushed)";
    auto seeded = connection.execute(seed);
    if (!seeded) return storage_error(connection, seeded.error());
    auto versioned = connection.set_user_version(15);
    if (!versioned) return storage_error(connection, versioned.error());
    return {};
  });
}

Status add_sync_push_base_table(Connection& connection) {
  auto version = connection.user_version();
  if (!version) return storage_error(connection, version.error());
  if (*version > 15) return {};
  LARKWELL_TRY_STATUS(copy_before_step(connection, "larkwell-before-sync-push-base-v16"));
  return in_transaction(connection, [&]() -> Status {
    auto created = connection.execute(kCreateSyncPushBaseTable);
    if (!created) return storage_error(connection, created.error());
    auto versioned = connection.set_user_version(16);
    if (!versioned) return storage_error(connection, versioned.error());
    return {};
  });
}

// Steps 14 to 16.
Status upgrade_after_repeat_schema(Connection& connection) {
  LARKWELL_TRY_STATUS(add_workflow_column(connection));
  LARKWELL_TRY_STATUS(add_sync_base_table(connection));
  return add_sync_push_base_table(connection);
}

Status upgrade_to_repeat_schema(Connection& connection) {
  auto version = connection.user_version();
  if (!version) return storage_error(connection, version.error());
  const std::int64_t u = *version;
  if (u > 12) return upgrade_after_repeat_schema(connection);

  LARKWELL_TRY_STATUS(copy_before_step(connection, "larkwell-before-repeat-v13"));
  LARKWELL_TRY_STATUS(in_transaction(connection, [&]() -> Status {
    if (u == 12) {
      auto pending = connection.prepare(
          "SELECT EXISTS(SELECT 1 FROM app_preferences WHERE key='attachment_names_v12_pending')");
      if (!pending) return storage_error(connection, pending.error());
      auto row = pending->step();
      if (!row) return storage_error(connection, row.error());
      if (*row && pending->column_int64(0) != 0) {
        connection.rollback_if_open();
        return fail(std::string(kAttachmentUpgradeFirstMessage));
      }
      auto marked = connection.execute(
          "INSERT OR REPLACE INTO app_preferences(key,value) "
          "VALUES('attachment_names_v12_complete','1')");
      if (!marked) return storage_error(connection, marked.error());
    }
    static constexpr std::pair<std::string_view, std::string_view> kRepeatColumns[] = {
        {"repeat", "TEXT"},
        {"repeat_completion", "TEXT"},
        {"repeat_source_id", "TEXT"},
        {"repeat_known", "INTEGER NOT NULL DEFAULT 0 CHECK(repeat_known IN(0,1))"},
    };
    for (const auto& [name, definition] : kRepeatColumns) {
      auto has = has_task_column(connection, name);
      if (!has) return storage_error(connection, has.error());
      if (*has) continue;
      std::string sql = "ALTER TABLE todo_tasks ADD COLUMN ";
      sql += name;
      sql += ' ';
      sql += definition;
      auto added = connection.execute(sql);
      if (!added) return storage_error(connection, added.error());
    }
    auto indexed = connection.execute(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_todo_repeat_source ON todo_tasks(repeat_source_id) "
        "WHERE repeat_source_id IS NOT NULL; PRAGMA user_version=13;");
    if (!indexed) return storage_error(connection, indexed.error());
    return {};
  }));
  return upgrade_after_repeat_schema(connection);
}

Result<Connection> open_store_at(const std::string& path) {
  LARKWELL_TRY(Connection connection, open_database(path));
  LARKWELL_TRY_STATUS(upgrade_to_repeat_schema(connection));  // closes the connection on failure
  return connection;
}

}  // namespace larkwell
