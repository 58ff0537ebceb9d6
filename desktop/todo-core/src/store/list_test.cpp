#include "store/list.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "records/task_json.h"
#include "records/todo_status.h"
#include "store/storage_failure.h"
#include "test_support/store_fixture.h"

namespace larkwell {
namespace {

using test::StoreFixture;

std::vector<std::string> ids(const Result<std::vector<TodoTask>>& tasks) {
  std::vector<std::string> out;
  if (!tasks.ok()) {
    ADD_FAILURE() << tasks.message();
    return out;
  }
  for (const TodoTask& task : *tasks) out.push_back(task.id);
  return out;
}

TEST(TaskLists, EmptyStore) {
  StoreFixture store;
  EXPECT_TRUE(ids(list_visible_tasks(store.db())).empty());
  EXPECT_TRUE(ids(list_archived_tasks(store.db())).empty());
  EXPECT_TRUE(ids(list_live_tasks(store.db())).empty());
  EXPECT_EQ(load_live_task(store.db(), "x").message(), "这条待办不存在或已删除");
}

TEST(TaskLists, MembershipAndOrder) {
  StoreFixture store;
  // Ties on updated_at go by id; the archived list orders by archived_at, then updated_at.
  store.insert_task("b", {{"updated_at", std::string("2026-01-02T00:00:00.000Z")}});
  store.insert_task("a", {{"updated_at", std::string("2026-01-02T00:00:00.000Z")}});
  store.insert_task("newest", {{"updated_at", std::string("2026-01-03T00:00:00.000Z")},
                               {"status", std::string("completed")}});
  store.insert_task("arch-old", {{"archived_at", std::string("2026-01-05T00:00:00.000Z")},
                                 {"updated_at", std::string("2026-01-01T00:00:00.000Z")}});
  store.insert_task("arch-new", {{"archived_at", std::string("2026-01-05T00:00:00.000Z")},
                                 {"updated_at", std::string("2026-01-06T00:00:00.000Z")}});
  store.insert_task("deleted", {{"deleted_at", std::string("2026-01-07T00:00:00.000Z")}});
  store.insert_task("deleted-archived", {{"deleted_at", std::string("2026-01-07T00:00:00.000Z")},
                                         {"archived_at", std::string("2026-01-07T00:00:00.000Z")}});

  EXPECT_EQ(ids(list_visible_tasks(store.db())), (std::vector<std::string>{"newest", "a", "b"}));
  EXPECT_EQ(ids(list_archived_tasks(store.db())), (std::vector<std::string>{"arch-new", "arch-old"}));
  EXPECT_EQ(ids(list_live_tasks(store.db())),
            (std::vector<std::string>{"arch-new", "newest", "a", "b", "arch-old"}));
  EXPECT_TRUE(load_live_task(store.db(), "arch-old").ok());
  EXPECT_EQ(load_live_task(store.db(), "deleted").message(), "这条待办不存在或已删除");
  EXPECT_EQ(load_live_task(store.db(), "deleted-archived").message(), "这条待办不存在或已删除");
  EXPECT_EQ(load_live_task(store.db(), "A").message(), "这条待办不存在或已删除");
}

TEST(TaskLists, NextReminderIsTheEarliestOpenRowOfTheCurrentRevision) {
  StoreFixture store;
  store.insert_task("t", {{"reminder_revision", std::int64_t{2}}});
  store.insert_task("stale", {{"reminder_revision", std::int64_t{2}}});
  store.insert_task("closed", {{"reminder_revision", std::int64_t{0}}});
  store.insert_reminder(
      "t1", "t",
      {{"revision", std::int64_t{2}}, {"next_trigger_at", std::string("2026-03-02T09:00:00+08:00")}});
  store.insert_reminder("t2", "t",
                        {{"revision", std::int64_t{2}},
                         {"status", std::string("delivered")},
                         {"next_trigger_at", std::string("2026-03-01T09:00:00+08:00")}});
  store.insert_reminder("t3", "t",
                        {{"revision", std::int64_t{2}},
                         {"status", std::string("handled")},
                         {"next_trigger_at", std::string("2026-02-01T09:00:00+08:00")}});
  store.insert_reminder(
      "t4", "t",
      {{"revision", std::int64_t{1}}, {"next_trigger_at", std::string("2026-01-01T09:00:00+08:00")}});
  store.insert_reminder("s1", "stale", {{"revision", std::int64_t{1}}});
  store.insert_reminder("c1", "closed", {{"status", std::string("cancelled")}});
  store.insert_reminder("c2", "closed", {{"status", std::string("handled")}});

  auto tasks = list_visible_tasks(store.db());
  ASSERT_TRUE(tasks.ok()) << tasks.message();
  for (const TodoTask& task : *tasks) {
    SCOPED_TRACE(task.id);
    if (task.id == "t")
      EXPECT_EQ(task.reminder_next_at, "2026-03-01T09:00:00+08:00");
    else
      EXPECT_FALSE(task.reminder_next_at);
  }
}

// The answer written row by row is the text of the records' list, also for rows whose texts grow
// when escaped far beyond their stored length and for rows with every kind of member.
TEST(TaskLists, WrittenListsAreTheRecordsText) {
  StoreFixture store;
  const std::string quotes(3000, '"');
  const std::string controls(2000, '\x01');
  store.insert_task("plain", {{"updated_at", std::string("2026-01-02T00:00:00.000Z")}});
  store.insert_task("escaped", {{"title", quotes},
                                {"note", controls + "\\ 第二行\n"},
                                {"updated_at", std::string("2026-01-03T00:00:00.000Z")}});
  store.insert_task("full", {{"steps", std::string(R"([{"id":"s1","text":"第一步","completed":true}])")},
                             {"due_at", std::string("2026-03-02T18:00:00+08:00")},
                             {"reminder_at", std::string("2026-03-02T09:00:00+08:00")},
                             {"reminder_revision", std::int64_t{1}},
                             {"category", std::string("报价")},
                             {"attachment_paths", std::string(R"(["a.png","b.txt"])")},
                             {"updated_at", std::string("2026-01-04T00:00:00.000Z")}});
  store.insert_reminder(
      "r1", "full",
      {{"revision", std::int64_t{1}}, {"next_trigger_at", std::string("2026-03-02T09:00:00+08:00")}});
  store.insert_task("arch", {{"archived_at", std::string("2026-01-05T00:00:00.000Z")}});
  store.insert_task("gone", {{"deleted_at", std::string("2026-01-05T00:00:00.000Z")}});

  struct Case {
    const char* name;
    Status (*write)(sqlite::Connection&, std::string&);
    Result<std::vector<TodoTask>> (*list)(sqlite::Connection&);
  };
  for (const Case& c : {Case{"visible", write_visible_tasks_json, list_visible_tasks},
                        Case{"archived", write_archived_tasks_json, list_archived_tasks}}) {
    SCOPED_TRACE(c.name);
    auto tasks = c.list(store.db());
    ASSERT_TRUE(tasks.ok()) << tasks.message();
    std::string expected;
    serialize_todo_tasks(*tasks, expected);
    std::string written;
    ASSERT_TRUE(c.write(store.db(), written).ok());
    EXPECT_EQ(written, expected);
  }
  StoreFixture empty;
  std::string written;
  ASSERT_TRUE(write_visible_tasks_json(empty.db(), written).ok());
  EXPECT_EQ(written, "[]");
}

// The heads are each record's members as the record has them, of its workflow state the stage
// alone, and its reminder last (set on some rows only); the workflow texts here come in
// runs and returns (the same state twice, another, the first again in other spacing, none) and a
// text that cannot be read fails the heads also after rows that could.
TEST(TaskLists, HeadsAreTheRecordsMembersWhateverTheWorkflowTextsBefore) {
  StoreFixture store;
  const std::string pending = R"({"stageId":"pending","startedAt":null,"history":[]})";
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"a", pending},
      {"b", pending},
      {"c", std::string(R"({"stageId":"s2","startedAt":"2026-01-01T00:00:00.000Z","history":[]})")},
      {"d", std::string(R"({ "stageId" : "pending" })")},
      {"e", pending},
      {"f", std::nullopt},
      {"g", std::string("null")},
      {"h", pending},
  };
  int day = 28;
  for (const auto& [id, workflow] : rows) {
    const std::string updated = "2026-01-" + std::to_string(day--) + "T00:00:00.000Z";
    if (workflow)
      store.insert_task(id, {{"updated_at", updated}, {"workflow", *workflow}});
    else
      store.insert_task(id, {{"updated_at", updated}});
  }
  store.exec("UPDATE todo_tasks SET reminder_at = '2026-02-01T09:00:00.000+08:00' WHERE id IN ('c', 'f')");
  auto tasks = list_visible_tasks(store.db());
  ASSERT_TRUE(tasks.ok()) << tasks.message();
  std::string expected;
  json::Writer w(expected);
  w.begin_array();
  for (const TodoTask& t : *tasks) {
    w.begin_array().value(t.id).value(t.customer_name).value(t.category).value(todo_status_name(t.status));
    w.value(t.created_at).value(t.received_at).value(t.start_at).value(t.due_at).value(t.urgent_at);
    w.value(t.waiting_at).value(t.completed_at).value(t.updated_at);
    if (t.workflow)
      w.begin_object().key("stageId").value(t.workflow->stage_id).end_object();
    else
      w.null();
    w.value(t.reminder_at);
    w.end_array();
  }
  w.end_array();
  std::string written;
  ASSERT_TRUE(write_visible_task_heads_json(store.db(), written).ok());
  EXPECT_EQ(written, expected);

