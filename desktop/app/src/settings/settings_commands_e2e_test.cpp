// The settings and key commands as the page calls them, through the headless host with the real
// store and the session's XDG autostart entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/commands.h"
#include "kit/storage_state.h"
#include "secrets/secret_store.h"
#include "test_support/program_fixture.h"
#include "test_support/sandbox.h"
#include "test_support/storeless_app.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using platform::Json;

class SettingsCommandsE2E : public testing::ProgramTest {
 protected:
  fs::path autostart_entry() { return home.root() / "config" / "autostart" / "com.ostrel.todo.desktop"; }
};

TEST_F(SettingsCommandsE2E, LoadAndUpdate) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto load = client.invoke("larkwell_settings_load");
  ASSERT_EQ(load.status, 200) << load.text;
  EXPECT_EQ(load.text.rfind(R"({"settings":{"theme":"system","panelPalette":"default",)", 0), 0u)
      << load.text;
  EXPECT_EQ(load.body["keyConfigured"], Json::parse(R"({"deepseek":false,"glm":false,"qwen":false})"));
  EXPECT_EQ(load.body["settings"]["startWithWindows"], false);

  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  auto updated = client.invoke("larkwell_settings_update", {{"patch", {{"floatingBallTaskLimit", 5}}}});
  ASSERT_EQ(updated.status, 200) << updated.text;
  EXPECT_EQ(updated.body["settings"]["floatingBallTaskLimit"], 5);
  auto event = events->next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-floating-enabled");
  EXPECT_EQ(event->second, true);

  auto refused = client.invoke("larkwell_settings_update", {{"patch", {{"panelOpacity", 30}}}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "面板透明度需在 50%–100% 之间");
  EXPECT_EQ(client.invoke("larkwell_settings_load").body["settings"]["floatingBallTaskLimit"], 5);

  auto missing = client.invoke("larkwell_settings_update");
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body,
            "invalid args `patch` for command `larkwell_settings_update`: command larkwell_settings_update "
            "missing required key patch");
  EXPECT_EQ(client.invoke("larkwell_settings_update", {{"patch", nullptr}}).body, "设置格式不正确");
}

// A selection toolbar or card on the screen draws with the theme the settings page just saved,
// without waiting for the next selection.
TEST_F(SettingsCommandsE2E, TheSelectionWindowsHearTheNewTheme) {
  for (const char* window : {"selection-toolbar", "selection-card"}) {
    SCOPED_TRACE(window);
    auto events = client.events(window);
    ASSERT_TRUE(events->connected());
    const std::string theme = std::string(window) == "selection-card" ? "light" : "dark";
    ASSERT_EQ(client.invoke("larkwell_settings_update", {{"patch", {{"theme", theme}}}}).status, 200);
    // The after-work ends before the answer: a mark sent now comes after all it sent.
    ASSERT_TRUE(running.app().emit_to(window, "test-fence", nullptr).ok());
    std::vector<std::string> themes;
    while (auto e = events->next()) {
      if (e->first == "test-fence") break;
      if (e->first == "larkwell-selection-state") themes.push_back(e->second["theme"].get<std::string>());
    }
    ASSERT_FALSE(themes.empty()) << "no selection state after the update";
    EXPECT_EQ(themes.back(), theme);
  }
}

TEST_F(SettingsCommandsE2E, StartWithWindowsMirrorsTheAutostartEntry) {
  ASSERT_TRUE(running.build_result().ok());
  auto on = client.invoke("larkwell_settings_update", {{"patch", {{"startWithWindows", true}}}});
  ASSERT_EQ(on.status, 200) << on.text;
  EXPECT_EQ(on.body["settings"]["startWithWindows"], true);
  ASSERT_TRUE(fs::exists(autostart_entry()));
  const std::string entry = test::read_file(autostart_entry());
  EXPECT_NE(entry.find("--autostart"), std::string::npos) << entry;

  fs::remove(autostart_entry());  // the user removes it outside the program
  EXPECT_EQ(client.invoke("larkwell_settings_load").body["settings"]["startWithWindows"], false);

  auto off = client.invoke("larkwell_settings_update", {{"patch", {{"startWithWindows", false}}}});
  ASSERT_EQ(off.status, 200);
  EXPECT_FALSE(fs::exists(autostart_entry()));
}

