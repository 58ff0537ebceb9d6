// Signing in, keeping the token fresh and signing out, as the page does it through the headless
// host, against the fake official service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/time.h"
#include "kit/app_context.h"
#include "platform/headless/in_process.h"
#include "shell/program.h"
#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using platform::Json;

WallTime e2e_wall_at(const char* text) {
  auto t = parse_rfc3339(text);
  return WallTime(std::chrono::duration_cast<WallTime::duration>(t->time_since_epoch()));
}

bool any_file_holds(const fs::path& root, const std::string& needle) {
  for (const auto& entry :
       fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().find(needle) != std::string::npos) return true;
  }
  return false;
}

class OfficialE2E : public ::testing::Test {
 protected:
  ScopedTestClock clock{e2e_wall_at("2026-03-01T10:00:00Z")};
  test::OfficialFixture fx;
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
  platform::HeadlessClient client = running.client();

  std::size_t requests_to(const std::string& path) {
    return fx.service.server().requests_to("/v1/larkwell/" + path).size();
  }
  fs::path session_file() {
    return fx.home.root() / "data" / "com.ostrel.todo" / "data" / "secrets" / "official-session.key";
  }
};

TEST_F(OfficialE2E, SignInRefreshAndSignOut) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto before = client.invoke("larkwell_official_account");
  ASSERT_EQ(before.status, 200) << before.text;
  EXPECT_EQ(before.body["configured"], true);
  EXPECT_EQ(before.body["loggedIn"], false);
  EXPECT_EQ(before.body["accountId"], nullptr);

  auto begun = client.invoke("larkwell_official_begin");
  ASSERT_EQ(begun.status, 200) << begun.text;
  EXPECT_EQ(begun.body["status"], "pending");
  EXPECT_EQ(begun.body["pollIntervalMs"], 1000);
  auto waiting = client.invoke("larkwell_official_poll");
  ASSERT_EQ(waiting.status, 200) << waiting.text;
  EXPECT_EQ(waiting.text, R"({"status":"pending","qrCodeDataUrl":null,"expiresAt":"2026-03-01T10:05:00Z",)"
                          R"("pollIntervalMs":1000,"account":null})");

  ASSERT_TRUE(fx.service.confirm_login("acct-e2e"));
  auto confirmed = client.invoke("larkwell_official_poll");
  ASSERT_EQ(confirmed.status, 200) << confirmed.text;
  EXPECT_EQ(confirmed.body["status"], "confirmed");
  EXPECT_EQ(confirmed.body["account"],
            Json::parse(
                R"({"configured":true,"loggedIn":true,"accountId":"acct-e2e","message":"已登录 Larkwell"})"));
  ASSERT_TRUE(fs::exists(session_file()));
  auto account = client.invoke("larkwell_official_account");
  EXPECT_EQ(account.body["accountId"], "acct-e2e");
  EXPECT_EQ(account.body["loggedIn"], true);

  // The token lives an hour: it is used as it is until 30 s before its end.
  clock.set_wall(e2e_wall_at("2026-03-01T10:59:29Z"));
  EXPECT_EQ(client.invoke("larkwell_official_account").body["loggedIn"], true);
  EXPECT_EQ(requests_to("auth/session"), 0u);
  clock.set_wall(e2e_wall_at("2026-03-01T10:59:30Z"));
  EXPECT_EQ(client.invoke("larkwell_official_account").body["loggedIn"], true);
  EXPECT_EQ(requests_to("auth/session"), 1u);

  // Smart arrange through the official service serves while the device is signed in.
  auto arranged = client.invoke("larkwell_set_smart_arrange",
                                {{"preferences", {{"enabled", true}, {"source", "official"}}}});
  ASSERT_EQ(arranged.status, 200) << arranged.text;
  EXPECT_EQ(arranged.body["available"], true);

  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  auto out = client.invoke("larkwell_official_logout");
  ASSERT_EQ(out.status, 200) << out.text;
  EXPECT_EQ(out.body, nullptr);
  EXPECT_FALSE(fs::exists(session_file()));
  auto logout = fx.service.server().requests_to("/v1/larkwell/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].body, "{}");
  for (const auto& [id, device] : fx.service.devices()) EXPECT_TRUE(device.signed_out) << id;
  // The unread monitor may still report the signed-in account before the sign-out's own event.
  auto event = events->next();
  while (event && event->first == "larkwell-feedback-unread" && event->second["accountKey"] == "acct-e2e") {
    event = events->next();
  }
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-feedback-unread");
  EXPECT_EQ(
      event->second.dump(),
      R"({"accountKey":"","snapshot":{"unreadCount":0,"latestUnreadMessageId":null,"latestReplyAt":null},"notify":false})");
  auto state = client.invoke("larkwell_smart_arrange_state");
  EXPECT_EQ(state.body["preferences"], Json::parse(R"({"enabled":false,"source":"official"})"));
  EXPECT_EQ(client.invoke("larkwell_official_account").body["loggedIn"], false);

  // Neither the access token nor the device secret is in any file of the user's folders.
  const std::string bearer = *logout[0].header("Authorization");
  ASSERT_TRUE(bearer.starts_with("Bearer lat_"));
  EXPECT_FALSE(any_file_holds(fx.home.root(), bearer.substr(7)));
  EXPECT_FALSE(any_file_holds(fx.home.root(), testing::kFakeDeviceSecretPrefix));
}

TEST_F(OfficialE2E, SigningOutWithoutASessionAndWhenTheServiceIsAway) {
  ASSERT_TRUE(running.build_result().ok());
  auto out = client.invoke("larkwell_official_logout");
  EXPECT_EQ(out.status, 200) << out.text;
  EXPECT_TRUE(fx.service.server().requests_to("/v1/larkwell/auth/logout").empty());

  ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
  ASSERT_TRUE(fx.service.confirm_login("acct-1"));
  ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
  fx.service.server().script_once("/v1/larkwell/auth/logout", testing::ScriptedAnswer::json(401, "{}"));
  EXPECT_EQ(client.invoke("larkwell_official_logout").status, 200);
  EXPECT_FALSE(fs::exists(session_file()));

  ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
  ASSERT_TRUE(fx.service.confirm_login("acct-1"));
  ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
  fx.service.server().script_once("/v1/larkwell/auth/logout", testing::ScriptedAnswer::json(503, "{}"));
  auto refused = client.invoke("larkwell_official_logout");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "官方服务暂不可用，请稍后再试");
  EXPECT_TRUE(fs::exists(session_file()));

  auto poll = client.invoke("larkwell_official_poll");
  EXPECT_EQ(poll.status, 422);
  EXPECT_EQ(poll.text, R"({"message":"请重新开始登录","retryable":false})");
}

}  // namespace
}  // namespace larkwell
