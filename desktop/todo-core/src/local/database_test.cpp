#include "local/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "test_support/fixture_databases.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {

using test::query_text;
using test::run_sql;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::vector<std::string> kTaskColumns = {"id",
                                               "customer_name",
                                               "title",
                                               "note",
                                               "status",
                                               "received_at",
                                               "due_at",
                                               "urgent_at",
                                               "completed_at",
                                               "attachment_paths",
                                               "created_at",
                                               "updated_at",
                                               "deleted_at",
                                               "version",
                                               "archived_at",
                                               "reminder_at",
                                               "reminder_revision",
                                               "category",
                                               "start_at",
                                               "waiting_at",
                                               "steps",
                                               "step_completion",
                                               "steps_known",
                                               "repeat",
                                               "repeat_completion",
                                               "repeat_source_id",
                                               "repeat_known",
                                               "workflow"};

// name|type|notnull|default|pk for each column, in table order.
std::vector<std::string> table_info(sqlite::Connection& db, const std::string& table) {
  auto stmt =
      db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
  EXPECT_TRUE(stmt.ok());
  std::vector<std::string> out;
  while (*stmt->step()) {
    out.push_back(stmt->column_text(0) + "|" + stmt->column_text(1) + "|" + stmt->column_text(2) + "|" +
                  stmt->column_text(3) + "|" + stmt->column_text(4));
  }
  return out;
}

std::vector<std::string> column_names(sqlite::Connection& db) {
  std::vector<std::string> names;
  for (const auto& row : table_info(db, "todo_tasks")) names.push_back(row.substr(0, row.find('|')));
  return names;
}

std::string text(sqlite::Connection& db, const std::string& sql) {
  auto value = db.query_optional_text(sql);
  EXPECT_TRUE(value.ok()) << value.message();
  return value.ok() && value->has_value() ? **value : "";
}

// The before-copies in `folder`, as their prefixes in name order; checks the id part.
std::vector<std::string> copy_prefixes(const std::filesystem::path& folder) {
  static const std::regex pattern(
      R"((larkwell-before-[a-z0-9-]+-v\d+)-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.sqlite)");
  std::vector<std::string> prefixes;
  for (const auto& name : test::list_names(folder)) {
    std::smatch match;
    if (std::regex_match(name, match, pattern))
      prefixes.push_back(match[1]);
    else
      EXPECT_THAT(name, ::testing::Not(StartsWith("larkwell-before"))) << "bad copy name";
  }
  std::sort(prefixes.begin(), prefixes.end());
  return prefixes;
}

class DatabaseTest : public ::testing::Test {
 protected:
  test::Sandbox sandbox;
  std::string db_path = sandbox.path("larkwell.sqlite").string();
};

