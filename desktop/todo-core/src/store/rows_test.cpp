#include "store/rows.h"

#include <gtest/gtest.h>

#include "store/backup.h"
#include "store/list.h"
#include "store/storage_failure.h"
#include "store/sync.h"
#include "store/task_base_select.h"
#include "test_support/store_fixture.h"

namespace larkwell {
namespace {

using test::StoreFixture;

constexpr std::string_view kEveryOtherDayRule =
    R"({"unit":"day","interval":2,"anchor":"2026-01-01","weekdays":[],"monthDay":null,"until":null,"mode":"fixed"})";
constexpr std::string_view kState =
    R"({"stageId":"progress","startedAt":"2026-01-02T00:00:00.000Z","history":[{"stageId":"pending","startedAt":null,"completedAt":null}]})";

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

struct BadColumn {
  const char* column;
  const char* sql_value;  // an SQL literal, so a value of any storage class can be stored
};

// One unreadable value makes every read of the task fail, the list included, and stays stored.
TEST(TaskRows, UnreadableValueFailsTheWholeListAndStaysAsItIs) {
  const BadColumn cases[] = {
      {"status", "'Pending'"},       {"title", "X'41'"},
      {"due_at", "X'41'"},           {"reminder_revision", "'abc'"},
      {"category", "X'41'"},         {"created_at", "X'41'"},
      {"attachment_paths", "'{}'"},  {"steps", "'not json'"},
      {"steps", "'null'"},           {"steps", "'[] x'"},
      {"step_completion", "'nope'"}, {"repeat", "'{\"unit\":\"day\"}'"},
      {"repeat_completion", "'[]'"}, {"workflow", "'{\"stageId\":1}'"},
      {"repeat_source_id", "X'41'"},
  };
  StoreFixture store;
  store.insert_task("good");
  store.exec("PRAGMA ignore_check_constraints=ON");
  for (const BadColumn& bad : cases) {
    SCOPED_TRACE(bad.column);
    store.exec("DELETE FROM todo_tasks WHERE id='bad'");
    store.insert_task("bad");
    store.exec(std::string("UPDATE todo_tasks SET ") + bad.column + "=" + bad.sql_value + " WHERE id='bad'");
    auto before = store.task_column("bad", bad.column);

    auto visible = list_visible_tasks(store.db());
    ASSERT_FALSE(visible.ok());
    EXPECT_TRUE(starts_with(visible.message(), "本地数据操作失败，请检查磁盘空间和目录权限："))
        << visible.message();
    EXPECT_FALSE(list_live_tasks(store.db()).ok());
    auto one = load_live_task(store.db(), "bad");
    ASSERT_FALSE(one.ok());
    EXPECT_TRUE(starts_with(one.message(), "本地数据操作失败，请检查磁盘空间和目录权限：")) << one.message();
    EXPECT_TRUE(load_live_task(store.db(), "good").ok());
    EXPECT_EQ(store.task_column("bad", bad.column), before);
    EXPECT_FALSE(list_visible_tasks(store.db()).ok()) << "the next read fails the same way";
  }
}

// A store of another program, or one edited by hand, whose columns hold values of any storage
// class (no declared type): a number where the row rules take text fails the row as a blob does.
TEST(TaskRows, ANumberInATextColumnOfAnUntypedTableFailsTheRow) {
  const BadColumn cases[] = {
      {"title", "5"},
      {"due_at", "7"},
      {"customer_name", "1.5"},
      {"note", "0"},
      {"received_at", "20240102"},
      {"updated_at", "1"},
      {"created_at", "2"},
      {"category", "3"},
      {"reminder_at", "4"},
      {"archived_at", "6"},
      {"repeat_source_id", "8"},
  };
  StoreFixture store;
  store.insert_task("good");
  // Every column without a declared type, as a foreign table may be: SQLite then keeps each value
  // in the class it was given.
  const std::string schema_version = *store.value("pragma_schema_version", "'k'", "k", "schema_version");
  std::string untyped = *store.value("sqlite_master", "name", "todo_tasks", "sql");
  for (const char* type : {" TEXT", " INTEGER"}) {
    for (std::size_t at = untyped.find(type); at != std::string::npos; at = untyped.find(type, at))
      untyped.erase(at, std::string_view(type).size());
  }
  for (std::size_t at = untyped.find('\''); at != std::string::npos; at = untyped.find('\'', at + 2))
    untyped.insert(at, 1, '\'');
  store.exec("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='" + untyped +
             "' WHERE name='todo_tasks'; PRAGMA writable_schema=OFF; PRAGMA schema_version=" +
             std::to_string(std::stoll(schema_version) + 1));
  for (const BadColumn& bad : cases) {
    SCOPED_TRACE(bad.column);
    store.exec("DELETE FROM todo_tasks WHERE id='bad'");
    store.insert_task("bad");
    store.exec(std::string("UPDATE todo_tasks SET ") + bad.column + "=" + bad.sql_value + " WHERE id='bad'");
    ASSERT_EQ(*store.value("todo_tasks", "id", "bad", std::string("typeof(") + bad.column + ")"),
              std::string_view(bad.sql_value).find('.') != std::string_view::npos ? "real" : "integer");
    auto live = list_live_tasks(store.db());
    ASSERT_FALSE(live.ok());
    EXPECT_TRUE(starts_with(live.message(), "本地数据操作失败，请检查磁盘空间和目录权限："))
        << live.message();
    EXPECT_FALSE(load_live_task(store.db(), "bad").ok());
    EXPECT_FALSE(list_tasks_for_backup(store.db()).ok());
    EXPECT_FALSE(list_tasks_changed_since(store.db(), std::nullopt).ok());
    EXPECT_TRUE(load_live_task(store.db(), "good").ok());
  }
}

TEST(TaskRows, JsonColumnsAndAbsentValues) {
  StoreFixture store;
  store.insert_task("t", {{"steps", std::string(R"([{"id":"a","text":"一","completed":true}] )"
                                                "\r\n\t")},
                          {"step_completion", std::string("null")},
                          {"repeat", std::string("null")},
                          {"repeat_completion", nullptr},
                          {"workflow", std::string("null ")},
                          {"attachment_paths", std::string(R"(["x.png","y.pdf"])")},
                          {"created_at", std::string("")}});
  auto task = load_live_task(store.db(), "t");
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_EQ(task->steps, (std::vector<TodoStep>{{"a", "一", true}}));
  EXPECT_FALSE(task->step_completion);
  EXPECT_FALSE(task->repeat);
  EXPECT_FALSE(task->repeat_completion);
  EXPECT_FALSE(task->workflow);
  EXPECT_FALSE(task->repeat_source_id);
  EXPECT_EQ(task->attachment_paths, (std::vector<std::string>{"x.png", "y.pdf"}));
  EXPECT_EQ(task->created_at, "");
  EXPECT_EQ(task->category, "");
}

TEST(TaskRows, EveryMemberComesFromItsColumn) {
  StoreFixture store;
  store.insert_task(
      "t",
      {{"customer_name", std::string("客户")},
       {"title", std::string("标题")},
       {"note", std::string("备注")},
       {"status", std::string("completed")},
       {"received_at", std::string("2026-01-01T08:00:00+08:00")},
       {"due_at", std::string("2026-01-03T18:00:00+08:00")},
       {"reminder_at", std::string("2026-01-03T17:00:00+08:00")},
       {"reminder_revision", std::int64_t{3}},
       {"urgent_at", std::string("2026-01-01T01:00:00.000Z")},
       {"completed_at", std::string("2026-01-04T00:00:00.000Z")},
       {"updated_at", std::string("2026-01-04T00:00:00.000Z")},
       {"archived_at", std::string("2026-01-05T00:00:00.000Z")},
       {"category", std::string("工作")},
       {"start_at", std::string("2026-01-02T09:00:00+08:00")},
       {"waiting_at", std::string("2026-01-02T00:00:00.000Z")},
       {"step_completion", std::string(R"({"previousStatus":"in_progress","triggerStepId":"a"})")},
       {"steps", std::string(R"([{"id":"a","text":"一","completed":true}])")},
       {"repeat", std::string(kEveryOtherDayRule)},
       {"repeat_completion", std::string(R"({"childId":"c","childVersion":2,"previousReminderAt":null})")},
       {"repeat_source_id", std::string("s")},
       {"workflow", std::string(kState)}});
  auto task = load_live_task(store.db(), "t");
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_EQ(task->customer_name, "客户");
  EXPECT_EQ(task->title, "标题");
  EXPECT_EQ(task->note, "备注");
  EXPECT_EQ(task->status, TodoStatus::completed);
  EXPECT_EQ(task->received_at, "2026-01-01T08:00:00+08:00");
  EXPECT_EQ(task->due_at, "2026-01-03T18:00:00+08:00");
  EXPECT_EQ(task->reminder_at, "2026-01-03T17:00:00+08:00");
  EXPECT_EQ(task->reminder_revision, 3);
  EXPECT_EQ(task->urgent_at, "2026-01-01T01:00:00.000Z");
  EXPECT_EQ(task->completed_at, "2026-01-04T00:00:00.000Z");
  EXPECT_EQ(task->updated_at, "2026-01-04T00:00:00.000Z");
  EXPECT_EQ(task->archived_at, "2026-01-05T00:00:00.000Z");
  EXPECT_EQ(task->category, "工作");
  EXPECT_EQ(task->start_at, "2026-01-02T09:00:00+08:00");
  EXPECT_EQ(task->waiting_at, "2026-01-02T00:00:00.000Z");
  EXPECT_EQ(task->created_at, std::string(test::kFixtureStamp));
  ASSERT_TRUE(task->step_completion);
  EXPECT_EQ(*task->step_completion, (StepCompletion{TodoStatus::in_progress, "a"}));
  ASSERT_TRUE(task->repeat);
  EXPECT_EQ(task->repeat->interval, 2);
  ASSERT_TRUE(task->repeat_completion);
  EXPECT_EQ(task->repeat_completion->child_version, 2);
  EXPECT_EQ(task->repeat_source_id, "s");
  ASSERT_TRUE(task->workflow);
  EXPECT_EQ(task->workflow->stage_id, "progress");
  EXPECT_EQ(task->workflow->history.size(), 1u);
}

// Without the later columns (an older layout) the members they feed are absent.
TEST(TaskRows, OlderLayoutHasNoRepeatOrWorkflow) {
  StoreFixture store(12);
  store.insert_task("t");
  auto task = load_live_task(store.db(), "t");
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_FALSE(task->repeat);
  EXPECT_FALSE(task->workflow);
  EXPECT_FALSE(task->repeat_source_id);
  // The list finds its columns once for all rows; it reads the row as the single read does.
  auto listed = list_visible_tasks(store.db());
  ASSERT_TRUE(listed.ok()) << listed.message();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), *task);
}

