#include "archive/auto_backup.h"

#include <gtest/gtest.h>

#include "archive/reader.h"
#include "records/command_answers_json.h"
#include "store/settings_rows.h"
#include "test_support/data_folder.h"
#include "test_support/store_cases.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;

using test::instant;

TEST(AutoBackupTest, WhenABackupIsDue) {
  test::ScopedTimeZone zone("Asia/Shanghai");
  const struct {
    const char* what;
    std::optional<std::string> last;
    const char* run;
    bool weekly;
    bool due;
  } cases[] = {
      {"never", std::nullopt, "2026-03-01T10:00:00+08:00", false, true},
      {"unreadable", "yesterday", "2026-03-01T10:00:00+08:00", true, true},
      {"daily, yesterday late", "2026-02-28T23:59:00+08:00", "2026-03-01T00:01:00+08:00", false, true},
      {"daily, earlier today", "2026-03-01T00:01:00+08:00", "2026-03-01T23:59:00+08:00", false, false},
      {"daily, the same local day in UTC text", "2026-02-28T16:01:00Z", "2026-03-01T23:59:00+08:00", false,
       false},
      {"daily, in the future on another day", "2026-03-05T10:00:00+08:00", "2026-03-01T10:00:00+08:00", false,
       true},
      {"weekly, exactly seven days", "2026-03-01T10:00:00+08:00", "2026-03-08T10:00:00+08:00", true, true},
      {"weekly, a second less", "2026-03-01T10:00:01+08:00", "2026-03-08T10:00:00+08:00", true, false},
      {"weekly, a tenth of a second less", "2026-03-01T10:00:00.1+08:00", "2026-03-08T10:00:00+08:00", true,
       false},
      {"weekly, in the future", "2026-03-09T10:00:00+08:00", "2026-03-08T10:00:00+08:00", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_auto_backup_due(c.last, instant(c.run), c.weekly), c.due) << c.what;
}

TEST(AutoBackupTest, PruningKeepsTheNewestByName) {
  test::Sandbox sandbox;
  const fs::path folder = sandbox.path("backups");
  fs::create_directories(folder / "auto-20260110-000000.zip");  // a folder, never counted
  for (const char* name : {"auto-20260101-000000.zip", "auto-20260102-000000.zip", "auto-20260103-000000.zip",
                           "auto-20260104-000000.zip", "auto-20260105-000000.zip", "auto-latest.zip",
                           "AUTO-20250101-000000.zip", "auto-20250101-000000.ZIP", "before-import-x.zip"})
    test::write_file(folder / name, "zip");
  fs::create_symlink(folder / "auto-20260101-000000.zip", folder / "auto-20240101-000000.zip");

  auto removed = prune_auto_backups(folder, 3);
  ASSERT_TRUE(removed.ok()) << removed.message();
  EXPECT_EQ(*removed, 4u);
  EXPECT_EQ(test::list_names(folder),
            (std::set<std::string>{"auto-20260104-000000.zip", "auto-20260105-000000.zip", "auto-latest.zip",
                                   "AUTO-20250101-000000.zip", "auto-20250101-000000.ZIP",
                                   "before-import-x.zip", "auto-20260110-000000.zip"}));
  EXPECT_EQ(prune_auto_backups(folder, 0).message(), "自动备份保留份数须为 1 到 10");
  EXPECT_EQ(prune_auto_backups(folder, 11).message(), "自动备份保留份数须为 1 到 10");
  EXPECT_EQ(prune_auto_backups(sandbox.path("none"), 3).message(), "No such file or directory (os error 2)");
}

class AutoBackupRunTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone zone{"Asia/Shanghai"};
  test::DataFolder data;
  fs::path backups = data.folder() / "backups";

  void set(const nlohmann::json& patch) { ASSERT_TRUE(update_app_settings(data.db(), patch).ok()); }
  std::optional<std::string> last() { return load_app_settings(data.db())->last_auto_backup_at; }
};

TEST_F(AutoBackupRunTest, ARunWritesPrunesAndRecordsItself) {
  const TimePoint run = instant("2026-03-01T10:20:30.250+08:00");
  auto first = run_auto_backup_on(data.store(), run, false);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first->path, (backups / "auto-20260301-102030.zip").string());
  EXPECT_EQ(first->message, "备份已保存，包含任务和本机附件，并附使用说明。");
  EXPECT_EQ(first->missing_attachment_count, 0u);
  EXPECT_TRUE(read_backup(first->path).ok());
  EXPECT_EQ(last(), "2026-03-01T10:20:30+08:00");
  EXPECT_EQ(
      encode_backup_now_result(*first),
      R"({"path":")" + first->path +
          R"(","message":"备份已保存，包含任务和本机附件，并附使用说明。","missingAttachmentCount":0})");

  // Not due again the same day; forced it is, and within the same second the name is taken.
  auto again = run_auto_backup_on(data.store(), run + std::chrono::hours(1), false);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->path.empty());
  EXPECT_EQ(encode_backup_now_result(*again), R"({"path":"","message":"","missingAttachmentCount":0})");
  EXPECT_EQ(run_auto_backup_on(data.store(), run, true).message(),
            "自动备份没成功：该备份文件已存在，请使用新的文件名");

  set({{"autoBackupKeep", 2}});
  for (int day = 2; day <= 4; ++day) {
    ASSERT_TRUE(run_auto_backup_on(data.store(), run + std::chrono::days(day), false).ok());
  }
  EXPECT_EQ(test::list_names(backups),
            (std::set<std::string>{"auto-20260304-102030.zip", "auto-20260305-102030.zip"}));
}

TEST_F(AutoBackupRunTest, SwitchedOffWritesNothingEvenWhenForced) {
  set({{"autoBackupEnabled", false}});
  auto result = run_auto_backup_on(data.store(), instant("2026-03-01T10:00:00Z"), true);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->path.empty());
  EXPECT_FALSE(fs::exists(backups));
  EXPECT_EQ(last(), std::nullopt);
}

TEST_F(AutoBackupRunTest, MissingAttachmentsAreCounted) {
  data.add_task({{"attachment_paths", std::string("[\"0a8fad5b-d9cb-469f-a165-70867728950e.png\","
                                                  "\"0b8fad5b-d9cb-469f-a165-70867728950e\"]")}});
  auto result = run_auto_backup_on(data.store(), instant("2026-03-01T10:00:00Z"), true);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->missing_attachment_count, 2u);
  EXPECT_EQ(result->message,
            "备份已保存，包含任务和本机附件，并附使用说明。有 2 个附件引用在本机缺少文件，"
            "已列入缺失清单；这不是附件齐全的备份。");
}

}  // namespace
}  // namespace larkwell
