#include "store/reminders.h"

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "records/workflow_json.h"
#include "store/list.h"
#include "store/settings_rows.h"
#include "store/workflow_definition.h"
#include "test_support/store_cases.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using namespace std::chrono;
using test::StoreFixture;

using test::instant;

// The current time as the scheduler passes it: an instant and the offset it is written with.
OffsetTime offset_at(std::string_view text, int offset_minutes) {
  return OffsetTime{instant(text), minutes(offset_minutes)};
}

std::string reminder(StoreFixture& store, std::string_view id, std::string_view column) {
  return store.value("todo_reminders", "instance_id", id, column).value_or("NULL");
}

std::vector<std::string> ids_of(const std::vector<ReminderInstance>& reminders) {
  std::vector<std::string> ids;
  for (const auto& r : reminders) ids.push_back(r.instance_id);
  return ids;
}

// A task with a reminder at revision 1 and its scheduled row "r".
void insert_reminding_task(StoreFixture& store, std::string_view task, std::string_view row,
                           std::string_view trigger, test::Columns columns = {}) {
  store.insert_task(task, {{"reminder_at", std::string(trigger)}, {"reminder_revision", std::int64_t{1}}});
  for (const auto& [name, value] : columns) {
    std::string sql = "UPDATE todo_tasks SET " + std::string(name) + "=";
    sql += std::holds_alternative<std::string>(value)    ? "'" + std::get<std::string>(value) + "'"
           : std::holds_alternative<std::int64_t>(value) ? std::to_string(std::get<std::int64_t>(value))
                                                         : std::string("NULL");
    store.exec(sql + " WHERE id='" + std::string(task) + "'");
  }
  store.insert_reminder(row, task,
                        {{"revision", std::int64_t{1}},
                         {"original_at", std::string(trigger)},
                         {"next_trigger_at", std::string(trigger)}});
}

class Reminders : public ::testing::TestWithParam<const char*> {
 protected:
  void settings(const nlohmann::json& patch) {
    auto updated = update_app_settings(store_.db(), patch);
    ASSERT_TRUE(updated.ok()) << updated.message();
  }

  test::ScopedTimeZone zone_{GetParam()};
  StoreFixture store_;
};

INSTANTIATE_TEST_SUITE_P(Zones, Reminders, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(Reminders, DueExactlyAtItsInstantWhateverTheOffsets) {
  struct Case {
    const char* trigger;
    const char* now;
    int offset;
    bool due;
  } cases[] = {
      {"2026-03-10T09:00:00.000+08:00", "2026-03-10T01:00:00.000Z", 0, true},
      {"2026-03-10T09:00:00.000+08:00", "2026-03-10T00:59:59.999Z", 0, false},
      {"2026-03-10T09:00:00.000+08:00", "2026-03-10T01:00:00.000Z", -240, true},
      {"2026-03-10T09:00:00.000+08:00", "2026-03-10T00:59:59.999Z", 480, false},
      {"2026-03-10T01:00:00Z", "2026-03-10T01:00:00.000Z", 60, true},
      {"2026-03-10T01:00:00Z", "2026-03-10T00:59:59.999Z", 60, false},
      // Texts that sort the other way round from their instants.
      {"2026-03-09T21:00:00.000-05:00", "2026-03-10T02:00:00.000Z", 0, true},
      {"2026-03-09T21:00:00.000-05:00", "2026-03-10T01:59:59.999Z", 0, false},
      {"2026-03-10 09:00:00+08:00", "2026-03-10T01:00:00.000Z", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trigger) + " at " + c.now);
    StoreFixture store;
    insert_reminding_task(store, "t", "r", c.trigger);
    auto delivered = deliver_due_reminders(store.db(), offset_at(c.now, c.offset));
    ASSERT_TRUE(delivered.ok()) << delivered.message();
    EXPECT_EQ(delivered->size(), c.due ? 1u : 0u);
    EXPECT_EQ(reminder(store, "r", "status"), c.due ? "delivered" : "scheduled");
  }
}