Result<std::vector<SyncTaskRow>> read_sync_rows(StoreFixture& store) {
  LARKWELL_TRY(sqlite::Statement statement,
               store.db().prepare(std::string(kSyncTaskSelect) + " ORDER BY id"));
  std::vector<SyncTaskRow> rows;
  for (;;) {
    LARKWELL_TRY(bool more, statement.step());
    if (!more) return rows;
    LARKWELL_TRY(SyncTaskRow row, map_task_row(Row(statement)));
    rows.push_back(std::move(row));
  }
}

TEST(TaskRows, SyncRowsKnowStepsAndRepeatOnlyWhereTheRowSpeaksForThem) {
  StoreFixture store;
  const std::string steps = R"([{"id":"a","text":"一","completed":false}])";
  store.insert_task("a-unknown", {{"steps", steps},
                                  {"steps_known", std::int64_t{0}},
                                  {"repeat", std::string(kEveryOtherDayRule)},
                                  {"repeat_known", std::int64_t{0}},
                                  {"created_at", std::string("")},
                                  {"version", std::int64_t{7}},
                                  {"deleted_at", std::string("2026-01-09T00:00:00.000Z")}});
  store.insert_task("b-known-none", {{"steps_known", std::int64_t{1}}, {"repeat_known", std::int64_t{1}}});
  store.insert_task("c-known", {{"steps", steps},
                                {"steps_known", std::int64_t{1}},
                                {"repeat", std::string(kEveryOtherDayRule)},
                                {"repeat_known", std::int64_t{1}}});
  auto rows = read_sync_rows(store);
  ASSERT_TRUE(rows.ok()) << rows.message();
  ASSERT_EQ(rows->size(), 3u);
  const SyncTaskRow& unknown = (*rows)[0];
  EXPECT_FALSE(unknown.steps);
  EXPECT_FALSE(unknown.repeat);
  EXPECT_FALSE(unknown.created_at);
  EXPECT_EQ(unknown.version, 7);
  EXPECT_EQ(unknown.deleted_at, "2026-01-09T00:00:00.000Z");
  const SyncTaskRow& none = (*rows)[1];
  ASSERT_TRUE(none.steps);
  EXPECT_TRUE(none.steps->empty());
  ASSERT_TRUE(none.repeat);
  EXPECT_FALSE(*none.repeat);
  EXPECT_EQ(none.created_at, std::string(test::kFixtureStamp));
  const SyncTaskRow& known = (*rows)[2];
  ASSERT_TRUE(known.steps);
  EXPECT_EQ(known.steps->size(), 1u);
  ASSERT_TRUE(known.repeat && *known.repeat);
  EXPECT_EQ((*known.repeat)->anchor, "2026-01-01");
}