TEST_F(SettingsCommandsE2E, Keys) {
  ASSERT_TRUE(running.build_result().ok());
  auto saved = client.invoke("larkwell_key_save", {{"provider", "qwen"}, {"key", " sk-1 "}});
  ASSERT_EQ(saved.status, 200) << saved.text;
  EXPECT_EQ(saved.body["keyConfigured"], Json::parse(R"({"deepseek":false,"glm":false,"qwen":true})"));
  EXPECT_EQ(saved.text.find("sk-1"), std::string::npos) << "the key is never answered";
  EXPECT_TRUE(fs::exists(home.root() / "data/com.ostrel.todo/data/secrets/qwen.key"));

  EXPECT_EQ(client.invoke("larkwell_key_save", {{"provider", "qwen"}}).body,
            "invalid args `key` for command `larkwell_key_save`: command larkwell_key_save missing required "
            "key key");
  EXPECT_EQ(client.invoke("larkwell_key_save", {{"provider", 1}, {"key", "k"}}).body,
            "invalid args `provider` for command `larkwell_key_save`: invalid type: integer `1`, expected a "
            "string");
  EXPECT_EQ(client.invoke("larkwell_key_clear", {{"provider", "official-session"}}).body,
            "不支持的 AI 服务商");

  auto cleared = client.invoke("larkwell_key_clear", {{"provider", "qwen"}});
  ASSERT_EQ(cleared.status, 200);
  EXPECT_EQ(cleared.body["keyConfigured"]["qwen"], false);
}

TEST_F(SettingsCommandsE2E, AnInterruptedStoreAnswersEveryLaterCommand) {
  ASSERT_TRUE(running.build_result().ok());
  running.app().try_state<StorageState>()->slot.mark_poisoned();
  for (const char* command : {"larkwell_settings_load", "larkwell_key_clear"}) {
    auto answer = client.invoke(command, {{"provider", "glm"}});
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body, "数据操作中断，请重启软件") << command;
  }
}

// Rows written with plain SQL, so the commands are tested against data they did not write.
void insert_task(platform::App& app, const std::string& id, const std::string& customer,
                 const std::string& category, const std::string& extra_columns = "",
                 const std::string& extra_values = "") {
  auto inserted = read_storage(app, [&](OpenStorage& storage) -> Result<std::monostate> {
    LARKWELL_TRY_STATUS(storage.connection.execute(
        "INSERT INTO todo_tasks(id,title,status,received_at,created_at,updated_at,customer_name,category" +
        extra_columns + ") VALUES('" + id +
        "','t','pending','2026-01-01T00:00:00.000Z','2026-01-01T00:00:00.000Z'," +
        "'2026-01-01T00:00:00.000Z','" + customer + "','" + category + "'" + extra_values + ")"));
    return std::monostate{};
  });
  ASSERT_TRUE(inserted.ok()) << inserted.message();
}

std::optional<std::string> task_column(platform::App& app, const std::string& id, const std::string& column) {
  auto read = read_storage(app, [&](OpenStorage& storage) -> Result<std::optional<std::string>> {
    LARKWELL_TRY(
        sqlite::Statement statement,
        storage.connection.prepare("SELECT CAST(" + column + " AS TEXT) FROM todo_tasks WHERE id=?1"));
    LARKWELL_TRY_STATUS(statement.bind(1, id));
    LARKWELL_TRY(bool row, statement.step());
    if (!row) return std::optional<std::string>();
    return statement.column_optional_text(0);
  });
  return read.ok() ? *read : std::nullopt;
}

std::vector<std::string> names(const Json& list, const char* member) {
  std::vector<std::string> out;
  for (const Json& entry : list) out.push_back(entry[member]);
  return out;
}