TEST_F(DatabaseTest, NewDatabaseGetsTheCurrentSchemaAndItsCopies) {
  auto db = open_store_at(db_path);
  ASSERT_TRUE(db.ok()) << db.message();
  EXPECT_EQ(*db->user_version(), 16);
  EXPECT_THAT(column_names(*db), ElementsAreArray(kTaskColumns));
  EXPECT_EQ(text(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(*db->query_int64("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*db->query_int64("PRAGMA synchronous"), 2);
  EXPECT_EQ(text(*db,
                 "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                 "WHERE type='index' AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name)"),
            "idx_todo_reminders_due,idx_todo_reminders_task,idx_todo_repeat_source,idx_todo_visible");
  EXPECT_EQ(
      text(*db,
           "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
           "WHERE type='table' ORDER BY name)"),
      "app_preferences,todo_reminders,todo_semantic_vectors,todo_sync_base,todo_sync_push_base,todo_tasks");
  EXPECT_EQ(copy_prefixes(sandbox.root()),
            (std::vector<std::string>{"larkwell-before-repeat-v13", "larkwell-before-sync-base-v15",
                                      "larkwell-before-sync-push-base-v16", "larkwell-before-workflow-v14"}));
}

TEST_F(DatabaseTest, ColumnDefinitionsAndConstraintTexts) {
  auto db = open_store_at(db_path);
  ASSERT_TRUE(db.ok()) << db.message();
  EXPECT_THAT(table_info(*db, "todo_tasks"),
              ElementsAreArray(std::vector<std::string>{"id|TEXT|0||1",
                                                        "customer_name|TEXT|1|''|0",
                                                        "title|TEXT|1||0",
                                                        "note|TEXT|1|''|0",
                                                        "status|TEXT|1||0",
                                                        "received_at|TEXT|1||0",
                                                        "due_at|TEXT|0||0",
                                                        "urgent_at|TEXT|0||0",
                                                        "completed_at|TEXT|0||0",
                                                        "attachment_paths|TEXT|1|'[]'|0",
                                                        "created_at|TEXT|1||0",
                                                        "updated_at|TEXT|1||0",
                                                        "deleted_at|TEXT|0||0",
                                                        "version|INTEGER|1|1|0",
                                                        "archived_at|TEXT|0||0",
                                                        "reminder_at|TEXT|0||0",
                                                        "reminder_revision|INTEGER|1|0|0",
                                                        "category|TEXT|1|''|0",
                                                        "start_at|TEXT|0||0",
                                                        "waiting_at|TEXT|0||0",
                                                        "steps|TEXT|1|'[]'|0",
                                                        "step_completion|TEXT|1|'null'|0",
                                                        "steps_known|INTEGER|1|0|0",
                                                        "repeat|TEXT|0||0",
                                                        "repeat_completion|TEXT|0||0",
                                                        "repeat_source_id|TEXT|0||0",
                                                        "repeat_known|INTEGER|1|0|0",
                                                        "workflow|TEXT|0||0"}));
  EXPECT_THAT(table_info(*db, "todo_reminders"),
              ElementsAreArray(std::vector<std::string>{
                  "instance_id|TEXT|0||1", "task_id|TEXT|1||0", "revision|INTEGER|1||0",
                  "original_at|TEXT|1||0", "next_trigger_at|TEXT|1||0", "status|TEXT|1||0",
                  "delivered_at|TEXT|0||0", "handled_at|TEXT|0||0", "action|TEXT|0||0"}));
  EXPECT_THAT(table_info(*db, "app_preferences"),
              ElementsAreArray(std::vector<std::string>{"key|TEXT|0||1", "value|TEXT|1||0"}));
  EXPECT_THAT(table_info(*db, "todo_semantic_vectors"),
              ElementsAreArray(std::vector<std::string>{"task_id|TEXT|0||1", "model_id|TEXT|1||0",
                                                        "text_hash|TEXT|1||0", "dim|INTEGER|1||0",
                                                        "vector|BLOB|1||0", "updated_at|TEXT|1||0"}));
  std::string tasks_sql = text(*db, "SELECT sql FROM sqlite_master WHERE name='todo_tasks'");
  EXPECT_THAT(tasks_sql, HasSubstr("CHECK(length(trim(title)) > 0)"));
  EXPECT_THAT(tasks_sql, HasSubstr("CHECK(status IN ('pending','in_progress','completed'))"));
  EXPECT_THAT(tasks_sql, HasSubstr("CHECK(steps_known IN (0,1))"));
  EXPECT_THAT(tasks_sql, HasSubstr("CHECK(repeat_known IN(0,1))"));
  EXPECT_EQ(text(*db, "SELECT sql FROM sqlite_master WHERE name='idx_todo_repeat_source'"),
            "CREATE UNIQUE INDEX idx_todo_repeat_source ON todo_tasks(repeat_source_id) "
            "WHERE repeat_source_id IS NOT NULL");
  EXPECT_EQ(text(*db,
                 "SELECT \"table\" || ':' || on_delete FROM "
                 "pragma_foreign_key_list('todo_semantic_vectors')"),
            "todo_tasks:CASCADE");
  EXPECT_EQ(text(*db,
                 "SELECT \"table\" || ':' || on_delete FROM "
                 "pragma_foreign_key_list('todo_reminders')"),
            "todo_tasks:NO ACTION");
}

TEST_F(DatabaseTest, ConstraintsRefuseBadRows) {
  auto db = open_store_at(db_path);
  ASSERT_TRUE(db.ok()) << db.message();
  auto insert = [&](const std::string& id, const std::string& title, const std::string& status,
                    const std::string& extra_columns = "", const std::string& extra_values = "") {
    return db
        ->execute(
            "INSERT INTO todo_tasks (id, title, status, received_at, created_at, "
            "updated_at" +
            extra_columns + ") VALUES ('" + id + "', " + title + ", '" + status + "', 'r', 'c', 'u'" +
            extra_values + ")")
        .ok();
  };
  EXPECT_FALSE(insert("a", "''", "pending"));
  EXPECT_FALSE(insert("b", "'   '", "pending"));
  EXPECT_TRUE(insert("c", "char(9,9)", "pending"));  // tabs are not what trim() removes
  EXPECT_FALSE(insert("d", "'x'", "done"));
  EXPECT_TRUE(insert("e", "'x'", "in_progress", ", steps_known, repeat_known", ", 1, 1"));
  EXPECT_FALSE(insert("f", "'x'", "pending", ", steps_known", ", 2"));
  EXPECT_FALSE(insert("g", "'x'", "pending", ", repeat_known", ", -1"));
  EXPECT_TRUE(insert("h", "'x'", "pending", ", repeat_source_id", ", 'src'"));
  EXPECT_FALSE(insert("i", "'x'", "pending", ", repeat_source_id", ", 'src'"));
  EXPECT_TRUE(insert("j", "'x'", "pending"));  // many NULL repeat sources are fine

  EXPECT_FALSE(db->execute("INSERT INTO todo_reminders VALUES ('r0','nobody',0,'a','b','scheduled',"
                           "NULL,NULL,NULL)")
                   .ok());
  ASSERT_TRUE(db->execute("INSERT INTO todo_reminders VALUES ('r1','c',0,'a','b','scheduled',NULL,"
                          "NULL,NULL)")
                  .ok());
  EXPECT_FALSE(db->execute("INSERT INTO todo_reminders VALUES ('r2','c',0,'a','b','snoozed',NULL,"
                           "NULL,NULL)")
                   .ok());
  EXPECT_FALSE(db->execute("DELETE FROM todo_tasks WHERE id='c'").ok());
  ASSERT_TRUE(db->execute("INSERT INTO todo_semantic_vectors VALUES ('e','m','h',1,x'00','u')").ok());
  ASSERT_TRUE(db->execute("DELETE FROM todo_tasks WHERE id='e'").ok());
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM todo_semantic_vectors"), 0);
}

TEST_F(DatabaseTest, ReopeningChangesNothing) {
  { ASSERT_TRUE(open_store_at(db_path).ok()); }
  auto before_names = test::list_names(sandbox.root());
  auto before_bytes = test::read_file(db_path);
  {
    auto again = open_store_at(db_path);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(*again->user_version(), 16);
  }
  EXPECT_EQ(test::list_names(sandbox.root()), before_names);
  EXPECT_EQ(test::read_file(db_path), before_bytes);
}

TEST_F(DatabaseTest, RefusedFilesStayByteForByte) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"newer", [](const std::string& p) { test::create_fixture_database(p, 17); },
       std::string(kNewerDatabaseMessage)},
      {"foreign", [](const std::string& p) { test::create_foreign_database(p); },
       std::string(kForeignDatabaseMessage)},
      {"negative version", [](const std::string& p) { run_sql(p, "PRAGMA user_version=-3"); },
       std::string(kForeignDatabaseMessage)},
      {"not a database",
       [](const std::string& p) { test::write_file(p, std::string(4096, 'x') + "plain text"); },
       "本地数据操作失败，请检查磁盘空间和目录权限：file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::Sandbox box;
    std::string path = box.path("larkwell.sqlite").string();
    c.make(path);
    auto names = test::list_names(box.root());
    auto bytes = test::read_file(path);
    auto db = open_store_at(path);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.message(), c.message);
    EXPECT_EQ(test::read_file(path), bytes);
    EXPECT_EQ(test::list_names(box.root()), names);
  }
}

TEST_F(DatabaseTest, EveryOlderVersionReachesTheSameLayoutWithItsCopies) {
  auto fresh = open_store_at(db_path);
  ASSERT_TRUE(fresh.ok());
  const auto fresh_info = table_info(*fresh, "todo_tasks");
  for (int version = 1; version <= 16; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    test::Sandbox box;
    std::string path = box.path("larkwell.sqlite").string();
    test::create_fixture_database(path, version);
    auto db = open_store_at(path);
    ASSERT_TRUE(db.ok()) << db.message();
    EXPECT_EQ(*db->user_version(), 16);
    EXPECT_EQ(table_info(*db, "todo_tasks"), fresh_info);
    EXPECT_EQ(text(*db, "SELECT title FROM todo_tasks WHERE id='" + std::string(test::kFixtureTaskId) + "'"),
              "固定任务");
    std::vector<std::string> expected;
    if (version <= 8) expected.push_back("larkwell-before-steps-v9");
    if (version == 9) expected.push_back("larkwell-before-steps-start-v10");
    if (version == 10) expected.push_back("larkwell-before-steps-sync-v11");
    if (version <= 12) expected.push_back("larkwell-before-repeat-v13");
    if (version <= 13) expected.push_back("larkwell-before-workflow-v14");
    if (version <= 14) expected.push_back("larkwell-before-sync-base-v15");
    if (version <= 15) expected.push_back("larkwell-before-sync-push-base-v16");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copy_prefixes(box.root()), expected);
  }
}

