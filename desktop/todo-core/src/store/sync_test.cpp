#include "store/sync.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "base/time.h"
#include "repeat/child_id.h"
#include "store/list.h"
#include "store/preferences.h"
#include "store/status.h"
#include "test_support/store_cases.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using namespace std::chrono;
using test::StoreFixture;

using test::kDailyRule;
using test::kRepeatChild;
using test::kRepeatDayNoon;
using test::kRepeatSource;
using test::s;

// A task as the service sends it: nothing about steps, repeat data or stages.
SyncTaskRow remote(std::string_view id) {
  SyncTaskRow row;
  row.id = id;
  row.title = "远端任务";
  row.received_at = "2026-03-01T09:00:00+08:00";
  row.updated_at = "2026-03-09T00:00:00.000Z";
  row.version = 2;
  return row;
}

class Sync : public ::testing::TestWithParam<const char*> {
 protected:
  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{WallTime(parse_rfc3339(kRepeatDayNoon).value())};
  StoreFixture store_;

  SyncTaskRow read(std::string_view id) {
    auto row = read_task_for_sync(store_.db(), id);
    EXPECT_TRUE(row.ok()) << row.message();
    EXPECT_TRUE(row.ok() && *row) << "no row " << id;
    return row.ok() && *row ? **row : SyncTaskRow();
  }
  void apply(const SyncTaskRow& row) {
    Status applied = apply_remote_task(store_.db(), row);
    ASSERT_TRUE(applied.ok()) << applied.message();
    EXPECT_FALSE(store_.db().in_transaction());
  }
  std::string task(std::string_view id, std::string_view column) {
    return store_.task_column(id, column).value_or("NULL");
  }
  std::string reminder(std::string_view instance, std::string_view column) {
    return store_.value("todo_reminders", "instance_id", instance, column).value_or("NULL");
  }
  std::int64_t count(std::string_view sql) { return store_.db().query_int64(sql).value(); }
};

