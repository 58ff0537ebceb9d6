#include "store/edit.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "json/reader.h"
#include "store/list.h"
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

constexpr std::string_view kDue = "2026-11-05T17:00:00+08:00";
constexpr std::string_view kReminder = "2026-11-05T09:00:00+08:00";
const std::string kRuleText =
    R"({"unit":"day","interval":1,"anchor":"2026-10-01","weekdays":[],"monthDay":1,"until":"2026-12-31","mode":"fixed"})";
const std::string kStepsText =
    R"([{"id":"a","text":"一","completed":true},{"id":"b","text":"二","completed":true}])";

RepeatRule stored_rule() {
  RepeatRule rule;
  rule.unit = RepeatUnit::day;
  rule.interval = 1;
  rule.anchor = "2026-10-01";
  rule.month_day = json::parse_strict("1").value();
  rule.until = "2026-12-31";
  return rule;
}

// The edit form as the editor sends it back for the task, untouched: the rule and the checklist
// not given, which keeps them.
TodoDraft edit_form_of(const TodoTask& task) {
  TodoDraft draft = draft_of(task);
  draft.repeat = RepeatNotGiven{};
  draft.steps.reset();
  return draft;
}

enum class Kind { open_repeating, completed_with_next, completed_repeating, completed_plain, archived_plain };

void insert(StoreFixture& store, Kind kind) {
  const bool repeating =
      kind == Kind::open_repeating || kind == Kind::completed_with_next || kind == Kind::completed_repeating;
  const bool completed = kind != Kind::open_repeating && kind != Kind::archived_plain;
  store.insert_task(
      "t",
      {{"due_at", std::string(kDue)},
       {"reminder_at", std::string(kReminder)},
       {"reminder_revision", std::int64_t{3}},
       {"steps", kStepsText},
       {"steps_known", std::int64_t{1}},
       {"status", std::string(completed ? "completed" : "in_progress")},
       {"completed_at", completed ? test::SqlValue(std::string(kBeforeFallBack)) : nullptr},
       {"archived_at", kind == Kind::archived_plain ? test::SqlValue(std::string(kBeforeFallBack)) : nullptr},
       {"repeat", repeating ? test::SqlValue(kRuleText) : nullptr},
       {"repeat_known", std::int64_t{repeating ? 1 : 0}},
       {"repeat_completion",
        kind == Kind::completed_with_next
            ? test::SqlValue(std::string(R"({"childId":"c","childVersion":1,"previousReminderAt":null})"))
            : nullptr}});
  store.insert_reminder("open", "t",
                        {{"revision", std::int64_t{3}},
                         {"original_at", std::string(kReminder)},
                         {"next_trigger_at", std::string(kReminder)}});
}

class EditTask : public ::testing::TestWithParam<const char*> {
 protected:
  TodoTask load(StoreFixture& store) {
    auto task = load_live_task(store.db(), "t");
    EXPECT_TRUE(task.ok()) << task.message();
    return task.ok() ? *task : TodoTask{};
  }
  std::optional<std::string> reminder(StoreFixture& store, std::string_view column) {
    return store.value("todo_reminders", "instance_id", "open", column);
  }

  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{wall_at(kFallBackNight)};
};

