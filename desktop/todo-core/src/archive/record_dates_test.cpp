#include "archive/record_dates.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "test_support/time_zone.h"

namespace larkwell {
namespace {

TEST(RecordDatesTest, DatesInTheLocalOffset) {
  const struct {
    const char* zone;
    const char* in;
    const char* out;  // empty: refused
  } cases[] = {
      {"Asia/Shanghai", "2024-05-01T02:00:00Z", "2024-05-01T10:00:00+08:00"},
      {"Asia/Shanghai", "2024-05-01 10:00:00.500+08:00", "2024-05-01T10:00:00.500+08:00"},
      {"Asia/Shanghai", "2024-05-01t10:00:00.000120+08:00", "2024-05-01T10:00:00.000120+08:00"},
      {"Asia/Shanghai", "2024-05-01T10:00:00.123456789+08:00", "2024-05-01T10:00:00.123456789+08:00"},
      {"Asia/Shanghai", "2024-05-01T10:00:00.000+08:00", "2024-05-01T10:00:00+08:00"},
      {"UTC", "2024-05-01T10:00:00+08:00", "2024-05-01T02:00:00Z"},
      {"America/New_York", "2024-01-01T12:00:00Z", "2024-01-01T07:00:00-05:00"},
      // Either side of the clocks going forward: the offset is the one in force at the instant.
      {"America/New_York", "2024-03-10T06:59:59Z", "2024-03-10T01:59:59-05:00"},
      {"America/New_York", "2024-03-10T07:00:00Z", "2024-03-10T03:00:00-04:00"},
      // A historical offset with seconds (+08:05:43) is cut to whole minutes with the reading.
      {"Asia/Shanghai", "1900-01-01T00:00:00Z", "1900-01-01T08:05:00+08:05"},
      // Four digits for a year before 1000, as the reader asks.
      {"UTC", "0999-05-01T10:00:00+08:00", "0999-05-01T02:00:00Z"},
      {"UTC", "2024-13-01T10:00:00Z", ""},
      {"UTC", "2024-05-01T10:00Z", ""},
      {"UTC", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    test::ScopedTimeZone zone(c.zone);
    auto out = normalize_backup_date(c.in);
    if (*c.out) {
      ASSERT_TRUE(out.ok()) << out.message();
      EXPECT_EQ(*out, c.out);
    } else {
      EXPECT_EQ(out.message(), "备份中包含无效日期");
    }
  }
}

TEST(RecordDatesTest, WhichTextsOfARecordAreNormalized) {
  test::ScopedTimeZone zone("Asia/Shanghai");
  BackupRecord record;
  record.created_at = "2024-05-01T00:00:00Z";
  record.deleted_at = "2024-05-03T00:00:00Z";
  TodoTask& t = record.task;
  t.created_at = "whatever";
  t.received_at = "2024-05-01T01:00:00Z";
  t.due_at = "2024-05-02T00:00:00Z";
  t.updated_at = "2024-05-01T02:00:00.000Z";
  t.start_at = "not a time";
  t.waiting_at = "2024-05-01T00:00:00Z";
  t.archived_at = "2024-05-01T00:00:00Z";
  t.workflow = WorkflowTaskState{
      "progress", "2024-05-01T00:00:00Z", {{"pending", std::nullopt, "2024-05-01T00:00:00Z"}}};
  auto out = normalize_backup_record_dates(record);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(out->created_at, "2024-05-01T08:00:00+08:00");
  EXPECT_EQ(out->task.created_at, "2024-05-01T08:00:00+08:00");
  EXPECT_EQ(out->deleted_at, "2024-05-03T08:00:00+08:00");
  EXPECT_EQ(out->task.received_at, "2024-05-01T09:00:00+08:00");
  EXPECT_EQ(out->task.due_at, "2024-05-02T08:00:00+08:00");
  EXPECT_EQ(out->task.updated_at, "2024-05-01T10:00:00+08:00");
  EXPECT_EQ(out->task.workflow->started_at, "2024-05-01T08:00:00+08:00");
  EXPECT_EQ(out->task.workflow->history[0].completed_at, "2024-05-01T08:00:00+08:00");
  EXPECT_EQ(out->task.start_at, "not a time");
  EXPECT_EQ(out->task.waiting_at, "2024-05-01T00:00:00Z");
  EXPECT_EQ(out->task.archived_at, "2024-05-01T00:00:00Z");

  record.created_at.clear();
  out = normalize_backup_record_dates(record);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->task.created_at, "");
  record.task.updated_at.clear();
  EXPECT_EQ(normalize_backup_record_dates(record).message(), "备份中包含无效日期");
}

TEST(RecordDatesTest, AListIsNormalizedAsEachRecordAlone) {
  BackupRecord first;
  first.created_at = "2024-05-01T00:00:00Z";
  first.task.received_at = "2024-05-01T01:00:00.250Z";
  first.task.updated_at = "2024-05-01T02:00:00Z";
  BackupRecord second = first;
  second.task.reminder_at = "2024-07-01T02:00:00Z";
  second.deleted_at = "2024-07-02T00:00:00Z";
  test::ScopedTimeZone zone("Asia/Shanghai");
  std::vector<BackupRecord> list{first, second};
  ASSERT_TRUE(normalize_backup_records_dates(list).ok());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto alone = normalize_backup_record_dates(i == 0 ? first : second);
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(list[i].created_at, alone->created_at);
    EXPECT_EQ(list[i].task.created_at, alone->task.created_at);
    EXPECT_EQ(list[i].task.received_at, alone->task.received_at);
    EXPECT_EQ(list[i].task.reminder_at, alone->task.reminder_at);
    EXPECT_EQ(list[i].deleted_at, alone->deleted_at);
  }
  EXPECT_EQ(list[1].task.reminder_at, "2024-07-01T10:00:00+08:00");
  // A zone changed since the last list (TZ set, nothing read yet) is the one the next list takes.
  setenv("TZ", "America/New_York", 1);
  list = {first, second};
  ASSERT_TRUE(normalize_backup_records_dates(list).ok());
  EXPECT_EQ(list[1].task.reminder_at, "2024-06-30T22:00:00-04:00");
  EXPECT_EQ(list[0].task.received_at, "2024-04-30T21:00:00.250-04:00");

  std::vector<BackupRecord> broken{first, second};
  broken[1].task.updated_at = "yesterday";
  EXPECT_EQ(normalize_backup_records_dates(broken).message(), "备份中包含无效日期");
}

}  // namespace
}  // namespace larkwell
