#include "test_support/fixture_databases.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace larkwell::test {

namespace {

// The historical layouts, each as the statements that took the previous version to it.
std::string version_delta(int version) {
  switch (version) {
    case 1:
      // The first layout: the same 14 columns, without the later constraints, and no settings
      // table (the version-2 step's rebuild of it creates none).
      return "CREATE TABLE todo_tasks (id TEXT PRIMARY KEY, customer_name TEXT NOT NULL DEFAULT '', "
             "title TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', status TEXT NOT NULL, "
             "received_at TEXT NOT NULL, due_at TEXT, urgent_at TEXT, completed_at TEXT, "
             "attachment_paths TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT NULL, "
             "updated_at TEXT NOT NULL, deleted_at TEXT, version INTEGER NOT NULL DEFAULT 1);";
    case 2:
      return "CREATE TABLE todo_tasks (id TEXT PRIMARY KEY, customer_name TEXT NOT NULL DEFAULT '', "
             "title TEXT NOT NULL CHECK(length(trim(title)) > 0), note TEXT NOT NULL DEFAULT '', "
             "status TEXT NOT NULL CHECK(status IN ('pending','in_progress','completed')), "
             "received_at TEXT NOT NULL, due_at TEXT, urgent_at TEXT, completed_at TEXT, "
             "attachment_paths TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT NULL, "
             "updated_at TEXT NOT NULL, deleted_at TEXT, version INTEGER NOT NULL DEFAULT 1);"
             "CREATE INDEX idx_todo_visible ON todo_tasks(deleted_at, status, updated_at);"
             "CREATE TABLE app_preferences (key TEXT PRIMARY KEY, value TEXT NOT NULL);";
    case 3:
      return "ALTER TABLE todo_tasks ADD COLUMN archived_at TEXT;";
    case 4:
      return "ALTER TABLE todo_tasks ADD COLUMN reminder_at TEXT;"
             "ALTER TABLE todo_tasks ADD COLUMN reminder_revision INTEGER NOT NULL DEFAULT 0;"
             "CREATE TABLE todo_reminders (instance_id TEXT PRIMARY KEY, task_id TEXT NOT NULL, "
             "revision INTEGER NOT NULL, original_at TEXT NOT NULL, next_trigger_at TEXT NOT NULL, "
             "status TEXT NOT NULL CHECK(status IN ('scheduled','delivered','handled','cancelled')), "
             "delivered_at TEXT, handled_at TEXT, action TEXT, "
             "FOREIGN KEY(task_id) REFERENCES todo_tasks(id));"
             "CREATE INDEX idx_todo_reminders_due ON todo_reminders(status, next_trigger_at);"
             "CREATE INDEX idx_todo_reminders_task ON todo_reminders(task_id, revision);";
    case 5:
      return "ALTER TABLE todo_tasks ADD COLUMN category TEXT NOT NULL DEFAULT '';";
    case 6:
      return "ALTER TABLE todo_tasks ADD COLUMN start_at TEXT;";
    case 7:
      return "ALTER TABLE todo_tasks ADD COLUMN waiting_at TEXT;";
    case 8:
      return "CREATE TABLE todo_semantic_vectors (task_id TEXT PRIMARY KEY, model_id TEXT NOT NULL, "
             "text_hash TEXT NOT NULL, dim INTEGER NOT NULL, vector BLOB NOT NULL, "
             "updated_at TEXT NOT NULL, "
             "FOREIGN KEY(task_id) REFERENCES todo_tasks(id) ON DELETE CASCADE);";
    case 9:
      return "ALTER TABLE todo_tasks ADD COLUMN steps TEXT NOT NULL DEFAULT '[]';"
             "ALTER TABLE todo_tasks ADD COLUMN step_completion TEXT NOT NULL DEFAULT 'null';";
    case 10:
      return "";
    case 11:
      return "ALTER TABLE todo_tasks ADD COLUMN steps_known INTEGER NOT NULL DEFAULT 0 "
             "CHECK(steps_known IN (0,1));";
    case 12:
      return "";
    case 13:
      return "ALTER TABLE todo_tasks ADD COLUMN repeat TEXT;"
             "ALTER TABLE todo_tasks ADD COLUMN repeat_completion TEXT;"
             "ALTER TABLE todo_tasks ADD COLUMN repeat_source_id TEXT;"
             "ALTER TABLE todo_tasks ADD COLUMN repeat_known INTEGER NOT NULL DEFAULT 0 "
             "CHECK(repeat_known IN(0,1));"
             "CREATE UNIQUE INDEX idx_todo_repeat_source ON todo_tasks(repeat_source_id) "
             "WHERE repeat_source_id IS NOT NULL;";
    case 14:
      return "ALTER TABLE todo_tasks ADD COLUMN workflow TEXT;";
    case 15:
      return "CREATE TABLE todo_sync_base (id TEXT PRIMARY KEY NOT NULL, customer_name TEXT NOT NULL, "
             "title TEXT NOT NULL, note TEXT NOT NULL, status TEXT NOT NULL, received_at TEXT NOT NULL, "
             "start_at TEXT, due_at TEXT, reminder_at TEXT, reminder_revision INTEGER NOT NULL, "
             "urgent_at TEXT, waiting_at TEXT, completed_at TEXT, archived_at TEXT, deleted_at TEXT, "
             "attachment_paths TEXT NOT NULL, version INTEGER NOT NULL, updated_at TEXT NOT NULL, "
             "category TEXT NOT NULL, created_at TEXT NOT NULL, steps TEXT NOT NULL, "
             "step_completion TEXT NOT NULL, steps_known INTEGER NOT NULL, repeat TEXT, "
             "repeat_completion TEXT, repeat_source_id TEXT, repeat_known INTEGER NOT NULL, workflow TEXT, "
             "agreed_version INTEGER, agreed_updated_at TEXT);";
    case 16:
      return "CREATE TABLE todo_sync_push_base (id TEXT PRIMARY KEY NOT NULL, customer_name TEXT NOT NULL, "
             "title TEXT NOT NULL, note TEXT NOT NULL, status TEXT NOT NULL, received_at TEXT NOT NULL, "
             "start_at TEXT, due_at TEXT, reminder_at TEXT, reminder_revision INTEGER NOT NULL, "
             "urgent_at TEXT, waiting_at TEXT, completed_at TEXT, archived_at TEXT, deleted_at TEXT, "
             "attachment_paths TEXT NOT NULL, version INTEGER NOT NULL, updated_at TEXT NOT NULL, "
             "category TEXT NOT NULL, created_at TEXT NOT NULL, steps TEXT NOT NULL, "
             "step_completion TEXT NOT NULL, steps_known INTEGER NOT NULL, repeat TEXT, "
             "repeat_completion TEXT, repeat_source_id TEXT, repeat_known INTEGER NOT NULL, workflow TEXT, "
             "agreed_version INTEGER, agreed_updated_at TEXT);";
    default:
      return "";
  }
}

void exec_or_throw(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("fixture SQL failed: " + text + " in: " + sql);
  }
}