TEST_F(SettingsCommandsE2E, Categories) {
  ASSERT_TRUE(running.build_result().ok());
  insert_task(running.app(), "a", "Acme", "私事");
  insert_task(running.app(), "b", "Acme", " 私事 ", ",archived_at", ",'2026-01-02T00:00:00.000Z'");
  insert_task(running.app(), "c", "Acme", "私事", ",deleted_at", ",'2026-01-02T00:00:00.000Z'");

  auto added = client.invoke("larkwell_category_add", {{"name", "  新类  "}});
  ASSERT_EQ(added.status, 200) << added.text;
  EXPECT_EQ(names(added.body["categories"], "originalName"),
            (std::vector<std::string>{"工作", "生活", "学习", "私事", "新类"}));
  EXPECT_EQ(client.invoke("larkwell_category_add", {{"name", " 工作 "}}).body, "这个分类已经有了");
  EXPECT_EQ(client.invoke("larkwell_category_add", {{"name", "   "}}).body, "分类名需为 1–20 个字");

  auto renamed =
      client.invoke("larkwell_category_rename", {{"originalName", "新类"}, {"displayName", " 新 "}});
  EXPECT_EQ(renamed.body["categories"][4]["displayName"], "新");
  renamed = client.invoke("larkwell_category_rename", {{"originalName", "新类"}, {"displayName", "新类 "}});
  EXPECT_EQ(renamed.body["categories"][4]["displayName"], "新类");

  auto colored = client.invoke("larkwell_category_color", {{"originalName", "新类"}, {"color", " #AbC "}});
  EXPECT_EQ(colored.body["categories"][4]["color"], "#AbC");
  EXPECT_EQ(client.invoke("larkwell_category_color", {{"originalName", "新类"}, {"color", "#abcd"}}).body,
            "颜色格式无效");

  auto hidden = client.invoke("larkwell_category_hide", {{"originalName", "新类"}, {"hidden", true}});
  EXPECT_EQ(hidden.body["categories"][4]["hidden"], true);
  EXPECT_EQ(client.invoke("larkwell_category_hide", {{"originalName", "新类"}, {"hidden", "yes"}}).body,
            "invalid args `hidden` for command `larkwell_category_hide`: invalid type: string \"yes\", "
            "expected a boolean");

  auto ordered = client.invoke("larkwell_category_reorder", {{"order", {"新类", " 私事", "新类", "NEW"}}});
  ASSERT_EQ(ordered.status, 200) << ordered.text;
  EXPECT_EQ(names(ordered.body["categories"], "originalName"),
            (std::vector<std::string>{"新类", "私事", "工作", "生活", "学习"}));
  EXPECT_EQ(client.invoke("larkwell_category_reorder", {{"order", {" ", ""}}}).body, "分类顺序无效");
  EXPECT_EQ(client.invoke("larkwell_category_reorder", {{"order", "新类"}}).body,
            "invalid args `order` for command `larkwell_category_reorder`: invalid type: string \"新类\", "
            "expected a sequence");
  EXPECT_EQ(client.invoke("larkwell_category_reorder", {{"order", {1}}}).body,
            "invalid args `order` for command `larkwell_category_reorder`: invalid type: integer `1`, "
            "expected a string");

  EXPECT_EQ(client.invoke("larkwell_category_delete", {{"originalName", " 学习 "}}).body, "内置分类不能删除");
  EXPECT_EQ(client.invoke("larkwell_category_delete", {{"originalName", " "}}).body, "分类名不能为空");

  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  auto deleted = client.invoke("larkwell_category_delete", {{"originalName", "私事"}});
  ASSERT_EQ(deleted.status, 200) << deleted.text;
  EXPECT_EQ(names(deleted.body["categories"], "originalName"),
            (std::vector<std::string>{"新类", "工作", "生活", "学习"}));
  auto event = events->next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-data-changed");
  EXPECT_EQ(event->second, nullptr);
  EXPECT_EQ(task_column(running.app(), "a", "category"), "");
  EXPECT_EQ(task_column(running.app(), "b", "category"), "");
  EXPECT_EQ(task_column(running.app(), "a", "version"), "2");
  EXPECT_EQ(task_column(running.app(), "c", "category"), "私事") << "soft-deleted tasks keep it";

  // An unknown category is deleted too, and the windows still hear of it.
  ASSERT_EQ(client.invoke("larkwell_category_delete", {{"originalName", "无此类"}}).status, 200);
  event = events->next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-data-changed");
}

