#include "store/create.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/clock.h"
#include "base/uuid.h"
#include "json/reader.h"
#include "store/list.h"
#include "test_support/sandbox.h"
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

const AttachmentRootState kNoAttachmentFolder = std::string("截图目录不可用");

TodoDraft draft_titled(std::string title) {
  TodoDraft draft;
  draft.customer_name = " 客户 ";
  draft.title = std::move(title);
  draft.received_at = "2026-03-07T18:00:00-05:00";
  return draft;
}

RepeatRule weekly_rule() {
  RepeatRule rule;
  rule.unit = RepeatUnit::week;
  rule.interval = 1;
  rule.anchor = "2026-03-09";
  rule.weekdays = {1};
  rule.month_day = json::parse_strict("9").value();
  rule.mode = RepeatMode::fixed;
  return rule;
}

std::vector<TodoDraft> drafts(std::size_t count) {
  std::vector<TodoDraft> list;
  for (std::size_t i = 0; i < count; ++i) {
    TodoDraft draft = draft_titled("任务" + std::to_string(i + 1));
    draft.reminder_at = "2026-03-09T09:00:00+08:00";
    list.push_back(std::move(draft));
  }
  return list;
}

std::int64_t count(StoreFixture& store, std::string_view table) {
  return store.db().query_int64("SELECT COUNT(*) FROM " + std::string(table)).value();
}

class CreateTask : public ::testing::TestWithParam<const char*> {
 protected:
  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{wall_at(kSpringForwardEve)};
  StoreFixture store_;

  // An attachment folder beside the store, holding one picture: the folder and the picture's id.
  std::pair<AttachmentRoot, std::string> folder_with_picture() {
    auto root = prepare_attachment_directory(std::filesystem::path(store_.path()).parent_path() / "shots");
    EXPECT_TRUE(root.ok()) << root.message();
    auto picture = save_png_attachment(*root, std::string("\x89PNG\r\n\x1a\n", 8) + "data");
    EXPECT_TRUE(picture.ok()) << picture.message();
    return {*root, *picture};
  }
};

