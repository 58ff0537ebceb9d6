#include "store/status.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "store/list.h"
#include "store/steps.h"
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

class StatusChange : public ::testing::TestWithParam<const char*> {
 protected:
  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{wall_at(kSpringForwardEve)};
};

INSTANTIATE_TEST_SUITE_P(Zones, StatusChange, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(StatusChange, SameStatusWritesNothing) {
  StoreFixture store;
  store.insert_task("t", {{"status", std::string("in_progress")}, {"version", std::int64_t{4}}});
  auto task = set_task_status(store.db(), "t", TodoStatus::in_progress);
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_EQ(store.version_of("t"), 4);
  EXPECT_EQ(task->updated_at, std::string(test::kFixtureStamp));
  EXPECT_EQ(set_task_status(store.db(), "missing", TodoStatus::completed).message(),
            "这条待办不存在或已删除");
}

// Completion closes everything the task had open; reopening brings none of it back.
void check_complete_and_reopen(StoreFixture& store, std::int64_t expected_version_step) {
  store.insert_task("t", {{"status", std::string("in_progress")},
                          {"urgent_at", std::string("2026-03-01T00:00:00.000Z")},
                          {"waiting_at", std::string("2026-03-02T00:00:00.000Z")},
                          {"reminder_at", std::string("2026-03-09T09:00:00+08:00")},
                          {"reminder_revision", std::int64_t{1}}});
  store.insert_reminder("open", "t", {{"revision", std::int64_t{1}}});
  store.insert_reminder("shown", "t", {{"revision", std::int64_t{0}}, {"status", std::string("delivered")}});
  store.insert_reminder("done", "t",
                        {{"status", std::string("handled")},
                         {"action", std::string("ignore")},
                         {"handled_at", std::string("2026-03-01T00:00:00.000Z")}});

  auto completed = set_task_status(store.db(), "t", TodoStatus::completed);
  ASSERT_TRUE(completed.ok()) << completed.message();
  EXPECT_EQ(completed->status, TodoStatus::completed);
  EXPECT_EQ(completed->completed_at, std::string(kSpringForwardEve));
  EXPECT_EQ(completed->updated_at, std::string(kSpringForwardEve));
  EXPECT_FALSE(completed->urgent_at);
  EXPECT_FALSE(completed->waiting_at);
  EXPECT_FALSE(completed->reminder_at);
  EXPECT_FALSE(completed->reminder_next_at);
  EXPECT_EQ(store.version_of("t"), 1 + expected_version_step);
  for (const char* id : {"open", "shown"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(store.value("todo_reminders", "instance_id", id, "status"), "cancelled");
    EXPECT_EQ(store.value("todo_reminders", "instance_id", id, "action"), "completed");
    EXPECT_EQ(store.value("todo_reminders", "instance_id", id, "handled_at"), std::string(kSpringForwardEve));
  }
  EXPECT_EQ(store.value("todo_reminders", "instance_id", "done", "action"), "ignore");

  auto reopened = set_task_status(store.db(), "t", TodoStatus::in_progress);
  ASSERT_TRUE(reopened.ok()) << reopened.message();
  EXPECT_EQ(reopened->status, TodoStatus::in_progress);
  EXPECT_FALSE(reopened->completed_at);
  EXPECT_FALSE(reopened->urgent_at);
  EXPECT_FALSE(reopened->waiting_at);
  EXPECT_FALSE(reopened->reminder_at);
  EXPECT_EQ(store.version_of("t"), 1 + 2 * expected_version_step);
}

TEST_P(StatusChange, CompleteAndReopenWithoutWorkflowColumn) {
  StoreFixture store(13);
  check_complete_and_reopen(store, 1);
}

TEST_P(StatusChange, CompleteAndReopenThroughTheWorkflow) {
  StoreFixture store;
  check_complete_and_reopen(store, 1);
  auto task = load_live_task(store.db(), "t");
  ASSERT_TRUE(task.ok() && task->workflow);
  EXPECT_EQ(task->workflow->stage_id, "progress");
}

TEST_P(StatusChange, ArchivedTaskIsRefused) {
  StoreFixture store;
  store.insert_task("t", {{"archived_at", std::string("2026-03-01T00:00:00.000Z")}});
  for (TodoStatus status : {TodoStatus::completed, TodoStatus::in_progress, TodoStatus::pending}) {
    EXPECT_EQ(set_task_status(store.db(), "t", status).message(), "请先恢复搁置任务，再修改进度");
    EXPECT_EQ(apply_status_change(store.db(), "t", status, kSpringForwardEve).message(),
              "请先恢复搁置任务，再修改进度");
  }
  EXPECT_EQ(store.version_of("t"), 1);
}

TEST_P(StatusChange, FailedChangeLeavesTaskAndRemindersAsTheyWere) {
  StoreFixture store;
  store.insert_task("t", {{"reminder_at", std::string("2026-03-09T09:00:00+08:00")}});
  store.insert_reminder("open", "t");
  // The status write fails after the reminder rows were cancelled.
  store.exec(
      "CREATE TRIGGER fail_status BEFORE UPDATE OF status ON todo_tasks "
      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  auto result = set_task_status(store.db(), "t", TodoStatus::completed);
  EXPECT_EQ(result.message(), "本地数据操作失败，请检查磁盘空间和目录权限：disk I/O error");
  EXPECT_FALSE(store.db().in_transaction());
  EXPECT_EQ(store.value("todo_reminders", "instance_id", "open", "status"), "scheduled");
  EXPECT_EQ(store.task_column("t", "status"), "pending");
  EXPECT_EQ(store.task_column("t", "reminder_at"), "2026-03-09T09:00:00+08:00");
  EXPECT_EQ(store.task_column("t", "updated_at"), std::string(test::kFixtureStamp));
  EXPECT_EQ(store.version_of("t"), 1);
}

// The repeat link is a follow-up write of the same change: it leaves version and updated_at alone.
TEST_P(StatusChange, RepeatLinkIsRewrittenWithoutAnotherVersion) {
  StoreFixture store(13);
  store.insert_task(
      "t",
      {{"status", std::string("in_progress")},
       {"repeat",
        std::string(
            R"({"unit":"day","interval":1,"anchor":"2026-01-01","weekdays":[],"monthDay":null,"until":null,"mode":"fixed"})")},
       {"repeat_completion", std::string(R"({"childId":"c","childVersion":1,"previousReminderAt":null})")}});
  auto task = set_task_status(store.db(), "t", TodoStatus::pending);
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_EQ(store.task_column("t", "repeat_completion"), "null");
  EXPECT_EQ(store.version_of("t"), 2);
  EXPECT_EQ(task->updated_at, std::string(kSpringForwardEve));
}

// Without the workflow column, reopening a task that a step completed returns it to the status it
// had before that step, with the step unchecked again.
TEST_P(StatusChange, ReopeningAStepCompletionWithoutWorkflowColumn) {
  StoreFixture store(13);
  store.insert_task(
      "t",
      {{"status", std::string("in_progress")},
       {"steps",
        std::string(
            R"([{"id":"A","text":"a","completed":true},{"id":"B","text":"b","completed":true},{"id":"C","text":"c","completed":false}])")},
       {"steps_known", std::int64_t{1}}});
  std::vector<TodoStep> checked = {{"A", "a", true}, {"B", "b", true}, {"C", "c", true}};
  auto completed =
      set_task_steps(store.db(), "t", checked, std::string("C"), std::string(test::kFixtureStamp));
  ASSERT_TRUE(completed.ok()) << completed.message();
  EXPECT_EQ(completed->status, TodoStatus::completed);
  ASSERT_TRUE(completed->step_completion);
  EXPECT_EQ(*completed->step_completion, (StepCompletion{TodoStatus::in_progress, "C"}));
  EXPECT_EQ(store.version_of("t"), 3) << "the steps write and the status change";

  auto reopened = set_task_status(store.db(), "t", TodoStatus::pending);
  ASSERT_TRUE(reopened.ok()) << reopened.message();
  EXPECT_EQ(reopened->status, TodoStatus::in_progress);
  EXPECT_FALSE(reopened->step_completion);
  EXPECT_EQ(store.task_column("t", "step_completion"), "null");
  EXPECT_EQ(reopened->steps, (std::vector<TodoStep>{{"A", "a", true}, {"B", "b", true}, {"C", "c", false}}));
}

}  // namespace
}  // namespace larkwell