TEST_F(DatabaseTest, CopyHoldsTheDatabaseAsItWasBeforeItsStep) {
  test::create_fixture_database(db_path, 9);
  ASSERT_TRUE(open_store_at(db_path).ok());
  for (const auto& name : test::list_names(sandbox.root())) {
    if (name.rfind("larkwell-before-", 0) != 0) continue;
    std::string version = query_text(sandbox.path(name).string(), "PRAGMA user_version");
    if (name.rfind("larkwell-before-steps-start-v10-", 0) == 0) {
      EXPECT_EQ(version, "9");
    } else if (name.rfind("larkwell-before-repeat-v13-", 0) == 0) {
      EXPECT_EQ(version, "11");
    } else if (name.rfind("larkwell-before-workflow-v14-", 0) == 0) {
      EXPECT_EQ(version, "13");
    } else if (name.rfind("larkwell-before-sync-base-v15-", 0) == 0) {
      EXPECT_EQ(version, "14");
    } else if (name.rfind("larkwell-before-sync-push-base-v16-", 0) == 0) {
      EXPECT_EQ(version, "15");
    }
  }
}

TEST_F(DatabaseTest, VersionNineGetsStartedTasksPromotedAndStepFlags) {
  test::create_fixture_database(db_path, 9);
  struct Row {
    const char* id;
    const char* status;
    const char* steps;
    const char* step_completion;
    const char* archived_at;
    const char* deleted_at;
    const char* want_status;
    int want_steps_known;
  };
  const Row rows[] = {
      {"letter", "pending", R"([{"id":"s","text":" a ","completed":true}])", "null", nullptr, nullptr,
       "in_progress", 1},
      {"blank", "pending", R"([{"id":"s","text":"   ","completed":true}])", "null", nullptr, nullptr,
       "pending", 1},
      {"open-step", "pending", R"([{"id":"s","text":"a","completed":false}])", "null", nullptr, nullptr,
       "pending", 1},
      {"archived", "pending", R"([{"id":"s","text":"a","completed":true}])", "null", "2024", nullptr,
       "pending", 1},
      {"deleted", "pending", R"([{"id":"s","text":"a","completed":true}])", "null", nullptr, "2024",
       "pending", 1},
      {"completed", "completed", R"([{"id":"s","text":"a","completed":true}])", "null", nullptr, nullptr,
       "completed", 1},
      {"no-steps", "pending", "[]", "null", nullptr, nullptr, "pending", 0},
      {"completion-only", "pending", "[]", R"({"previousStatus":"pending","triggerStepId":"s"})", nullptr,
       nullptr, "pending", 1},
      {"damaged", "pending", R"(["text",{"completed":true)", "null", nullptr, nullptr, "pending", 1},
      {"scalar-steps", "pending", R"(["a",1,{"text":"b","completed":true}])", "null", nullptr, nullptr,
       "in_progress", 1},
  };
  auto quote = [](const char* v) { return v ? "'" + std::string(v) + "'" : std::string("NULL"); };
  for (const auto& r : rows) {
    run_sql(db_path,
            "INSERT INTO todo_tasks (id, title, status, received_at, created_at, updated_at, "
            "steps, step_completion, archived_at, deleted_at) VALUES ('" +
                std::string(r.id) + "', 't', '" + r.status + "', 'r', 'c', 'old', " + quote(r.steps) + ", " +
                quote(r.step_completion) + ", " + quote(r.archived_at) + ", " + quote(r.deleted_at) + ")");
  }
  auto db = open_store_at(db_path);
  ASSERT_TRUE(db.ok()) << db.message();
  static const std::regex utc_millis(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    std::string where = " FROM todo_tasks WHERE id='" + std::string(r.id) + "'";
    EXPECT_EQ(text(*db, "SELECT status" + where), r.want_status);
    EXPECT_EQ(text(*db, "SELECT steps_known" + where), std::to_string(r.want_steps_known));
    bool promoted = std::string(r.want_status) != r.status;
    EXPECT_EQ(text(*db, "SELECT version" + where), promoted ? "2" : "1");
    std::string updated = text(*db, "SELECT updated_at" + where);
    if (promoted)
      EXPECT_TRUE(std::regex_match(updated, utc_millis)) << updated;
    else
      EXPECT_EQ(updated, "old");
  }
}

