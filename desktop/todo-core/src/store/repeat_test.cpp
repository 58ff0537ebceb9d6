#include "store/repeat.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "repeat/child_id.h"
#include "store/list.h"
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

using test::daily_rule;

using test::instant;
using test::wall_at;

class RepeatStore : public ::testing::TestWithParam<const char*> {
 protected:
  bool new_york() const { return std::string(GetParam()) == "America/New_York"; }

  // A repeating task due at 18:00+08:00 on 10 March with a reminder 30 minutes before and a start
  // two days before, a checklist and an attachment.
  void insert_source(test::Columns extra = {}) {
    store_.insert_task(kRepeatSource, {{"customer_name", s("王女士")},
                                       {"category", s("售后")},
                                       {"title", s("每日回访")},
                                       {"note", s("记得问满意度")},
                                       {"due_at", s("2026-03-10T18:00:00+08:00")},
                                       {"reminder_at", s("2026-03-10T17:30:00+08:00")},
                                       {"reminder_revision", std::int64_t{4}},
                                       {"start_at", s("2026-03-08T18:00:00+08:00")},
                                       {"steps", s(R"([{"id":"s1","text":"打电话","completed":true}])")},
                                       {"steps_known", std::int64_t{1}},
                                       {"attachment_paths", s(R"(["a1.png"])")},
                                       {"urgent_at", s("2026-03-01T00:00:00.000Z")},
                                       {"repeat", s(kDailyRule)},
                                       {"repeat_known", std::int64_t{1}},
                                       {"version", std::int64_t{5}}});
    for (const auto& [name, value] : extra) set_column(kRepeatSource, name, value);
  }

  void set_column(std::string_view id, std::string_view name, const test::SqlValue& value) {
    std::string sql = "UPDATE todo_tasks SET " + std::string(name) + "=";
    if (auto text = std::get_if<std::string>(&value))
      sql += "'" + *text + "'";
    else if (auto number = std::get_if<std::int64_t>(&value))
      sql += std::to_string(*number);
    else
      sql += "NULL";
    store_.exec(sql + " WHERE id='" + std::string(id) + "'");
  }

  std::string task(std::string_view id, std::string_view column) {
    return store_.task_column(id, column).value_or("NULL");
  }
  std::int64_t count(std::string_view sql) { return store_.db().query_int64(sql).value(); }

  Result<TodoTask> complete() { return set_task_status(store_.db(), kRepeatSource, TodoStatus::completed); }
  Result<TodoTask> reopen() { return set_task_status(store_.db(), kRepeatSource, TodoStatus::pending); }

  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{wall_at(kRepeatDayNoon)};
  StoreFixture store_;
};