TEST_F(SettingsCommandsE2E, Customers) {
  ASSERT_TRUE(running.build_result().ok());
  insert_task(running.app(), "a", "Bolt", "");
  insert_task(running.app(), "b", "acme", "");
  insert_task(running.app(), "c", "Old", "", ",archived_at", ",'2026-01-02T00:00:00.000Z'");

  auto load = client.invoke("larkwell_settings_load");
  EXPECT_EQ(names(load.body["customers"], "originalName"), (std::vector<std::string>{"acme", "Bolt"}));

  auto renamed =
      client.invoke("larkwell_customer_rename", {{"originalName", "BOLT"}, {"displayName", " Aa "}});
  ASSERT_EQ(renamed.status, 200) << renamed.text;
  EXPECT_EQ(renamed.body["customers"][0],
            Json::parse(R"({"originalName":"Bolt","displayName":"Aa","activeCount":1})"));
  EXPECT_EQ(client.invoke("larkwell_settings_load").body["customers"], renamed.body["customers"]);
  EXPECT_EQ(client.invoke("larkwell_customer_rename", {{"originalName", "Old"}, {"displayName", "x"}}).body,
            "客户已不存在，请刷新后重试");
  EXPECT_EQ(client.invoke("larkwell_customer_rename", {{"originalName", "acme"}, {"displayName", " "}}).body,
            "客户显示名需为 1–100 个字");

  auto hidden = client.invoke("larkwell_customer_hide", {{"originalName", "ACME"}});
  ASSERT_EQ(hidden.status, 200);
  EXPECT_EQ(names(hidden.body["customers"], "originalName"), (std::vector<std::string>{"Bolt"}));
  EXPECT_EQ(client.invoke("larkwell_settings_load").body["customers"], hidden.body["customers"]);
  EXPECT_EQ(task_column(running.app(), "b", "customer_name"), "acme");
  EXPECT_EQ(client.invoke("larkwell_customer_hide", {{"originalName", "nobody"}}).status, 200);
}

TEST_F(SettingsCommandsE2E, AJobThatThrowsPoisonsTheStore) {
  ASSERT_TRUE(running.build_result().ok());
  Result<int> thrown = read_storage(
      running.app(), [](OpenStorage&) -> Result<int> { throw std::runtime_error("broken invariant"); });
  EXPECT_EQ(thrown.message(), "本地数据操作未完成");
  EXPECT_EQ(client.invoke("larkwell_settings_load").body, "数据操作中断，请重启软件");
}

TEST_F(SettingsCommandsE2E, ConcurrentUpdatesBothLand) {
  ASSERT_TRUE(running.build_result().ok());
  std::vector<std::thread> callers;
  std::vector<int> statuses(8);
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] {
      auto c = running.client();
      const char* member = i % 2 ? "floatingBallTalk" : "syncEnabled";
      statuses[i] = c.invoke("larkwell_settings_update", {{"patch", {{member, true}}}}).status;
    });
  }
  for (auto& t : callers) t.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  auto load = client.invoke("larkwell_settings_load");
  EXPECT_EQ(load.body["settings"]["floatingBallTalk"], true);
  EXPECT_EQ(load.body["settings"]["syncEnabled"], true);
}

TEST(SettingsCommandsAcrossRuns, AStoredKeySurvivesARestart) {
  platform::test::TempHome home;
  const auto spec = [] { return testing::program_spec(); };
  {
    platform::InProcessApp first{spec()};
    ASSERT_TRUE(first.build_result().ok());
    ASSERT_EQ(first.client().invoke("larkwell_key_save", {{"provider", "deepseek"}, {"key", "sk-1"}}).status,
              200);
  }
  platform::InProcessApp second{spec()};
  ASSERT_TRUE(second.build_result().ok());
  EXPECT_EQ(second.client().invoke("larkwell_settings_load").body["keyConfigured"]["deepseek"], true);
  auto read = read_storage(second.app(), [](OpenStorage& storage) {
    return read_secret(secrets_folder(storage.app_data_dir), "deepseek");
  });
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, "sk-1");
}

TEST(SettingsCommandsWithoutStore, AnswerTheOpeningError) {
  testing::StorelessApp storeless;
  const std::string& opening_error = storeless.opening_error();
  auto client = storeless.client();
  for (const char* command : {"larkwell_settings_load", "larkwell_key_clear", "larkwell_settings_update"}) {
    auto answer = client.invoke(command, {{"provider", "glm"}, {"patch", Json::object()}});
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body, opening_error) << command;
  }
}

}  // namespace
}  // namespace larkwell