TEST(TaskRows, SyncRowWithUnreadableRuleFailsOnlyWhereTheRuleIsRead) {
  StoreFixture store;
  store.insert_task("t", {{"repeat", std::string("{bad")}, {"repeat_known", std::int64_t{0}}});
  EXPECT_TRUE(read_sync_rows(store).ok()) << "an unknown rule is not read";
  store.exec("UPDATE todo_tasks SET repeat_known=1");
  EXPECT_FALSE(read_sync_rows(store).ok());
}

Result<std::vector<BackupRecord>> read_backup_rows(StoreFixture& store) {
  LARKWELL_TRY(sqlite::Statement statement,
               store.db().prepare(std::string(task_base_select()) + " ORDER BY id"));
  std::vector<BackupRecord> rows;
  for (;;) {
    LARKWELL_TRY(bool more, statement.step());
    if (!more) return rows;
    LARKWELL_TRY(BackupRecord row, map_backup_row(Row(statement)));
    rows.push_back(std::move(row));
  }
}

TEST(TaskRows, BackupRecordsCarryTheFlagsTheTaskDoesNotShow) {
  const std::string steps = R"([{"id":"a","text":"一","completed":false}])";
  struct Case {
    const char* id;
    test::SqlValue steps;
    std::int64_t steps_known;
    test::SqlValue repeat;
    std::int64_t repeat_known;
    std::optional<bool> expected_steps_known;
    std::optional<bool> expected_repeat_known;
  };
  const Case cases[] = {
      {"a-known-empty", std::string("[]"), 1, nullptr, 1, true, true},
      {"b-known-with-content", steps, 1, std::string(kEveryOtherDayRule), 1, std::nullopt, std::nullopt},
      {"c-unknown", std::string("[]"), 0, nullptr, 0, std::nullopt, std::nullopt},
  };
  StoreFixture store;
  for (const Case& c : cases)
    store.insert_task(c.id, {{"steps", c.steps},
                             {"steps_known", c.steps_known},
                             {"repeat", c.repeat},
                             {"repeat_known", c.repeat_known},
                             {"version", std::int64_t{5}},
                             {"deleted_at", std::string("2026-01-09T00:00:00.000Z")},
                             {"created_at", std::string("")}});
  auto rows = read_backup_rows(store);
  ASSERT_TRUE(rows.ok()) << rows.message();
  ASSERT_EQ(rows->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].id);
    const BackupRecord& record = (*rows)[i];
    EXPECT_EQ(record.task.id, cases[i].id);
    EXPECT_EQ(record.steps_known, cases[i].expected_steps_known);
    EXPECT_EQ(record.repeat_known, cases[i].expected_repeat_known);
    EXPECT_EQ(record.created_at, "");
    EXPECT_EQ(record.deleted_at, "2026-01-09T00:00:00.000Z");
    EXPECT_EQ(record.version, 5);
  }

  StoreFixture older(12);
  older.insert_task("t", {{"steps_known", std::int64_t{1}}});
  auto old_rows = read_backup_rows(older);
  ASSERT_TRUE(old_rows.ok()) << old_rows.message();
  EXPECT_EQ(old_rows->at(0).steps_known, true);
  EXPECT_FALSE(old_rows->at(0).repeat_known) << "a layout without the column tells nothing";
}

