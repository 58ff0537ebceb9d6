// Set-up with the store: its opening, the start-up setting and the close action.
#include <gtest/gtest.h>

#include <fstream>

#include "archive/writer.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "shell/program.h"
#include "store/settings_rows.h"
#include "test_support/no_writes.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

using platform::test::window_record;

class StorageSetupTest : public ::testing::Test {
 protected:
  platform::test::TempHome home;
  std::filesystem::path data_folder = home.root() / "data" / "com.ostrel.todo" / "data";

  // Stores settings through the store itself before the program starts.
  void store_settings(const nlohmann::json& patch) {
    auto storage = open_storage(data_folder, write_backup_zip);
    ASSERT_TRUE(storage.ok()) << storage.message();
    ASSERT_TRUE(update_app_settings(storage->connection, patch).ok());
  }

  platform::AppSpec spec(std::vector<std::string> extra = {}) { return testing::program_spec(extra); }
};

TEST_F(StorageSetupTest, OpensTheStoreInTheDefaultDataFolder) {
  platform::InProcessApp running(spec());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto storage = running.app().try_state<StorageState>();
  ASSERT_TRUE(storage);
  auto slot = storage->slot.lock();
  ASSERT_TRUE(slot);
  auto* open = std::get_if<OpenStorage>(&**slot);
  ASSERT_NE(open, nullptr) << std::get<std::string>(**slot);
  EXPECT_EQ(*open->connection.user_version(), 16);
  EXPECT_EQ(open->connection.main_file_name(),
            std::filesystem::canonical(data_folder / "larkwell.sqlite").string());
}

TEST_F(StorageSetupTest, AFolderThatCannotBeOpenedStillGivesARunningProgram) {
  std::filesystem::create_directories(home.root() / "data");
  std::ofstream(home.root() / "data" / "com.ostrel.todo") << "a file where the folder should be";
  platform::InProcessApp running(spec());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto slot = running.app().state<StorageState>().slot.lock();
  ASSERT_TRUE(slot);
  ASSERT_TRUE(std::holds_alternative<std::string>(**slot));
  EXPECT_EQ(std::get<std::string>(**slot).rfind("无法打开本地目录：", 0), 0u)
      << std::get<std::string>(**slot);
  auto client = running.client();
  EXPECT_EQ(window_record(client, "main")["visible"], true);
}

// A data folder that became read-only after an orderly exit (a disk remounted after an error):
// the program shows and lists its tasks, says why changes are not kept, and refuses them with the
// store's text.
TEST_F(StorageSetupTest, AReadOnlyDataFolderIsReadAndWritesAreRefused) {
  const Json task = {{"draft",
                      {{"customerName", "李四"},
                       {"title", "回电话"},
                       {"note", ""},
                       {"receivedAt", "2026-01-01T09:00:00Z"},
                       {"attachmentPaths", Json::array()}}}};
  {
    platform::InProcessApp running(spec());
    ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
    auto created = running.client().invoke("larkwell_create_task", task);
    ASSERT_EQ(created.status, 200) << created.text;
  }
  test::ReadOnlyTree read_only(data_folder);
  ASSERT_TRUE(read_only.refuses_writes()) << "the folder still takes writes: this run checks nothing";
  platform::InProcessApp running(spec());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto client = running.client();
  auto tasks = client.invoke("larkwell_list_tasks");
  ASSERT_EQ(tasks.status, 200) << tasks.text;
  ASSERT_EQ(tasks.body.size(), 1u) << tasks.text;
  EXPECT_EQ(tasks.body[0]["title"], "回电话");
  EXPECT_EQ(client.invoke("larkwell_settings_load").status, 200);
  auto info = client.invoke("larkwell_app_info");
  ASSERT_EQ(info.status, 200) << info.text;
  EXPECT_EQ(info.body["startNotice"],
            "数据目录现在无法写入（只读或磁盘已满），任务只能查看和导出，修改不会保存。请检查磁盘空间和目录权"
            "限后重新启动软件。");
  auto refused = client.invoke("larkwell_create_task", task);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body.get<std::string>().rfind("本地数据操作失败，请检查磁盘空间和目录权限：", 0), 0u)
      << refused.text;
  EXPECT_EQ(client.invoke("larkwell_list_tasks").body.size(), 1u);
}