TEST_F(DatabaseTest, StepThirteenAddsOnlyMissingColumns) {
  test::create_fixture_database(db_path, 12);
  run_sql(db_path,
          "ALTER TABLE todo_tasks ADD COLUMN repeat TEXT;"
          "ALTER TABLE todo_tasks ADD COLUMN repeat_source_id TEXT;");
  auto db = open_store_at(db_path);
  ASSERT_TRUE(db.ok()) << db.message();
  auto names = column_names(*db);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 23, names.end()),
            (std::vector<std::string>{"repeat", "repeat_source_id", "repeat_completion", "repeat_known",
                                      "workflow"}));
  EXPECT_EQ(text(*db, "SELECT value FROM app_preferences WHERE key='attachment_names_v12_complete'"), "1");
}

TEST_F(DatabaseTest, StepThirteenWaitsForAPendingAttachmentUpgrade) {
  test::create_fixture_database(db_path, 12);
  run_sql(db_path, "INSERT INTO app_preferences VALUES ('attachment_names_v12_pending', 'tok')");
  auto db = open_database(db_path);
  ASSERT_TRUE(db.ok()) << db.message();
  auto upgraded = upgrade_to_repeat_schema(*db);
  ASSERT_FALSE(upgraded.ok());
  EXPECT_EQ(upgraded.message(), "请先完成附件升级，再升级重复任务");
  EXPECT_EQ(*db->user_version(), 12);
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM pragma_table_info('todo_tasks') "
                             "WHERE name='repeat'"),
            0);
}

