#include "settings/settings_commands.h"

#include <fstream>

#include <gtest/gtest.h>

#include "archive/writer.h"
#include "records/app_settings_json.h"
#include "secrets/secret_store.h"
#include "store/categories.h"
#include "store/preferences.h"
#include "store/settings_rows.h"
#include "test_support/platform_test_env.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using PlainJson = nlohmann::json;

// The session's start-up entry, with failures on demand; counts the changes asked for.
class FakeAutostart final : public platform::Autostart {
 public:
  Status enable() override {
    ++changes;
    if (fail_enable) return fail("enable refused");
    enabled = true;
    return {};
  }
  Status disable() override {
    ++changes;
    if (fail_disable) return fail("disable refused");
    enabled = false;
    return {};
  }
  Result<bool> is_enabled() override {
    if (fail_read) return fail("unreadable");
    return enabled;
  }

  bool enabled = false;
  bool fail_enable = false;
  bool fail_disable = false;
  bool fail_read = false;
  int changes = 0;
};

constexpr const char* kStoreFailure = "本地数据操作失败，请检查磁盘空间和目录权限：database or disk is full";

class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_storage(home_.root() / "home/.local/share/com.ostrel.todo/data", write_backup_zip);
    ASSERT_TRUE(opened.ok()) << opened.message();
    storage_.emplace(std::move(opened).value());
  }

  SnapshotSources sources() { return SnapshotSources{*storage_, autostart_, "1.2.3-beta.1"}; }
  sqlite::Connection& db() { return storage_->connection; }
  std::optional<std::string> stored_settings() { return *read_preference(db(), "app_settings"); }
  void refuse_settings_writes() {
    ASSERT_TRUE(db().execute("CREATE TRIGGER refuse BEFORE INSERT ON app_preferences "
                             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                    .ok());
  }
  fs::path secrets() { return secrets_folder(storage_->app_data_dir); }

  platform::test::TempHome home_;
  std::optional<OpenStorage> storage_;
  FakeAutostart autostart_;
};

TEST_F(SettingsCommandsTest, SnapshotOfAFreshStore) {
  auto snapshot = load_settings_snapshot(sources());
  ASSERT_TRUE(snapshot.ok()) << snapshot.message();
  EXPECT_EQ(snapshot->settings, default_app_settings());
  EXPECT_EQ(snapshot->key_configured,
            (std::map<std::string, bool>{{"deepseek", false}, {"glm", false}, {"qwen", false}}));
  EXPECT_TRUE(snapshot->data_directory_is_default);
  EXPECT_TRUE(snapshot->screenshot_directory_is_default);
  EXPECT_EQ(snapshot->data_directory, storage_->app_data_dir.string());
  EXPECT_EQ(snapshot->screenshot_directory, (storage_->app_data_dir / "attachments").string());
  EXPECT_EQ(snapshot->storage_root, std::nullopt);
  EXPECT_EQ(snapshot->version, "1.2.3-beta.1");
  const std::string text = *encode_app_snapshot_response(*snapshot);
  EXPECT_NE(text.find(R"("keyConfigured":{"deepseek":false,"glm":false,"qwen":false})"), std::string::npos);
  EXPECT_NE(text.find(R"("storageRoot":null,"version":"1.2.3-beta.1"})"), std::string::npos);
}

TEST_F(SettingsCommandsTest, SnapshotMirrorsTheStartUpEntryAndTheKeyFiles) {
  ASSERT_TRUE(update_app_settings(db(), PlainJson{{"startWithWindows", true}}).ok());
  autostart_.enabled = false;  // removed outside the program
  EXPECT_FALSE(load_settings_snapshot(sources())->settings.start_with_windows);
  autostart_.enabled = true;
  EXPECT_TRUE(load_settings_snapshot(sources())->settings.start_with_windows);

  // A key file that no longer decrypts still counts as stored.
  fs::create_directories(secrets());
  std::ofstream(secrets() / "glm.key") << "LARKKEY1garbage";
  EXPECT_TRUE(load_settings_snapshot(sources())->key_configured.at("glm"));

  // A moved data directory: the keys stay those of the base folder.
  storage_->locations.data_directory = home_.root() / "moved";
  storage_->locations.storage_root = home_.root() / "root\xFF";
  auto moved = load_settings_snapshot(sources());
  ASSERT_TRUE(moved.ok());
  EXPECT_FALSE(moved->data_directory_is_default);
  EXPECT_TRUE(moved->key_configured.at("glm"));
  EXPECT_EQ(moved->storage_root, (home_.root() / "root").string() + "\uFFFD");

  autostart_.fail_read = true;
  EXPECT_EQ(load_settings_snapshot(sources()).message(), "无法读取 Windows 开机启动状态");
}