  store.insert_task("broken", {{"updated_at", std::string("2026-01-01T00:00:00.000Z")},
                               {"workflow", std::string("{\"stageId\":")}});
  written.clear();
  EXPECT_FALSE(write_visible_task_heads_json(store.db(), written).ok());
}

// The heads come in the visible list's order whatever order the rows were written in: stamps of
// other offsets by their instants, equal instants by their texts, equal texts by id, and a stamp
// that is no RFC 3339 text after every other.
TEST(TaskLists, HeadsComeInTheListsOrder) {
  StoreFixture store;
  const std::pair<const char*, const char*> rows[] = {
      {"m", "2026-01-02T00:00:00.000Z"},
      {"z-unread", "yesterday"},
      {"k", "2026-01-02T08:00:00.000+08:00"},
      {"b", "2026-01-02T00:00:00.000Z"},
      {"late-offset", "2026-01-02T07:00:00.000-02:00"},
      {"a-unread", "yesterday"},
      {"early", "2025-12-31T23:59:59.999Z"},
      {"c", "2026-01-02T00:00:00.000Z"},
      {"a", "2026-01-02T09:00:00.000+08:00"},
  };
  for (const auto& [id, updated] : rows) store.insert_task(id, {{"updated_at", std::string(updated)}});
  store.insert_task("archived", {{"archived_at", std::string("2026-01-05T00:00:00.000Z")}});
  store.insert_task("deleted", {{"deleted_at", std::string("2026-01-05T00:00:00.000Z")}});
  const std::vector<std::string> listed = ids(list_visible_tasks(store.db()));
  ASSERT_EQ(listed, (std::vector<std::string>{"late-offset", "a", "k", "b", "c", "m", "early", "a-unread",
                                              "z-unread"}));
  std::string written;
  ASSERT_TRUE(write_visible_task_heads_json(store.db(), written).ok());
  const Result<json::Value> heads = json::parse_strict(written);
  ASSERT_TRUE(heads.ok()) << heads.message();
  std::vector<std::string> headed;
  for (const json::Value& head : *heads) headed.push_back(head.at(0).get<std::string>());
  EXPECT_EQ(headed, listed);

  StoreFixture empty;
  written.clear();
  ASSERT_TRUE(write_visible_task_heads_json(empty.db(), written).ok());
  EXPECT_EQ(written, "[]");
}

