#include "store/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/clock.h"
#include "base/test_support/message_of.h"
#include "base/time.h"
#include "base/uuid.h"
#include "repeat/child_id.h"
#include "store/list.h"
#include "store/preferences.h"
#include "store/sync.h"
#include "store/sync_base.h"
#include "store/workflow_definition.h"
#include "test_support/store_cases.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using test::StoreFixture;

using test::daily_rule;
using test::kRepeatChild;
using test::kRepeatSource;
using test::s;
using testing::message_of;
constexpr std::string_view kStamp = "2026-03-01T00:00:00.000Z";

BackupRecord valid_record(std::string id = new_uuid_v4()) {
  BackupRecord record;
  record.task.id = std::move(id);
  record.task.title = "备份任务";
  record.task.received_at = "2026-03-01T09:00:00+08:00";
  record.task.updated_at = s(kStamp);
  record.task.created_at = s(kStamp);
  record.created_at = s(kStamp);
  record.version = 1;
  return record;
}

TEST(ValidateBackupRecords, ChecksInOrder) {
  using RecordChange = void (*)(BackupRecord&);
  struct Case {
    const char* name;
    RecordChange change;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"plain", [](BackupRecord&) {}, ""},
      {"steps flag with steps",
       [](BackupRecord& r) {
         r.steps_known = false;
         r.task.steps = {{"s", "一", false}};
       },
       "备份步骤来源标记无效"},
      {"steps flag without steps", [](BackupRecord& r) { r.steps_known = false; }, ""},
      {"repeat flag with rule",
       [](BackupRecord& r) {
         r.repeat_known = false;
         r.task.repeat = daily_rule();
         r.task.due_at = "2026-03-02T18:00:00+08:00";
       },
       "备份重复规则来源标记无效"},
      {"completion on a pending task",
       [](BackupRecord& r) {
         r.task.id = s(kRepeatSource);
         r.task.repeat = daily_rule();
         r.task.due_at = "2026-03-02T18:00:00+08:00";
         r.task.repeat_completion = RepeatCompletion{s(kRepeatChild), 1, std::nullopt};
       },
       "备份重复完成记录无效"},
      {"completion naming another child",
       [](BackupRecord& r) {
         r.task.id = s(kRepeatSource);
         r.task.status = TodoStatus::completed;
         r.task.repeat = daily_rule();
         r.task.due_at = "2026-03-02T18:00:00+08:00";
         r.task.repeat_completion = RepeatCompletion{new_uuid_v4(), 1, std::nullopt};
       },
       "备份重复完成记录无效"},
      {"completion of version 0",
       [](BackupRecord& r) {
         r.task.id = s(kRepeatSource);
         r.task.status = TodoStatus::completed;
         r.task.repeat = daily_rule();
         r.task.due_at = "2026-03-02T18:00:00+08:00";
         r.task.repeat_completion = RepeatCompletion{s(kRepeatChild), 0, std::nullopt};
       },
       "备份重复完成记录无效"},
      {"completion kept",
       [](BackupRecord& r) {
         r.task.id = s(kRepeatSource);
         r.task.status = TodoStatus::completed;
         r.task.repeat = daily_rule();
         r.task.due_at = "2026-03-02T18:00:00+08:00";
         r.task.repeat_completion = RepeatCompletion{s(kRepeatChild), 1, s("2026-03-02T17:00:00+08:00")};
       },
       ""},
      {"bad previous reminder",
       [](BackupRecord& r) {
         r.task.id = s(kRepeatSource);
         r.task.status = TodoStatus::completed;
         r.task.repeat = daily_rule();
         r.task.due_at = "2026-03-02T18:00:00+08:00";
         r.task.repeat_completion = RepeatCompletion{s(kRepeatChild), 1, s("yesterday")};
       },
       "备份中包含无效日期"},
      {"source that does not derive", [](BackupRecord& r) { r.task.repeat_source_id = s(kRepeatSource); },
       "备份重复来源记录无效"},
      {"source that derives",
       [](BackupRecord& r) {
         r.task.id = s(kRepeatChild);
         r.task.repeat_source_id = s(kRepeatSource);
       },
       ""},
      {"id not a uuid", [](BackupRecord& r) { r.task.id = "task-1"; }, "备份任务标识重复或无效"},
      {"version 0", [](BackupRecord& r) { r.version = 0; }, "备份任务标识重复或无效"},
      {"blank title", [](BackupRecord& r) { r.task.title = " "; }, "请填写任务内容"},
      {"completion step unchecked",
       [](BackupRecord& r) {
         r.task.status = TodoStatus::completed;
         r.task.steps = {{"s", "一", false}};
         r.task.step_completion = StepCompletion{TodoStatus::pending, "s"};
       },
       "备份中的步骤完成记录无效"},
      {"completion step on an open task",
       [](BackupRecord& r) {
         r.task.steps = {{"s", "一", true}};
         r.task.step_completion = StepCompletion{TodoStatus::pending, "s"};
       },
       "备份中的步骤完成记录无效"},
      {"completion step kept",
       [](BackupRecord& r) {
         r.task.status = TodoStatus::completed;
         r.task.steps = {{"s", "一", true}};
         r.task.step_completion = StepCompletion{TodoStatus::in_progress, "s"};
       },
       ""},
      {"empty creation time", [](BackupRecord& r) { r.created_at.clear(); }, ""},
      {"bad creation time", [](BackupRecord& r) { r.created_at = "2026-02-30T00:00:00Z"; },
       "备份中包含无效日期"},
      {"bad update time", [](BackupRecord& r) { r.task.updated_at = "now"; }, "备份中包含无效日期"},
      {"bad deletion time", [](BackupRecord& r) { r.deleted_at = "x"; }, "备份中包含无效日期"},
      {"bad archive time", [](BackupRecord& r) { r.task.archived_at = "x"; }, "备份中包含无效日期"},
      {"bad next reminder", [](BackupRecord& r) { r.task.reminder_next_at = "x"; }, "备份中包含无效日期"},
      {"bad waiting time passes",
       [](BackupRecord& r) {
         r.task.waiting_at = "x";
         r.task.start_at = "y";
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupRecord record = valid_record();
    c.change(record);
    EXPECT_EQ(message_of(validate_backup_records({record})), c.message);
  }

  BackupRecord staged = valid_record();
  staged.task.workflow = WorkflowTaskState{"done", std::nullopt, {}};
  EXPECT_EQ(message_of(validate_backup_records({staged})),
            message_of(validate_workflow_task_state(*staged.task.workflow, TodoStatus::pending)));
  EXPECT_FALSE(validate_workflow_task_state(*staged.task.workflow, TodoStatus::pending).ok());

  const BackupRecord one = valid_record();
  EXPECT_EQ(message_of(validate_backup_records({one, valid_record(), one})), "备份任务标识重复或无效");
}

TEST(ValidateBackupRecords, CountLimit) {
  std::vector<BackupRecord> records(kMaxBackupRecords + 1);
  EXPECT_EQ(message_of(validate_backup_records(records)), "备份任务数量超过限制")
      << "before any record is looked at";
  records.assign(kMaxBackupRecords, valid_record());
  EXPECT_EQ(message_of(validate_backup_records(records)), "备份任务标识重复或无效") << "the count passes";
}

class Backup : public ::testing::TestWithParam<const char*> {
 protected:
  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{WallTime(parse_rfc3339("2026-03-10T12:00:00Z").value())};
  StoreFixture store_;

  std::int64_t count(std::string_view sql) { return store_.db().query_int64(sql).value(); }
  std::string task(std::string_view id, std::string_view column) {
    return store_.task_column(id, column).value_or("NULL");
  }
  std::vector<BackupRecord> listed() {
    auto records = list_tasks_for_backup(store_.db());
    EXPECT_TRUE(records.ok()) << records.message();
    return records.ok() ? *records : std::vector<BackupRecord>();
  }
  // A thousand plain tasks, one reminder each.
  std::vector<BackupRecord> thousand() {
    std::vector<BackupRecord> records;
    for (int i = 0; i < 1000; ++i) {
      BackupRecord record = valid_record();
      record.task.attachment_paths = {"a.png"};
      records.push_back(std::move(record));
    }
    return records;
  }
};

INSTANTIATE_TEST_SUITE_P(Zones, Backup, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(Backup, ListsEveryRowWithTheFlagsTheTaskDoesNotShow) {
  const std::string a = new_uuid_v4(), b = new_uuid_v4(), c = new_uuid_v4();
  store_.insert_task(
      a, {{"steps_known", std::int64_t{1}}, {"repeat_known", std::int64_t{1}}, {"version", std::int64_t{7}}});
  store_.insert_task(b, {{"deleted_at", s(kStamp)}, {"archived_at", s(kStamp)}, {"created_at", s("")}});
  store_.insert_task(
      c, {{"steps", s(R"([{"id":"s","text":"x","completed":false}])")}, {"steps_known", std::int64_t{1}}});
  std::vector<BackupRecord> records = listed();
  ASSERT_EQ(records.size(), 3u);
  std::map<std::string, BackupRecord> by_id;
  for (BackupRecord& record : records) by_id[record.task.id] = record;
  EXPECT_EQ(by_id[a].steps_known, true);
  EXPECT_EQ(by_id[a].repeat_known, true);
  EXPECT_EQ(by_id[a].version, 7);
  EXPECT_FALSE(by_id[a].deleted_at);
  EXPECT_EQ(by_id[b].deleted_at, s(kStamp));
  EXPECT_EQ(by_id[b].created_at, "");
  EXPECT_FALSE(by_id[c].steps_known) << "a task with steps shows it by itself";

  store_.insert_task("not-a-uuid");
  EXPECT_EQ(list_tasks_for_backup(store_.db()).message(), "备份任务标识重复或无效");
  store_.exec("PRAGMA ignore_check_constraints=ON; UPDATE todo_tasks SET attachment_paths='x'");
  EXPECT_EQ(
      list_tasks_for_backup(store_.db()).message().rfind("本地数据操作失败，请检查磁盘空间和目录权限：", 0),
      0u);
}

TEST_P(Backup, ReplaceRestoresExactlyTheBackup) {
  store_.insert_task("old", {});
  store_.insert_reminder("old-r", "old");
  store_.insert_preference("keep", "1");

  BackupRecord open = valid_record();
  open.task.reminder_at = "2026-03-11T09:00:00+08:00";
  open.task.reminder_next_at = "2026-03-11T09:10:00+08:00";
  open.task.reminder_revision = 3;
  open.task.attachment_paths = {"old-1.png", "old-2.txt"};
  open.task.waiting_at = "not a time";
  open.version = 5;
  open.created_at = "";
  BackupRecord steps = valid_record();
  steps.task.steps = {{"s1", "一", true}};
  steps.task.status = TodoStatus::completed;
  steps.task.completed_at = s(kStamp);
  steps.task.step_completion = StepCompletion{TodoStatus::in_progress, "s1"};
  steps.task.reminder_at = "2026-03-11T09:00:00+08:00";
  steps.task.workflow = WorkflowTaskState{"done", s(kStamp), {}};
  BackupRecord child = valid_record(s(kRepeatChild));
  child.task.repeat_source_id =
      s(kRepeatSource);  // no rule and no flag: the repeat columns keep their defaults
  BackupRecord deleted = valid_record();
  deleted.deleted_at = s(kStamp);
  deleted.task.reminder_at = "2026-03-11T09:00:00+08:00";
  BackupRecord archived = valid_record();
  archived.task.archived_at = s(kStamp);
  archived.task.reminder_at = "2026-03-11T09:00:00+08:00";
  BackupRecord known = valid_record();
  known.steps_known = true;
  known.repeat_known = true;
  BackupRecord repeating = valid_record();
  repeating.task.repeat = daily_rule();
  repeating.task.due_at = "2026-03-12T18:00:00+08:00";

  const std::vector<BackupRecord> records = {open, steps, child, deleted, archived, known, repeating};
  Status restored = replace_all_tasks(store_.db(), records,
                                      {{"old-1.png", "new-1.png"}, {"old-2.txt", "new-2.txt"}}, std::nullopt);
  ASSERT_TRUE(restored.ok()) << restored.message();
  EXPECT_FALSE(store_.db().in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks"), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks WHERE id='old'"), 0);
  EXPECT_EQ(read_preference(store_.db(), "keep").value(), "1");

  const std::string id = open.task.id;
  EXPECT_EQ(task(id, "attachment_paths"), R"(["new-1.png","new-2.txt"])");
  EXPECT_EQ(task(id, "created_at"), "");
  EXPECT_EQ(task(id, "version"), "5");
  EXPECT_EQ(task(id, "waiting_at"), "not a time");
  EXPECT_EQ(task(id, "steps_known"), "0");
  EXPECT_EQ(task(id, "repeat"), "NULL");
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_reminders"), 1) << "only the open task plans a row";
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM todo_reminders WHERE task_id='" + id +
            "' AND revision=3 AND status='scheduled' "
            "AND original_at='2026-03-11T09:00:00+08:00' AND next_trigger_at='2026-03-11T09:10:00+08:00'"),
      1);

  EXPECT_EQ(task(steps.task.id, "steps_known"), "1");
  EXPECT_EQ(task(steps.task.id, "step_completion"),
            R"({"previousStatus":"in_progress","triggerStepId":"s1"})");
  EXPECT_EQ(task(steps.task.id, "workflow"),
            R"({"stageId":"done","startedAt":"2026-03-01T00:00:00.000Z","history":[]})");
  EXPECT_EQ(task(s(kRepeatChild), "repeat_source_id"), "NULL");
  EXPECT_EQ(task(s(kRepeatChild), "repeat_known"), "0");
  EXPECT_EQ(task(deleted.task.id, "deleted_at"), s(kStamp));
  EXPECT_EQ(task(known.task.id, "steps_known"), "1");
  EXPECT_EQ(task(known.task.id, "repeat_known"), "1");
  EXPECT_EQ(task(repeating.task.id, "repeat_known"), "1");
  EXPECT_NE(task(repeating.task.id, "repeat"), "NULL");

  std::vector<BackupRecord> again = listed();
  ASSERT_EQ(again.size(), records.size());
  std::map<std::string, BackupRecord> by_id;
  for (BackupRecord& record : again) by_id[record.task.id] = record;
  BackupRecord reread = by_id[id];
  EXPECT_EQ(reread.task.reminder_next_at, open.task.reminder_next_at);
  EXPECT_EQ(reread.task.attachment_paths, (std::vector<std::string>{"new-1.png", "new-2.txt"}));
  EXPECT_EQ(by_id[known.task.id], known) << "written back as it was read";
}

