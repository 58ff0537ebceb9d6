#include "files/pending_files.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "test_support/platform_test_env.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

DirectoryMovePlan plan(std::string kind = "storage") {
  return DirectoryMovePlan{std::move(kind), "/new", {}};
}

TEST(PendingFilesTest, ATokenIsTakenOnceAndExpiresAfter900Seconds) {
  ScopedTestClock clock;
  PendingFiles pending;
  auto token = pending.store(plan("data"));
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token->size(), 36u);
  clock.advance(seconds(899));
  auto taken = pending.take(*token);
  ASSERT_TRUE(taken.ok()) << taken.message();
  EXPECT_EQ(std::get<DirectoryMovePlan>(*taken).kind, "data");
  EXPECT_EQ(pending.take(*token).message(), "预览已失效，请重新选择文件或目录");

  auto late = pending.store(plan());
  clock.advance(seconds(900));
  EXPECT_EQ(pending.take(*late).message(), "预览已超过 15 分钟，请重新选择");
  EXPECT_EQ(pending.take(*late).message(), "预览已失效，请重新选择文件或目录");
  EXPECT_EQ(pending.take("not a token").message(), "预览已失效，请重新选择文件或目录");
}

TEST(PendingFilesTest, AtMostFourWaitAndTheirStagingFoldersGoWithThem) {
  platform::test::TempHome home;
  ScopedTestClock clock;
  PendingFiles pending;
  std::vector<std::string> tokens;
  std::vector<fs::path> staging;
  for (int i = 0; i < 5; ++i) {
    StagedBackup backup;
    backup.staging_dir = TempDir::create("pending-test-").value();
    staging.push_back(backup.staging_dir.path());
    tokens.push_back(*pending.store(BackupPreview{std::move(backup), {}}));
    clock.advance(seconds(1));
  }
  EXPECT_FALSE(fs::exists(staging[0]));  // the oldest made room for the fifth
  EXPECT_EQ(pending.take(tokens[0]).message(), "预览已失效，请重新选择文件或目录");
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(fs::exists(staging[i]));

  // Entries 900 seconds old go at the next store, whether taken or not.
  clock.advance(seconds(900));
  ASSERT_TRUE(pending.store(plan()).ok());
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(fs::exists(staging[i]));

  { auto taken = pending.take(tokens[4]); }
  pending.mark_broken();
  EXPECT_EQ(pending.store(plan()).message(), "文件预览状态不可用");
  EXPECT_EQ(pending.take(tokens[1]).message(), "文件预览状态不可用");
}

TEST(PendingFilesTest, LocationsMatchAsPaths) {
  const Locations a{"/d/数据", "/d/附件", fs::path("/d")};
  const struct {
    Locations b;
    bool match;
  } cases[] = {
      {{"/d/数据/", "/d//附件", fs::path("/d/")}, true},
      {{"/d/数据", "/d/附件", std::nullopt}, false},
      {{"/D/数据", "/d/附件", fs::path("/d")}, false},
      {{"/d/数据", "/d/其他", fs::path("/d")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(locations_match(a, c.b), c.match) << c.b.data_directory;
  EXPECT_TRUE(locations_match({"/x", "/y", std::nullopt}, {"/x", "/y", std::nullopt}));
}

}  // namespace
}  // namespace larkwell