INSTANTIATE_TEST_SUITE_P(Zones, Sync, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(Sync, StateKeys) {
  EXPECT_FALSE(read_sync_state(store_.db(), "sync_pull_cursor").value());
  for (std::string_view key : {"Sync_pull_cursor", "sync_pull_cursors", "app_settings", ""}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(read_sync_state(store_.db(), key).message(), "未知的同步状态键");
    EXPECT_EQ(set_sync_state(store_.db(), key, s("x")).message(), "未知的同步状态键");
  }
  EXPECT_EQ(write_sync_states(store_.db(), {{"sync_last_push_at", "t"}, {"sync_cursor", "c"}}).message(),
            "未知的同步状态键");
  EXPECT_FALSE(read_preference(store_.db(), "sync_last_push_at").value()) << "neither pair written";

  EXPECT_TRUE(set_sync_state(store_.db(), "sync_steps_scope", std::nullopt).ok()) << "deleting a missing row";
  for (std::string_view key : kSyncStateKeys)
    ASSERT_TRUE(set_sync_state(store_.db(), key, s(key) + "=1").ok());
  ASSERT_TRUE(
      write_sync_states(store_.db(), {{"sync_pull_cursor", "c2"}, {"sync_navigation_state", " {} "}}).ok());
  EXPECT_EQ(read_sync_state(store_.db(), "sync_pull_cursor").value(), "c2");
  EXPECT_EQ(read_sync_state(store_.db(), "sync_navigation_state").value(), " {} ") << "opaque text";
  ASSERT_TRUE(set_sync_state(store_.db(), "sync_pull_cursor", std::nullopt).ok());
  EXPECT_FALSE(read_sync_state(store_.db(), "sync_pull_cursor").value());
}

TEST_P(Sync, ReadsInTheSyncLayout) {
  store_.insert_task(
      "b", {{"updated_at", s("2026-03-02T00:00:00.000Z")}, {"deleted_at", s("2026-03-02T00:00:00.000Z")}});
  store_.insert_task(
      "a", {{"updated_at", s("2026-03-02T00:00:00.000Z")}, {"archived_at", s("2026-03-02T00:00:00.000Z")}});
  store_.insert_task("c", {{"updated_at", s("2026-03-01T00:00:00.000Z")},
                           {"created_at", s("")},
                           {"steps", s(R"([{"id":"s","text":"x","completed":false}])")},
                           {"steps_known", std::int64_t{0}}});
  store_.insert_task("d", {{"updated_at", s("2026-03-03T00:00:00.000Z")},
                           {"steps_known", std::int64_t{1}},
                           {"repeat_known", std::int64_t{1}}});

  auto all = list_tasks_changed_since(store_.db(), std::nullopt);
  ASSERT_TRUE(all.ok()) << all.message();
  std::vector<std::string> ids;
  for (const SyncTaskRow& row : *all) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b", "d"}));
  auto later = list_tasks_changed_since(store_.db(), s("2026-03-02T00:00:00.000Z"));
  ASSERT_TRUE(later.ok()) << later.message();
  ASSERT_EQ(later->size(), 1u) << "a row at the cursor is not returned";
  EXPECT_EQ((*later)[0].id, "d");

  EXPECT_EQ(read("b").deleted_at, "2026-03-02T00:00:00.000Z");
  SyncTaskRow c = read("c");
  EXPECT_FALSE(c.created_at) << "an empty creation time is unknown";
  EXPECT_FALSE(c.steps) << "steps not known";
  EXPECT_FALSE(c.repeat);
  SyncTaskRow d = read("d");
  EXPECT_EQ(d.created_at, std::string(test::kFixtureStamp));
  EXPECT_EQ(d.steps, std::vector<TodoStep>());
  EXPECT_EQ(d.repeat, std::optional<std::optional<RepeatRule>>(std::in_place)) << "known to have no rule";
  EXPECT_FALSE(read_task_for_sync(store_.db(), "zz").value());

  store_.exec("PRAGMA ignore_check_constraints=ON; UPDATE todo_tasks SET status='done' WHERE id='c'");
  EXPECT_EQ(list_tasks_changed_since(store_.db(), std::nullopt)
                .message()
                .rfind("本地数据操作失败，请检查磁盘空间和目录权限：", 0),
            0u);
  EXPECT_EQ(
      read_task_for_sync(store_.db(), "c").message().rfind("本地数据操作失败，请检查磁盘空间和目录权限：", 0),
      0u);
}

// East of UTC, rows received from the service or a backup keep their "+08:00" stamps while the
// last push is this machine's "Z" stamp: their texts sort apart from their instants.
TEST(SyncStampsFromElsewhere, AreComparedAndOrderedAsInstants) {
  test::ScopedTimeZone zone("Asia/Shanghai");
  StoreFixture store;
  const struct {
    const char* id;
    const char* updated_at;
    bool pending;  // changed after the last push
  } cases[] = {
      {"pulled-before", "2026-12-18T02:35:33.929+08:00", false},  // 18:35:33.929Z
      {"pulled-at", "2026-12-18T03:15:48.878+08:00", false},      // the push's own instant
      {"pulled-after", "2026-12-18T03:15:48.879+08:00", true},
      {"west-after", "2026-12-17T15:00:00.000-05:00", true},  // 20:00Z
      {"local-before", "2026-12-17T19:15:48.000Z", false},
      {"local-after", "2026-12-17T19:15:49.000Z", true},
  };
  for (const auto& c : cases) store.insert_task(c.id, {{"updated_at", s(c.updated_at)}});
  auto pending = list_tasks_changed_since(store.db(), s("2026-12-17T19:15:48.878Z"));
  ASSERT_TRUE(pending.ok()) << pending.message();
  std::vector<std::string> ids;
  for (const SyncTaskRow& row : *pending) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"pulled-after", "local-after", "west-after"})) << "oldest first";
  for (const auto& c : cases) {
    EXPECT_EQ(std::find(ids.begin(), ids.end(), c.id) != ids.end(), c.pending) << c.id;
  }

  auto listed = list_live_tasks(store.db());
  ASSERT_TRUE(listed.ok()) << listed.message();
  std::vector<std::string> newest_first;
  for (const TodoTask& task : *listed) newest_first.push_back(task.id);
  EXPECT_EQ(newest_first, (std::vector<std::string>{"west-after", "local-after", "pulled-after", "pulled-at",
                                                    "local-before", "pulled-before"}));
}

