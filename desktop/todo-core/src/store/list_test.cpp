#include "store/list.h"

#include <gtest/gtest.h>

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
  store.insert_reminder("t1", "t", {{"revision", std::int64_t{2}}, {"next_trigger_at", std::string("2026-03-02T09:00:00+08:00")}});
  store.insert_reminder("t2", "t", {{"revision", std::int64_t{2}}, {"status", std::string("delivered")},
                                    {"next_trigger_at", std::string("2026-03-01T09:00:00+08:00")}});
  store.insert_reminder("t3", "t", {{"revision", std::int64_t{2}}, {"status", std::string("handled")},
                                    {"next_trigger_at", std::string("2026-02-01T09:00:00+08:00")}});
  store.insert_reminder("t4", "t", {{"revision", std::int64_t{1}},
                                    {"next_trigger_at", std::string("2026-01-01T09:00:00+08:00")}});
  store.insert_reminder("s1", "stale", {{"revision", std::int64_t{1}}});
  store.insert_reminder("c1", "closed", {{"status", std::string("cancelled")}});
  store.insert_reminder("c2", "closed", {{"status", std::string("handled")}});

  auto tasks = list_visible_tasks(store.db());
  ASSERT_TRUE(tasks.ok()) << tasks.message();
  for (const TodoTask& task : *tasks) {
    SCOPED_TRACE(task.id);
    if (task.id == "t") EXPECT_EQ(task.reminder_next_at, "2026-03-01T09:00:00+08:00");
    else EXPECT_FALSE(task.reminder_next_at);
  }
}

}  // namespace
}  // namespace larkwell