struct Db {
  sqlite3* db = nullptr;
  explicit Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open fixture " + path);
  }
  ~Db() { sqlite3_close_v2(db); }
};

}  // namespace

std::string fixture_schema_sql(int version) {
  if (version < 0 || version > 17) throw std::invalid_argument("fixture version out of range");
  std::string sql;
  // Version 2 was the first layout of new databases; version 1 databases were rebuilt into it.
  if (version == 1) sql += version_delta(1);
  for (int v = 2; v <= std::min(version, 16); ++v) sql += version_delta(v);
  sql += "PRAGMA user_version=" + std::to_string(version) + ";";
  return sql;
}

void create_fixture_database(const std::string& path, int version) {
  if (std::filesystem::exists(path)) throw std::runtime_error("fixture exists: " + path);
  Db db(path);
  if (version >= 1) exec_or_throw(db.db, "PRAGMA journal_mode=WAL;");
  exec_or_throw(db.db, "BEGIN;" + fixture_schema_sql(version) + "COMMIT;");
  if (version >= 1)
    exec_or_throw(db.db,
                  "INSERT INTO todo_tasks (id, customer_name, title, note, status, received_at, "
                  "created_at, updated_at) VALUES ('" +
                      std::string(kFixtureTaskId) +
                      "', '客户', '固定任务', '', 'pending', "
                      "'2024-01-02T09:00:00+08:00', '2024-01-02T09:00:00+08:00', "
                      "'2024-01-02T01:00:00.000Z');");
}

void create_foreign_database(const std::string& path) {
  Db db(path);
  exec_or_throw(db.db,
                "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                "INSERT INTO notes(body) VALUES ('not ours');");
}

void run_sql(const std::string& path, const std::string& sql) {
  Db db(path);
  exec_or_throw(db.db, sql);
}

std::string query_text(const std::string& path, const std::string& sql) {
  Db db(path);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("fixture query failed: ") + sqlite3_errmsg(db.db));
  std::string out;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    if (text) out = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace larkwell::test