// A store synced before the bases were kept: each row not changed since the last push (compared as
// instants) is taken as agreed with the service; a row changed since has no base.
TEST_F(DatabaseTest, StepFifteenTakesTheRowsNotChangedSinceTheLastPushAsTheirBases) {
  struct Case {
    const char* name;
    std::optional<std::string> last_push;
    bool unchanged_has_base;
  };
  const Case cases[] = {
      {"a store that pushed after its rows changed", "2024-01-02T09:30:00.000+08:00", true},
      {"a store that never pushed", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    const std::string path = box.path("larkwell.sqlite").string();
    test::create_fixture_database(path, 14);
    run_sql(path,
            "INSERT INTO todo_tasks (id, customer_name, title, note, status, received_at, created_at, "
            "updated_at) "
            "VALUES ('changed-since', '客户', '后改', '', 'pending', '2024-01-02T09:00:00+08:00', '', "
            "'2024-01-03T00:00:00.000Z')");
    if (c.last_push) {
      run_sql(path,
              "INSERT INTO app_preferences(key,value) VALUES ('sync_last_push_at','" + *c.last_push + "')");
    }
    auto db = open_store_at(path);
    ASSERT_TRUE(db.ok()) << db.message();
    EXPECT_EQ(*db->user_version(), 16);
    const std::string fixture(test::kFixtureTaskId);
    EXPECT_EQ(text(*db, "SELECT COUNT(*) FROM todo_sync_base WHERE id='" + fixture + "'"),
              c.unchanged_has_base ? "1" : "0");
    EXPECT_EQ(text(*db, "SELECT COUNT(*) FROM todo_sync_base WHERE id='changed-since'"), "0");
    if (c.unchanged_has_base) {
      EXPECT_EQ(text(*db, "SELECT title || updated_at || version FROM todo_sync_base"),
                "固定任务2024-01-02T01:00:00.000Z1");
    }
    EXPECT_EQ(text(*db, "SELECT COUNT(*) FROM todo_tasks"), "2") << "no row is lost";
  }
}

TEST_F(DatabaseTest, VersionThirteenWithWorkflowOnlyGetsItsVersion) {
  test::create_fixture_database(db_path, 13);
  run_sql(db_path, "ALTER TABLE todo_tasks ADD COLUMN workflow TEXT");
  auto db = open_store_at(db_path);
  ASSERT_TRUE(db.ok()) << db.message();
  EXPECT_EQ(*db->user_version(), 16);
  EXPECT_EQ(copy_prefixes(sandbox.root()),
            (std::vector<std::string>{"larkwell-before-sync-base-v15", "larkwell-before-sync-push-base-v16",
                                      "larkwell-before-workflow-v14"}));
}

TEST_F(DatabaseTest, ProbeCatchesALayoutThatDoesNotFit) {
  test::create_fixture_database(db_path, 11);
  run_sql(db_path,
          "ALTER TABLE todo_tasks DROP COLUMN steps_known; "
          "ALTER TABLE todo_tasks DROP COLUMN steps;");
  auto db = open_database(db_path);
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.message(), StartsWith("本地数据操作失败，请检查磁盘空间和目录权限："));
  EXPECT_THAT(db.message(), HasSubstr("steps"));
}