// The restored copies may be older than what the service holds: the sync starts afresh from them.
TEST_P(Backup, ARestoreStartsTheSyncPositionAfresh) {
  store_.insert_task("old", {});
  ASSERT_TRUE(write_sync_base(store_.db(), read_task_for_sync(store_.db(), "old").value().value()).ok());
  for (std::string_view key : kSyncPositionKeys) store_.insert_preference(key, "[]");
  store_.insert_preference("sync_navigation_state", "kept");
  const BackupRecord record = valid_record();
  ASSERT_TRUE(replace_all_tasks(store_.db(), {record}, {}, std::nullopt).ok());
  for (std::string_view key : kSyncPositionKeys) {
    EXPECT_FALSE(read_sync_state(store_.db(), key).value()) << key;
  }
  EXPECT_EQ(read_sync_state(store_.db(), "sync_navigation_state").value(), "kept");
  EXPECT_TRUE(read_sync_base(store_.db(), "old").value()) << "kept for a later restore that brings it back";
  EXPECT_FALSE(read_sync_base(store_.db(), record.task.id).value())
      << "a restored row with no record of the service behind it does not pass for one the service saw";
}

TEST_P(Backup, AFailureAtRecordFiveHundredChangesNothing) {
  store_.insert_task("old", {{"title", s("原有")}});
  store_.insert_reminder("old-r", "old");

  std::vector<BackupRecord> invalid = thousand();
  invalid[499].task.updated_at = "broken";
  EXPECT_EQ(message_of(replace_all_tasks(store_.db(), invalid, {{"a.png", "a.png"}}, std::nullopt)),
            "备份中包含无效日期");

  std::vector<BackupRecord> unmapped = thousand();
  unmapped[499].task.attachment_paths = {"lost.png"};
  EXPECT_EQ(message_of(replace_all_tasks(store_.db(), unmapped, {{"a.png", "a.png"}}, std::nullopt)),
            "备份缺少任务截图");
  EXPECT_FALSE(store_.db().in_transaction());

  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks"), 1);
    EXPECT_EQ(task("old", "title"), "原有");
    EXPECT_EQ(count("SELECT COUNT(*) FROM todo_reminders WHERE instance_id='old-r' AND status='scheduled'"),
              1);
    ASSERT_TRUE(replace_all_tasks(store_.db(), thousand(), {{"a.png", "b.png"}}, std::nullopt).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks WHERE attachment_paths='[\"b.png\"]'"), 1000);
    store_.exec("DELETE FROM todo_reminders; DELETE FROM todo_tasks");
    store_.insert_task("old", {{"title", s("原有")}});
    store_.insert_reminder("old-r", "old");
  }
}