TEST_P(Reminders, DeliveryWritesTheLocalTimeWithItsOffsetAndReturnsTheRows) {
  store_.insert_task("a", {{"title", std::string("回电话")},
                           {"customer_name", std::string("王女士")},
                           {"reminder_at", std::string("2026-03-10T08:00:00+08:00")},
                           {"reminder_revision", std::int64_t{2}}});
  store_.insert_reminder(
      "r2", "a",
      {{"revision", std::int64_t{2}}, {"next_trigger_at", std::string("2026-03-10T08:00:00+08:00")}});
  store_.insert_reminder(
      "r1", "a",
      {{"revision", std::int64_t{2}}, {"next_trigger_at", std::string("2026-03-10T08:00:00+08:00")}});
  store_.insert_reminder(
      "r0", "a",
      {{"revision", std::int64_t{2}}, {"next_trigger_at", std::string("2026-03-09T08:00:00+08:00")}});

  auto delivered = deliver_due_reminders(store_.db(), offset_at("2026-03-10T01:10:05.123Z", 480));
  ASSERT_TRUE(delivered.ok()) << delivered.message();
  EXPECT_EQ(ids_of(*delivered), (std::vector<std::string>{"r0", "r1", "r2"}));
  const ReminderInstance& first = delivered->front();
  EXPECT_EQ(first.task_id, "a");
  EXPECT_EQ(first.title, "回电话");
  EXPECT_EQ(first.customer_name, "王女士");
  EXPECT_EQ(first.status, "delivered");
  EXPECT_EQ(first.delivered_at, "2026-03-10T09:10:05.123+08:00");
  EXPECT_EQ(reminder(store_, "r2", "delivered_at"), "2026-03-10T09:10:05.123+08:00");

  // Delivered once: a later pass has nothing left, and the list shows all three.
  auto again = deliver_due_reminders(store_.db(), offset_at("2026-03-12T00:00:00Z", 0));
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->empty());
  auto listed = list_delivered_reminders(store_.db());
  ASSERT_TRUE(listed.ok()) << listed.message();
  EXPECT_EQ(*listed, *delivered);

  // "Z" only for a zero offset.
  store_.insert_reminder("r3", "a", {{"revision", std::int64_t{2}}});
  auto utc = deliver_due_reminders(store_.db(), offset_at("2026-03-12T00:00:00Z", 0));
  ASSERT_TRUE(utc.ok());
  EXPECT_EQ(reminder(store_, "r3", "delivered_at"), "2026-03-12T00:00:00.000Z");
  store_.insert_reminder("r4", "a", {{"revision", std::int64_t{2}}});
  ASSERT_TRUE(deliver_due_reminders(store_.db(), offset_at("2026-03-12T00:00:00Z", -300)).ok());
  EXPECT_EQ(reminder(store_, "r4", "delivered_at"), "2026-03-11T19:00:00.000-05:00");
}

TEST_P(Reminders, OnlyCurrentInstancesAreDeliveredOrListed) {
  const std::string past = "2026-03-01T09:00:00+08:00";
  insert_reminding_task(store_, "live", "live-r", past);
  insert_reminding_task(store_, "archived", "archived-r", past,
                        {{"archived_at", std::string("2026-03-02T00:00:00Z")}});
  insert_reminding_task(store_, "completed", "completed-r", past, {{"status", std::string("completed")}});
  insert_reminding_task(store_, "deleted", "deleted-r", past,
                        {{"deleted_at", std::string("2026-03-02T00:00:00Z")}});
  insert_reminding_task(store_, "replanned", "old-r", past, {{"reminder_revision", std::int64_t{2}}});
  store_.insert_reminder(
      "handled-r", "live",
      {{"revision", std::int64_t{1}}, {"status", std::string("handled")}, {"action", std::string("ignore")}});
  store_.insert_reminder("cancelled-r", "live",
                         {{"revision", std::int64_t{1}}, {"status", std::string("cancelled")}});

  auto delivered = deliver_due_reminders(store_.db(), offset_at("2026-03-10T00:00:00Z", 0));
  ASSERT_TRUE(delivered.ok()) << delivered.message();
  EXPECT_EQ(ids_of(*delivered), std::vector<std::string>{"live-r"});
  for (const char* id : {"archived-r", "completed-r", "deleted-r", "old-r"})
    EXPECT_EQ(reminder(store_, id, "status"), "scheduled") << id;
  EXPECT_EQ(reminder(store_, "handled-r", "status"), "handled");
  EXPECT_EQ(reminder(store_, "cancelled-r", "status"), "cancelled");

  // Rows delivered before their task left the current plan are no longer listed.
  store_.exec(
      "UPDATE todo_reminders SET status='delivered' WHERE instance_id IN "
      "('archived-r','completed-r','deleted-r','old-r')");
  auto listed = list_delivered_reminders(store_.db());
  ASSERT_TRUE(listed.ok()) << listed.message();
  EXPECT_EQ(ids_of(*listed), std::vector<std::string>{"live-r"});
}