TEST(TaskRows, ReminderRows) {
  StoreFixture store;
  store.insert_task("t", {{"title", std::string("标题")}, {"customer_name", std::string("客户")}});
  store.exec("PRAGMA ignore_check_constraints=ON");  // the status is taken as stored
  store.insert_reminder("r", "t",
                        {{"revision", std::int64_t{2}},
                         {"status", std::string("odd")},
                         {"delivered_at", std::string("2026-02-01T09:00:01.000+08:00")},
                         {"action", std::string("snooze")}});
  auto statement = store.db().prepare(
      "SELECT r.instance_id, r.task_id, r.revision, r.original_at, r.next_trigger_at, r.status, "
      "r.delivered_at, r.handled_at, r.action, t.title, t.customer_name FROM todo_reminders r "
      "JOIN todo_tasks t ON t.id = r.task_id");
  ASSERT_TRUE(statement.ok());
  ASSERT_TRUE(statement->step().value());
  auto reminder = map_reminder_row(Row(*statement));
  ASSERT_TRUE(reminder.ok()) << reminder.message();
  EXPECT_EQ(*reminder, (ReminderInstance{"r", "t", 2, "标题", "客户", "2026-02-01T09:00:00.000+08:00",
                                         "2026-02-01T09:00:00.000+08:00", "odd",
                                         "2026-02-01T09:00:01.000+08:00", std::nullopt, "snooze"}));
}

TEST(TaskRows, ColumnTexts) {
  EXPECT_EQ(steps_column_text({{"a", "一 \"二\"", true}, {"b", "三", false}}),
            R"([{"id":"a","text":"一 \"二\"","completed":true},{"id":"b","text":"三","completed":false}])");
  EXPECT_EQ(steps_column_text({}), "[]");
  EXPECT_EQ(step_completion_column_text(std::nullopt), "null");
  EXPECT_EQ(step_completion_column_text(StepCompletion{TodoStatus::pending, "a"}),
            R"({"previousStatus":"pending","triggerStepId":"a"})");
  EXPECT_EQ(repeat_completion_column_text(std::nullopt), "null");
  EXPECT_EQ(repeat_completion_column_text(RepeatCompletion{"c", 3, "2026-01-01T00:00:00Z"}),
            R"({"childId":"c","childVersion":3,"previousReminderAt":"2026-01-01T00:00:00Z"})");
  EXPECT_EQ(string_list_text({"a", "b"}), R"(["a","b"])");
  EXPECT_EQ(string_map_text({{"b", "二"}, {"a", "一"}}), R"({"a":"一","b":"二"})");
}

}  // namespace
}  // namespace larkwell