INSTANTIATE_TEST_SUITE_P(Zones, RepeatStore, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(RepeatStore, CompletingCreatesTheNextInstanceAndRecordsTheLink) {
  insert_source();
  auto done = complete();
  ASSERT_TRUE(done.ok()) << done.message();
  ASSERT_TRUE(done->repeat_completion);
  EXPECT_EQ(*done->repeat_completion, (RepeatCompletion{s(kRepeatChild), 1, s("2026-03-10T17:30:00+08:00")}));
  EXPECT_EQ(done->reminder_at, "2026-03-10T17:30:00+08:00");  // a repeating task keeps its reminder

  auto next = load_live_task(store_.db(), kRepeatChild);
  ASSERT_TRUE(next.ok()) << next.message();
  EXPECT_EQ(next->status, TodoStatus::pending);
  EXPECT_EQ(next->customer_name, "王女士");
  EXPECT_EQ(next->category, "售后");
  EXPECT_EQ(next->title, "每日回访");
  EXPECT_EQ(next->note, "记得问满意度");
  EXPECT_EQ(next->attachment_paths, std::vector<std::string>{"a1.png"});
  EXPECT_EQ(next->steps, (std::vector<TodoStep>{{"s1", "打电话", false}}));
  EXPECT_FALSE(next->step_completion);
  EXPECT_EQ(next->due_at, "2026-03-11T10:00:00.000Z");
  EXPECT_EQ(next->reminder_at, "2026-03-11T09:30:00.000Z");
  EXPECT_EQ(next->start_at, "2026-03-09T10:00:00.000Z");
  EXPECT_EQ(next->received_at, kRepeatDayNoon);
  EXPECT_EQ(next->created_at, kRepeatDayNoon);
  EXPECT_EQ(next->updated_at, kRepeatDayNoon);
  EXPECT_FALSE(next->urgent_at);
  EXPECT_FALSE(next->completed_at);
  EXPECT_EQ(next->repeat, done->repeat);
  EXPECT_FALSE(next->repeat_completion);
  EXPECT_EQ(next->repeat_source_id, kRepeatSource);
  EXPECT_EQ(next->reminder_revision, 1);
  ASSERT_TRUE(next->workflow);
  EXPECT_EQ(next->workflow->stage_id, "pending");
  EXPECT_EQ(store_.version_of(kRepeatChild), 1);
  EXPECT_EQ(task(kRepeatChild, "repeat_known"), "1");
  EXPECT_EQ(task(kRepeatChild, "steps_known"), "1");

  EXPECT_EQ(count("SELECT count(*) FROM todo_reminders WHERE task_id='" + s(kRepeatChild) +
                  "' AND revision=1 AND status='scheduled' AND original_at='2026-03-11T09:30:00.000Z' "
                  "AND next_trigger_at=original_at"),
            1);
}

TEST_P(RepeatStore, TheNextDateNeverLiesInThePast) {
  // Due on the 7th, completed on the 10th: the next instance is the 11th, at the due time of day.
  insert_source({{"due_at", s("2026-03-07T10:00:00Z")}, {"reminder_at", nullptr}, {"start_at", nullptr}});
  ASSERT_TRUE(complete().ok());
  // 10:00 UTC on 7 March is 05:00 EST in New York; 05:00 on the 11th is EDT there.
  EXPECT_EQ(task(kRepeatChild, "due_at"),
            new_york() ? "2026-03-11T09:00:00.000Z" : "2026-03-11T10:00:00.000Z");
  EXPECT_EQ(task(kRepeatChild, "reminder_at"), "NULL");
  EXPECT_EQ(task(kRepeatChild, "reminder_revision"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM todo_reminders WHERE task_id='" + s(kRepeatChild) + "'"), 0);
}

TEST_P(RepeatStore, CompletionModeCountsFromTheCompletion) {
  insert_source({{"due_at", s("2026-03-01T10:00:00Z")},
                 {"repeat", s(R"({"unit":"week","interval":1,"anchor":"2026-01-01","weekdays":[],)"
                              R"("monthDay":"last","until":null,"mode":"completion"})")}});
  ASSERT_TRUE(complete().ok());
  EXPECT_EQ(task(kRepeatChild, "due_at"),
            new_york() ? "2026-03-17T09:00:00.000Z" : "2026-03-17T10:00:00.000Z");
}

TEST_P(RepeatStore, AnEndedScheduleCompletesWithoutNextInstance) {
  insert_source(
      {{"repeat", s(R"({"unit":"day","interval":1,"anchor":"2026-03-01","weekdays":[],"monthDay":1,)"
                    R"("until":"2026-03-10","mode":"fixed"})")}});
  auto done = complete();
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_FALSE(done->repeat_completion);
  EXPECT_EQ(task(kRepeatSource, "repeat_completion"), "null");
  EXPECT_EQ(count("SELECT count(*) FROM todo_tasks"), 1);
}

TEST_P(RepeatStore, UndoWithdrawsAndAnotherCompletionRevivesTheSameRow) {
  insert_source();
  ASSERT_TRUE(complete().ok());

  clock_.advance(minutes(5));
  auto reopened = reopen();
  ASSERT_TRUE(reopened.ok()) << reopened.message();
  EXPECT_FALSE(reopened->repeat_completion);
  const std::string undo_time = "2026-03-10T12:05:00.000Z";
  EXPECT_EQ(task(kRepeatChild, "deleted_at"), undo_time);
  EXPECT_EQ(task(kRepeatChild, "updated_at"), undo_time);
  EXPECT_EQ(task(kRepeatChild, "reminder_at"), "NULL");
  EXPECT_EQ(store_.version_of(kRepeatChild), 2);
  EXPECT_EQ(count("SELECT count(*) FROM todo_reminders WHERE task_id='" + s(kRepeatChild) +
                  "' AND status='cancelled' AND action='repeat_undo' AND handled_at='" + undo_time + "'"),
            1);
  // The source's reminder is planned again under a new revision.
  EXPECT_EQ(reopened->reminder_at, "2026-03-10T17:30:00+08:00");
  EXPECT_EQ(reopened->reminder_revision, 5);
  EXPECT_EQ(count("SELECT count(*) FROM todo_reminders WHERE task_id='" + s(kRepeatSource) +
                  "' AND revision=5 AND status='scheduled' AND original_at='2026-03-10T17:30:00+08:00'"),
            1);

  clock_.advance(minutes(5));
  auto again = complete();
  ASSERT_TRUE(again.ok()) << again.message();
  ASSERT_TRUE(again->repeat_completion);
  EXPECT_EQ(again->repeat_completion->child_id, kRepeatChild);
  EXPECT_EQ(again->repeat_completion->child_version, 3);
  EXPECT_EQ(task(kRepeatChild, "deleted_at"), "NULL");
  EXPECT_EQ(task(kRepeatChild, "created_at"), kRepeatDayNoon);  // keeps its first creation time
  EXPECT_EQ(task(kRepeatChild, "updated_at"), "2026-03-10T12:10:00.000Z");
  EXPECT_EQ(task(kRepeatChild, "reminder_revision"), "2");
  EXPECT_EQ(task(kRepeatChild, "status"), "pending");
  EXPECT_EQ(count("SELECT count(*) FROM todo_reminders WHERE task_id='" + s(kRepeatChild) +
                  "' AND status='scheduled' AND revision=2"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM todo_tasks"), 2);

  ASSERT_TRUE(reopen().ok());
  EXPECT_EQ(store_.version_of(kRepeatChild), 4);
  ASSERT_TRUE(complete().ok());
  EXPECT_EQ(task(kRepeatSource, "repeat_completion"),
            R"({"childId":")" + s(kRepeatChild) +
                R"(","childVersion":5,"previousReminderAt":"2026-03-10T17:30:00+08:00"})");
}

TEST_P(RepeatStore, ARevivedInstanceIsARevisionAfterItsWithdrawnRow) {
  // The withdrawn row as a sync may have written it: stamped by a clock behind this one, or ahead.
  struct Case {
    const char* withdrawn_at;
    const char* revived_at;
  };
  const Case cases[] = {
      {"2026-03-10T12:01:00.000Z", "2026-03-10T12:05:00.000Z"},  // this clock's time
      {"2026-03-10T12:13:00.000Z", "2026-03-10T12:13:00.001Z"},  // just after the row's
  };
  insert_source();
  ASSERT_TRUE(complete().ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withdrawn_at);
    clock_.advance(minutes(5));
    ASSERT_TRUE(reopen().ok());
    set_column(kRepeatChild, "updated_at", s(c.withdrawn_at));
    ASSERT_TRUE(complete().ok());
    EXPECT_EQ(task(kRepeatChild, "deleted_at"), "NULL");
    EXPECT_EQ(task(kRepeatChild, "updated_at"), c.revived_at);
  }
}

TEST_P(RepeatStore, UndoKeepsAnInstanceThatWasTouched) {
  struct Case {
    const char* name;
    const char* sql;
    const char* message;
  } cases[] = {
      {"edited", "UPDATE todo_tasks SET title='改过', version=version+1 WHERE id='{c}'",
       "下一次任务已修改或处理，无法撤回本次完成；已保留所有内容"},
      {"started", "UPDATE todo_tasks SET status='in_progress' WHERE id='{c}'",
       "下一次任务已修改或处理，无法撤回本次完成；已保留所有内容"},
      {"completed", "UPDATE todo_tasks SET status='completed' WHERE id='{c}'",
       "下一次任务已修改或处理，无法撤回本次完成；已保留所有内容"},
      {"archived", "UPDATE todo_tasks SET archived_at='2026-03-10T12:01:00.000Z' WHERE id='{c}'",
       "下一次任务已修改或处理，无法撤回本次完成；已保留所有内容"},
      {"repeated itself",
       "UPDATE todo_tasks SET "
       "repeat_completion='{\"childId\":\"x\",\"childVersion\":1,\"previousReminderAt\":null}' WHERE "
       "id='{c}'",
       "下一次任务已修改或处理，无法撤回本次完成；已保留所有内容"},
      {"deleted", "UPDATE todo_tasks SET deleted_at='2026-03-10T12:01:00.000Z' WHERE id='{c}'",
       "下一次任务已删除或处理，无法撤回本次完成"},
      {"removed", "DELETE FROM todo_reminders WHERE task_id='{c}'; DELETE FROM todo_tasks WHERE id='{c}'",
       "下一次任务已删除或处理，无法撤回本次完成"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.exec("DELETE FROM todo_reminders; DELETE FROM todo_tasks;");
    insert_source();
    ASSERT_TRUE(complete().ok());
    std::string sql = c.sql;
    for (auto at = sql.find("{c}"); at != std::string::npos; at = sql.find("{c}"))
      sql.replace(at, 3, kRepeatChild);
    store_.exec(sql);
    const std::string child_row =
        store_.db()
            .query_optional_text(
                "SELECT quote(title)||status||quote(deleted_at)||version FROM todo_tasks WHERE id='" +
                s(kRepeatChild) + "'")
            .value()
            .value_or("gone");
    const std::int64_t source_version = store_.version_of(kRepeatSource);

    auto reopened = reopen();
    ASSERT_FALSE(reopened.ok());
    EXPECT_EQ(reopened.message(), c.message);
    EXPECT_EQ(task(kRepeatSource, "status"), "completed");
    EXPECT_EQ(store_.version_of(kRepeatSource), source_version);
    EXPECT_NE(task(kRepeatSource, "repeat_completion"), "null");
    EXPECT_EQ(store_.db()
                  .query_optional_text(
                      "SELECT quote(title)||status||quote(deleted_at)||version FROM todo_tasks WHERE id='" +
                      s(kRepeatChild) + "'")
                  .value()
                  .value_or("gone"),
              child_row);
  }
}

TEST_P(RepeatStore, AnInstanceThatAlreadyExistsIsLinkedNotWritten) {
  insert_source();
  store_.insert_task(
      kRepeatChild,
      {{"repeat_source_id", s(kRepeatSource)}, {"version", std::int64_t{7}}, {"title", s("别处创建")}});
  auto done = complete();
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_EQ(*done->repeat_completion, (RepeatCompletion{s(kRepeatChild), 1, s("2026-03-10T17:30:00+08:00")}));
  EXPECT_EQ(task(kRepeatChild, "title"), "别处创建");
  EXPECT_EQ(store_.version_of(kRepeatChild), 7);
  EXPECT_EQ(task(kRepeatChild, "updated_at"), test::kFixtureStamp);
}

TEST_P(RepeatStore, AnIdentifierTakenByAnotherSourceLeavesTheTaskUnchanged) {
  for (test::SqlValue other :
       {test::SqlValue(nullptr), test::SqlValue(s("99999999-e89b-42d3-a456-426614174000"))}) {
    store_.exec("DELETE FROM todo_tasks;");
    insert_source();
    store_.insert_task(kRepeatChild,
                       {{"repeat_source_id", other}, {"deleted_at", s("2026-03-01T00:00:00.000Z")}});
    auto done = complete();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.message(), "下一次任务标识发生冲突，原任务未改变");
    EXPECT_EQ(task(kRepeatSource, "status"), "pending");
    EXPECT_EQ(store_.version_of(kRepeatSource), 5);
    EXPECT_EQ(task(kRepeatChild, "deleted_at"), "2026-03-01T00:00:00.000Z");
  }
}

TEST_P(RepeatStore, CompletionFailuresChangeNothing) {
  struct Case {
    const char* name;
    test::Columns columns;
    const char* message;
  };
  const Case cases[] = {
      {"no due time", {{"due_at", nullptr}}, "重复任务需要交付日期"},
      {"bad due time", {{"due_at", s("2026-03-10")}}, "重复任务交付日期无效"},
      {"bad reminder time", {{"reminder_at", s("17:30")}}, "重复任务时间无效"},
      {"bad start time", {{"start_at", s("soon")}}, "重复任务时间无效"},
      {"bad rule",
       {{"repeat",
         s(R"({"unit":"day","interval":0,"anchor":"2026-03-01","weekdays":[],"monthDay":1,"until":null,"mode":"fixed"})")}},
       "重复间隔应为1至99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.exec("DELETE FROM todo_reminders; DELETE FROM todo_tasks;");
    insert_source();
    for (const auto& [name, value] : c.columns) set_column(kRepeatSource, name, value);
    auto done = complete();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.message(), c.message);
    EXPECT_EQ(task(kRepeatSource, "status"), "pending");
    EXPECT_EQ(count("SELECT count(*) FROM todo_tasks"), 1);
  }

  // Checked here before anything else, though a status change refuses archived tasks first.
  store_.exec("DELETE FROM todo_tasks;");
  insert_source({{"archived_at", s("2026-03-09T00:00:00.000Z")}});
  auto archived = load_live_task(store_.db(), kRepeatSource).value();
  EXPECT_EQ(create_next_repeat_instance(store_.db(), archived, kRepeatDayNoon).message(),
            "请先恢复搁置任务，再完成重复任务");
  archived.archived_at.reset();
  EXPECT_EQ(create_next_repeat_instance(store_.db(), archived, "yesterday").message(), "完成时间无效");
  archived.repeat.reset();
  auto plain = create_next_repeat_instance(store_.db(), archived, "yesterday");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(*plain);
}

TEST(ShiftWithDue, KeepsTheDistanceToTheDueTime) {
  const TimePoint old_due = instant("2026-03-10T10:00:00Z");
  const TimePoint new_due = instant("2026-03-11T09:00:00Z");
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"2026-03-10T17:30:00+08:00", "2026-03-11T08:30:00.000Z"},
      {"2026-03-08T10:00:00.250Z", "2026-03-09T09:00:00.250Z"},
      {"2026-03-10T11:00:00Z", "2026-03-11T10:00:00.000Z"},
  };
  for (const auto& c : cases) {
    auto shifted = shift_with_due(c.value, old_due, new_due);
    ASSERT_TRUE(shifted.ok());
    EXPECT_EQ(*shifted, c.expected) << c.value.value_or("none");
  }
  EXPECT_EQ(shift_with_due("2026-03-10", old_due, new_due).message(), "重复任务时间无效");
}

