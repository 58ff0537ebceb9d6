#include "store/received_task.h"

#include <gtest/gtest.h>

#include <functional>

#include "attachments/attachment_id.h"
#include "store/backup.h"

namespace larkwell {
namespace {

SyncTaskRow good() {
  SyncTaskRow r;
  r.id = "00000000-0000-4000-8000-000000000b01";
  r.customer_name = "客户";
  r.title = "任务";
  r.received_at = "2026-03-01T09:00:00+08:00";
  r.updated_at = "2026-03-01T01:00:00.000Z";
  r.version = 1;
  return r;
}

// A task no backup, restore or Markdown export would take never reaches the store.
TEST(ReceivedTask, IsCheckedAsABackupRecordIs) {
  struct Case {
    const char* name;
    std::function<void(SyncTaskRow&)> edit;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"a plain task", [](SyncTaskRow&) {}, ""},
      {"an attachment id with a path in it",
       [](SyncTaskRow& r) { r.attachment_paths = {"../../etc/passwd"}; },
       std::string(kInvalidAttachmentIdMessage)},
      {"an attachment id of its own kind",
       [](SyncTaskRow& r) { r.attachment_paths = {"5d6c1f0e-8a2b-4c3d-9e4f-a1b2c3d4e5f6.png"}; }, ""},
      {"version 0", [](SyncTaskRow& r) { r.version = 0; }, std::string(kBackupTaskIdMessage)},
      {"an id that is no UUID", [](SyncTaskRow& r) { r.id = "task-1"; }, std::string(kBackupTaskIdMessage)},
      {"a due time that is no date", [](SyncTaskRow& r) { r.due_at = "明天下午"; },
       "完成日期无效，请重新选择或清空"},
      {"an updatedAt that is no date", [](SyncTaskRow& r) { r.updated_at = "yesterday"; },
       std::string(kBackupDateMessage)},
      {"a received time that is no date", [](SyncTaskRow& r) { r.received_at = "2026-03-01 09:00"; },
       "接收日期无效，请重新选择"},
      {"a reminder that is no date", [](SyncTaskRow& r) { r.reminder_at = "tomorrow"; },
       "提醒时间无效，请重新选择或清空"},
      {"a waiting mark that is no date", [](SyncTaskRow& r) { r.waiting_at = "soon"; },
       std::string(kBackupDateMessage)},
      {"a start that is no date", [](SyncTaskRow& r) { r.start_at = "2026-13-01"; },
       std::string(kBackupDateMessage)},
      {"a stage time that is no date",
       [](SyncTaskRow& r) {
         r.workflow = WorkflowTaskState{"pending", std::string("later"), {}};
       },
       "任务流转时间无效"},
      {"an empty creation time is unknown, not wrong", [](SyncTaskRow& r) { r.created_at = ""; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncTaskRow row = good();
    c.edit(row);
    Status checked = check_received_task(row);
    EXPECT_EQ(checked.ok() ? std::string() : checked.message(), c.message);
  }
}

}  // namespace
}  // namespace larkwell
