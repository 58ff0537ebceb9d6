#include "store/archive.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "store/list.h"
#include "store/workflow.h"
#include "test_support/store_cases.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using namespace std::chrono;
using test::StoreFixture;

using test::kBeforeFallBack;
using test::kFallBackNight;
using test::wall_at;

class ArchiveDeleteRestore : public ::testing::TestWithParam<const char*> {
 protected:
  // A task with a planned reminder (revision 2) and one reminder row in each state.
  void insert_task_with_reminders(std::string_view id, test::Columns columns = {}) {
    store_.insert_task(id, columns);
    store_.exec(
        "UPDATE todo_tasks SET reminder_at='2026-11-02T09:00:00+08:00', reminder_revision=2 WHERE id='" +
        std::string(id) + "'");
    const std::string prefix(id);
    store_.insert_reminder(prefix + "-scheduled", id, {{"revision", std::int64_t{2}}});
    store_.insert_reminder(prefix + "-delivered", id,
                           {{"revision", std::int64_t{1}},
                            {"status", std::string("delivered")},
                            {"delivered_at", std::string(kBeforeFallBack)}});
    store_.insert_reminder(prefix + "-handled", id,
                           {{"status", std::string("handled")},
                            {"handled_at", std::string(kBeforeFallBack)},
                            {"action", std::string("ignore")}});
  }

  // Open rows are cancelled with the reason; handled ones keep theirs; none is removed.
  void expect_reminders_cancelled(std::string_view id, std::string_view reason) {
    const std::string prefix(id);
    EXPECT_EQ(
        store_.db().query_int64("SELECT COUNT(*) FROM todo_reminders WHERE task_id='" + prefix + "'").value(),
        3);
    for (const char* open : {"-scheduled", "-delivered"}) {
      SCOPED_TRACE(open);
      EXPECT_EQ(reminder(prefix + open, "status"), "cancelled");
      EXPECT_EQ(reminder(prefix + open, "action"), reason);
      EXPECT_EQ(reminder(prefix + open, "handled_at"), std::string(kFallBackNight));
    }
    EXPECT_EQ(reminder(prefix + "-handled", "status"), "handled");
    EXPECT_EQ(reminder(prefix + "-handled", "action"), "ignore");
    EXPECT_EQ(reminder(prefix + "-handled", "handled_at"), std::string(kBeforeFallBack));
  }
  std::optional<std::string> reminder(const std::string& instance, std::string_view column) {
    return store_.value("todo_reminders", "instance_id", instance, column);
  }

  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{wall_at(kFallBackNight)};
  StoreFixture store_;
};

