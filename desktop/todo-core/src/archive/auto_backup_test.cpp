#include "archive/auto_backup.h"

#include <gtest/gtest.h>

#include <functional>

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

// Hours before now, as the file system records a file's writing.
void written_hours_ago(const fs::path& file, double hours) {
  fs::last_write_time(
      file, fs::file_time_type::clock::now() - std::chrono::duration_cast<fs::file_time_type::duration>(
                                                   std::chrono::duration<double, std::ratio<3600>>(hours)));
}

TEST(AutoBackupTest, PruningKeepsTheNewestByTheTimeOfWriting) {
  test::Sandbox sandbox;
  const fs::path folder = sandbox.path("backups");
  fs::create_directories(folder / "auto-20260110-000000.zip");  // a folder, never counted
  // The 5th's name came from a zone further east and was written first of all.
  const std::pair<const char*, double> dated[] = {
      {"auto-20260101-000000.zip", 96}, {"auto-20260102-000000.zip", 72},  {"auto-20260103-000000.zip", 48},
      {"auto-20260104-000000.zip", 24}, {"auto-20260105-000000.zip", 108}, {"auto-latest.zip", 36}};
  for (const auto& [name, hours] : dated) {
    test::write_file(folder / name, "zip");
    written_hours_ago(folder / name, hours);
  }
  for (const char* name : {"AUTO-20250101-000000.zip", "auto-20250101-000000.ZIP", "before-import-x.zip"})
    test::write_file(folder / name, "zip");
  fs::create_symlink(folder / "auto-20260101-000000.zip", folder / "auto-20240101-000000.zip");

  auto removed = prune_auto_backups(folder, 3);
  ASSERT_TRUE(removed.ok()) << removed.message();
  EXPECT_EQ(*removed, 4u);
  EXPECT_EQ(test::list_names(folder),
            (std::set<std::string>{"auto-20260103-000000.zip", "auto-20260104-000000.zip", "auto-latest.zip",
                                   "AUTO-20250101-000000.zip", "auto-20250101-000000.ZIP",
                                   "before-import-x.zip", "auto-20260110-000000.zip"}));
  // The file just written stays even when it is the oldest of all; the newest other one beside it.
  removed = prune_auto_backups(folder, 2, folder / "auto-20260103-000000.zip");
  ASSERT_TRUE(removed.ok()) << removed.message();
  EXPECT_EQ(*removed, 1u);
  EXPECT_TRUE(fs::exists(folder / "auto-20260103-000000.zip"));
  EXPECT_TRUE(fs::exists(folder / "auto-20260104-000000.zip"));
  EXPECT_FALSE(fs::exists(folder / "auto-latest.zip"));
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

  // Not due again the same day.
  auto again = run_auto_backup_on(data.store(), run + std::chrono::hours(1), false);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->path.empty());
  EXPECT_EQ(encode_backup_now_result(*again), R"({"path":"","message":"","missingAttachmentCount":0})");
  written_hours_ago(first->path, 4);

  set({{"autoBackupKeep", 2}});
  for (int day = 2; day <= 4; ++day) {
    auto written = run_auto_backup_on(data.store(), run + std::chrono::days(day), false);
    ASSERT_TRUE(written.ok()) << written.message();
    written_hours_ago(written->path, 5 - day);
  }
  EXPECT_EQ(test::list_names(backups),
            (std::set<std::string>{"auto-20260304-102030.zip", "auto-20260305-102030.zip"}));
}

// Runs of one second (a double click, a scheduled run meeting one asked for) each keep a backup
// of their own.
TEST_F(AutoBackupRunTest, RunsOfOneSecondEachWriteTheirOwnFile) {
  const TimePoint run = instant("2026-03-01T10:20:30.250+08:00");
  std::set<std::string> paths;
  for (const char* name :
       {"auto-20260301-102030.zip", "auto-20260301-102030-2.zip", "auto-20260301-102030-3.zip"}) {
    auto written = run_auto_backup_on(data.store(), run, true);
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(written->path, (backups / name).string());
    EXPECT_EQ(written->message, "备份已保存，包含任务和本机附件，并附使用说明。");
    EXPECT_TRUE(read_backup(written->path).ok()) << name;
    paths.insert(written->path);
  }
  EXPECT_EQ(paths.size(), 3u);
}