TEST_F(DatabaseTest, BackupNeverOverwrites) {
  auto db = open_store_at(db_path);
  ASSERT_TRUE(db.ok());
  auto target = sandbox.path("copy.sqlite");
  test::write_file(target, "keep me");
  auto copied = backup_database_to_new_file(*db, target.string());
  ASSERT_FALSE(copied.ok());
  EXPECT_THAT(copied.message(),
              StartsWith("无法创建备份文件（不会覆盖已有文件）：File exists (os error 17)"));
  EXPECT_EQ(test::read_file(target), "keep me");

  auto fresh = sandbox.path("fresh.sqlite").string();
  ASSERT_TRUE(backup_database_to_new_file(*db, fresh).ok());
  EXPECT_EQ(query_text(fresh, "PRAGMA user_version"), "16");
}

TEST_F(DatabaseTest, FailedCopyStopsTheUpgradeBeforeItsStep) {
  test::create_fixture_database(db_path, 5);
  auto bytes = test::read_file(db_path);
  // A read-only folder: the copy cannot be created, so the step must not run.
  std::filesystem::permissions(sandbox.root(),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto db = open_database(db_path);
  std::filesystem::permissions(sandbox.root(), std::filesystem::perms::owner_all);
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  ASSERT_FALSE(db.ok());
  EXPECT_THAT(db.message(), StartsWith("无法保存升级前资料，原数据库未修改："));
  EXPECT_EQ(query_text(db_path, "PRAGMA user_version"), "5");
}

TEST_F(DatabaseTest, InMemoryDatabaseUpgradesWithoutCopiesOrFiles) {
  // Relative names land in the working folder: run from the sandbox to see what the open leaves.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(sandbox.root());
  auto db = open_store_at(":memory:");
  std::filesystem::current_path(before);
  ASSERT_TRUE(db.ok()) << db.message();
  EXPECT_EQ(*db->user_version(), 16);
  EXPECT_EQ(copy_prefixes(sandbox.root()), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(sandbox.path(":memory:")));
}

}  // namespace
}  // namespace larkwell
