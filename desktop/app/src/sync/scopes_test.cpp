// The sync rows that decide where a pull starts and what a push sends, on a real store: the
// scopes per protocol family and account, the cursor's account, and the repeat-chain order of the
// pending tasks.
#include <gtest/gtest.h>

#include <map>

#include "store/sync.h"
#include "store/sync_base.h"
#include "sync/scopes.h"
#include "test_support/sandbox.h"
#include "test_support/sync_device.h"

namespace larkwell {
namespace {

class SyncScopes : public ::testing::Test {
 protected:
  // Replaces every sync row with these (absent keys deleted).
  void rows(const std::map<std::string, std::string>& values) {
    device.with_store([&](OpenStorage& open) {
      for (const char* key :
           {"sync_pull_cursor", "sync_last_push_at", "sync_cursor_scope", "sync_steps_scope",
            "sync_repeat_scope", "sync_workflow_scope", "sync_creation_metadata_scope"}) {
        auto found = values.find(key);
        ASSERT_TRUE(set_sync_state(open.connection, key,
                                   found == values.end() ? std::nullopt : std::optional(found->second))
                        .ok());
      }
    });
  }
  template <class Work>
  auto on_store(Work&& work) {
    std::optional<decltype(work(std::declval<sqlite::Connection&>()))> out;
    device.with_store([&](OpenStorage& open) { out.emplace(work(open.connection)); });
    return std::move(*out);
  }