// A list takes its order and its rows in one read: alone it leaves no transaction open, even when a
// row fails it; inside the caller's transaction it sees the caller's rows and leaves that open; and
// each list starts from an empty order, so lists in a row answer alike.
TEST(TaskLists, ListsLeaveTheConnectionsTransactionAsTheyFoundIt) {
  StoreFixture store;
  store.insert_task("a", {{"updated_at", std::string("2026-01-02T00:00:00.000Z")}});
  store.insert_task("b", {{"updated_at", std::string("2026-01-03T00:00:00.000Z")}});
  const std::vector<std::string> both{"b", "a"};
  EXPECT_EQ(ids(list_visible_tasks(store.db())), both);
  EXPECT_EQ(ids(list_live_tasks(store.db())), both);
  std::string written;
  ASSERT_TRUE(write_visible_tasks_json(store.db(), written).ok());
  EXPECT_EQ(ids(list_visible_tasks(store.db())), both);
  EXPECT_FALSE(store.db().in_transaction());

  ASSERT_TRUE(store.db().execute("BEGIN").ok());
  store.insert_task("c", {{"updated_at", std::string("2026-01-04T00:00:00.000Z")}});
  EXPECT_EQ(ids(list_visible_tasks(store.db())), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(store.db().in_transaction());
  store.db().rollback_if_open();
  EXPECT_EQ(ids(list_visible_tasks(store.db())), both);

  store.insert_task("broken", {{"steps", std::string("[")}});
  for (auto list : {list_visible_tasks, list_live_tasks}) {
    auto failed = list(store.db());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message().rfind("本地数据操作失败，请检查磁盘空间和目录权限：", 0), 0u)
        << failed.message();
    EXPECT_FALSE(store.db().in_transaction());
  }
  written.clear();
  EXPECT_FALSE(write_visible_tasks_json(store.db(), written).ok());
  EXPECT_FALSE(store.db().in_transaction());
  ASSERT_TRUE(store.db().execute("DELETE FROM todo_tasks WHERE id='broken'").ok());
  EXPECT_EQ(ids(list_visible_tasks(store.db())), both);
}