TEST_P(Sync, MergeStoresTheReceivedRowAndKeepsAKnownCreationTime) {
  SyncTaskRow r = remote("n");
  r.attachment_paths = {"a.png"};
  r.category = "工作";
  r.waiting_at = "2026-03-05T00:00:00.000Z";
  apply(r);
  EXPECT_EQ(task("n", "created_at"), "");
  EXPECT_EQ(task("n", "attachment_paths"), R"(["a.png"])");
  EXPECT_EQ(task("n", "version"), "2");
  EXPECT_EQ(task("n", "steps_known"), "0");
  SyncTaskRow back = read("n");
  EXPECT_EQ(back, r);

  r.created_at = "2026-02-01T00:00:00.000Z";
  apply(r);
  EXPECT_EQ(task("n", "created_at"), "2026-02-01T00:00:00.000Z");
  r.created_at.reset();
  r.version = 1;  // older than the stored row: the store does not compare
  r.title = "旧";
  apply(r);
  EXPECT_EQ(task("n", "created_at"), "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(task("n", "version"), "1");
  EXPECT_EQ(task("n", "title"), "旧");
}

TEST_P(Sync, MergeCancelsOpenRemindersForTheFirstReason) {
  struct Case {
    const char* name;
    void (*change)(SyncTaskRow&);
    const char* action;  // "open": left alone
  };
  const Case cases[] = {
      {"deleted",
       [](SyncTaskRow& r) {
         r.deleted_at = "2026-03-09T00:00:00.000Z";
         r.status = TodoStatus::completed;
       },
       "deleted"},
      {"completed",
       [](SyncTaskRow& r) {
         r.status = TodoStatus::completed;
         r.completed_at = "2026-03-09T00:00:00.000Z";
       },
       "completed"},
      {"archived", [](SyncTaskRow& r) { r.archived_at = "2026-03-09T00:00:00.000Z"; }, "archived"},
      {"moved", [](SyncTaskRow& r) { r.reminder_at = "2026-03-11T09:00:00+08:00"; }, "replaced"},
      {"revised", [](SyncTaskRow& r) { r.reminder_revision = 2; }, "replaced"},
      {"cleared", [](SyncTaskRow& r) { r.reminder_at.reset(); }, "replaced"},
      {"title", [](SyncTaskRow& r) { r.title = "改名"; }, "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.name;
    store_.insert_task(
        id, {{"reminder_at", s("2026-03-10T09:00:00+08:00")}, {"reminder_revision", std::int64_t{1}}});
    store_.insert_reminder(id + "-r", id, {{"revision", std::int64_t{1}}, {"status", s("delivered")}});
    SyncTaskRow r = read(id);
    c.change(r);
    apply(r);
    if (std::string_view(c.action) == "open") {
      EXPECT_EQ(reminder(id + "-r", "status"), "delivered");
    } else {
      EXPECT_EQ(reminder(id + "-r", "status"), "cancelled");
      EXPECT_EQ(reminder(id + "-r", "action"), c.action);
      EXPECT_EQ(reminder(id + "-r", "handled_at"), std::string(kRepeatDayNoon));
    }
  }
}

TEST_P(Sync, AReminderSetElsewhereIsPlannedHere) {
  SyncTaskRow r = remote("n");
  r.reminder_at = "2026-03-11T09:00:00+08:00";
  r.reminder_revision = 3;
  apply(r);
  const std::string open = "SELECT COUNT(*) FROM todo_reminders WHERE task_id='n' AND status='scheduled'";
  EXPECT_EQ(count(open), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_reminders WHERE task_id='n' AND revision=3 AND "
                  "original_at='2026-03-11T09:00:00+08:00' AND next_trigger_at='2026-03-11T09:00:00+08:00'"),
            1);
  apply(r);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_reminders WHERE task_id='n'"), 1)
      << "an unchanged plan adds nothing";

  store_.exec("UPDATE todo_reminders SET status='handled', action='ignore' WHERE task_id='n'");
  r.title = "改名";
  apply(r);
  EXPECT_EQ(count(open), 0) << "an answered reminder does not fire again";

  r.reminder_revision = 4;
  r.reminder_at = "2026-03-12T09:00:00+08:00";
  apply(r);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM todo_reminders WHERE task_id='n' AND revision=4 AND status='scheduled'"),
      1);

  for (auto finish : {+[](SyncTaskRow& x) { x.archived_at = "2026-03-09T00:00:00.000Z"; },
                      +[](SyncTaskRow& x) { x.deleted_at = "2026-03-09T00:00:00.000Z"; },
                      +[](SyncTaskRow& x) { x.status = TodoStatus::completed; }}) {
    SyncTaskRow other = remote("other");
    other.reminder_at = "2026-03-11T09:00:00+08:00";
    finish(other);
    apply(other);
    EXPECT_EQ(count("SELECT COUNT(*) FROM todo_reminders WHERE task_id='other' AND status='scheduled'"), 0);
  }
}