// Whatever the zone or the clock did since the last backups, the one just written is kept, and the
// answer names a file that is there.
TEST_F(AutoBackupRunTest, TheBackupJustWrittenIsKeptWhenTheClockGoesBack) {
  struct Case {
    const char* what;
    const char* zone_before;
    std::vector<const char*> before;  // earlier runs, oldest first
    const char* zone_now;
    const char* now;
    int keep;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"travelling west",
       "Asia/Shanghai",
       {"2026-02-28T18:00:00+08:00", "2026-03-01T18:00:00+08:00"},
       "America/New_York",
       "2026-03-01T06:00:00-05:00",
       2,
       {"auto-20260301-180000.zip", "auto-20260301-060000.zip"}},
      {"the autumn hour",
       "Europe/Berlin",
       {"2026-10-25T02:30:00+02:00"},
       "Europe/Berlin",
       "2026-10-25T02:10:00+01:00",
       1,
       {"auto-20261025-021000.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(backups);
    set({{"autoBackupKeep", c.keep}});
    {
      test::ScopedTimeZone before(c.zone_before);
      double hours = static_cast<double>(c.before.size()) + 1;
      for (const char* at : c.before) {
        auto written = run_auto_backup_on(data.store(), instant(at), true);
        ASSERT_TRUE(written.ok()) << written.message();
        written_hours_ago(written->path, hours--);
      }
    }
    test::ScopedTimeZone now(c.zone_now);
    auto written = run_auto_backup_on(data.store(), instant(c.now), true);
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_TRUE(fs::is_regular_file(written->path)) << written->path;
    EXPECT_TRUE(read_backup(written->path).ok());
    EXPECT_EQ(test::list_names(backups), c.left);
  }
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

// A store past the cap of its task data: after a refusal the scheduled runs hold back (each would
// read and encode every row with the store held, only to be refused again) until the data is
// smaller or a day has passed; a backup asked for tries at once, and one written ends the hold.
TEST_F(AutoBackupRunTest, ARefusalForTheTasksSizeHoldsTheScheduledRunsUntilTheDataShrinks) {
  // Notes of 840 KiB written straight into the rows: eighty are past the cap, twenty within it.
  for (int i = 0; i < 80; ++i) data.add_task({{"note", std::string(840 * 1024, 'x')}});
  const TimePoint refused_at = instant("2026-03-01T10:00:00+08:00");
  const std::string refusal = "自动备份没成功：备份任务数据超过 64 MB";
  std::optional<AutoBackupHold> hold;
  auto first = run_auto_backup_on(data.store(), refused_at, false, &hold);
  ASSERT_FALSE(first.ok());
  ASSERT_EQ(first.message().substr(0, refusal.size()), refusal);
  ASSERT_TRUE(hold.has_value());

  struct Case {
    const char* what;
    std::chrono::minutes after;  // since the first refusal
    bool forced;
    std::function<void()> change;  // made before the run
    bool tried;                    // refused again (tried) or held (nothing written, no failure)
  };
  const Case cases[] = {
      {"the next scheduled run, nothing changed", std::chrono::minutes(20), false, nullptr, false},
      {"a backup asked for", std::chrono::minutes(25), true, nullptr, true},
      {"a task more", std::chrono::minutes(40), false,
       [&] {
         data.add_task({{"title", "一项"}});
       },
       false},
      {"a day after the last refusal", std::chrono::minutes(24 * 60 + 26), false, nullptr, true},
      {"the day's refusal holds again", std::chrono::minutes(24 * 60 + 46), false, nullptr, false},
      {"one note shorter, still past the cap", std::chrono::minutes(25 * 60 + 6), false,
       [&] {
         data.exec("UPDATE todo_tasks SET note = '' WHERE rowid = (SELECT min(rowid) FROM todo_tasks)");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.change) c.change();
    auto run = run_auto_backup_on(data.store(), refused_at + c.after, c.forced, &hold);
    if (c.tried) {
      ASSERT_FALSE(run.ok());
      EXPECT_EQ(run.message().substr(0, refusal.size()), refusal);
    } else {
      ASSERT_TRUE(run.ok()) << run.message();
      EXPECT_TRUE(run->path.empty());
    }
    EXPECT_TRUE(hold.has_value());
  }

  data.exec("DELETE FROM todo_tasks WHERE rowid NOT IN (SELECT rowid FROM todo_tasks LIMIT 20)");
  auto written = run_auto_backup_on(data.store(), refused_at + std::chrono::hours(26), false, &hold);
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_FALSE(written->path.empty());
  EXPECT_FALSE(hold.has_value());
}

}  // namespace
}  // namespace larkwell