TEST_P(RepeatStore, StoreRepeatRuleWritesOnlyTheRuleColumns) {
  store_.insert_task("t", {{"version", std::int64_t{3}}});
  RepeatRule rule;
  rule.anchor = "2026-03-01";
  rule.month_day = 1;
  ASSERT_TRUE(store_repeat_rule(store_.db(), "t", rule).ok());
  EXPECT_EQ(task("t", "repeat"), kDailyRule);
  EXPECT_EQ(task("t", "repeat_known"), "1");
  EXPECT_EQ(store_.version_of("t"), 3);
  EXPECT_EQ(task("t", "updated_at"), test::kFixtureStamp);

  ASSERT_TRUE(store_repeat_rule(store_.db(), "t", std::nullopt).ok());
  EXPECT_EQ(task("t", "repeat"), "null");
}

TEST(StoreRepeatRuleBeforeTheRepeatSchema, RefusesOnlyARule) {
  StoreFixture store(12);
  store.insert_task("t");
  EXPECT_TRUE(store_repeat_rule(store.db(), "t", std::nullopt).ok());
  RepeatRule rule;
  rule.anchor = "2026-03-01";
  rule.month_day = 1;
  EXPECT_EQ(store_repeat_rule(store.db(), "t", rule).message(),
            "附件目录暂不可用，重复功能尚未安全升级；普通任务仍可保存");
}

