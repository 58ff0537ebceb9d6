#include "test_support/store_fixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <vector>

#include "local/database.h"
#include "test_support/fixture_databases.h"

namespace larkwell::test {

namespace {

// The temporary folder as the test program found it, before any sandbox replaced TMPDIR.
const std::string kProgramTmp = [] {
  const char* tmp = getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp");
}();

// A new store made once per test program; each fixture opens a copy of it, as the program opens an
// existing data folder (a new one would first write two before-upgrade copies).
struct TemplateStore {
  std::filesystem::path folder;
  std::filesystem::path file;
  TemplateStore() {
    std::string pattern = program_tmp() + "/larkwell-store-template-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    file = folder / "larkwell.sqlite";
    auto opened = open_store_at(file.string());
    if (!opened.ok()) throw std::runtime_error("open_store_at: " + opened.message());
  }
  ~TemplateStore() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

const std::filesystem::path& template_store() {
  static const TemplateStore store;
  return store.file;
}

}  // namespace

const std::string& program_tmp() { return kProgramTmp; }

StoreFixture::StoreFixture(int version) : path_(sandbox_.path("larkwell.sqlite").string()) {
  if (version == 16) {
    std::filesystem::copy_file(template_store(), path_);
    auto opened = open_store_at(path_);
    if (!opened.ok()) throw std::runtime_error("open_store_at: " + opened.message());
    db_ = std::move(opened).value();
  } else {
    create_fixture_database(path_, version);
    auto opened = sqlite::Connection::open(path_, kDatabaseOpenFlags);
    if (!opened.ok()) throw std::runtime_error("open: " + opened.message());
    db_ = std::move(opened).value();
    exec("PRAGMA foreign_keys=ON; DELETE FROM todo_tasks;");
  }
}

void StoreFixture::exec(std::string_view sql) {
  Status status = db_.execute(sql);
  ASSERT_TRUE(status.ok()) << sql << ": " << status.message();
}

void insert_row(sqlite::Connection& db, std::string_view table, Columns defaults, Columns columns) {
  std::map<std::string, SqlValue, std::less<>> values;
  for (const auto& [name, value] : defaults) values[std::string(name)] = value;
  for (const auto& [name, value] : columns) values[std::string(name)] = value;
  std::string names, marks;
  for (const auto& entry : values) {
    if (!names.empty()) {
      names += ",";
      marks += ",";
    }
    names += entry.first;
    marks += "?";
  }
  std::string sql = "INSERT INTO " + std::string(table) + "(" + names + ") VALUES (" + marks + ")";
  auto statement = db.prepare(sql);
  ASSERT_TRUE(statement.ok()) << sql << ": " << statement.message();
  int index = 0;
  for (const auto& entry : values) {
    ++index;
    Status bound = std::visit(
        [&](const auto& v) -> Status {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::nullptr_t>)
            return statement->bind(index, std::nullopt);
          else
            return statement->bind(index, v);
        },
        entry.second);
    ASSERT_TRUE(bound.ok()) << bound.message();
  }
  Status run = statement->run();
  ASSERT_TRUE(run.ok()) << sql << ": " << run.message();
}

void insert_task_row(sqlite::Connection& db, std::string_view id, Columns columns) {
  insert_row(db, "todo_tasks",
             {{"id", std::string(id)},
              {"title", "任务 " + std::string(id)},
              {"status", std::string("pending")},
              {"received_at", std::string(kFixtureStamp)},
              {"created_at", std::string(kFixtureStamp)},
              {"updated_at", std::string(kFixtureStamp)}},
             columns);
}

void insert_reminder_row(sqlite::Connection& db, std::string_view instance_id, std::string_view task_id,
                         Columns columns) {
  insert_row(db, "todo_reminders",
             {{"instance_id", std::string(instance_id)},
              {"task_id", std::string(task_id)},
              {"revision", std::int64_t{0}},
              {"original_at", std::string("2026-02-01T09:00:00.000+08:00")},
              {"next_trigger_at", std::string("2026-02-01T09:00:00.000+08:00")},
              {"status", std::string("scheduled")}},
             columns);
}

void StoreFixture::insert_task(std::string_view id, Columns columns) { insert_task_row(db_, id, columns); }

void StoreFixture::insert_reminder(std::string_view instance_id, std::string_view task_id, Columns columns) {
  insert_reminder_row(db_, instance_id, task_id, columns);
}

void StoreFixture::insert_preference(std::string_view key, std::string_view value) {
  insert_row(db_, "app_preferences", {{"key", std::string(key)}, {"value", std::string(value)}}, {});
}

std::optional<std::string> StoreFixture::value(std::string_view table, std::string_view key_column,
                                               std::string_view key, std::string_view column) {
  std::string sql = "SELECT CAST(" + std::string(column) + " AS TEXT) FROM " + std::string(table) +
                    " WHERE " + std::string(key_column) + "=?1";
  auto statement = db_.prepare(sql);
  if (!statement.ok()) throw std::runtime_error(sql + ": " + statement.message());
  (void)statement->bind(1, key);
  auto row = statement->step();
  if (!row.ok()) throw std::runtime_error(sql + ": " + row.message());
  if (!*row) throw std::runtime_error("no row " + std::string(key) + " in " + std::string(table));
  return statement->column_optional_text(0);
}

std::int64_t StoreFixture::version_of(std::string_view id) {
  return std::stoll(task_column(id, "version").value());
}

}  // namespace larkwell::test
