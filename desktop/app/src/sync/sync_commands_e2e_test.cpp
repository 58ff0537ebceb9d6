// The sync commands as the main window calls them through the headless host, against the fake
// official service: the switch, the status with its pending count, a run's report and the
// windows' notice after it, and the refusals before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/time.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "platform/headless/in_process.h"
#include "shell/program.h"
#include "test_support/official_fixture.h"
#include "test_support/time_zone.h"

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
  EXPECT_EQ(client.invoke("larkwell_sync_status").text,
            R"({"enabled":false,"pendingPush":0,"lastPushAt":null})");

  auto bad = client.invoke("larkwell_sync_set_enabled", {{"enabled", "yes"}});
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(client.invoke("larkwell_sync_set_enabled", {{"enabled", true}}).text, "null");
  auto signed_out = client.invoke("larkwell_sync_now");
  EXPECT_EQ(signed_out.body, "请先登录 Larkwell");
  EXPECT_TRUE(fx.service.server().requests().empty()) << "nothing is sent before the checks pass";

  ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
  ASSERT_TRUE(fx.service.confirm_login("acct-cmd"));
  ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
  Json draft = {{"customerName", "客户乙"},
                {"category", ""},
                {"title", "寄样品"},
                {"note", ""},
                {"receivedAt", "2026-03-01T09:00:00.000+08:00"},
                {"attachmentPaths", Json::array()}};
  auto created = client.invoke("larkwell_create_task", {{"draft", draft}});
  ASSERT_EQ(created.status, 200) << created.text;
  EXPECT_EQ(client.invoke("larkwell_sync_status").body["pendingPush"], 1);

  auto main = client.events("main");
  auto report = client.invoke("larkwell_sync_now");
  ASSERT_EQ(report.status, 200) << report.text;
  EXPECT_EQ(report.text,
            R"({"pushed":1,"conflicts":0,"pulled":0,"appliedRemote":0,"skipped":0,"navigationChanged":true,)"
            R"("navigationWarning":null,"stepsWarning":null,"repeatWarning":null,"pushWarning":null})");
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

// The storm after an account was bound again: rows kept with an offset east of UTC, as a pull or
// a backup gave them, and a row that stays pending (stamped ahead of this clock). The offset rows
// are not pending after a run; a run that pushes the ahead row again and brings nothing in does not
// tell the windows, whose notice would ask for the next run at once.
TEST_F(SyncCommandsE2E, RowsThatStayPendingDoNotDriveOneRunAfterAnother) {
  test::ScopedTimeZone zone("Asia/Shanghai");
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  ASSERT_EQ(client.invoke("larkwell_sync_set_enabled", {{"enabled", true}}).status, 200);
  ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
  ASSERT_TRUE(fx.service.confirm_login("acct-storm"));
  ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
  std::vector<std::string> ids;
  for (const char* title : {"东八区一", "东八区二", "时钟超前"}) {
    Json draft = {{"customerName", "客户"},
                  {"title", title},
                  {"note", ""},
                  {"receivedAt", "2026-03-01T09:00:00.000+08:00"},
                  {"attachmentPaths", Json::array()}};
    auto created = client.invoke("larkwell_create_task", {{"draft", draft}});
    ASSERT_EQ(created.status, 200) << created.text;
    ids.push_back(created.body["id"]);
  }
  // The first two as a pull leaves them: an instant before now, written in the local offset.
  auto stamped = with_storage(running.app(), [&](OpenStorage& s) -> Status {
    const std::string east = format_local_timestamp(to_time_point(wall_now()) - std::chrono::minutes(5));
    for (std::size_t i = 0; i < 2; ++i) {
      LARKWELL_TRY_STATUS(
          s.connection.execute("UPDATE todo_tasks SET updated_at='" + east + "' WHERE id='" + ids[i] + "'"));
    }
    return s.connection.execute(
        "UPDATE todo_tasks SET updated_at='2099-01-01T08:00:00.000+08:00' WHERE id='" + ids[2] + "'");
  });
  ASSERT_TRUE(stamped.ok()) << stamped.message();

  ASSERT_EQ(client.invoke("larkwell_sync_now").status, 200);
  EXPECT_EQ(client.invoke("larkwell_sync_status").body["pendingPush"], 0)
      << "a row stamped ahead of this clock is not pending once the service took it";

  auto main = client.events("main");
  ASSERT_TRUE(main->connected());
  auto again = client.invoke("larkwell_sync_now");
  ASSERT_EQ(again.status, 200) << again.text;
  EXPECT_EQ(again.body["pushed"], 0);
  ASSERT_EQ(client
                .invoke("framework:event.emit_to",
                        {{"target", "main"}, {"event", "storm-marker"}, {"payload", nullptr}})
                .status,
            200);
  std::vector<std::string> heard;
  while (auto event = main->next(std::chrono::seconds(60))) {
    if (event->first == "storm-marker") break;
    heard.push_back(event->first);
  }
  // The notice every run gives; with nothing pending the window's request that follows it runs
  // nothing, so no run drives the next.
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "larkwell-data-changed"), 1);
  EXPECT_EQ(client.invoke("larkwell_sync_status").body["pendingPush"], 0);
}

}  // namespace
}  // namespace larkwell