INSTANTIATE_TEST_SUITE_P(Zones, ArchiveDeleteRestore, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(ArchiveDeleteRestore, ArchiveCancelsRemindersAndKeepsTheRest) {
  insert_task_with_reminders("t", {{"status", std::string("in_progress")},
                                   {"urgent_at", std::string(kBeforeFallBack)},
                                   {"note", std::string("备注")}});
  auto archived = archive_task(store_.db(), "t");
  ASSERT_TRUE(archived.ok()) << archived.message();
  EXPECT_EQ(archived->archived_at, std::string(kFallBackNight));
  EXPECT_EQ(archived->updated_at, kFallBackNight);
  EXPECT_FALSE(archived->reminder_at);
  EXPECT_EQ(archived->reminder_revision, 2);
  EXPECT_EQ(archived->status, TodoStatus::in_progress);
  EXPECT_EQ(archived->urgent_at, std::string(kBeforeFallBack));
  EXPECT_EQ(archived->note, "备注");
  EXPECT_EQ(store_.version_of("t"), 2);
  expect_reminders_cancelled("t", "archived");
  EXPECT_TRUE(list_visible_tasks(store_.db())->empty());
  EXPECT_EQ(list_archived_tasks(store_.db())->size(), 1u);

  clock_.advance(hours(1));
  auto again = archive_task(store_.db(), "t");
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(again->archived_at, std::string(kFallBackNight));
  EXPECT_EQ(again->updated_at, kFallBackNight);
  EXPECT_EQ(store_.version_of("t"), 2);
}

TEST_P(ArchiveDeleteRestore, ArchiveRefusesCompletedAndMissingTasks) {
  insert_task_with_reminders(
      "done", {{"status", std::string("completed")}, {"completed_at", std::string(kBeforeFallBack)}});
  EXPECT_EQ(archive_task(store_.db(), "done").message(), "已完成的待办无需搁置");
  EXPECT_EQ(store_.version_of("done"), 1);
  EXPECT_EQ(store_.task_column("done", "archived_at"), std::nullopt);
  EXPECT_EQ(reminder("done-scheduled", "status"), "scheduled");
  EXPECT_FALSE(store_.db().in_transaction());
  EXPECT_EQ(archive_task(store_.db(), "missing").message(), "这条待办不存在或已删除");
}

TEST_P(ArchiveDeleteRestore, DeleteIsSoftAndRepeatable) {
  insert_task_with_reminders(
      "t", {{"archived_at", std::string(kBeforeFallBack)}, {"status", std::string("completed")}});
  ASSERT_TRUE(delete_task(store_.db(), "t").ok());
  EXPECT_EQ(store_.task_column("t", "deleted_at"), std::string(kFallBackNight));
  EXPECT_EQ(store_.task_column("t", "updated_at"), std::string(kFallBackNight));
  EXPECT_EQ(store_.task_column("t", "reminder_at"), std::nullopt);
  EXPECT_EQ(store_.version_of("t"), 2);
  expect_reminders_cancelled("t", "deleted");
  EXPECT_TRUE(list_live_tasks(store_.db())->empty());
  EXPECT_TRUE(list_archived_tasks(store_.db())->empty());
  EXPECT_EQ(load_live_task(store_.db(), "t").message(), "这条待办不存在或已删除");

  clock_.advance(minutes(1));
  ASSERT_TRUE(delete_task(store_.db(), "t").ok());
  EXPECT_EQ(store_.task_column("t", "deleted_at"), std::string(kFallBackNight));
  EXPECT_EQ(store_.version_of("t"), 2);
  ASSERT_TRUE(delete_task(store_.db(), "missing").ok());
}

TEST_P(ArchiveDeleteRestore, RestoreWithoutStageStartsOverAsPending) {
  insert_task_with_reminders("t", {{"status", std::string("in_progress")}});
  ASSERT_TRUE(archive_task(store_.db(), "t").ok());
  clock_.advance(seconds(5));
  auto restored = restore_archived_task(store_.db(), "t");
  ASSERT_TRUE(restored.ok()) << restored.message();
  EXPECT_EQ(restored->status, TodoStatus::pending);
  EXPECT_FALSE(restored->archived_at);
  EXPECT_FALSE(restored->reminder_at);
  EXPECT_FALSE(restored->reminder_next_at);
  EXPECT_EQ(restored->updated_at, "2026-11-01T06:30:05.000Z");
  EXPECT_EQ(store_.version_of("t"), 3);
  expect_reminders_cancelled("t", "archived");

  EXPECT_EQ(restore_archived_task(store_.db(), "t").message(), "这条待办不在已搁置中");
  EXPECT_EQ(restore_archived_task(store_.db(), "missing").message(), "这条待办不存在或已删除");
  EXPECT_EQ(store_.version_of("t"), 3);
}

// Archived completed tasks come from sync; restoring one must not leave a half-completed task.
TEST_P(ArchiveDeleteRestore, RestoreOfACompletedTask) {
  const std::string steps = R"([{"id":"a","text":"一","completed":true}])";
  const std::string completion = R"({"previousStatus":"in_progress","triggerStepId":"a"})";
  for (const char* id : {"plain", "staged"}) {
    store_.insert_task(id, {{"status", std::string("completed")},
                            {"completed_at", std::string(kBeforeFallBack)},
                            {"archived_at", std::string(kBeforeFallBack)},
                            {"steps", steps},
                            {"step_completion", completion}});
  }
  store_.exec(
      R"(UPDATE todo_tasks SET workflow='{"stageId":"done","startedAt":null,"history":[]}' WHERE id='staged')");

  // Leaving completed drops the completion time and the record of the step that completed it.
  auto plain = restore_archived_task(store_.db(), "plain");
  ASSERT_TRUE(plain.ok()) << plain.message();
  EXPECT_EQ(plain->status, TodoStatus::pending);
  EXPECT_FALSE(plain->completed_at);
  EXPECT_FALSE(plain->step_completion);
  EXPECT_EQ(store_.task_column("plain", "step_completion"), "null");

  // Staying completed keeps both.
  auto staged = restore_archived_task(store_.db(), "staged");
  ASSERT_TRUE(staged.ok()) << staged.message();
  EXPECT_EQ(staged->status, TodoStatus::completed);
  EXPECT_EQ(staged->completed_at, std::string(kBeforeFallBack));
  EXPECT_EQ(staged->step_completion, (StepCompletion{TodoStatus::in_progress, "a"}));
  EXPECT_FALSE(staged->archived_at);
}

TEST_P(ArchiveDeleteRestore, RestoreWithStageKeepsItsStatus) {
  store_.insert_task("t", {{"status", std::string("in_progress")},
                           {"archived_at", std::string(kBeforeFallBack)},
                           {"step_completion", std::string("null")}});
  store_.exec(
      R"(UPDATE todo_tasks SET workflow='{"stageId":"progress","startedAt":null,"history":[]}' WHERE id='t')");
  auto restored = restore_archived_task(store_.db(), "t");
  ASSERT_TRUE(restored.ok()) << restored.message();
  EXPECT_EQ(restored->status, TodoStatus::in_progress);
  EXPECT_FALSE(restored->completed_at);
}

class UndoTaskChange : public ArchiveDeleteRestore {};
INSTANTIATE_TEST_SUITE_P(Zones, UndoTaskChange, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(UndoTaskChange, StepsBackThroughTheHistoryThenTheBuiltInStages) {
  store_.insert_task("t");
  ASSERT_TRUE(init_task_workflow(store_.db(), "t").ok());
  auto started = advance_task(store_.db(), "t", std::nullopt);
  ASSERT_TRUE(started.ok()) << started.message();
  clock_.advance(minutes(1));
  auto done = advance_task(store_.db(), "t", std::nullopt);
  ASSERT_TRUE(done.ok()) << done.message();
  ASSERT_EQ(done->status, TodoStatus::completed);

  clock_.advance(minutes(1));
  auto back = undo_task_change(store_.db(), "t", done->updated_at);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->status, TodoStatus::in_progress);
  EXPECT_EQ(back->workflow->stage_id, "progress");
  EXPECT_FALSE(back->completed_at);

  auto first = undo_task_change(store_.db(), "t", std::nullopt);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first->status, TodoStatus::pending);
  ASSERT_TRUE(first->workflow);
  EXPECT_EQ(first->workflow->stage_id, "pending");
  EXPECT_TRUE(first->workflow->history.empty());

  // With the history empty, a pending task comes back unchanged.
  const std::int64_t version = store_.version_of("t");
  auto same = undo_task_change(store_.db(), "t", std::nullopt);
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_EQ(store_.version_of("t"), version);
}

TEST_P(UndoTaskChange, Refusals) {
  store_.insert_task("archived",
                     {{"status", std::string("in_progress")}, {"archived_at", std::string(kBeforeFallBack)}});
  store_.insert_task("t", {{"status", std::string("in_progress")}});
  EXPECT_EQ(undo_task_change(store_.db(), "archived", std::string(test::kFixtureStamp)).message(),
            "请先恢复搁置任务，再修改进度");
  // The same instant written another way is still stale: the texts must be equal.
  EXPECT_EQ(undo_task_change(store_.db(), "t", std::string("2026-01-01T00:00:00Z")).message(),
            "任务已更新，请关闭后重试");
  EXPECT_EQ(undo_task_change(store_.db(), "missing", std::nullopt).message(), "这条待办不存在或已删除");
  EXPECT_EQ(store_.version_of("t"), 1);

  StoreFixture old(13);
  old.insert_task("t", {{"status", std::string("in_progress")}});
  EXPECT_EQ(undo_task_change(old.db(), "t", std::nullopt).message(),
            "资料尚未完成安全升级，普通任务仍可使用");
}

}  // namespace
}  // namespace larkwell
