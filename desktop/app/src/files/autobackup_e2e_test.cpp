// Automatic backups through the program: the thread's first run 90 s after the start, the command
// that writes one at once, and opening the program's folders.
#include "files/autobackup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/clock.h"
#include "kit/app_context.h"
#include "platform/headless/in_process.h"
#include "shell/program.h"
#include "test_support/platform_test_env.h"
#include "test_support/storeless_app.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using platform::Json;

class AutoBackupE2E : public ::testing::Test {
 protected:
  test::ScopedTimeZone zone{"UTC"};
  platform::test::TempHome home;
  ScopedTestClock clock;  // 2026-01-01T00:00:00Z
  std::unique_ptr<platform::InProcessApp> running = std::make_unique<platform::InProcessApp>(
      build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"}));
  platform::HeadlessClient client = running->client();
  fs::path backups = home.root() / "data/com.ostrel.todo/data/backups";

  ~AutoBackupE2E() override { running.reset(); }

  std::set<std::string> test_names() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(backups)) names.insert(e.path().filename().string());
    return names;
  }

  // Waits, with a generous deadline, until `done` holds.
  template <class Done>
  bool eventually(Done done) {
    const auto deadline = chr::steady_clock::now() + chr::seconds(20);
    while (!done()) {
      if (chr::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(chr::milliseconds(10));
    }
    return true;
  }
};

TEST_F(AutoBackupE2E, TheFirstRunComesAfter90SecondsAndTheCommandWritesAtOnce) {
  ASSERT_TRUE(running->build_result().ok()) << running->build_result().message();
  clock.wait_for_sleepers(2);  // the reminder scheduler and the automatic backups
  clock.advance(chr::seconds(89));
  clock.wait_for_sleepers(2);
  EXPECT_FALSE(fs::exists(backups));
  clock.advance(chr::seconds(1));
  ASSERT_TRUE(eventually([&] {
    return client.invoke("larkwell_settings_load").body["settings"]["lastAutoBackupAt"] ==
           "2026-01-01T00:01:30Z";
  }));
  EXPECT_EQ(test_names(), std::set<std::string>{"auto-20260101-000130.zip"});

  // Within the same second the next one takes the next number; a second later the time alone.
  auto same_second = client.invoke("larkwell_backup_now");
  ASSERT_EQ(same_second.status, 200) << same_second.text;
  EXPECT_EQ(same_second.body["path"], (fs::canonical(backups) / "auto-20260101-000130-2.zip").string());
  clock.advance(chr::seconds(1));
  auto now = client.invoke("larkwell_backup_now");
  ASSERT_EQ(now.status, 200) << now.text;
  EXPECT_EQ(
      now.text,
      R"({"path":")" + (fs::canonical(backups) / "auto-20260101-000131.zip").string() +
          R"(","message":"备份已保存，包含任务和本机附件，并附使用说明。","missingAttachmentCount":0})");

  ASSERT_EQ(client.invoke("larkwell_settings_update", {{"patch", {{"autoBackupEnabled", false}}}}).status,
            200);
  clock.advance(chr::seconds(1));
  EXPECT_EQ(client.invoke("larkwell_backup_now").text,
            R"({"path":"","message":"","missingAttachmentCount":0})");
  EXPECT_EQ(test_names().size(), 3u);
}

TEST_F(AutoBackupE2E, RevealingFolders) {
  ASSERT_TRUE(running->build_result().ok());
  EXPECT_EQ(client.invoke("larkwell_reveal_folder", {{"target", "backups"}}).text, "null");
  EXPECT_TRUE(fs::is_directory(backups));  // created first
  EXPECT_EQ(client.invoke("larkwell_reveal_folder", {{"target", "storage"}}).text, "null");
  for (const char* target : {"Backups", "", "elsewhere"})
    EXPECT_EQ(client.invoke("larkwell_reveal_folder", {{"target", target}}).body, "目录类型无效") << target;
  EXPECT_EQ(client.invoke("larkwell_reveal_folder").status, 422);
  const fs::path data = fs::canonical(home.root() / "data/com.ostrel.todo/data");
  EXPECT_EQ(client.get("/host/opened").body,
            Json::parse(R"([{"kind":"path","target":")" + (data / "backups").string() +
                        R"("},{"kind":"path","target":")" + data.string() + R"("}])"));
  running->app().recorded_opener().fail_with("No such file or directory (os error 2)");
  EXPECT_EQ(client.invoke("larkwell_reveal_folder", {{"target", "data"}}).body,
            "无法打开文件夹：No such file or directory (os error 2)");
}

TEST(AutoBackupStoreless, AnswersTheOpeningError) {
  testing::StorelessApp storeless;
  auto client = storeless.client();
  EXPECT_EQ(client.invoke("larkwell_backup_now").body, storeless.opening_error());
  EXPECT_EQ(client.invoke("larkwell_reveal_folder", {{"target", "backups"}}).body, storeless.opening_error());
}

}  // namespace
}  // namespace larkwell