// --- repeat data received by sync -----------------------------------------------------------

// The received task as the merge has already written its other columns.
SyncTaskRow received_source() {
  SyncTaskRow row;
  row.id = s(kRepeatSource);
  row.title = "每日回访";
  row.due_at = "2026-03-10T18:00:00+08:00";
  row.repeat = std::optional<RepeatRule>(daily_rule());
  return row;
}

TEST_P(RepeatStore, SyncedRepeatDataIsCheckedBeforeAnythingIsWritten) {
  RepeatCompletion link{s(kRepeatChild), 1, std::nullopt};
  struct Case {
    const char* name;
    void (*change)(SyncTaskRow&, const RepeatCompletion&);
    const char* message;
  } cases[] = {
      {"source does not derive the id",
       [](SyncTaskRow& r, const RepeatCompletion&) { r.repeat_source_id = s(kRepeatChild); },
       "同步重复来源标识不匹配"},
      {"source not a uuid", [](SyncTaskRow& r, const RepeatCompletion&) { r.repeat_source_id = "abc"; },
       "重复来源标识无效"},
      {"completion without rule",
       [](SyncTaskRow& r, const RepeatCompletion& l) {
         r.repeat = std::optional<RepeatRule>();
         r.repeat_completion = l;
       },
       "同步重复完成记录缺少规则或完成状态"},
      {"rule without due", [](SyncTaskRow& r, const RepeatCompletion&) { r.due_at.reset(); },
       "同步重复任务缺少交付日期"},
      {"bad rule", [](SyncTaskRow& r, const RepeatCompletion&) { r.repeat->value().interval = 100; },
       "重复间隔应为1至99"},
      {"completion on an open task",
       [](SyncTaskRow& r, const RepeatCompletion& l) { r.repeat_completion = l; },
       "同步重复完成记录缺少规则或完成状态"},
      {"child version 0",
       [](SyncTaskRow& r, const RepeatCompletion& l) {
         r.status = TodoStatus::completed;
         r.repeat_completion = l;
         r.repeat_completion->child_version = 0;
       },
       "同步重复完成记录无效"},
      {"child not derived",
       [](SyncTaskRow& r, const RepeatCompletion& l) {
         r.status = TodoStatus::completed;
         r.repeat_completion = l;
         r.repeat_completion->child_id = s(kRepeatSource);
       },
       "同步重复完成记录无效"},
      {"bad previous reminder",
       [](SyncTaskRow& r, const RepeatCompletion& l) {
         r.status = TodoStatus::completed;
         r.repeat_completion = l;
         r.repeat_completion->previous_reminder_at = "soon";
       },
       "同步重复提醒配置无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.exec("DELETE FROM todo_tasks;");
    store_.insert_task(kRepeatSource, {{"due_at", s("2026-03-10T18:00:00+08:00")}});
    SyncTaskRow received = received_source();
    c.change(received, link);
    auto applied = apply_synced_repeat(store_.db(), received, std::nullopt);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.message(), c.message);
    EXPECT_EQ(task(kRepeatSource, "repeat"), "NULL");
    EXPECT_EQ(task(kRepeatSource, "repeat_known"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM todo_tasks"), 1);
  }
}

TEST_P(RepeatStore, SyncedRepeatDataIsWrittenAsReceived) {
  store_.insert_task(kRepeatChild, {{"due_at", s("2026-03-11T10:00:00.000Z")}, {"version", std::int64_t{2}}});
  SyncTaskRow received = received_source();
  received.id = s(kRepeatChild);
  received.repeat_source_id = s(kRepeatSource);
  ASSERT_TRUE(apply_synced_repeat(store_.db(), received, std::nullopt).ok());
  EXPECT_EQ(task(kRepeatChild, "repeat"), kDailyRule);
  EXPECT_EQ(task(kRepeatChild, "repeat_completion"), "null");
  EXPECT_EQ(task(kRepeatChild, "repeat_source_id"), kRepeatSource);
  EXPECT_EQ(task(kRepeatChild, "repeat_known"), "1");
  EXPECT_EQ(store_.version_of(kRepeatChild), 2);

  // Nothing known about the rule: the columns stay.
  received.repeat.reset();
  received.repeat_source_id.reset();
  ASSERT_TRUE(apply_synced_repeat(store_.db(), received, std::nullopt).ok());
  EXPECT_EQ(task(kRepeatChild, "repeat_source_id"), kRepeatSource);
  // Known to have none.
  received.repeat = std::optional<RepeatRule>();
  ASSERT_TRUE(apply_synced_repeat(store_.db(), received, std::nullopt).ok());
  EXPECT_EQ(task(kRepeatChild, "repeat"), "null");
  EXPECT_EQ(task(kRepeatChild, "repeat_source_id"), "NULL");
  // A task that is not here (deleted locally) ends the operation quietly.
  received.id = "00000000-0000-4000-8000-000000000000";
  EXPECT_TRUE(apply_synced_repeat(store_.db(), received, std::nullopt).ok());
}

TEST_P(RepeatStore, ASyncedCompletionWithoutItsInstanceCreatesItHere) {
  insert_source({{"status", s("completed")},
                 {"completed_at", s("2026-03-10T11:00:00.000Z")},
                 {"reminder_at", nullptr}});
  SyncTaskRow received = received_source();
  received.status = TodoStatus::completed;
  TodoTask before = load_live_task(store_.db(), kRepeatSource).value();
  before.reminder_at = "2026-03-10T17:00:00+08:00";

  ASSERT_TRUE(apply_synced_repeat(store_.db(), received, before).ok());
  EXPECT_EQ(task(kRepeatChild, "repeat_source_id"), kRepeatSource);
  EXPECT_EQ(task(kRepeatChild, "due_at"), "2026-03-11T10:00:00.000Z");
  // The reminder it had before the merge carries over to the next instance.
  EXPECT_EQ(task(kRepeatChild, "reminder_at"), "2026-03-11T09:00:00.000Z");
  EXPECT_EQ(task(kRepeatSource, "repeat_completion"),
            R"({"childId":")" + s(kRepeatChild) +
                R"(","childVersion":1,"previousReminderAt":"2026-03-10T17:00:00+08:00"})");
  EXPECT_EQ(store_.version_of(kRepeatSource), 6);
  EXPECT_EQ(task(kRepeatSource, "updated_at"), kRepeatDayNoon);
  EXPECT_EQ(task(kRepeatSource, "reminder_at"), "NULL");

  // The same row received again links the instance that is now here instead of making another.
  ASSERT_TRUE(apply_synced_repeat(store_.db(), received, before).ok());
  EXPECT_EQ(count("SELECT count(*) FROM todo_tasks"), 2);
  EXPECT_EQ(store_.version_of(kRepeatChild), 1);
  EXPECT_EQ(task(kRepeatSource, "repeat_completion"),
            R"({"childId":")" + s(kRepeatChild) +
                R"(","childVersion":1,"previousReminderAt":"2026-03-10T17:00:00+08:00"})");
}