INSTANTIATE_TEST_SUITE_P(Zones, EditTask, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(EditTask, RefusalMatrix) {
  struct Case {
    const char* name;
    Kind kind;
    void (*edit)(TodoDraft&);
    std::string_view expected;  // empty: accepted
  } cases[] = {
      {"due cleared, rule kept", Kind::open_repeating, [](TodoDraft& d) { d.due_at.reset(); },
       kRepeatKeepsDueMessage},
      {"due and rule cleared", Kind::open_repeating,
       [](TodoDraft& d) {
         d.due_at.reset();
         d.repeat = NoRepeatRule{};
       },
       ""},
      {"kept rule ends before the new due", Kind::open_repeating,
       [](TodoDraft& d) { d.due_at = "2027-01-02T09:00:00+08:00"; }, "重复截止日期不能早于当前交付日期"},
      {"rule with a date not written in full", Kind::open_repeating,
       [](TodoDraft& d) {
         RepeatRule r = stored_rule();
         r.anchor = "2026-3-1";
         d.repeat = r;
       },
       "重复日期无效"},
      {"kept rule, new due within it", Kind::open_repeating,
       [](TodoDraft& d) { d.due_at = "2026-12-01T09:00:00+08:00"; }, ""},
      {"completed with next: title", Kind::completed_with_next, [](TodoDraft& d) { d.title = "新标题"; }, ""},
      {"completed with next: due one minute later", Kind::completed_with_next,
       [](TodoDraft& d) { d.due_at = "2026-11-05T17:01:00+08:00"; }, kCompletedRepeatWithNextMessage},
      {"completed with next: rule cleared", Kind::completed_with_next,
       [](TodoDraft& d) { d.repeat = NoRepeatRule{}; }, kCompletedRepeatWithNextMessage},
      {"completed repeating: start set", Kind::completed_repeating,
       [](TodoDraft& d) { d.start_at = "2026-11-01T09:00:00Z"; }, kCompletedScheduleMessage},
      {"completed repeating: reminder cleared", Kind::completed_repeating,
       [](TodoDraft& d) { d.reminder_at.reset(); }, kCompletedScheduleMessage},
      {"completed repeating: same due at another offset", Kind::completed_repeating,
       [](TodoDraft& d) { d.due_at = "2026-11-05T09:00:00Z"; }, ""},
      {"completed repeating: the same rule given again", Kind::completed_repeating,
       [](TodoDraft& d) { d.repeat = stored_rule(); }, ""},
      {"completed repeating: rule changed", Kind::completed_repeating,
       [](TodoDraft& d) {
         RepeatRule r = stored_rule();
         r.interval = 2;
         d.repeat = r;
       },
       kCompletedScheduleMessage},
      {"completed plain: rule set", Kind::completed_plain, [](TodoDraft& d) { d.repeat = stored_rule(); },
       kCompletedScheduleMessage},
      {"completed plain: rule cleared again", Kind::completed_plain,
       [](TodoDraft& d) { d.repeat = NoRepeatRule{}; }, ""},
      {"completed plain: new due", Kind::completed_plain,
       [](TodoDraft& d) { d.due_at = "2026-12-24T09:00:00Z"; }, ""},
      {"completed plain: steps sent back", Kind::completed_plain,
       [](TodoDraft& d) {
         d.steps = std::vector<TodoStep>{{"a", " 一 ", true}, {"b", "二", true}};
       },
       ""},
      {"completed plain: steps reordered", Kind::completed_plain,
       [](TodoDraft& d) {
         d.steps = std::vector<TodoStep>{{"b", "二", true}, {"a", "一", true}};
       },
       kFinishedStepsMessage},
      {"archived: step unchecked", Kind::archived_plain,
       [](TodoDraft& d) {
         d.steps = std::vector<TodoStep>{{"a", "一", true}, {"b", "二", false}};
       },
       kFinishedStepsMessage},
      {"archived: texts", Kind::archived_plain, [](TodoDraft& d) { d.note = "新备注"; }, ""},
      {"open: steps reordered", Kind::open_repeating,
       [](TodoDraft& d) {
         d.steps = std::vector<TodoStep>{{"b", "二", true}, {"a", "一", true}};
       },
       ""},
      {"field check first", Kind::completed_with_next,
       [](TodoDraft& d) {
         d.title = " ";
         d.due_at.reset();
       },
       "请填写任务内容"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture store;
    insert(store, c.kind);
    TodoTask before = load(store);
    TodoDraft draft = edit_form_of(before);
    c.edit(draft);
    auto edited = update_task(store.db(), "t", draft);
    if (c.expected.empty()) {
      EXPECT_TRUE(edited.ok()) << edited.message();
      EXPECT_GE(store.version_of("t"), 2);
    } else {
      EXPECT_EQ(edited.ok() ? "" : edited.message(), c.expected);
      EXPECT_EQ(load(store), before);
      EXPECT_EQ(store.version_of("t"), 1);
      EXPECT_EQ(reminder(store, "status"), "scheduled");
      EXPECT_FALSE(store.db().in_transaction());
    }
  }
  StoreFixture store;
  TodoDraft draft = edit_form_of(TodoTask{});
  draft.title = "t";
  draft.received_at = std::string(kBeforeFallBack);
  EXPECT_EQ(update_task(store.db(), "missing", draft).message(), "这条待办不存在或已删除");
}

TEST_P(EditTask, AnUnchangedEditStillWrites) {
  StoreFixture store;
  insert(store, Kind::open_repeating);
  TodoTask before = load(store);
  auto edited = update_task(store.db(), "t", edit_form_of(before));
  ASSERT_TRUE(edited.ok()) << edited.message();
  EXPECT_EQ(store.version_of("t"), 2);
  EXPECT_EQ(edited->updated_at, kFallBackNight);
  TodoTask expected = before;
  expected.updated_at = std::string(kFallBackNight);
  EXPECT_EQ(*edited, expected);
  EXPECT_EQ(reminder(store, "status"), "scheduled");
}

TEST_P(EditTask, OnlyAChangedReminderTextReplansTheReminder) {
  StoreFixture store;
  insert(store, Kind::open_repeating);
  TodoTask task = load(store);

  // A moved due time leaves the reminder rows and the revision alone.
  TodoDraft draft = edit_form_of(task);
  draft.due_at = "2026-11-20T17:00:00+08:00";
  auto moved = update_task(store.db(), "t", draft);
  ASSERT_TRUE(moved.ok()) << moved.message();
  EXPECT_EQ(moved->reminder_revision, 3);
  EXPECT_EQ(moved->reminder_next_at, std::string(kReminder));
  EXPECT_EQ(reminder(store, "status"), "scheduled");
  EXPECT_EQ(store.db().query_int64("SELECT COUNT(*) FROM todo_reminders").value(), 1);

  // The same instant written with another offset is a new plan: the texts differ.
  draft.reminder_at = "2026-11-05T01:00:00Z";
  auto replanned = update_task(store.db(), "t", draft);
  ASSERT_TRUE(replanned.ok()) << replanned.message();
  EXPECT_EQ(replanned->reminder_revision, 4);
  EXPECT_EQ(replanned->reminder_at, draft.reminder_at);
  EXPECT_EQ(replanned->reminder_next_at, draft.reminder_at);
  EXPECT_EQ(reminder(store, "status"), "cancelled");
  EXPECT_EQ(reminder(store, "action"), "replaced");
  EXPECT_EQ(reminder(store, "handled_at"), std::string(kFallBackNight));
  auto fresh = store.db().query_optional_text(
      "SELECT original_at || ' ' || next_trigger_at || ' ' || status || ' ' || revision FROM todo_reminders "
      "WHERE instance_id != 'open'");
  EXPECT_EQ(fresh.value(), "2026-11-05T01:00:00Z 2026-11-05T01:00:00Z scheduled 4");

  // Clearing it cancels the open row and plans none.
  draft.reminder_at.reset();
  auto cleared = update_task(store.db(), "t", draft);
  ASSERT_TRUE(cleared.ok()) << cleared.message();
  EXPECT_EQ(cleared->reminder_revision, 5);
  EXPECT_FALSE(cleared->reminder_at);
  EXPECT_EQ(store.db().query_int64("SELECT COUNT(*) FROM todo_reminders WHERE status='scheduled'").value(),
            0);
  EXPECT_EQ(store.db().query_int64("SELECT COUNT(*) FROM todo_reminders").value(), 2);
  EXPECT_EQ(store.version_of("t"), 4);
}

TEST_P(EditTask, FinishedTasksKeepNoReminderExceptACompletedRepeatingOne) {
  for (Kind kind : {Kind::completed_plain, Kind::archived_plain}) {
    StoreFixture store;
    insert(store, kind);
    TodoDraft draft = edit_form_of(load(store));
    draft.reminder_at = "2026-11-06T09:00:00+08:00";
    auto edited = update_task(store.db(), "t", draft);
    ASSERT_TRUE(edited.ok()) << edited.message();
    EXPECT_FALSE(edited->reminder_at);
    EXPECT_EQ(edited->reminder_revision, 4);
    EXPECT_EQ(reminder(store, "action"), "replaced");
    EXPECT_EQ(store.db().query_int64("SELECT COUNT(*) FROM todo_reminders").value(), 1);
  }
  StoreFixture store;
  insert(store, Kind::completed_repeating);
  TodoDraft draft = edit_form_of(load(store));
  draft.reminder_at = "2026-11-05T01:00:00Z";  // the same instant: no schedule change
  auto edited = update_task(store.db(), "t", draft);
  ASSERT_TRUE(edited.ok()) << edited.message();
  EXPECT_EQ(edited->reminder_at, std::string(kReminder));
  EXPECT_EQ(edited->reminder_revision, 3);
  EXPECT_EQ(reminder(store, "status"), "scheduled");
}

TEST_P(EditTask, WritesTheRuleAndTheChecklist) {
  StoreFixture store;
  store.insert_task("t", {{"status", std::string("pending")}});
  TodoDraft draft = edit_form_of(load(store));
  draft.title = "\u3000新标题 ";
  draft.category = std::string(25, 'x');
  draft.attachment_paths = {"b", "a"};
  draft.due_at = "2026-11-05T17:00:00-05:00";
  draft.repeat = stored_rule();
  draft.steps = std::vector<TodoStep>{{"a", "一", true}, {"b", "二", false}};
  auto edited = update_task(store.db(), "t", draft);
  ASSERT_TRUE(edited.ok()) << edited.message();
  EXPECT_EQ(edited->title, "新标题");
  EXPECT_EQ(edited->category, std::string(24, 'x'));
  EXPECT_EQ(edited->attachment_paths, draft.attachment_paths);
  EXPECT_EQ(edited->repeat, stored_rule());
  EXPECT_EQ(store.task_column("t", "repeat_known"), "1");
  EXPECT_EQ(edited->steps, *draft.steps);
  EXPECT_EQ(edited->status, TodoStatus::in_progress) << "a checked step starts the task";
  EXPECT_EQ(store.task_column("t", "steps_known"), "1");
  // The edit itself, the step write and the status change it caused.
  EXPECT_EQ(store.version_of("t"), 4);

  draft.repeat = NoRepeatRule{};
  draft.steps.reset();
  draft.due_at.reset();
  ASSERT_TRUE(update_task(store.db(), "t", draft).ok());
  EXPECT_EQ(store.task_column("t", "repeat"), "null");
  EXPECT_EQ(load(store).steps, (std::vector<TodoStep>{{"a", "一", true}, {"b", "二", false}}));
}

}  // namespace
}  // namespace larkwell