INSTANTIATE_TEST_SUITE_P(Zones, CreateTask, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(CreateTask, StoresANewPendingTaskWithItsFirstReminder) {
  TodoDraft draft = draft_titled("\u3000写报告\u3000");
  draft.category = std::string(30, 'c');
  draft.start_at = "2026-03-08T08:00:00+08:00";
  draft.due_at = "2026-03-01T00:00:00Z";  // before the received time: accepted
  draft.reminder_at = "2026-03-09T09:00:00+08:00";
  draft.attachment_paths = {};
  auto task = create_task(store_.db(), draft, kNoAttachmentFolder);
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_TRUE(is_hyphenated_uuid(task->id));
  EXPECT_EQ(task->id[14], '4');
  EXPECT_EQ(task->title, "写报告");
  EXPECT_EQ(task->customer_name, "客户");
  EXPECT_EQ(task->category, std::string(24, 'c'));
  EXPECT_EQ(task->status, TodoStatus::pending);
  EXPECT_EQ(task->received_at, draft.received_at);
  EXPECT_EQ(task->start_at, draft.start_at);
  EXPECT_EQ(task->due_at, draft.due_at);
  EXPECT_EQ(task->reminder_at, draft.reminder_at);
  EXPECT_EQ(task->reminder_revision, 1);
  EXPECT_EQ(task->reminder_next_at, draft.reminder_at);
  EXPECT_EQ(task->created_at, kSpringForwardEve);
  EXPECT_EQ(task->updated_at, kSpringForwardEve);
  ASSERT_TRUE(task->workflow);
  EXPECT_EQ(*task->workflow, (WorkflowTaskState{"pending", std::nullopt, {}}));
  EXPECT_EQ(store_.version_of(task->id), 1);
  EXPECT_EQ(store_.task_column(task->id, "steps_known"), "0");
  EXPECT_EQ(store_.task_column(task->id, "repeat_known"), "0");
  EXPECT_EQ(store_.task_column(task->id, "repeat"), std::nullopt);

  ASSERT_EQ(count(store_, "todo_reminders"), 1);
  auto instance = store_.db().query_optional_text("SELECT instance_id FROM todo_reminders").value().value();
  EXPECT_TRUE(is_hyphenated_uuid(instance));
  EXPECT_NE(instance, task->id);
  EXPECT_EQ(store_.value("todo_reminders", "instance_id", instance, "task_id"), task->id);
  EXPECT_EQ(store_.value("todo_reminders", "instance_id", instance, "revision"), "1");
  EXPECT_EQ(store_.value("todo_reminders", "instance_id", instance, "original_at"), draft.reminder_at);
  EXPECT_EQ(store_.value("todo_reminders", "instance_id", instance, "next_trigger_at"), draft.reminder_at);
  EXPECT_EQ(store_.value("todo_reminders", "instance_id", instance, "status"), "scheduled");
  EXPECT_EQ(store_.value("todo_reminders", "instance_id", instance, "delivered_at"), std::nullopt);
}

TEST_P(CreateTask, WithoutReminderThereIsNoRowAndRevisionZero) {
  auto task = create_task(store_.db(), draft_titled("t"), kNoAttachmentFolder);
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_EQ(task->reminder_revision, 0);
  EXPECT_FALSE(task->reminder_at);
  EXPECT_EQ(count(store_, "todo_reminders"), 0);
}

TEST_P(CreateTask, StepsAndRepeatRule) {
  // A given empty checklist still goes through the step write: known, one more version.
  TodoDraft empty_steps = draft_titled("空清单");
  empty_steps.steps = std::vector<TodoStep>{};
  empty_steps.repeat = NoRepeatRule{};
  auto first = create_task(store_.db(), empty_steps, kNoAttachmentFolder);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(store_.version_of(first->id), 2);
  EXPECT_EQ(store_.task_column(first->id, "steps_known"), "1");
  EXPECT_EQ(store_.task_column(first->id, "repeat"), "null");
  EXPECT_EQ(store_.task_column(first->id, "repeat_known"), "1");

  TodoDraft repeating = draft_titled("周报");
  repeating.repeat = weekly_rule();
  repeating.due_at = "2026-03-09T17:00:00+08:00";
  repeating.steps = std::vector<TodoStep>{{"a", " 收集 ", true}, {"b", "\u3000", false}, {"c", "写", false}};
  auto second = create_task(store_.db(), repeating, kNoAttachmentFolder);
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(second->repeat, weekly_rule());
  EXPECT_EQ(second->steps, (std::vector<TodoStep>{{"a", "收集", true}, {"c", "写", false}}));
  // A checked step starts the task.
  EXPECT_EQ(second->status, TodoStatus::in_progress);
  EXPECT_EQ(second->workflow->stage_id, "progress");

  TodoDraft no_due = draft_titled("没有交付日期");
  no_due.repeat = weekly_rule();
  EXPECT_EQ(create_task(store_.db(), no_due, kNoAttachmentFolder).message(),
            "这条重复任务需要交付日期，请使用新版修改重复任务日期");
  EXPECT_EQ(count(store_, "todo_tasks"), 2);
}

// The created task answered is the row as stored, whichever columns the draft fills, on the
// current schema and on one from before stages and rules.
TEST_P(CreateTask, AnswersTheStoredRow) {
  const auto [root, picture] = folder_with_picture();
  const AttachmentRootState attachments = root;

  std::vector<std::pair<const char*, TodoDraft>> cases;
  cases.emplace_back("plain", draft_titled("普通"));
  TodoDraft full = draft_titled(" 全部字段 ");
  full.category = "报价";
  full.note = "带上合同";
  full.start_at = "2026-03-08T08:00:00+08:00";
  full.due_at = "2026-03-09T17:00:00+08:00";
  full.attachment_paths = {picture, picture};
  cases.emplace_back("every plain column", full);
  TodoDraft reminded = draft_titled("提醒");
  reminded.reminder_at = "2026-03-09T09:00:00+08:00";
  cases.emplace_back("a reminder", reminded);
  TodoDraft repeating = draft_titled("重复");
  repeating.due_at = "2026-03-09T17:00:00+08:00";
  repeating.repeat = weekly_rule();
  cases.emplace_back("a rule", repeating);
  TodoDraft cleared = draft_titled("无规则");
  cleared.repeat = NoRepeatRule{};
  cases.emplace_back("a rule cleared", cleared);
  TodoDraft stepped = draft_titled("清单");
  stepped.steps = std::vector<TodoStep>{{"a", "收集", false}};
  cases.emplace_back("steps", stepped);

  for (const auto& [name, draft] : cases) {
    SCOPED_TRACE(name);
    auto task = create_task(store_.db(), draft, attachments);
    ASSERT_TRUE(task.ok()) << task.message();
    auto stored = load_live_task(store_.db(), task->id);
    ASSERT_TRUE(stored.ok()) << stored.message();
    EXPECT_EQ(*task, *stored);
  }

  StoreFixture old(12);
  auto task = create_task(old.db(), draft_titled("旧资料"), kNoAttachmentFolder);
  ASSERT_TRUE(task.ok()) << task.message();
  auto stored = load_live_task(old.db(), task->id);
  ASSERT_TRUE(stored.ok()) << stored.message();
  EXPECT_EQ(*task, *stored);
  EXPECT_FALSE(task->workflow);
}

// The table's title check stops counting at the first NUL: a title that starts with one is refused
// as a missing title before the insert, and one with a NUL further on is stored whole.
TEST_P(CreateTask, ATitleThatStartsWithNulIsMissing) {
  using namespace std::string_literals;
  for (std::string title : {"\0"s, " \0 "s, "\u3000\0写报告"s}) {
    EXPECT_EQ(create_task(store_.db(), draft_titled(title), kNoAttachmentFolder).message(), "请填写任务内容")
        << title.size();
  }
  EXPECT_EQ(count(store_, "todo_tasks"), 0);

  auto task = create_task(store_.db(), draft_titled("写\0报告"s), kNoAttachmentFolder);
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_EQ(load_live_task(store_.db(), task->id).value().title, "写\0报告"s);
}

TEST_P(CreateTask, DraftCountIsOneToTwenty) {
  for (std::size_t n : {std::size_t{0}, std::size_t{21}}) {
    EXPECT_EQ(save_drafts(store_.db(), drafts(n), kNoAttachmentFolder).message(), "一次可保存1至20条待办")
        << n;
  }
  EXPECT_EQ(count(store_, "todo_tasks"), 0);
  EXPECT_EQ(count(store_, "todo_reminders"), 0);

  auto saved = save_drafts(store_.db(), drafts(20), kNoAttachmentFolder);
  ASSERT_TRUE(saved.ok()) << saved.message();
  ASSERT_EQ(saved->size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ((*saved)[i].title, "任务" + std::to_string(i + 1));
  EXPECT_EQ(count(store_, "todo_tasks"), 20);
  EXPECT_EQ(count(store_, "todo_reminders"), 20);
  EXPECT_EQ(store_.db().query_int64("SELECT COUNT(DISTINCT id) FROM todo_tasks").value(), 20);
}

TEST_P(CreateTask, AFailureInOneDraftStoresNoDraft) {
  // Found by the checks, before anything is written; the first failing draft decides.
  std::vector<TodoDraft> list = drafts(10);
  list[6].title = " \u3000 ";
  list[8].received_at = "garbage";
  EXPECT_EQ(save_drafts(store_.db(), list, kNoAttachmentFolder).message(), "请填写任务内容");

  // Found while writing the seventh: the six before it are rolled back with their reminder rows.
  store_.exec(
      "CREATE TRIGGER refuse_seventh BEFORE INSERT ON todo_tasks WHEN NEW.title = '任务7' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto failed = save_drafts(store_.db(), drafts(10), kNoAttachmentFolder);
  EXPECT_EQ(failed.message(), "本地数据操作失败，请检查磁盘空间和目录权限：disk full");
  EXPECT_EQ(count(store_, "todo_tasks"), 0);
  EXPECT_EQ(count(store_, "todo_reminders"), 0);
  EXPECT_FALSE(store_.db().in_transaction());
}

TEST_P(CreateTask, ALaterStepOfOneDraftFailingStoresNoDraft) {
  // Below schema version 13 a rule cannot be stored; the drafts before it go too.
  StoreFixture old(12);
  std::vector<TodoDraft> list = drafts(3);
  list[1].repeat = NoRepeatRule{};
  list[2].repeat = weekly_rule();
  list[2].due_at = "2026-03-09T17:00:00+08:00";
  EXPECT_EQ(save_drafts(old.db(), list, kNoAttachmentFolder).message(),
            "附件目录暂不可用，重复功能尚未安全升级；普通任务仍可保存");
  EXPECT_EQ(count(old, "todo_tasks"), 0);
  EXPECT_EQ(count(old, "todo_reminders"), 0);

  list.pop_back();
  auto saved = save_drafts(old.db(), list, kNoAttachmentFolder);
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_FALSE((*saved)[1].workflow);
}

TEST_P(CreateTask, AttachmentIdsMustNameStoredAttachments) {
  const auto [root, stored] = folder_with_picture();
  const AttachmentRootState attachments = root;

  TodoDraft draft = draft_titled("带附件");
  for (const char* bad : {"../..", "../larkwell.sqlite", "0f8fad5b-d9cb-469f-a165-70867728950e.png"}) {
    SCOPED_TRACE(bad);
    draft.attachment_paths = {stored, bad};
    auto refused = create_task(store_.db(), draft, attachments);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), resolve_attachment_path(root, bad).message());
  }
  // Without an attachment folder, a draft with ids is refused with the folder's message.
  std::vector<TodoDraft> list = drafts(2);
  list[1].attachment_paths = {stored};
  EXPECT_EQ(save_drafts(store_.db(), list, kNoAttachmentFolder).message(), "截图目录不可用");
  EXPECT_EQ(count(store_, "todo_tasks"), 0);

  draft.attachment_paths = {stored, stored};
  auto task = create_task(store_.db(), draft, attachments);
  ASSERT_TRUE(task.ok()) << task.message();
  EXPECT_EQ(task->attachment_paths, (std::vector<std::string>{stored, stored}));
}

}  // namespace
}  // namespace larkwell