TEST_P(Sync, MergeSettlesAStepCompletionTheRecordNoLongerSupports) {
  const std::string steps =
      R"([{"id":"x","text":"a","completed":true},{"id":"y","text":"b","completed":true}])";
  const std::string completion = R"({"previousStatus":"in_progress","triggerStepId":"x"})";
  for (const char* id : {"reopened", "kept", "recompleted"}) {
    store_.insert_task(id, {{"status", s("completed")},
                            {"completed_at", s("2026-03-08T00:00:00.000Z")},
                            {"steps", steps},
                            {"step_completion", completion},
                            {"steps_known", std::int64_t{1}}});
  }
  SyncTaskRow reopened = read("reopened");
  reopened.steps.reset();
  reopened.step_completion.reset();
  reopened.status = TodoStatus::in_progress;
  reopened.completed_at.reset();
  apply(reopened);
  EXPECT_EQ(task("reopened", "steps"),
            R"([{"id":"x","text":"a","completed":false},{"id":"y","text":"b","completed":true}])");
  EXPECT_EQ(task("reopened", "step_completion"), "null");
  EXPECT_EQ(task("reopened", "steps_known"), "1");

  SyncTaskRow kept = read("kept");
  kept.steps.reset();
  kept.step_completion.reset();
  apply(kept);
  EXPECT_EQ(task("kept", "steps"), steps);
  EXPECT_EQ(task("kept", "step_completion"), completion);

  SyncTaskRow recompleted = read("recompleted");
  recompleted.steps.reset();
  recompleted.step_completion.reset();
  recompleted.completed_at = "2026-03-09T00:00:00.000Z";
  apply(recompleted);
  EXPECT_EQ(task("recompleted", "steps"), steps) << "a completed task keeps its checks";
  EXPECT_EQ(task("recompleted", "step_completion"), "null");

  SyncTaskRow orphan = remote("orphan");
  orphan.status = TodoStatus::completed;
  orphan.step_completion = StepCompletion{TodoStatus::pending, "x"};
  EXPECT_EQ(apply_remote_task(store_.db(), orphan).message(), "同步步骤完成记录缺少清单");
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks WHERE id='orphan'"), 0);

  SyncTaskRow listed = remote("listed");
  listed.steps = std::vector<TodoStep>{{"s1", "一", false}};
  apply(listed);
  EXPECT_EQ(task("listed", "steps"), R"([{"id":"s1","text":"一","completed":false}])");
  EXPECT_EQ(task("listed", "steps_known"), "1");
}

TEST_P(Sync, ReopeningACompletedRepeatingTaskWithdrawsItsNextInstance) {
  store_.insert_task(kRepeatSource, {{"due_at", s("2026-03-10T18:00:00+08:00")},
                                     {"reminder_at", s("2026-03-10T17:30:00+08:00")},
                                     {"reminder_revision", std::int64_t{4}},
                                     {"repeat", s(kDailyRule)},
                                     {"repeat_known", std::int64_t{1}}});
  auto done = set_task_status(store_.db(), kRepeatSource, TodoStatus::completed);
  ASSERT_TRUE(done.ok()) << done.message();
  ASSERT_EQ(task(kRepeatChild, "deleted_at"), "NULL");

  SyncTaskRow r = read(kRepeatSource);
  r.status = TodoStatus::pending;
  r.completed_at.reset();
  r.reminder_at.reset();
  r.repeat.reset();
  r.repeat_completion.reset();
  r.workflow.reset();
  r.version += 1;
  apply(r);
  EXPECT_NE(task(kRepeatChild, "deleted_at"), "NULL") << "the next instance is withdrawn";
  EXPECT_EQ(task(kRepeatSource, "repeat_completion"), "NULL");
  EXPECT_EQ(task(kRepeatSource, "status"), "pending");
  EXPECT_EQ(task(kRepeatSource, "reminder_at"), "2026-03-10T17:30:00+08:00") << "the link's earlier reminder";
  EXPECT_EQ(task(kRepeatSource, "reminder_revision"), "5");
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_reminders WHERE task_id='" + s(kRepeatSource) +
                  "' AND status='scheduled' AND revision=5"),
            1);
}

