#include "store/changed_rows.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <set>

#include "base/clock.h"
#include "store/list.h"
#include "store/status.h"
#include "test_support/store_cases.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using test::s;
using WrittenIds = std::optional<std::vector<std::string>>;

// The tasks a change wrote, as a watcher made before it reads them back.
WrittenIds ids_written_by(test::StoreFixture& store, const std::function<void()>& change) {
  ChangedTaskRows rows(store.db());
  change();
  auto ids = rows.task_ids();
  EXPECT_TRUE(ids.ok()) << ids.message();
  return ids.ok() ? *ids : WrittenIds();
}

struct ChangedRowsCase {
  const char* name;
  std::function<void(test::StoreFixture&)> change;
  WrittenIds ids;
};

class ChangedTaskRowsTest : public ::testing::TestWithParam<ChangedRowsCase> {};

TEST_P(ChangedTaskRowsTest, NamesTheTasksOfTheRowsAChangeWrote) {
  test::StoreFixture store;
  store.insert_task("a", {{"title", s("甲")}});
  store.insert_task("b", {{"title", s("乙")}});
  store.insert_reminder("r-b", "b");
  EXPECT_EQ(ids_written_by(store, [&] { GetParam().change(store); }), GetParam().ids);
}

void insert_many_tasks(test::StoreFixture& st) {
  st.exec("BEGIN");
  for (std::size_t i = 0; i <= ChangedTaskRows::kMostRows; ++i)
    test::insert_task_row(st.db(), "m" + std::to_string(i));
  st.exec("COMMIT");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedTaskRowsTest,
    ::testing::Values(
        ChangedRowsCase{"nothing", [](test::StoreFixture&) {}, WrittenIds(std::vector<std::string>{})},
        ChangedRowsCase{"one task twice",
                        [](test::StoreFixture& st) {
                          st.exec(
                              "UPDATE todo_tasks SET title = '甲一' WHERE id = 'a'; UPDATE todo_tasks SET "
                              "title = '甲二' WHERE id = 'a'");
                        },
                        WrittenIds(std::vector<std::string>{"a"})},
        ChangedRowsCase{"a task and another's reminder, in the order written",
                        [](test::StoreFixture& st) {
                          st.exec(
                              "UPDATE todo_reminders SET status = 'delivered' WHERE instance_id = 'r-b'; "
                              "UPDATE todo_tasks SET note = 'x' WHERE id = 'a'");
                        },
                        WrittenIds(std::vector<std::string>{"a", "b"})},
        ChangedRowsCase{"a soft deletion",
                        [](test::StoreFixture& st) {
                          st.exec(
                              "UPDATE todo_tasks SET deleted_at = '2026-01-02T00:00:00.000Z' WHERE id = 'b'");
                        },
                        WrittenIds(std::vector<std::string>{"b"})},
        ChangedRowsCase{"the temporary database alone",
                        [](test::StoreFixture& st) {
                          st.exec("CREATE TEMP TABLE scratch (x); INSERT INTO scratch VALUES (1)");
                        },
                        WrittenIds(std::vector<std::string>{})},
        ChangedRowsCase{
            "a row deleted",
            [](test::StoreFixture& st) { st.exec("DELETE FROM todo_reminders WHERE instance_id = 'r-b'"); },
            WrittenIds()},
        ChangedRowsCase{"more rows than it names", insert_many_tasks, WrittenIds()},
        ChangedRowsCase{"a row written and taken back",
                        [](test::StoreFixture& st) {
                          st.exec("SAVEPOINT p; UPDATE todo_tasks SET note = 'y' WHERE id = 'a'");
                          test::insert_task_row(st.db(), "gone");
                          st.exec("ROLLBACK TO p; RELEASE p");
                        },
                        WrittenIds()}),
    [](const ::testing::TestParamInfo<ChangedRowsCase>& param) {
      std::string name;
      for (const char* c = param.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(ChangedTaskRows, NamesARepeatingTasksNextInstanceBesideIt) {
  test::ScopedTimeZone zone("UTC");
  ScopedTestClock clock(test::wall_at(test::kRepeatDayNoon));
  test::StoreFixture store;
  store.insert_task(test::kRepeatSource, {{"due_at", s("2026-03-10T18:00:00+08:00")},
                                          {"repeat", s(test::kDailyRule)},
                                          {"repeat_known", std::int64_t{1}}});
  WrittenIds ids = ids_written_by(store, [&] {
    ASSERT_TRUE(set_task_status(store.db(), test::kRepeatSource, TodoStatus::completed).ok());
  });
  ASSERT_TRUE(ids);
  EXPECT_EQ(std::set<std::string>(ids->begin(), ids->end()),
            (std::set<std::string>{std::string(test::kRepeatSource), std::string(test::kRepeatChild)}));
}

TEST(ChangedTaskRows, AWatcherWithinAnotherHearsUntilItIsGoneAndNoneHearsAfterBoth) {
  test::StoreFixture store;
  store.insert_task("a");
  store.insert_task("b");
  auto outer = std::make_unique<ChangedTaskRows>(store.db());
  {
    ChangedTaskRows inner(store.db());
    store.exec("UPDATE todo_tasks SET note = '1' WHERE id = 'a'");
    EXPECT_EQ(inner.task_ids().value(), WrittenIds(std::vector<std::string>{"a"}));
  }
  store.exec("UPDATE todo_tasks SET note = '2' WHERE id = 'b'");
  EXPECT_EQ(outer->task_ids().value(), WrittenIds(std::vector<std::string>{"b"}));
  outer.reset();
  // No hook is left behind on the connection: a later change reaches no watcher that is gone.
  store.exec("UPDATE todo_tasks SET note = '3' WHERE id = 'a'");
  EXPECT_EQ(sqlite3_update_hook(store.db().raw(), nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace larkwell
