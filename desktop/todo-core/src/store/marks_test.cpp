#include "store/marks.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "test_support/store_cases.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using namespace std::chrono;
using test::StoreFixture;

// Just before daylight saving time begins in New York.
using test::kSpringForwardEve;
using test::wall_at;

struct MarkOp {
  const char* column;
  Result<TodoTask> (*set)(sqlite::Connection&, std::string_view, bool);
  std::optional<std::string> TodoTask::*member;
  std::string_view completed_message;
};

const MarkOp kOps[] = {
    {"urgent_at", set_task_urgent, &TodoTask::urgent_at, kCompletedUrgentMessage},
    {"waiting_at", set_task_waiting, &TodoTask::waiting_at, kCompletedWaitingMessage},
};

class Marks : public ::testing::TestWithParam<const char*> {
 protected:
  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{wall_at(kSpringForwardEve)};
};

INSTANTIATE_TEST_SUITE_P(Zones, Marks, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(Marks, SetAgainMovesTheTimeAndClearingAlwaysWrites) {
  for (const MarkOp& op : kOps) {
    SCOPED_TRACE(op.column);
    StoreFixture store;
    store.insert_task("t", {{op.column, std::string("2026-01-02T00:00:00.000Z")},
                            {"archived_at", std::string("2026-01-03T00:00:00.000Z")}});
    auto marked = op.set(store.db(), "t", true);
    ASSERT_TRUE(marked.ok()) << marked.message();
    EXPECT_EQ((*marked).*op.member, std::string(kSpringForwardEve));
    EXPECT_EQ(marked->updated_at, kSpringForwardEve);
    EXPECT_EQ(store.version_of("t"), 2);

    auto cleared = op.set(store.db(), "t", false);
    ASSERT_TRUE(cleared.ok()) << cleared.message();
    EXPECT_FALSE((*cleared).*op.member);
    auto again = op.set(store.db(), "t", false);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(store.version_of("t"), 4);
    // The other mark is left alone.
    EXPECT_EQ(store.task_column("t", "archived_at"), "2026-01-03T00:00:00.000Z");
  }
}

TEST_P(Marks, CompletedTaskRefusesSettingButMayBeCleared) {
  for (const MarkOp& op : kOps) {
    SCOPED_TRACE(op.column);
    StoreFixture store;
    store.insert_task("t", {{"status", std::string("completed")},
                            {"completed_at", std::string(test::kFixtureStamp)},
                            {op.column, std::string("2026-01-02T00:00:00.000Z")}});
    EXPECT_EQ(op.set(store.db(), "t", true).message(), op.completed_message);
    EXPECT_EQ(store.version_of("t"), 1);
    EXPECT_EQ(store.task_column("t", op.column), "2026-01-02T00:00:00.000Z");
    EXPECT_FALSE(store.db().in_transaction());

    auto cleared = op.set(store.db(), "t", false);
    ASSERT_TRUE(cleared.ok()) << cleared.message();
    EXPECT_FALSE((*cleared).*op.member);
    EXPECT_EQ(store.version_of("t"), 2);

    store.insert_task("gone", {{"deleted_at", std::string(test::kFixtureStamp)}});
    EXPECT_EQ(op.set(store.db(), "gone", false).message(), "这条待办不存在或已删除");
    EXPECT_EQ(op.set(store.db(), "missing", true).message(), "这条待办不存在或已删除");
    EXPECT_EQ(store.version_of("gone"), 1);
  }
}

}  // namespace
}  // namespace larkwell