TEST_P(Sync, ACompletionFromElsewhereKeepsTheLocalReminderAndPlansTheNextInstance) {
  store_.insert_task(kRepeatSource, {{"due_at", s("2026-03-10T18:00:00+08:00")},
                                     {"reminder_at", s("2026-03-10T17:30:00+08:00")},
                                     {"reminder_revision", std::int64_t{4}},
                                     {"repeat", s(kDailyRule)},
                                     {"repeat_known", std::int64_t{1}}});
  store_.insert_reminder("r", kRepeatSource, {{"revision", std::int64_t{4}}});
  SyncTaskRow r = read(kRepeatSource);
  r.status = TodoStatus::completed;
  r.completed_at = "2026-03-10T11:00:00.000Z";
  r.reminder_at.reset();
  r.reminder_revision = 2;
  r.repeat.reset();
  r.workflow.reset();
  r.version = 6;
  apply(r);
  EXPECT_EQ(task(kRepeatSource, "reminder_at"), "2026-03-10T17:30:00+08:00");
  EXPECT_EQ(task(kRepeatSource, "reminder_revision"), "4");
  EXPECT_EQ(reminder("r", "action"), "completed");
  EXPECT_EQ(task(kRepeatChild, "repeat_source_id"), s(kRepeatSource)) << "the next instance exists here too";
  EXPECT_NE(task(kRepeatSource, "repeat_completion"), "NULL");
}