TEST_P(Reminders, AnUnreadableTriggerTimeRollsTheWholePassBack) {
  insert_reminding_task(store_, "a", "good", "2026-03-01T09:00:00Z");
  // Sorts after the good row, so the good row was already marked when the bad one is read.
  store_.insert_reminder("bad", "a",
                         {{"revision", std::int64_t{1}}, {"next_trigger_at", std::string("next week")}});
  for (int pass = 0; pass < 2; ++pass) {
    auto delivered = deliver_due_reminders(store_.db(), offset_at("2026-03-10T00:00:00Z", 0));
    ASSERT_FALSE(delivered.ok());
    EXPECT_EQ(delivered.message(), "提醒记录中的时间无效");
    EXPECT_EQ(reminder(store_, "good", "status"), "scheduled");
    EXPECT_EQ(reminder(store_, "good", "delivered_at"), "NULL");
    EXPECT_FALSE(store_.db().in_transaction());
  }
}

class ReminderAnswers : public Reminders {
 protected:
  void SetUp() override {
    store_.insert_task("t", {{"reminder_at", std::string("2026-03-10T09:00:00+08:00")},
                             {"reminder_revision", std::int64_t{1}},
                             {"version", std::int64_t{3}}});
    store_.insert_reminder("r", "t",
                           {{"revision", std::int64_t{1}},
                            {"status", std::string("delivered")},
                            {"original_at", std::string("2026-03-10T09:00:00+08:00")},
                            {"next_trigger_at", std::string("2026-03-10T09:00:00+08:00")},
                            {"delivered_at", std::string("2026-03-10T09:00:01.000+08:00")}});
  }
  void reset() {
    store_.exec("DELETE FROM todo_reminders; DELETE FROM todo_tasks;");
    SetUp();
  }
  Result<std::string> answer(ReminderAction action, std::string_view now = "2026-03-10T01:00:05.123Z",
                             int offset = 480) {
    return handle_reminder_action(store_.db(), "r", action, offset_at(now, offset));
  }
};