// The labels are kept between calls only while no row changes: a change through this connection,
// through another one, and one rolled back each show at the next call.
TEST(TaskLists, KeptLabelsFollowEveryChange) {
  StoreFixture store;
  store.insert_task("a", {{"customer_name", std::string("甲")}});
  auto names = [&] {
    std::string out;
    auto labels = list_visible_task_labels(store.db());
    if (!labels.ok()) return "failed: " + labels.message();
    for (const TaskLabels& l : *labels) out += l.customer_name + "x" + std::to_string(l.count) + ";";
    return out;
  };
  EXPECT_EQ(names(), "甲x1;");
  EXPECT_EQ(names(), "甲x1;");

  store.insert_task("b", {{"customer_name", std::string("乙")}});
  EXPECT_EQ(names(), "甲x1;乙x1;");

  auto other = sqlite::Connection::open(store.db().main_file_name(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other.ok()) << other.message();
  ASSERT_TRUE(other->execute("UPDATE todo_tasks SET customer_name='丙' WHERE id='a'").ok());
  EXPECT_EQ(names(), "丙x1;乙x1;");

  ASSERT_TRUE(store.db().execute("BEGIN").ok());
  ASSERT_TRUE(store.db().execute("DELETE FROM todo_tasks WHERE id='b'").ok());
  EXPECT_EQ(names(), "丙x1;");
  store.db().rollback_if_open();
  EXPECT_EQ(names(), "丙x1;乙x1;");

  // A connection opened after the first one closed, whatever address it gets, reads afresh.
  const std::string file = store.db().main_file_name();
  for (int round = 0; round < 3; ++round) {
    auto first = sqlite::Connection::open(file, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(list_visible_task_labels(*first).ok());
    first->close();
    ASSERT_TRUE(
        other->execute("UPDATE todo_tasks SET customer_name='丁" + std::to_string(round) + "' WHERE id='b'")
            .ok());
    auto second = sqlite::Connection::open(file, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(second.ok());
    auto labels = list_visible_task_labels(*second);
    ASSERT_TRUE(labels.ok());
    ASSERT_EQ(labels->size(), 2u);
    EXPECT_EQ((*labels)[1].customer_name, "丁" + std::to_string(round));
  }
}

// The labels as a fresh grouping of the visible rows finds them, for comparison.
std::string grouped_labels(sqlite::Connection& db) {
  auto statement = db.prepare(
      "SELECT customer_name, coalesce(category, ''), status, count(*) FROM (SELECT customer_name, category, "
      "status, row_number() OVER (ORDER BY instant_us(updated_at) DESC, updated_at DESC, id) AS position "
      "FROM todo_tasks WHERE deleted_at IS NULL AND archived_at IS NULL) GROUP BY customer_name, "
      "coalesce(category, ''), status ORDER BY min(position)");
  if (!statement.ok()) return "failed: " + statement.message();
  std::string out;
  for (;;) {
    auto more = statement->step();
    if (!more.ok()) return "failed: " + more.message();
    if (!*more) return out;
    out += statement->column_text(0) + "/" + statement->column_text(1) + "/" + statement->column_text(2) +
           "x" + std::to_string(statement->column_int64(3)) + ";";
  }
}

std::string kept_labels(sqlite::Connection& db) {
  auto labels = list_visible_task_labels(db);
  if (!labels.ok()) return "failed: " + labels.message();
  std::string out;
  for (const TaskLabels& l : *labels) {
    out += l.customer_name + "/" + l.category + "/" + std::string(todo_status_name(l.status)) + "x" +
           std::to_string(l.count) + ";";
  }
  return out;
}

// Whatever rows change, and however (new, edited, done, archived, deleted, restored, a statement
// that fails halfway, a savepoint or a transaction rolled back, another connection's commit), the
// kept labels are what a fresh grouping of the rows gives.
TEST(TaskLists, KeptLabelsAreAFreshGroupingAfterAnyChange) {
  StoreFixture store;
  sqlite::Connection& db = store.db();
  unsigned seed = 7;
  auto next = [&seed](unsigned below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  const char* customers[] = {"甲", "乙", " 甲", "丙"};
  const char* categories[] = {"工作", "", "生活"};
  const char* statuses[] = {"pending", "in_progress", "completed"};
  auto stamp = [&](unsigned day) {
    return "2026-01-" + std::string(day < 9 ? "0" : "") + std::to_string(day + 1) + "T0" +
           std::to_string(next(9)) + ":00:00" + (next(2) ? ".000Z" : "+08:00");
  };
  for (int i = 0; i < 12; ++i) {
    store.insert_task("t" + std::to_string(i), {{"customer_name", std::string(customers[next(4)])},
                                                {"category", std::string(categories[next(3)])},
                                                {"status", std::string(statuses[next(3)])},
                                                {"updated_at", stamp(next(28))}});
  }
  ASSERT_EQ(kept_labels(db), grouped_labels(db));
  auto other = sqlite::Connection::open(db.main_file_name(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other.ok()) << other.message();
  for (int round = 0; round < 300; ++round) {
    const std::string id = "t" + std::to_string(next(14));
    const std::string quoted = "'" + id + "'";
    std::string sql;
    switch (next(9)) {
      case 0:
        sql = "UPDATE todo_tasks SET status='" + std::string(statuses[next(3)]) + "', updated_at='" +
              stamp(next(28)) + "' WHERE id=" + quoted;
        break;
      case 1:
        sql = "UPDATE todo_tasks SET customer_name='" + std::string(customers[next(4)]) +
              "' WHERE id=" + quoted;
        break;
      case 2:
        sql = "UPDATE todo_tasks SET category=" + std::string(next(2) ? "NULL" : "'生活'") +
              " WHERE id=" + quoted;
        break;
      case 3:
        sql =
            "UPDATE todo_tasks SET archived_at=" + std::string(next(2) ? "'2026-02-01T00:00:00Z'" : "NULL") +
            " WHERE id=" + quoted;
        break;
      case 4:
        sql = "UPDATE todo_tasks SET deleted_at=" + std::string(next(2) ? "'2026-02-01T00:00:00Z'" : "NULL") +
              " WHERE id=" + quoted;
        break;
      case 5:
        sql = "DELETE FROM todo_tasks WHERE id=" + quoted;
        break;
      case 6:
        // Fails on its second row: the first row's change is taken back with the statement.
        sql = "UPDATE todo_tasks SET title=CASE WHEN id=" + quoted + " THEN 'x' ELSE '' END, updated_at='" +
              stamp(next(28)) + "'";
        break;
      case 7:
        sql = std::string(next(2) ? "BEGIN; " : "SAVEPOINT s; ") +
              "UPDATE todo_tasks SET customer_name='丁', status='completed' WHERE id=" + quoted +
              "; DELETE FROM todo_tasks WHERE id<>" + quoted;
        break;
      default:
        if (!other
                 ->execute("UPDATE todo_tasks SET customer_name='戊', updated_at='" + stamp(next(28)) +
                           "' WHERE id=" + quoted)
                 .ok()) {
          ADD_FAILURE() << "another connection's change failed";
        }
        break;
    }
    if (!sql.empty()) (void)db.execute(sql);
    if (next(3) == 0 || db.in_transaction()) {
      ASSERT_EQ(kept_labels(db), grouped_labels(db)) << "round " << round << ": " << sql;
    }
    if (db.in_transaction()) {
      (void)db.execute(next(2) ? "ROLLBACK" : "ROLLBACK TO s; RELEASE s");
      db.rollback_if_open();
      ASSERT_EQ(kept_labels(db), grouped_labels(db)) << "after rolling back round " << round;
    }
    if (next(5) == 0) {
      store.insert_task(
          "t" + std::to_string(next(14)) + "n" + std::to_string(round),
          {{"customer_name", std::string(customers[next(4)])}, {"updated_at", stamp(next(28))}});
    }
  }
  EXPECT_EQ(kept_labels(db), grouped_labels(db));
}

}  // namespace
}  // namespace larkwell