TEST_P(Sync, PairsAreStoredTogetherOrNotAtAll) {
  SyncTaskRow a = remote(kRepeatSource);
  SyncTaskRow b = remote(kRepeatChild);
  b.repeat_source_id = "00000000-0000-4000-8000-000000000000";
  EXPECT_EQ(apply_remote_task_pair(store_.db(), a, b).message(), "重复冲突恢复关联无效");
  SyncTaskRow wrong_id = remote("6cdceed8-2a0c-82ab-bca0-19d99e2d1589");
  wrong_id.repeat_source_id = s(kRepeatSource);
  EXPECT_EQ(apply_remote_task_pair(store_.db(), a, wrong_id).message(), "重复冲突恢复关联无效");
  EXPECT_EQ(apply_remote_task_pair(store_.db(), remote("not-a-uuid"), b).message(), "重复来源标识无效");

  b.repeat_source_id = s(kRepeatSource);
  b.step_completion = StepCompletion{TodoStatus::pending, "x"};
  EXPECT_EQ(apply_remote_task_pair(store_.db(), a, b).message(), "同步步骤完成记录缺少清单");
  EXPECT_FALSE(store_.db().in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks"), 0) << "the first merge was rolled back";

  b.step_completion.reset();
  ASSERT_TRUE(apply_remote_task_pair(store_.db(), a, b).ok());
  ASSERT_TRUE(apply_remote_task_pair(store_.db(), remote("solo"), std::nullopt).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks"), 3);
}

TEST_P(Sync, GuardedWritesLeaveAChangedRowAlone) {
  store_.insert_task("t", {{"steps", s("[]")}, {"version", std::int64_t{3}}, {"status", s("in_progress")}});
  SyncTaskRow seen = read("t");
  seen.steps = std::vector<TodoStep>{{"s1", "一", true}};
  seen.workflow = WorkflowTaskState{"progress", std::nullopt, {}};

  SyncTaskRow stale = seen;
  stale.version = 2;
  EXPECT_FALSE(apply_synced_steps(store_.db(), stale).value());
  EXPECT_FALSE(apply_synced_workflow_state(store_.db(), stale).value());
  EXPECT_FALSE(apply_synced_repeat_completion(store_.db(), stale).value());
  stale = seen;
  stale.updated_at = "2026-03-09T00:00:00.000Z";
  EXPECT_FALSE(apply_synced_steps(store_.db(), stale).value());
  EXPECT_EQ(task("t", "steps"), "[]");
  EXPECT_EQ(task("t", "workflow"), "NULL");
  EXPECT_FALSE(store_.db().in_transaction());

  SyncTaskRow no_steps = seen;
  no_steps.steps.reset();
  EXPECT_FALSE(apply_synced_steps(store_.db(), no_steps).value()) << "nothing to write";

  EXPECT_TRUE(apply_synced_steps(store_.db(), seen).value());
  EXPECT_EQ(task("t", "steps"), R"([{"id":"s1","text":"一","completed":true}])");
  EXPECT_EQ(task("t", "steps_known"), "1");
  EXPECT_TRUE(apply_synced_workflow_state(store_.db(), seen).value());
  EXPECT_EQ(task("t", "workflow"), R"({"stageId":"progress","startedAt":null,"history":[]})");
  SyncTaskRow other_stage = seen;
  other_stage.workflow = WorkflowTaskState{"pending", std::nullopt, {}};
  other_stage.status = TodoStatus::pending;
  EXPECT_FALSE(apply_synced_workflow_state(store_.db(), other_stage).value()) << "status differs";
  EXPECT_FALSE(apply_synced_workflow_state(store_.db(), seen).value()) << "a stage state is already there";
  EXPECT_EQ(store_.version_of("t"), 3);
  EXPECT_EQ(task("t", "updated_at"), std::string(test::kFixtureStamp));

  SyncTaskRow bad_steps = seen;
  bad_steps.step_completion = StepCompletion{TodoStatus::pending, "nope"};
  EXPECT_FALSE(apply_synced_steps(store_.db(), bad_steps).ok());
}

TEST_P(Sync, GuardedRepeatCompletionWritesOnlyAnUnchangedRow) {
  store_.insert_task(kRepeatSource, {{"due_at", s("2026-03-10T18:00:00+08:00")}});
  SyncTaskRow r = read(kRepeatSource);
  r.repeat = std::optional<RepeatRule>();
  r.repeat_source_id.reset();
  EXPECT_TRUE(apply_synced_repeat_completion(store_.db(), r).value());
  EXPECT_EQ(task(kRepeatSource, "repeat_known"), "1");
  EXPECT_EQ(store_.version_of(kRepeatSource), 1);

  store_.exec("UPDATE todo_tasks SET repeat_known=0, version=2");
  EXPECT_FALSE(apply_synced_repeat_completion(store_.db(), r).value());
  EXPECT_EQ(task(kRepeatSource, "repeat_known"), "0");
}

TEST_P(Sync, CreationTimeRepair) {
  store_.insert_task("t", {{"created_at", s("")}, {"version", std::int64_t{4}}});
  EXPECT_TRUE(set_task_created_at(store_.db(), "t", std::nullopt).ok());
  EXPECT_TRUE(set_task_created_at(store_.db(), "t", s("")).ok());
  EXPECT_EQ(set_task_created_at(store_.db(), "t", s("2026-02-30T00:00:00Z")).message(), "同步创建时间无效");
  EXPECT_EQ(task("t", "created_at"), "");
  ASSERT_TRUE(set_task_created_at(store_.db(), "t", s("2026-02-01 08:00:00+08:00")).ok());
  EXPECT_EQ(task("t", "created_at"), "2026-02-01 08:00:00+08:00") << "stored as given";
  ASSERT_TRUE(set_task_created_at(store_.db(), "t", s("2026-02-01 08:00:00+08:00")).ok());
  ASSERT_TRUE(set_task_created_at(store_.db(), "missing", s("2026-02-01T00:00:00Z")).ok());
  EXPECT_EQ(store_.version_of("t"), 4);
  EXPECT_EQ(task("t", "updated_at"), std::string(test::kFixtureStamp));
}

}  // namespace
}  // namespace larkwell
