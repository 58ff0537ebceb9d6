// The smart-arrange commands through the headless host with the real store and secret store.
#include "recognition/smart_arrange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/test_support/scoped_env.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "test_support/program_fixture.h"
#include "test_support/storeless_app.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using platform::Json;

constexpr const char* kOff =
    R"({"preferences":{"enabled":false,"source":"official"},"available":false,"message":"智能整理已关闭"})";
constexpr const char* kNoKey = "请在设置中保存所选服务商的 API Key";
constexpr const char* kOwnKeyNotice = "使用自有 Key，消耗所选服务商账户额度";

class SmartArrangeE2E : public testing::ProgramTest {
 protected:
  platform::HttpAnswer set(bool enabled, const char* source) {
    return client.invoke("larkwell_set_smart_arrange",
                         {{"preferences", {{"enabled", enabled}, {"source", source}}}});
  }
  Json state() {
    auto answer = client.invoke("larkwell_smart_arrange_state");
    EXPECT_EQ(answer.status, 200) << answer.text;
    return answer.body;
  }
  fs::path secrets() { return home.root() / "data" / "com.ostrel.todo" / "data" / "secrets"; }
};

TEST_F(SmartArrangeE2E, OwnKeyFollowsTheChosenProvidersKeyOnly) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  EXPECT_EQ(client.invoke("larkwell_smart_arrange_state").text, kOff);

  auto saved = set(true, "byok");
  ASSERT_EQ(saved.status, 200) << saved.text;
  EXPECT_EQ(saved.text,
            std::string(R"({"preferences":{"enabled":true,"source":"byok"},"available":false,"message":")") +
                kNoKey + "\"}");

  ASSERT_EQ(client.invoke("larkwell_key_save", {{"provider", "deepseek"}, {"key", "sk-deep-1"}}).status, 200);
  auto ready = client.invoke("larkwell_smart_arrange_state");
  EXPECT_EQ(ready.body["available"], true);
  EXPECT_EQ(ready.body["message"], kOwnKeyNotice);
  EXPECT_EQ(ready.text.find("sk-deep"), std::string::npos) << "the key is in no reply";

  ASSERT_EQ(client.invoke("larkwell_settings_update", {{"patch", {{"aiProvider", "glm"}}}}).status, 200);
  EXPECT_EQ(state()["message"], kNoKey);
  ASSERT_EQ(client.invoke("larkwell_key_save", {{"provider", "glm"}, {"key", " sk-glm "}}).status, 200);
  ASSERT_EQ(client.invoke("larkwell_key_clear", {{"provider", "deepseek"}}).status, 200);
  EXPECT_EQ(state()["available"], true);

  auto route = with_storage(running.app(), resolve_smart_arrange_source);
  ASSERT_TRUE(route.ok()) << route.message();
  EXPECT_EQ(route->provider, "glm");
  EXPECT_EQ(route->api_key, "sk-glm");

  // A damaged key file is a reason shown in the status, not a failure of the command.
  std::ofstream(secrets() / "glm.key", std::ios::binary | std::ios::trunc) << "LARK";
  EXPECT_EQ(state()["message"], "密钥文件损坏，请重新保存");
  sql("INSERT OR REPLACE INTO app_preferences(key,value) VALUES('app_settings','{')");
  auto unreadable = state();
  EXPECT_EQ(unreadable["available"], false);
  EXPECT_EQ(unreadable["message"], "本地设置 app_settings 无法读取，请保留文件并检查");

  // Switched off, neither the settings nor the keys are read.
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  auto off = set(false, "byok");
  ASSERT_EQ(off.status, 200) << off.text;
  EXPECT_EQ(
      off.text,
      R"({"preferences":{"enabled":false,"source":"byok"},"available":false,"message":"智能整理已关闭"})");

  // The save announced nothing: the first event is that of the theme change.
  ASSERT_EQ(client.invoke("larkwell_set_theme", {{"theme", "dark"}}).status, 200);
  auto event = events->next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-data-changed");
}

TEST_F(SmartArrangeE2E, TheOfficialSourceStaysSavedWhileTheDeviceIsNotSignedIn) {
  ASSERT_TRUE(running.build_result().ok());
  // The built-in address of the official service, which the test home leaves blank.
  testing::ScopedEnv configured{"LARKWELL_API_BASE_URL", std::nullopt};
  ASSERT_EQ(client.invoke("larkwell_key_save", {{"provider", "deepseek"}, {"key", "sk-1"}}).status, 200);
  const std::string official =
      R"({"preferences":{"enabled":true,"source":"official"},"available":false,"message":"请先登录 Larkwell"})";
  EXPECT_EQ(set(true, "official").text, official);
  EXPECT_EQ(client.invoke("larkwell_smart_arrange_state").text, official);
  auto route = with_storage(running.app(), resolve_smart_arrange_source);
  EXPECT_EQ(route.message(), "请先登录并开通官方智能整理");
  ASSERT_EQ(set(false, "official").status, 200);
  EXPECT_EQ(with_storage(running.app(), resolve_smart_arrange_source).message(), "智能整理尚未开启");
}

TEST_F(SmartArrangeE2E, RefusalsAndUnreadablePreferences) {
  ASSERT_TRUE(running.build_result().ok());
  const std::string prefix = "invalid args `preferences` for command `larkwell_set_smart_arrange`: ";
  struct Case {
    Json args;
    std::string refusal;
  };
  const Case cases[] = {
      {Json::object(), prefix + "command larkwell_set_smart_arrange missing required key preferences"},
      {{{"preferences", {{"enabled", true}}}}, prefix + "missing field `source`"},
      {{{"preferences", {{"enabled", "yes"}, {"source", "byok"}}}},
       prefix + "invalid type: string \"yes\", expected a boolean"},
      {{{"preferences", {{"enabled", true}, {"source", "own"}}}},
       prefix + "unknown variant `own`, expected `official` or `byok`"},
      {{{"preferences", nullptr}}, prefix + "invalid type: null, expected struct SmartArrangePreferences"},
  };
  for (const Case& c : cases) {
    auto answer = client.invoke("larkwell_set_smart_arrange", c.args);
    EXPECT_EQ(answer.status, 422) << c.args;
    EXPECT_EQ(answer.body, c.refusal) << c.args;
  }
  EXPECT_EQ(client.invoke("larkwell_smart_arrange_state").text, kOff) << "nothing was saved";

  sql("INSERT OR REPLACE INTO app_preferences(key,value) VALUES('smart_arrange','{\"enabled\":1}')");
  auto unreadable = client.invoke("larkwell_smart_arrange_state");
  EXPECT_EQ(unreadable.status, 422);
  EXPECT_EQ(unreadable.body, "智能整理设置无法读取，请重新设置");
  // A save writes without reading, so it replaces the bad value.
  EXPECT_EQ(set(false, "official").text, kOff);

  running.app().try_state<StorageState>()->slot.mark_poisoned();
  EXPECT_EQ(client.invoke("larkwell_smart_arrange_state").body, "数据操作中断，请重启软件");
  EXPECT_EQ(set(true, "byok").body, "数据操作中断，请重启软件");
}

TEST(SmartArrangeWithoutStore, AnswersTheOpeningError) {
  testing::StorelessApp storeless;
  const std::string& opening_error = storeless.opening_error();
  auto client = storeless.client();
  EXPECT_EQ(client.invoke("larkwell_smart_arrange_state").body, opening_error);
  EXPECT_EQ(
      client.invoke("larkwell_set_smart_arrange", {{"preferences", {{"enabled", true}, {"source", "byok"}}}})
          .body,
      opening_error);
}

}  // namespace
}  // namespace larkwell