TEST_P(RepeatStore, ASyncedRuleMustStillFitTheLocalDueTime) {
  insert_source(
      {{"repeat", s(R"({"unit":"day","interval":1,"anchor":"2026-03-01","weekdays":[],"monthDay":1,)"
                    R"("until":"2026-03-05","mode":"fixed"})")}});
  SyncTaskRow received = received_source();
  received.repeat.reset();
  EXPECT_EQ(apply_synced_repeat(store_.db(), received, std::nullopt).message(),
            "重复截止日期不能早于当前交付日期");
}

TEST(SyncedRepeatBeforeTheRepeatSchema, OnlyPlainTasksPass) {
  StoreFixture store(12);
  store.insert_task(kRepeatSource);
  SyncTaskRow received;
  received.id = s(kRepeatSource);
  EXPECT_TRUE(apply_synced_repeat(store.db(), received, std::nullopt).ok());
  received.repeat = std::optional<RepeatRule>();
  EXPECT_TRUE(apply_synced_repeat(store.db(), received, std::nullopt).ok());
  received.repeat_source_id = s(kRepeatSource);
  EXPECT_EQ(apply_synced_repeat(store.db(), received, std::nullopt).message(),
            "重复功能尚未安全升级，请先恢复附件目录后同步");
  received.repeat_source_id.reset();
  received.repeat = std::optional<RepeatRule>(daily_rule());
  EXPECT_EQ(apply_synced_repeat(store.db(), received, std::nullopt).message(),
            "重复功能尚未安全升级，请先恢复附件目录后同步");
}

TEST_P(RepeatStore, ASyncedReopeningWithdrawsTheInstanceOnce) {
  insert_source();
  ASSERT_TRUE(complete().ok());
  const TodoTask completed = load_live_task(store_.db(), kRepeatSource).value();

  ASSERT_TRUE(withdraw_synced_repeat_completion(store_.db(), completed, "2026-03-10T12:30:00.000Z").ok());
  EXPECT_EQ(task(kRepeatChild, "deleted_at"), "2026-03-10T12:30:00.000Z");
  EXPECT_EQ(store_.version_of(kRepeatChild), 2);
  // Already withdrawn exactly so: nothing more happens, where a plain undo would refuse.
  ASSERT_TRUE(withdraw_synced_repeat_completion(store_.db(), completed, "2026-03-10T12:40:00.000Z").ok());
  EXPECT_EQ(task(kRepeatChild, "deleted_at"), "2026-03-10T12:30:00.000Z");
  EXPECT_EQ(store_.version_of(kRepeatChild), 2);
  EXPECT_EQ(undo_repeat_completion(store_.db(), completed, kRepeatDayNoon).message(),
            "下一次任务已删除或处理，无法撤回本次完成");
}

}  // namespace
}  // namespace larkwell