INSTANTIATE_TEST_SUITE_P(Zones, ReminderAnswers, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(ReminderAnswers, SnoozeSchedulesTheSameInstanceAgain) {
  settings({{"reminderSnoozeMinutes", 30}});

  auto task = answer(ReminderAction::snooze);
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_EQ(*task, "t");
  EXPECT_EQ(reminder(store_, "r", "status"), "scheduled");
  EXPECT_EQ(reminder(store_, "r", "next_trigger_at"), "2026-03-10T09:30:05.123+08:00");
  EXPECT_EQ(reminder(store_, "r", "original_at"), "2026-03-10T09:00:00+08:00");
  EXPECT_EQ(reminder(store_, "r", "revision"), "1");
  EXPECT_EQ(reminder(store_, "r", "delivered_at"), "NULL");
  EXPECT_EQ(reminder(store_, "r", "handled_at"), "NULL");
  EXPECT_EQ(reminder(store_, "r", "action"), "snooze");
  EXPECT_EQ(store_.version_of("t"), 3);

  // Due again when the snooze ends, and can be snoozed again after that delivery.
  auto early = deliver_due_reminders(store_.db(), offset_at("2026-03-10T01:30:05.122Z", 480));
  ASSERT_TRUE(early.ok());
  EXPECT_TRUE(early->empty());
  auto due = deliver_due_reminders(store_.db(), offset_at("2026-03-10T01:30:05.123Z", 480));
  ASSERT_TRUE(due.ok());
  EXPECT_EQ(ids_of(*due), std::vector<std::string>{"r"});
  ASSERT_TRUE(answer(ReminderAction::snooze, "2026-03-10T01:31:00Z", 0).ok());
  EXPECT_EQ(reminder(store_, "r", "next_trigger_at"), "2026-03-10T02:01:00.000Z");
}

TEST_P(ReminderAnswers, OpenAndIgnoreHandleTheRowOnlyAndRepeatQuietly) {
  for (ReminderAction action : {ReminderAction::ignore, ReminderAction::open}) {
    reset();
    std::string name(reminder_action_name(action));
    ASSERT_TRUE(answer(action).ok());
    EXPECT_EQ(reminder(store_, "r", "status"), "handled");
    EXPECT_EQ(reminder(store_, "r", "action"), name);
    EXPECT_EQ(reminder(store_, "r", "handled_at"), "2026-03-10T09:00:05.123+08:00");
    EXPECT_EQ(store_.version_of("t"), 3);

    auto again = answer(action, "2026-03-10T05:00:00Z", 0);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(*again, "t");
    EXPECT_EQ(reminder(store_, "r", "handled_at"), "2026-03-10T09:00:05.123+08:00");
    EXPECT_EQ(answer(ReminderAction::complete).message(), "这条提醒已经更新，请以当前任务为准");
    EXPECT_EQ(store_.task_column("t", "status"), "pending");
  }
}

// What an answer changes in the task row carries the store's own UTC stamp, while the reminder
// row keeps the answer's local time; "complete" completes the task from whatever stage it is in.
TEST_P(ReminderAnswers, StartAndCompleteMoveTheTaskWithTheStoresStamps) {
  const std::string answered_local = "2026-03-10T09:00:05.123+08:00";
  const std::string answered_utc = "2026-03-10T01:00:05.123Z";
  const std::string earlier = "2026-03-09T00:00:00.000Z";
  struct Case {
    const char* name;
    bool custom_stages;
    const char* status;
    std::optional<WorkflowTaskState> state;
    ReminderAction action;
    const char* status_after;
    const char* stage_after;
    std::string started_at;
  } cases[] = {
      {"start a pending task", false, "pending", std::nullopt, ReminderAction::start, "in_progress",
       "progress", answered_utc},
      {"complete a pending task", false, "pending", std::nullopt, ReminderAction::complete, "completed",
       "done", answered_utc},
      {"complete a started task", false, "in_progress",
       WorkflowTaskState{"progress", earlier, {WorkflowHistoryEntry{"pending", std::nullopt, std::nullopt}}},
       ReminderAction::complete, "completed", "done", earlier},
      {"complete a task in a stage of the user's own", true, "in_progress",
       WorkflowTaskState{"review", earlier, {WorkflowHistoryEntry{"progress", earlier, std::nullopt}}},
       ReminderAction::complete, "completed", "done", earlier},
  };
  for (const Case& c : cases) {
    reset();
    if (c.custom_stages) {
      std::vector<WorkflowStage> stages = default_workflow_definition().stages;
      stages.insert(stages.end() - 1, {WorkflowStage{"review", "审核", std::nullopt, false},
                                       WorkflowStage{"ship", "交付", std::nullopt, false}});
      ASSERT_TRUE(set_workflow_definition(store_.db(), stages, 0).ok()) << c.name;
    }
    store_.exec("UPDATE todo_tasks SET status='" + std::string(c.status) + "'");
    if (c.state) {
      std::string text;
      serialize_workflow_task_state(*c.state, text);
      store_.exec("UPDATE todo_tasks SET workflow='" + text + "'");
    }

    auto answered = answer(c.action);
    ASSERT_TRUE(answered.ok()) << c.name << ": " << answered.message();
    TodoTask task = load_live_task(store_.db(), "t").value();
    EXPECT_EQ(todo_status_name(task.status), c.status_after) << c.name;
    EXPECT_EQ(task.updated_at, answered_utc) << c.name;
    EXPECT_EQ(task.completed_at,
              c.action == ReminderAction::complete ? std::optional(answered_utc) : std::nullopt)
        << c.name;
    ASSERT_TRUE(task.workflow) << c.name;
    EXPECT_EQ(task.workflow->stage_id, c.stage_after) << c.name;
    EXPECT_EQ(task.workflow->started_at, c.started_at) << c.name;
    EXPECT_EQ(store_.version_of("t"), 4) << c.name;
    EXPECT_EQ(reminder(store_, "r", "status"), "handled") << c.name;
    EXPECT_EQ(reminder(store_, "r", "action"), reminder_action_name(c.action)) << c.name;
    EXPECT_EQ(reminder(store_, "r", "handled_at"), answered_local) << c.name;
  }

  // Another delivered row of the task, answered "complete" after "start": the answered row keeps
  // its answer, and completing the task does not cancel it over again.
  reset();
  store_.insert_reminder("r2", "t", {{"revision", std::int64_t{1}}, {"status", std::string("delivered")}});
  ASSERT_TRUE(answer(ReminderAction::start).ok());
  auto completed = handle_reminder_action(store_.db(), "r2", ReminderAction::complete,
                                          offset_at("2026-03-10T02:00:00Z", 480));
  ASSERT_TRUE(completed.ok()) << completed.message();
  EXPECT_EQ(store_.task_column("t", "status"), "completed");
  EXPECT_EQ(store_.task_column("t", "completed_at"), "2026-03-10T02:00:00.000Z");
  EXPECT_EQ(reminder(store_, "r2", "status"), "handled");
  EXPECT_EQ(reminder(store_, "r2", "action"), "complete");
}

TEST_P(ReminderAnswers, RefusesRowsThatAreNotWaitingForAnAnswer) {
  const std::string outdated = "这条提醒已经更新，请以当前任务为准";
  EXPECT_EQ(handle_reminder_action(store_.db(), "nope", ReminderAction::ignore,
                                   offset_at("2026-03-10T00:00:00Z", 0))
                .message(),
            "这条提醒已不存在");
  struct Case {
    const char* name;
    const char* sql;
    std::string message;
  } cases[] = {
      {"still scheduled", "UPDATE todo_reminders SET status='scheduled'", outdated},
      {"older revision", "UPDATE todo_tasks SET reminder_revision=2", outdated},
      {"reminder cleared", "UPDATE todo_tasks SET reminder_at=NULL", outdated},
      {"archived", "UPDATE todo_tasks SET archived_at='2026-03-01T00:00:00Z'", outdated},
      {"completed", "UPDATE todo_tasks SET status='completed'", outdated},
      {"cancelled", "UPDATE todo_reminders SET status='cancelled', action='replaced'", outdated},
      {"deleted", "UPDATE todo_tasks SET deleted_at='2026-03-01T00:00:00Z'", "这条待办不存在或已删除"},
  };
  for (const auto& c : cases) {
    reset();
    store_.exec(c.sql);
    const std::string status_before = reminder(store_, "r", "status");
    for (ReminderAction action : {ReminderAction::ignore, ReminderAction::start, ReminderAction::snooze}) {
      EXPECT_EQ(answer(action).message(), c.message) << c.name;
    }
    EXPECT_EQ(reminder(store_, "r", "status"), status_before) << c.name;
    EXPECT_EQ(store_.version_of("t"), 3) << c.name;
  }
}

TEST(SnoozeMinutes, OnlyTheOfferedLengths) {
  for (int m = 0; m <= 65535; ++m) {
    bool expected = m == 5 || m == 10 || m == 15 || m == 30 || m == 60 || m == 120 || m == 180;
    ASSERT_EQ(is_allowed_snooze_minutes(static_cast<std::uint16_t>(m)), expected) << m;
  }
}

TEST_P(Reminders, ReplanningFollowsTheReminderText) {
  store_.insert_task("t", {{"reminder_at", std::string("2026-03-10T09:00:00+08:00")},
                           {"reminder_revision", std::int64_t{1}}});
  store_.insert_reminder("r1", "t", {{"revision", std::int64_t{1}}});
  const std::optional<std::string> current = "2026-03-10T09:00:00+08:00";

  auto same = replan_reminder(store_.db(), "t", current, 1, current, "2026-03-05T00:00:00.000Z");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, 1);
  EXPECT_EQ(reminder(store_, "r1", "status"), "scheduled");

  // The same instant at another offset is a new plan.
  auto moved =
      replan_reminder(store_.db(), "t", current, 1, "2026-03-10T01:00:00Z", "2026-03-05T00:00:00.000Z");
  ASSERT_TRUE(moved.ok()) << moved.message();
  EXPECT_EQ(*moved, 2);
  EXPECT_EQ(reminder(store_, "r1", "status"), "cancelled");
  EXPECT_EQ(reminder(store_, "r1", "action"), "replaced");
  EXPECT_EQ(reminder(store_, "r1", "handled_at"), "2026-03-05T00:00:00.000Z");
  auto fresh = store_.db().query_optional_text(
      "SELECT instance_id||' '||revision||' '||original_at||' '||next_trigger_at||' '||status FROM "
      "todo_reminders "
      "WHERE instance_id != 'r1'");
  ASSERT_TRUE(fresh.ok() && *fresh);
  EXPECT_EQ(fresh->value().substr(36), " 2 2026-03-10T01:00:00Z 2026-03-10T01:00:00Z scheduled");
  EXPECT_TRUE(is_hyphenated_uuid(fresh->value().substr(0, 36)));

  auto cleared =
      replan_reminder(store_.db(), "t", "2026-03-10T01:00:00Z", 2, std::nullopt, "2026-03-06T00:00:00.000Z");
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(*cleared, 3);
  EXPECT_EQ(store_.db().query_int64("SELECT count(*) FROM todo_reminders WHERE status='scheduled'").value(),
            0);
  EXPECT_EQ(store_.db().query_int64("SELECT count(*) FROM todo_reminders").value(), 2);
}

