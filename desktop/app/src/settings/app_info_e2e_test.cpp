// `larkwell_app_info` through the headless host with the real store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/app_context.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "test_support/program_fixture.h"
#include "test_support/storeless_app.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using platform::Json;

class AppInfoE2E : public testing::ProgramTest {
 protected:
  std::string stored_settings() {
    auto text = read_storage(running.app(), [](OpenStorage& s) -> Result<std::string> {
      LARKWELL_TRY(sqlite::Statement st,
                   s.connection.prepare("SELECT value FROM app_preferences WHERE key='app_settings'"));
      LARKWELL_TRY(bool row, st.step());
      if (!row) return fail("no settings row");
      return st.column_text(0);
    });
    EXPECT_TRUE(text.ok()) << text.message();
    return text.ok() ? *text : "";
  }
};

TEST_F(AppInfoE2E, AFreshStoreShowsTheDefaultsInTheFixedOrder) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  const Json snapshot = client.invoke("larkwell_settings_load").body;
  const std::string data_directory =
      fs::canonical(home.root() / "data" / "com.ostrel.todo" / "data").string();
  ASSERT_EQ(snapshot["dataDirectory"], data_directory);

  auto info = client.invoke("larkwell_app_info");
  ASSERT_EQ(info.status, 200) << info.text;
  const std::string expected =
      R"({"serviceMode":"official","semanticSearchAvailable":false,"dataDirectory":)" +
      Json(data_directory).dump() +
      R"(,"theme":"system","panelPalette":"default","floatingBallPalette":"default","panelOpacity":100,)"
      R"("windowLevel":"normal","pinnedToDesktop":false,"version":")" +
      std::string(kProductVersion) +
      R"(","quickDueOptions":[{"label":"今天","days":0},{"label":"明天","days":1},{"label":"后天","days":2},)"
      R"({"label":"+3天","days":3},{"label":"+7天","days":7}],"todoTabOrder":["today","pending","in_progress","completed"],)"
      R"("todoTabLabels":{},"todoTabHidden":[],"categories":)" +
      snapshot["categories"].dump() +
      R"(,"customers":[],"closeAction":"tray","floatingBallEnabled":true,"floatingBallSkin":"quibba",)"
      R"("customerLabel":"客户","todoSortOrder":"due"})";
  EXPECT_EQ(info.text, expected);
  EXPECT_EQ(
      snapshot["categories"][0].dump(),
      R"({"originalName":"工作","displayName":"工作","hidden":false,"builtIn":true,"color":"","activeCount":0})");
}

TEST_F(AppInfoE2E, CopiesTheStoredSettingsAndListsAndEmitsNothing) {
  ASSERT_TRUE(running.build_result().ok());
  auto updated = client.invoke("larkwell_settings_update",
                               {{"patch",
                                 {{"panelOpacity", 80},
                                  {"windowLevel", "top"},
                                  {"todoTabLabels", {{"today", "今日"}, {"pending", "待处理"}}},
                                  {"todoTabHidden", {"completed"}},
                                  {"closeAction", "exit"},
                                  {"customerLabel", "项目"},
                                  {"floatingBallEnabled", false}}}});
  ASSERT_EQ(updated.status, 200) << updated.text;
  ASSERT_EQ(client.invoke("larkwell_set_theme", {{"theme", "dark"}}).status, 200);
  // Saved in descending order; shown in ascending order.
  std::string stored = stored_settings();
  const std::string ascending = R"("todoTabLabels":{"pending":"待处理","today":"今日"})";
  const auto at = stored.find(ascending);
  ASSERT_NE(at, std::string::npos) << stored;
  stored.replace(at, ascending.size(), R"("todoTabLabels":{"today":"今日","pending":"待处理"})");
  sql("UPDATE app_preferences SET value='" + stored + "' WHERE key='app_settings'");

  auto created = client.invoke("larkwell_create_task", {{"draft",
                                                         {{"customerName", "Acme"},
                                                          {"category", "工作"},
                                                          {"title", "报价"},
                                                          {"note", ""},
                                                          {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
                                                          {"attachmentPaths", Json::array()}}}});
  ASSERT_EQ(created.status, 200) << created.text;

  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  auto info = client.invoke("larkwell_app_info");
  ASSERT_EQ(info.status, 200) << info.text;
  EXPECT_EQ(info.body["theme"], "dark");
  EXPECT_EQ(info.body["panelOpacity"], 80);
  EXPECT_EQ(info.body["windowLevel"], "top");
  EXPECT_EQ(info.body["todoTabHidden"], Json::array({"completed"}));
  EXPECT_EQ(info.body["closeAction"], "exit");
  EXPECT_EQ(info.body["customerLabel"], "项目");
  EXPECT_EQ(info.body["floatingBallEnabled"], false);
  EXPECT_NE(info.text.find(ascending), std::string::npos) << info.text;
  EXPECT_EQ(info.body["customers"].dump(),
            R"([{"originalName":"Acme","displayName":"Acme","activeCount":1}])");
  EXPECT_EQ(info.body["categories"][0]["activeCount"], 1);
  EXPECT_EQ(info.body["serviceMode"], "official");
  EXPECT_EQ(info.body["semanticSearchAvailable"], false);

  // The first event to arrive is the one of the change that follows, so the snapshot sent none.
  ASSERT_EQ(client.invoke("larkwell_set_theme", {{"theme", "light"}}).status, 200);
  auto event = events->next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-data-changed");
  EXPECT_EQ(client.invoke("larkwell_app_info").body["theme"], "light");
}

TEST_F(AppInfoE2E, FailuresAnswerTheirMessageAndBuildNothing) {
  ASSERT_TRUE(running.build_result().ok());
  sql("INSERT OR REPLACE INTO app_preferences(key,value) VALUES('app_settings','{\"theme\":1}')");
  auto unreadable = client.invoke("larkwell_app_info");
  EXPECT_EQ(unreadable.status, 422);
  EXPECT_EQ(unreadable.body, "本地设置 app_settings 无法读取，请保留文件并检查");

  sql("DELETE FROM app_preferences WHERE key='app_settings'");
  sql("INSERT OR REPLACE INTO app_preferences(key,value) VALUES('category_aliases','[')");
  auto categories = client.invoke("larkwell_app_info");
  EXPECT_EQ(categories.status, 422);
  EXPECT_EQ(categories.body, "本地设置 category_aliases 无法读取，请保留文件并检查");

  running.app().try_state<StorageState>()->slot.mark_poisoned();
  auto broken = client.invoke("larkwell_app_info");
  EXPECT_EQ(broken.status, 422);
  EXPECT_EQ(broken.body, "数据操作中断，请重启软件");
}

TEST(AppInfoWithoutStore, AnswersTheOpeningError) {
  testing::StorelessApp storeless;
  const std::string& opening_error = storeless.opening_error();
  auto answer = storeless.client().invoke("larkwell_app_info");
  EXPECT_EQ(answer.status, 422);
  EXPECT_EQ(answer.body, opening_error);
}

}  // namespace
}  // namespace larkwell