TEST_F(SettingsCommandsTest, SnapshotFailures) {
  ASSERT_TRUE(write_preferences(db(), {{"app_settings", "{"}}).ok());
  EXPECT_EQ(load_settings_snapshot(sources()).message(), "本地设置 app_settings 无法读取，请保留文件并检查");
  ASSERT_TRUE(
      write_preferences(db(), {{"app_settings", write_app_settings_json(default_app_settings())}}).ok());
  if (::geteuid() != 0) {
    fs::create_directories(secrets());
    fs::permissions(secrets(), fs::perms::none);
    EXPECT_EQ(load_settings_snapshot(sources()).message(), "无法读取密钥保存状态");
    fs::permissions(secrets(), fs::perms::owner_all);
  }
}

TEST_F(SettingsCommandsTest, UpdateStoresThePatchAndAnswersTheNewSettings) {
  auto answer =
      apply_settings_update(sources(), PlainJson{{"floatingBallTaskLimit", 5}, {"customerLabel", " 顾客 "}});
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(answer->settings.floating_ball_task_limit, 5);
  EXPECT_EQ(answer->settings.customer_label, "顾客");
  EXPECT_EQ(load_app_settings(db())->floating_ball_task_limit, 5);
  EXPECT_EQ(autostart_.changes, 0);
}

TEST_F(SettingsCommandsTest, AnEmptyPatchAnswersWhatALoadWould) {
  autostart_.enabled = true;
  auto answer = apply_settings_update(sources(), PlainJson::object());
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, *load_settings_snapshot(sources()));
  EXPECT_TRUE(answer->settings.start_with_windows);
  EXPECT_EQ(autostart_.changes, 0);
  EXPECT_FALSE(load_app_settings(db())->start_with_windows) << "the stored member keeps its value";
}

TEST_F(SettingsCommandsTest, StartUpEntryFollowsOnlyAPatchThatChangesIt) {
  // Equal to the entry: no call, the stored member takes the value.
  autostart_.enabled = true;
  ASSERT_TRUE(apply_settings_update(sources(), PlainJson{{"startWithWindows", true}}).ok());
  EXPECT_EQ(autostart_.changes, 0);
  EXPECT_TRUE(load_app_settings(db())->start_with_windows);

  // Without the member, while the stored value says true and there is no entry.
  autostart_.enabled = false;
  auto answer = apply_settings_update(sources(), PlainJson{{"theme", "dark"}});
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(answer->settings.start_with_windows);
  EXPECT_FALSE(autostart_.enabled);
  EXPECT_TRUE(load_app_settings(db())->start_with_windows);
  EXPECT_EQ(load_app_settings(db())->theme, "dark");

  auto on = apply_settings_update(sources(), PlainJson{{"startWithWindows", true}});
  ASSERT_TRUE(on.ok());
  EXPECT_TRUE(autostart_.enabled);
  EXPECT_TRUE(on->settings.start_with_windows);
  auto off = apply_settings_update(sources(), PlainJson{{"startWithWindows", false}});
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(autostart_.enabled);
  EXPECT_FALSE(off->settings.start_with_windows);
  EXPECT_FALSE(load_app_settings(db())->start_with_windows);
}

TEST_F(SettingsCommandsTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    PlainJson patch;
    const char* message;
  };
  const Case cases[] = {
      {"not an object", PlainJson(5), "设置格式不正确"},
      {"null", PlainJson(nullptr), "设置格式不正确"},
      {"unknown member", PlainJson{{"startWithWindows", true}, {"x", 1}}, "设置字段或值不正确"},
      {"invalid value", PlainJson{{"startWithWindows", true}, {"panelOpacity", 30}},
       "面板透明度需在 50%–100% 之间"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_settings_update(sources(), c.patch).message(), c.message) << c.name;
    EXPECT_EQ(autostart_.changes, 0) << c.name;
    EXPECT_EQ(stored_settings(), std::nullopt) << c.name;
  }

  autostart_.fail_enable = true;
  EXPECT_EQ(apply_settings_update(sources(), PlainJson{{"startWithWindows", true}}).message(),
            "Windows 未能更改开机启动设置");
  EXPECT_EQ(stored_settings(), std::nullopt);
}

