// The sync commands as the main window calls them through the headless host, against the fake
// official service: the switch, the status with its pending count, a run's report and the
// windows' notice after it, and the refusals before anything is sent.
#include <gtest/gtest.h>

#include "kit/app_context.h"
#include "shell/lib.h"
#include "platform/headless/in_process.h"
#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

class SyncCommandsE2E : public ::testing::Test {
 protected:
  test::OfficialFixture fx;
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
  platform::HeadlessClient client = running.client();
};

TEST_F(SyncCommandsE2E, TheSwitchTheStatusAndARun) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  fx.service.server().clear_log();

  auto off = client.invoke("larkwell_sync_now");
  EXPECT_EQ(off.status, 422);
  EXPECT_EQ(off.body, "请先在设置中开启云同步");
  EXPECT_EQ(client.invoke("larkwell_sync_status").text, R"({"enabled":false,"pendingPush":0,"lastPushAt":null})");

  auto bad = client.invoke("larkwell_sync_set_enabled", {{"enabled", "yes"}});
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(client.invoke("larkwell_sync_set_enabled", {{"enabled", true}}).text, "null");
  auto signed_out = client.invoke("larkwell_sync_now");
  EXPECT_EQ(signed_out.body, "请先登录 Larkwell");
  EXPECT_TRUE(fx.service.server().requests().empty()) << "nothing is sent before the checks pass";

  ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
  ASSERT_TRUE(fx.service.confirm_login("acct-cmd"));
  ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
  Json draft = {{"customerName", "客户乙"}, {"category", ""},   {"title", "寄样品"},
                {"note", ""},           {"receivedAt", "2026-03-01T09:00:00.000+08:00"}, {"attachmentPaths", Json::array()}};
  auto created = client.invoke("larkwell_create_task", {{"draft", draft}});
  ASSERT_EQ(created.status, 200) << created.text;
  EXPECT_EQ(client.invoke("larkwell_sync_status").body["pendingPush"], 1);

  auto main = client.events("main");
  auto report = client.invoke("larkwell_sync_now");
  ASSERT_EQ(report.status, 200) << report.text;
  EXPECT_EQ(report.text, R"({"pushed":1,"conflicts":0,"pulled":1,"appliedRemote":0,"skipped":0,)"
                         R"("navigationChanged":true,"navigationWarning":null,"stepsWarning":null,"repeatWarning":null})");
  bool told = false;
  for (int i = 0; i < 20 && !told; ++i) {
    auto event = main->next(std::chrono::seconds(60));
    if (!event) break;
    told = event->first == "larkwell-data-changed";
  }
  EXPECT_TRUE(told) << "the windows hear of the run";
  Json status = client.invoke("larkwell_sync_status").body;
  EXPECT_EQ(status["pendingPush"], 0);
  EXPECT_TRUE(status["lastPushAt"].is_string());
  EXPECT_EQ(fx.service.sync().task_count("acct-cmd"), 1u);
}

}  // namespace
}  // namespace larkwell