// Every record that plans a reminder gets its one open row, those past several statements' worth
// too, and none of the others does.
TEST_P(Backup, EveryPlannedReminderComesBackOnce) {
  std::vector<BackupRecord> records;
  std::map<std::string, std::string> planned;  // id -> "revision|original|next"
  for (int i = 0; i < 200; ++i) {
    BackupRecord record = valid_record();
    const std::string minute = (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    record.task.reminder_at = "2026-03-11T09:" + minute + ":00+08:00";
    record.task.reminder_revision = i + 1;
    if (i % 3 == 0) record.task.reminder_next_at = "2026-03-11T10:" + minute + ":00+08:00";
    const int kind = i % 5;
    if (kind == 1) record.deleted_at = s(kStamp);
    if (kind == 2) {
      record.task.status = TodoStatus::completed;
      record.task.completed_at = s(kStamp);
    }
    if (kind == 3) record.task.archived_at = s(kStamp);
    if (kind == 4) {
      record.task.reminder_at.reset();
      record.task.reminder_next_at.reset();
    }
    if (kind == 0)
      planned[record.task.id] = std::to_string(i + 1) + "|" + *record.task.reminder_at + "|" +
                                record.task.reminder_next_at.value_or(*record.task.reminder_at);
    records.push_back(std::move(record));
  }
  ASSERT_EQ(planned.size(), 40u);
  // Several statements' worth.
  for (int i = 0; i < 200; ++i) {
    BackupRecord record = valid_record();
    record.task.reminder_at = "2026-03-12T09:00:00+08:00";
    planned[record.task.id] = "0|2026-03-12T09:00:00+08:00|2026-03-12T09:00:00+08:00";
    records.push_back(std::move(record));
  }
  store_.insert_task("old", {});
  store_.insert_reminder("old-r", "old");
  ASSERT_TRUE(replace_all_tasks(store_.db(), records, {}, std::nullopt).ok());

  auto rows = store_.db().prepare(
      "SELECT task_id, revision, original_at, next_trigger_at, status, instance_id FROM todo_reminders");
  ASSERT_TRUE(rows.ok()) << rows.message();
  std::map<std::string, std::string> got;
  std::set<std::string> instances;
  for (;;) {
    auto more = rows->step();
    ASSERT_TRUE(more.ok()) << more.message();
    if (!*more) break;
    EXPECT_EQ(rows->column_text(4), "scheduled");
    EXPECT_TRUE(instances.insert(rows->column_text(5)).second) << "instance ids are distinct";
    EXPECT_TRUE(got.emplace(rows->column_text(0), std::to_string(rows->column_int64(1)) + "|" +
                                                      rows->column_text(2) + "|" + rows->column_text(3))
                    .second)
        << "one row a task";
  }
  EXPECT_EQ(got, planned);
}

// The customer and category directories read the connection's tally of labels, which a restore
// makes afresh: after it the tally is of the restored rows, and a restore that fails leaves the
// tally and what keeps it up to date as they were. The page cache a restore widens comes back.
TEST_P(Backup, TheLabelsAndThePageCacheAfterARestore) {
  auto labels = [&] {
    auto listed = list_visible_task_labels(store_.db());
    std::vector<std::string> out;
    if (!listed.ok()) return std::vector<std::string>{listed.message()};
    for (const TaskLabels& l : *listed) out.push_back(l.customer_name + "/" + std::to_string(l.count));
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::int64_t cache = count("PRAGMA cache_size");
  store_.insert_task("old", {{"customer_name", s("王总")}});
  EXPECT_EQ(labels(), (std::vector<std::string>{"王总/1"}));

  std::vector<BackupRecord> broken = thousand();
  broken[499].task.updated_at = "broken";
  EXPECT_FALSE(replace_all_tasks(store_.db(), broken, {{"a.png", "a.png"}}, std::nullopt).ok());
  store_.insert_task("later", {{"customer_name", s("李总")}});
  EXPECT_EQ(labels(), (std::vector<std::string>{"李总/1", "王总/1"})) << "kept up to date as before";

  std::vector<BackupRecord> restored = thousand();
  for (std::size_t i = 0; i < restored.size(); ++i) restored[i].task.customer_name = i % 2 ? "张总" : "赵总";
  restored[0].deleted_at = s(kStamp);
  ASSERT_TRUE(replace_all_tasks(store_.db(), restored, {{"a.png", "a.png"}}, std::nullopt).ok());
  EXPECT_EQ(labels(), (std::vector<std::string>{"张总/500", "赵总/499"}));
  store_.insert_task("after", {{"customer_name", s("张总")}});
  EXPECT_EQ(labels(), (std::vector<std::string>{"张总/501", "赵总/499"}));
  EXPECT_EQ(count("PRAGMA cache_size"), cache);
}

// A restore replaces the rows with the store's foreign keys checked once at its end: what refers to
// the replaced tasks goes with them (their search vectors, by the key's cascade), and the keys are
// on again afterwards, whether the restore stood or was rolled back.
TEST_P(Backup, TheForeignKeysAroundARestore) {
  store_.insert_task("old", {});
  store_.insert_reminder("old-r", "old");
  store_.exec(
      "INSERT INTO todo_semantic_vectors(task_id, model_id, text_hash, dim, vector, updated_at) "
      "VALUES ('old', 'm', 'h', 1, x'00', '2026-03-01T00:00:00.000Z')");
  struct Case {
    const char* name;
    bool fails;
    std::int64_t vectors_after;
  };
  for (const Case& c : {Case{"refused after the rows were deleted", true, 1}, Case{"restored", false, 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<BackupRecord> records = thousand();
    if (c.fails) records[499].task.attachment_paths = {"lost.png"};
    EXPECT_EQ(replace_all_tasks(store_.db(), records, {{"a.png", "a.png"}}, std::nullopt).ok(), !c.fails);
    EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM todo_semantic_vectors"), c.vectors_after);
    EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks"), c.fails ? 1 : 1000);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM todo_reminders r WHERE NOT EXISTS (SELECT 1 FROM todo_tasks t WHERE "
              "t.id = r.task_id)"),
        0);
  }
  EXPECT_FALSE(store_.db()
                   .execute("INSERT INTO todo_reminders(instance_id, task_id, revision, original_at, "
                            "next_trigger_at, status) VALUES ('x', 'nobody', 0, 'a', 'a', 'scheduled')")
                   .ok())
      << "the keys hold again";
}

TEST_P(Backup, StagesAndTheWorkflowDefinition) {
  store_.insert_task("old", {});
  BackupRecord review = valid_record();
  review.task.status = TodoStatus::in_progress;
  review.task.workflow = WorkflowTaskState{"review", std::nullopt, {}};
  EXPECT_EQ(message_of(replace_all_tasks(store_.db(), {review}, {}, std::nullopt)),
            "任务或撤销记录引用了不存在的业务阶段");
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks"), 1) << "refused before anything is deleted";

  WorkflowDefinition definition = default_workflow_definition();
  definition.stages.insert(definition.stages.end() - 1, WorkflowStage{"review", "审核", std::nullopt, false});
  definition.revision = 40;
  ASSERT_TRUE(replace_all_tasks(store_.db(), {review}, {}, definition).ok());
  auto stored = read_workflow_definition(store_.db());
  ASSERT_TRUE(stored.ok()) << stored.message();
  EXPECT_EQ(stored->stages, definition.stages);
  EXPECT_EQ(task(review.task.id, "workflow"), R"({"stageId":"review","startedAt":null,"history":[]})");

  store_.insert_preference("task_workflow_definition_broken", "x");
  store_.exec("UPDATE app_preferences SET value='{' WHERE key='task_workflow_definition'");
  EXPECT_FALSE(replace_all_tasks(store_.db(), {}, {}, definition).ok())
      << "an unreadable stored definition ends it";
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks"), 1);

  store_.exec("DELETE FROM app_preferences WHERE key='task_workflow_definition'");
  ASSERT_TRUE(replace_all_tasks(store_.db(), {}, {}, std::nullopt).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_tasks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_reminders"), 0);
}

}  // namespace
}  // namespace larkwell