TEST_F(SettingsCommandsTest, AFailedStoreSetsTheEntryBack) {
  refuse_settings_writes();
  EXPECT_EQ(apply_settings_update(sources(), PlainJson{{"startWithWindows", true}}).message(), kStoreFailure);
  EXPECT_FALSE(autostart_.enabled);
  EXPECT_EQ(autostart_.changes, 2);

  autostart_.changes = 0;
  EXPECT_EQ(apply_settings_update(sources(), PlainJson{{"theme", "light"}}).message(), kStoreFailure);
  EXPECT_EQ(autostart_.changes, 0);

  autostart_.fail_disable = true;
  EXPECT_EQ(apply_settings_update(sources(), PlainJson{{"startWithWindows", true}}).message(),
            std::string(kStoreFailure) + "；开机启动状态未能还原，请重新检查设置");
  EXPECT_TRUE(autostart_.enabled) << "the entry keeps the new state";
  EXPECT_EQ(stored_settings(), std::nullopt);
}

TEST_F(SettingsCommandsTest, ProviderKeys) {
  auto saved = save_provider_key(sources(), "qwen", "  sk-qwen \n");
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved->key_configured,
            (std::map<std::string, bool>{{"deepseek", false}, {"glm", false}, {"qwen", true}}));
  EXPECT_EQ(**read_secret(secrets(), "qwen"), "sk-qwen");

  EXPECT_EQ(save_provider_key(sources(), "qwen", "\u2022\u2022\u2022\u2022").message(),
            "请输入有效的 API Key");
  EXPECT_EQ(save_provider_key(sources(), "qwen", "****").message(), "请输入有效的 API Key");
  EXPECT_EQ(**read_secret(secrets(), "qwen"), "sk-qwen");

  for (const char* provider : {"official-session", "GLM", "openai"}) {
    EXPECT_EQ(save_provider_key(sources(), provider, "k").message(), "不支持的 AI 服务商") << provider;
    EXPECT_EQ(clear_provider_key(sources(), provider).message(), "不支持的 AI 服务商") << provider;
  }

  auto cleared = clear_provider_key(sources(), "glm");  // never had one
  ASSERT_TRUE(cleared.ok());
  EXPECT_FALSE(cleared->key_configured.at("glm"));
  EXPECT_TRUE(cleared->key_configured.at("qwen"));
  cleared = clear_provider_key(sources(), "qwen");
  ASSERT_TRUE(cleared.ok());
  EXPECT_FALSE(cleared->key_configured.at("qwen"));
  EXPECT_FALSE(*secret_exists(secrets(), "qwen"));

  // The snapshot comes first: an unreadable settings record answers before the provider check.
  ASSERT_TRUE(write_preferences(db(), {{"app_settings", "["}}).ok());
  EXPECT_EQ(save_provider_key(sources(), "openai", "k").message(),
            "本地设置 app_settings 无法读取，请保留文件并检查");
  EXPECT_EQ(clear_provider_key(sources(), "openai").message(),
            "本地设置 app_settings 无法读取，请保留文件并检查");
}

TEST_F(SettingsCommandsTest, ACategoryChangeStaysWhenItsSnapshotFails) {
  autostart_.fail_read = true;
  auto added = change_categories(sources(), [](sqlite::Connection& db) { return add_category(db, "新类"); });
  EXPECT_EQ(added.message(), "无法读取 Windows 开机启动状态");
  EXPECT_EQ(*read_preference(db(), "extra_categories"), R"(["新类"])");

  // A customer command builds its snapshot first and changes nothing when that fails.
  EXPECT_EQ(hide_customer(sources(), "acme").message(), "无法读取 Windows 开机启动状态");
  EXPECT_EQ(*read_preference(db(), "hidden_customers"), std::nullopt);
}

}  // namespace
}  // namespace larkwell