// --- the daily digest ---------------------------------------------------------------------------

class DailyDigest : public Reminders {
 protected:
  void SetUp() override { settings({{"dailyReminderEnabled", true}, {"dailyReminderTime", "09:00"}}); }
  // The count, "none", or the message.
  std::string digest(const OffsetTime& now) {
    auto count = take_daily_reminder_digest(store_.db(), now);
    if (!count) return count.message();
    return *count ? std::to_string(**count) : "none";
  }
  // The local time of the test's zone at that instant.
  std::string digest_local(std::string_view utc) { return digest(local_offset_time(instant(utc))); }
  std::string last_date() {
    auto value = store_.db().query_optional_text(
        "SELECT value FROM app_preferences WHERE key='daily_reminder_last_date'");
    return value.ok() && *value ? **value : "NULL";
  }
};

INSTANTIATE_TEST_SUITE_P(Zones, DailyDigest, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(DailyDigest, CountsTodaysOpenTasksOnceAtOrAfterTheSetTime) {
  store_.insert_task("late-today", {{"due_at", std::string("2026-03-10T23:30:00+08:00")}});
  store_.insert_task("other-offset", {{"due_at", std::string("2026-03-10T02:00:00Z")}});
  store_.insert_task("tomorrow", {{"due_at", std::string("2026-03-11T00:30:00+08:00")}});
  store_.insert_task("yesterday", {{"due_at", std::string("2026-03-09T23:59:59+08:00")}});
  store_.insert_task(
      "done", {{"due_at", std::string("2026-03-10T12:00:00+08:00")}, {"status", std::string("completed")}});
  store_.insert_task("archived", {{"due_at", std::string("2026-03-10T12:00:00+08:00")},
                                  {"archived_at", std::string("2026-03-01T00:00:00Z")}});
  store_.insert_task("deleted", {{"due_at", std::string("2026-03-10T12:00:00+08:00")},
                                 {"deleted_at", std::string("2026-03-01T00:00:00Z")}});
  store_.insert_task("no-due");
  store_.insert_task("bad-due", {{"due_at", std::string("soon")}});

  EXPECT_EQ(digest(offset_at("2026-03-10T00:59:59.999Z", 480)), "none");  // 08:59 at +08:00
  EXPECT_EQ(last_date(), "NULL");
  EXPECT_EQ(digest(offset_at("2026-03-10T01:00:00Z", 480)), "2");
  EXPECT_EQ(last_date(), "2026-03-10");
  EXPECT_EQ(digest(offset_at("2026-03-10T01:01:00Z", 480)), "none");
  EXPECT_EQ(digest(offset_at("2026-03-10T15:59:59Z", 480)), "none");  // 23:59 the same day
}

TEST_P(DailyDigest, ADayWithNothingDueIsStillRecorded) {
  store_.insert_task("tomorrow", {{"due_at", std::string("2026-03-11T09:00:00Z")}});
  EXPECT_EQ(digest(offset_at("2026-03-10T10:00:00Z", 0)), "none");
  EXPECT_EQ(last_date(), "2026-03-10");
  // A day whose first pass comes long after the set time still gets its count then.
  EXPECT_EQ(digest(offset_at("2026-03-11T22:00:00Z", 0)), "1");
  EXPECT_EQ(last_date(), "2026-03-11");
}

TEST_P(DailyDigest, OncePerLocalDayAcrossMidnightAndDaylightSaving) {
  // New York moves its clocks forward at 2 a.m. on 8 March 2026 and back on 1 November 2026.
  store_.insert_task("due-8th", {{"due_at", std::string("2026-03-08T12:00:00-04:00")}});
  store_.insert_task("due-1st", {{"due_at", std::string("2026-11-01T12:00:00-05:00")}});
  const bool new_york = std::string(GetParam()) == "America/New_York";
  // 09:00 local in UTC: 14:00 in EST, 13:00 in EDT.
  const std::string est = new_york ? "14" : "09", edt = new_york ? "13" : "09";

  EXPECT_EQ(digest_local("2026-03-07T" + est + ":00:00Z"), "none");  // 09:00 on the 7th: nothing due
  EXPECT_EQ(last_date(), "2026-03-07");
  EXPECT_EQ(digest_local("2026-03-08T04:59:59Z"), "none");  // 23:59 on the 7th in New York
  EXPECT_EQ(digest_local("2026-03-08T07:00:00Z"), "none");  // 03:00 EDT, the first hour after the jump
  EXPECT_EQ(digest_local("2026-03-08T" + edt + ":00:00Z"), "1");
  EXPECT_EQ(digest_local("2026-03-08T" + edt + ":00:01Z"), "none");
  EXPECT_EQ(digest_local("2026-03-09T03:59:00Z"), "none");           // 23:59 on the 8th in New York
  EXPECT_EQ(digest_local("2026-03-09T" + edt + ":00:00Z"), "none");  // the 9th: nothing due, recorded
  EXPECT_EQ(last_date(), "2026-03-09");

  // The set time falls in the hour that happens twice.
  settings({{"dailyReminderTime", "01:30"}});
  if (new_york) {
    EXPECT_EQ(digest_local("2026-11-01T05:30:00Z"), "1");     // 01:30 EDT
    EXPECT_EQ(digest_local("2026-11-01T06:30:00Z"), "none");  // 01:30 EST, the same day
  } else {
    EXPECT_EQ(digest_local("2026-11-01T01:30:00Z"), "1");
    EXPECT_EQ(digest_local("2026-11-01T02:30:00Z"), "none");
  }
}

TEST_P(DailyDigest, SwitchedOffOrUnreadableSettings) {
  store_.insert_task("due", {{"due_at", std::string("2026-03-10T12:00:00Z")}});
  settings({{"dailyReminderEnabled", false}});
  EXPECT_EQ(digest(offset_at("2026-03-10T12:00:00Z", 0)), "none");
  EXPECT_EQ(last_date(), "NULL");

  store_.exec("UPDATE app_preferences SET value='{broken' WHERE key='app_settings'");
  auto count = take_daily_reminder_digest(store_.db(), offset_at("2026-03-10T12:00:00Z", 0));
  ASSERT_FALSE(count.ok());
  auto loaded = load_app_settings(store_.db());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(count.message(), loaded.message());
  EXPECT_EQ(last_date(), "NULL");
}

}  // namespace
}  // namespace larkwell