  test::Sandbox sandbox;
  test::SyncDevice device{sandbox.path("data")};
  const AccountBinding binding{"https://svc.example/", "acct-1"};
  const std::string pair = R"(["https://svc.example/","acct-1"])";
  const std::string list = "[" + pair + "]";
};

TEST_F(SyncScopes, TheFamiliesDecideTheCursorAndThePendingSet) {
  const TodoTask first = device.create("一");
  const TodoTask second = device.create("二");
  device.remove(second.id);
  // Both as the service took them: after a whole exchange only what differs from that is pending.
  for (const std::string& id : {first.id, second.id}) {
    ASSERT_TRUE(on_store([&](sqlite::Connection& db) {
                  return write_sync_base(db, read_task_for_sync(db, id).value().value());
                }).ok());
  }
  const std::string other = R"([["https://svc.example/","acct-2"]])";
  const std::string elsewhere = R"([["https://other.example/","acct-1"]])";
  struct Case {
    const char* name;
    std::map<std::string, std::string> rows;
    std::optional<std::string> cursor;
    std::size_t pending;
    bool resting = false;  // the tasks were exchanged whole beside an unread navigation document
  };
  const std::map<std::string, std::string> all = {{"sync_cursor_scope", pair},
                                                  {"sync_steps_scope", list},
                                                  {"sync_repeat_scope", list},
                                                  {"sync_workflow_scope", list},
                                                  {"sync_creation_metadata_scope", list},
                                                  {"sync_pull_cursor", "c7"},
                                                  // Long before the rows were written: what is
                                                  // pending is known without a clock.
                                                  {"sync_last_push_at", "2000-01-01T00:00:00.000Z"}};
  auto without = [&](const std::string& key, std::optional<std::string> value = std::nullopt) {
    std::map<std::string, std::string> r = all;
    if (value)
      r[key] = *value;
    else
      r.erase(key);
    return r;
  };
  const Case cases[] = {
      {"no rows at all: from the start, every task, deleted ones too", {}, std::nullopt, 2},
      {"every scope holds the account", all, "c7", 0},
      {"no last push: the cursor stays, every task goes", without("sync_last_push_at"), "c7", 2},
      {"no creation scope: the cursor stays, every task goes", without("sync_creation_metadata_scope"), "c7",
       2},
      {"the steps scope holds other accounts only", without("sync_steps_scope", other), std::nullopt, 2},
      {"the cursor belongs to another account",
       without("sync_cursor_scope", R"(["https://svc.example/","acct-2"])"), std::nullopt, 2},
      {"the same account under another address", without("sync_workflow_scope", elsewhere), std::nullopt, 2},
      {"a stored empty cursor is handed on", without("sync_pull_cursor", ""), "", 0},
      {"no workflow scope, resting: the cursor stays, only what differs goes", without("sync_workflow_scope"),
       "c7", 0, true},
      {"no creation scope, resting: as above", without("sync_creation_metadata_scope"), "c7", 0, true},
      {"resting, no steps scope: from the start, every task", without("sync_steps_scope"), std::nullopt, 2,
       true},
  };
  for (const Case& c : cases) {
    rows(c.rows);
    auto cursor = on_store([&](sqlite::Connection& db) { return load_pull_cursor(db, binding, c.resting); });
    ASSERT_TRUE(cursor.ok()) << c.name << ": " << cursor.message();
    EXPECT_EQ(*cursor, c.cursor) << c.name;
    auto pending =
        on_store([&](sqlite::Connection& db) { return collect_pending_push(db, binding, c.resting); });
    ASSERT_TRUE(pending.ok()) << c.name;
    EXPECT_EQ(pending->size(), c.pending) << c.name;
  }
  // A change here after the exchange is pending, however its stamp compares with the last push.
  ASSERT_TRUE(on_store([&](sqlite::Connection& db) {
                return db.execute(
                    "UPDATE todo_tasks SET version = version + 1, updated_at = "
                    "'1999-01-01T00:00:00.000Z' WHERE id = '" +
                    first.id + "'");
              }).ok());
  rows(all);
  auto pending = on_store([&](sqlite::Connection& db) { return collect_pending_push(db, binding); });
  ASSERT_TRUE(pending.ok());
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ(pending->front().id, first.id);
}

TEST_F(SyncScopes, ADamagedRowStopsTheRunWithItsText) {
  struct Case {
    std::string key;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"sync_cursor_scope", list, "同步游标账号记录无法读取，请保留资料并检查"},
      {"sync_steps_scope", R"([["only-one"]])", "步骤同步记录无法读取，请保留资料并检查"},
      {"sync_repeat_scope", pair + " x", "重复同步记录无法读取，请保留资料并检查"},
      {"sync_workflow_scope", R"({"a":1})", "状态流转同步记录无法读取，请保留资料并检查"},
      {"sync_creation_metadata_scope", R"([[1,2]])", "创建时间同步记录无法读取，请保留资料并检查"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> r = {{"sync_cursor_scope", pair},
                                            {"sync_steps_scope", list},
                                            {"sync_repeat_scope", list},
                                            {"sync_workflow_scope", list},
                                            {"sync_creation_metadata_scope", list}};
    r[c.key] = c.text;
    rows(r);
    auto pending = on_store([&](sqlite::Connection& db) { return collect_pending_push(db, binding); });
    ASSERT_FALSE(pending.ok()) << c.key;
    EXPECT_EQ(pending.message(), c.message) << c.key;
    EXPECT_EQ(device.sync_state(c.key), c.text) << "the damaged row stays as it was";
  }
}

TEST_F(SyncScopes, MarkingAppendsTheAccountOnce) {
  rows({{"sync_steps_scope", R"([["https://svc.example/","acct-0"]])"},
        {"sync_repeat_scope", " [ [ \"https://svc.example/\" , \"acct-1\" ] ] "}});
  on_store([&](sqlite::Connection& db) {
    EXPECT_TRUE(mark_steps_sync_scope(db, binding).ok());
    EXPECT_TRUE(mark_steps_sync_scope(db, binding).ok());
    EXPECT_TRUE(mark_repeat_sync_scope(db, binding).ok());
    return 0;
  });
  EXPECT_EQ(device.sync_state("sync_steps_scope"),
            R"([["https://svc.example/","acct-0"],["https://svc.example/","acct-1"]])");
  EXPECT_EQ(device.sync_state("sync_repeat_scope"), " [ [ \"https://svc.example/\" , \"acct-1\" ] ] ")
      << "already there: nothing written";
  EXPECT_EQ(encode_sync_scope_pairs({}), "[]");
  EXPECT_EQ(encode_sync_scope_pairs({{"https://a/", "x\"y"}}), R"([["https://a/","x\"y"]])");
}

TEST_F(SyncScopes, AnUnreadNavigationIsNotedForItsAccountAlone) {
  auto rest_of = [&](const AccountBinding& b) {
    return on_store([&](sqlite::Connection& db) { return read_navigation_rest(db, b); }).value();
  };
  ASSERT_TRUE(on_store([&](sqlite::Connection& db) { return note_navigation_rest(db, binding, "d1"); }).ok());
  EXPECT_EQ(device.sync_state("sync_navigation_unread"), R"(["https://svc.example/","acct-1","d1"])");
  EXPECT_EQ(rest_of(binding), "d1");
  EXPECT_EQ(rest_of({"https://svc.example/", "acct-2"}), std::nullopt);
  EXPECT_EQ(rest_of({"https://other.example/", "acct-1"}), std::nullopt);
  // A row that cannot be read only costs a whole exchange: it is read as none, not a stop.
  for (const char* damaged : {"[1,2,3]", R"(["https://svc.example/","acct-1"])", "x"}) {
    device.with_store([&](OpenStorage& open) {
      ASSERT_TRUE(set_sync_state(open.connection, "sync_navigation_unread", std::string(damaged)).ok());
    });
    EXPECT_EQ(rest_of(binding), std::nullopt) << damaged;
  }
  ASSERT_TRUE(
      on_store([&](sqlite::Connection& db) { return note_navigation_rest(db, binding, std::nullopt); }).ok());
  EXPECT_EQ(device.sync_state("sync_navigation_unread"), std::nullopt);
}

TEST(RepeatChainOrder, EachTaskAfterTheSeriesItContinues) {
  auto task = [](std::string id, std::optional<std::string> source) {
    SyncTaskRow row;
    row.id = std::move(id);
    row.repeat_source_id = std::move(source);
    return row;
  };
  auto ids = [](const std::vector<SyncTaskRow>& rows) {
    std::vector<std::string> out;
    for (const SyncTaskRow& row : rows) out.push_back(row.id);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<SyncTaskRow> listed;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"a chain listed backwards",
       {task("C", "B"), task("B", "A"), task("A", std::nullopt)},
       {"A", "B", "C"}},
      {"a source that is not pending gives depth 1", {task("B", "X"), task("D", std::nullopt)}, {"D", "B"}},
      {"equal depths keep the listing order", {task("Q", std::nullopt), task("P", std::nullopt)}, {"Q", "P"}},
      {"a cycle ends", {task("M", "N"), task("N", "M"), task("Z", std::nullopt)}, {"Z", "M", "N"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(order_by_repeat_chain(c.listed)), c.order) << c.name;
}

}  // namespace
}  // namespace larkwell