TEST_F(StorageSetupTest, StartMinimizedKeepsTheMainWindowHiddenUnlessAfterAnUpdate) {
  store_settings({{"startMinimized", true}});
  struct Case {
    std::vector<std::string> args;
    bool shown;
  };
  const Case cases[] = {{{}, false}, {{"--autostart"}, false}, {{"--show-after-update"}, true}};
  for (const Case& c : cases) {
    platform::InProcessApp running(spec(c.args));
    ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
    auto client = running.client();
    Json main = window_record(client, "main");
    EXPECT_EQ(main["visible"], c.shown);
    EXPECT_EQ(main["focused"], c.shown);
    EXPECT_FALSE(client.get("/host/tray").body.is_null()) << "the tray is there either way";
  }
}

TEST_F(StorageSetupTest, UnreadableSettingsShowTheMainWindowAndSayNothing) {
  {
    auto storage = open_storage(data_folder, write_backup_zip);
    ASSERT_TRUE(storage.ok());
    ASSERT_TRUE(
        storage->connection
            .execute("INSERT OR REPLACE INTO app_preferences(key, value) VALUES ('app_settings', '{broken')")
            .ok());
  }
  platform::InProcessApp running(spec());
  ASSERT_TRUE(running.build_result().ok());
  auto client = running.client();
  EXPECT_EQ(window_record(client, "main")["visible"], true);
  // Closing with unreadable settings hides, never quits.
  client.post("/host/close", {{"window", "main"}});
  EXPECT_FALSE(running.exited_within(std::chrono::milliseconds(100)));
  EXPECT_EQ(window_record(client, "main")["visible"], false);
}

TEST_F(StorageSetupTest, TheCloseActionExitEndsTheProgram) {
  store_settings({{"closeAction", "exit"}});
  platform::InProcessApp running(spec());
  auto client = running.client();
  client.post("/host/close", {{"window", "main"}});
  EXPECT_EQ(running.exited_within(std::chrono::seconds(10)), 0);
}

TEST_F(StorageSetupTest, ARefusedExitLeavesTheMainWindowAlive) {
  store_settings({{"closeAction", "exit"}});
  platform::AppSpec refusing = spec();
  int asked = 0;
  refusing.on_run_event = [&asked](platform::App&, platform::RunEvent& e) {
    // As while the ball's task editor is open.
    if (e.kind() == platform::RunEventKind::exit_requested && asked++ == 0) e.prevent_exit();
  };
  platform::InProcessApp running(std::move(refusing));
  auto client = running.client();
  EXPECT_EQ(client.post("/host/close", {{"window", "main"}}).status, 200);
  EXPECT_FALSE(running.exited_within(std::chrono::milliseconds(100)));
  Json main = window_record(client, "main");
  ASSERT_FALSE(main.is_null()) << "the refused exit must not have destroyed the main window";
  EXPECT_EQ(main["visible"], true);
  EXPECT_EQ(asked, 1);
}

// The two ways to the store: one that needs it open and says why it is not, one that reads it by
// the way and goes on without it.
TEST_F(StorageSetupTest, TheStoreIsReachedOpenNotOpenAndBroken) {
  enum class Store { open, not_open, broken };
  struct Case {
    Store store;
    std::optional<std::string> peeked;  // the data folder's name when read
    std::string failure;                // what with_storage answers, "" for the value
  };
  const Case cases[] = {
      {Store::open, "data", ""},
      {Store::not_open, std::nullopt, "无法打开本地目录："},
      {Store::broken, std::nullopt, "读不到"},
  };
  for (const Case& c : cases) {
    platform::test::TempHome own_home;  // each case its own data folder
    if (c.store == Store::not_open) {
      std::filesystem::create_directories(own_home.root() / "data");
      std::ofstream(own_home.root() / "data" / "com.ostrel.todo") << "a file where the folder should be";
    }
    platform::InProcessApp running(testing::program_spec());
    ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
    platform::App& app = running.app();
    if (c.store == Store::broken) app.state<StorageState>().slot.mark_poisoned();
    EXPECT_EQ(storage_broken(app), c.store == Store::broken);
    auto name = [](OpenStorage& open) { return open.app_data_dir.filename().string(); };
    EXPECT_EQ(peek_storage(app, name), c.peeked);
    Result<std::string> reached =
        with_storage(app, "读不到", [&](OpenStorage& open) -> Result<std::string> { return name(open); });
    if (c.failure.empty()) {
      EXPECT_EQ(reached.ok() ? *reached : reached.message(), "data");
    } else {
      ASSERT_FALSE(reached.ok());
      EXPECT_EQ(reached.message().rfind(c.failure, 0), 0u) << reached.message();
    }
  }
}

}  // namespace
}  // namespace larkwell
