#include "official/official_session.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "records/official_credentials_json.h"
#include "secrets/secret_store.h"
#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

using testing::ScriptedAnswer;

WallTime session_wall_at(const char* text) {
  auto t = parse_rfc3339(text);
  EXPECT_TRUE(t) << text;
  return WallTime(std::chrono::duration_cast<WallTime::duration>(t->time_since_epoch()));
}

class SessionTest : public ::testing::Test {
 protected:
  ScopedTestClock clock{session_wall_at("2026-03-01T10:00:00Z")};
  test::OfficialFixture fx;
  testing::LoopbackHttpsServer& server = fx.service.server();

  void write_session(const Credentials& credentials, const std::string& base) {
    ASSERT_TRUE(
        write_secret(fx.secrets(), "official-session", write_stored_session_json({base, credentials})).ok());
  }
  std::size_t refreshes() { return server.requests_to("/v1/larkwell/auth/session").size(); }
};

TEST_F(SessionTest, StoresTheSessionWithItsBaseAddress) {
  OfficialClient client = fx.client();
  EXPECT_EQ(load_session(client).value(), std::nullopt);
  Credentials signed_in = fx.sign_in("acct-1");
  EXPECT_EQ(fx.stored_session_text(), R"({"base_url":")" + client.base_text +
                                          R"(","credentials":{"accountId":"acct-1","deviceCredentialId":")" +
                                          signed_in.device_credential_id + R"(","deviceSecret":")" +
                                          signed_in.device_secret + R"(","accessToken":")" +
                                          signed_in.access_token + R"(","accessTokenExpiresAt":")" +
                                          signed_in.access_token_expires_at + R"("}})");
  EXPECT_EQ(load_session(client).value(), signed_in);
  EXPECT_EQ(require_official_account(client).value(), (AccountBinding{client.base_text, "acct-1"}));
  EXPECT_TRUE(session_matches_account(client, client.base_text, "acct-1"));
  EXPECT_FALSE(session_matches_account(client, client.base_text, "acct-2"));
  std::string without_slash = client.base_text;
  without_slash.pop_back();
  EXPECT_FALSE(session_matches_account(client, without_slash, "acct-1"));

  // The same address written without its trailing "/" is the same service.
  {
    testing::ScopedEnv env("LARKWELL_API_BASE_URL", without_slash);
    EXPECT_EQ(load_session(fx.client()).value(), signed_in);
  }
  // Another address: every use is refused and the entry stays.
  const std::string before = fx.stored_session_text();
  {
    testing::ScopedEnv env("LARKWELL_API_BASE_URL", "https://127.0.0.1:1/");
    OfficialClient elsewhere = fx.client();
    const ServiceError moved = make_official_error("configuration", "官方服务地址已变更，请重新登录");
    EXPECT_EQ(load_session(elsewhere).error(), moved);
    EXPECT_EQ(ensure_access_token(elsewhere).error(), moved);
    EXPECT_EQ(require_official_account(elsewhere).error(), moved);
  }
  EXPECT_EQ(fx.stored_session_text(), before);
}

TEST_F(SessionTest, RefusesCredentialsThatAreNotTheService) {
  OfficialClient client = fx.client();
  Credentials good{"a", "d", "lds_secret", "lat_token", "2026-03-01T11:00:00Z"};
  const ServiceError refused = make_official_error("response", "登录服务返回的凭据无效");
  for (auto spoil : std::vector<void (*)(Credentials&)>{
           [](Credentials& c) { c.account_id.clear(); },
           [](Credentials& c) { c.device_credential_id.clear(); },
           [](Credentials& c) { c.device_secret = "lat_secret"; },
           [](Credentials& c) { c.device_secret = "lds"; },
           [](Credentials& c) { c.access_token = "lds_token"; },
           [](Credentials& c) { c.access_token_expires_at = "tomorrow"; },
       }) {
    Credentials bad = good;
    spoil(bad);
    EXPECT_EQ(store_session(client, bad).error(), refused);
  }
  EXPECT_EQ(fx.stored_session_text(), "");
  Credentials shortest = good;
  shortest.device_secret = "lds_";
  shortest.access_token = "lat_";
  EXPECT_TRUE(store_session(client, shortest).ok());
}

TEST_F(SessionTest, RefreshesWhenAtMostThirtySecondsAreLeft) {
  fx.service.set_token_lifetime(std::chrono::seconds(3600));
  Credentials first = fx.sign_in("acct-1");
  EXPECT_EQ(first.access_token_expires_at, "2026-03-01T11:00:00Z");
  OfficialClient client = fx.client();

  clock.set_wall(session_wall_at("2026-03-01T10:59:29Z"));  // 31 s left
  EXPECT_EQ(ensure_access_token(client).value(), first);
  EXPECT_EQ(refreshes(), 0u);

  clock.set_wall(session_wall_at("2026-03-01T10:59:30Z"));  // 30 s left
  Credentials second = ensure_access_token(client).value();
  ASSERT_EQ(refreshes(), 1u);
  EXPECT_EQ(server.requests_to("/v1/larkwell/auth/session")[0].body,
            R"({"deviceCredentialId":")" + first.device_credential_id + R"(","deviceSecret":")" +
                first.device_secret + R"("})");
  EXPECT_FALSE(server.requests_to("/v1/larkwell/auth/session")[0].header("Authorization"));
  EXPECT_NE(second.access_token, first.access_token);
  EXPECT_EQ(second.account_id, first.account_id);
  EXPECT_EQ(second.device_secret, first.device_secret);
  EXPECT_EQ(second.access_token_expires_at, "2026-03-01T11:59:30Z");
  EXPECT_EQ(load_session(client).value(), second);
  EXPECT_EQ(ensure_access_token(client).value(), second);
  EXPECT_EQ(refreshes(), 1u);
}

TEST_F(SessionTest, ComparesWholeSecondsOfTheUtcInstant) {
  Credentials signed_in = fx.sign_in("acct-1");
  OfficialClient client = fx.client();
  clock.set_wall(session_wall_at("2026-03-01T10:00:00.500Z"));
  struct Case {
    const char* expiry;
    bool refreshed;
  };
  const Case cases[] = {
      {"2026-03-01T10:00:31.000Z", false},  {"2026-03-01T10:00:30.900Z", true},
      {"2026-03-01T18:00:31+08:00", false}, {"2026-03-01T18:00:30+08:00", true},
      {"2026-02-28T00:00:00Z", true},
  };
  for (const Case& c : cases) {
    Credentials stored = signed_in;
    stored.access_token_expires_at = c.expiry;
    write_session(stored, client.base_text);
    const std::size_t before = refreshes();
    ASSERT_TRUE(ensure_access_token(client).ok()) << c.expiry;
    EXPECT_EQ(refreshes() - before, c.refreshed ? 1u : 0u) << c.expiry;
  }
}

TEST_F(SessionTest, AnUnreadableOrDamagedSessionIsNeverRewritten) {
  Credentials signed_in = fx.sign_in("acct-1");
  OfficialClient client = fx.client();
  Credentials odd = signed_in;
  odd.access_token_expires_at = "1772359200";
  write_session(odd, client.base_text);
  EXPECT_EQ(ensure_access_token(client).error(),
            make_official_error("session_invalid", "登录凭据无效，请重新登录"));
  EXPECT_EQ(refreshes(), 0u);

  ASSERT_TRUE(write_secret(fx.secrets(), "official-session", R"({"base_url":"x","credentials":null})").ok());
  EXPECT_EQ(load_session(client).error(), make_official_error("storage", "登录凭据损坏，请重新登录"));
  EXPECT_EQ(ensure_access_token(client).error().message, "登录凭据损坏，请重新登录");
  EXPECT_EQ(fx.stored_session_text(), R"({"base_url":"x","credentials":null})");

  ASSERT_TRUE(remove_secret(fx.secrets(), "official-session").ok());
  EXPECT_EQ(ensure_access_token(client).error(), make_official_error("session_invalid", "请先登录 Larkwell"));
  EXPECT_EQ(require_official_account(client).error(),
            make_official_error("session_invalid", "请先登录 Larkwell"));
  EXPECT_FALSE(session_matches_account(client, client.base_text, "acct-1"));
}

TEST_F(SessionTest, AFailedRefreshKeepsTheOldSession) {
  Credentials signed_in = fx.sign_in("acct-1");
  OfficialClient client = fx.client();
  clock.set_wall(session_wall_at("2026-03-01T11:00:00Z"));
  const std::string before = fx.stored_session_text();

  server.script_once(
      "/v1/larkwell/auth/session",
      ScriptedAnswer::json(200,
                           R"({"accessToken":"xyz_token","accessTokenExpiresAt":"2026-03-01T12:00:00Z"})"));
  EXPECT_EQ(ensure_access_token(client).error(), make_official_error("response", "登录服务返回的凭据无效"));
  server.script_once(
      "/v1/larkwell/auth/session",
      ScriptedAnswer::json(200, R"({"accessToken":"lat_x","accessTokenExpiresAt":1772362800})"));
  EXPECT_EQ(ensure_access_token(client).error(), make_official_error("response", "官方服务返回格式无效"));
  server.script_once("/v1/larkwell/auth/session",
                     ScriptedAnswer::json(401, R"({"error":"session_invalid"})"));
  EXPECT_EQ(ensure_access_token(client).error(),
            make_official_error("session_invalid", "登录已失效，请重新登录"));
  EXPECT_EQ(fx.stored_session_text(), before);
}

TEST_F(SessionTest, ASignOutOrSwitchDuringTheRefreshWins) {
  Credentials first = fx.sign_in("acct-1");
  OfficialClient client = fx.client();
  clock.set_wall(session_wall_at("2026-03-01T11:00:00Z"));
  const std::filesystem::path secrets = fx.secrets();
  const std::string refreshed = R"({"accessToken":"lat_new","accessTokenExpiresAt":"2026-03-01T12:00:00Z"})";

  fx.service.route("auth/session", [&](const testing::LoggedRequest&) {
    (void)remove_secret(secrets, "official-session");
    return ScriptedAnswer::json(200, refreshed);
  });
  EXPECT_EQ(ensure_access_token(client).error(),
            make_official_error("session_changed", "账号已退出，同步已停止"));
  EXPECT_EQ(fx.stored_session_text(), "");

  write_session(first, client.base_text);
  const std::string other = write_stored_session_json(
      {client.base_text, Credentials{"acct-2", "dev-x", "lds_s", "lat_t", "2026-03-01T13:00:00Z"}});
  fx.service.route("auth/session", [&](const testing::LoggedRequest&) {
    (void)write_secret(secrets, "official-session", other);
    return ScriptedAnswer::json(200, refreshed);
  });
  EXPECT_EQ(ensure_access_token(client).error(),
            make_official_error("session_changed", "账号已切换，同步已停止"));
  EXPECT_EQ(fx.stored_session_text(), other);
}

TEST_F(SessionTest, AccountBoundRequestsStopWhenTheAccountChanges) {
  Credentials first = fx.sign_in("acct-1");
  OfficialClient client = fx.client();
  const std::filesystem::path secrets = fx.secrets();
  const std::string first_text = fx.stored_session_text();
  const std::string other = write_stored_session_json(
      {client.base_text, Credentials{"acct-2", "dev-x", "lds_s", "lat_t", "2026-03-01T13:00:00Z"}});
  json::SortedValue body = json::SortedValue{{"cursor", nullptr}, {"limit", 100}};
  auto pull = [&](const Credentials& as) {
    return account_bound_request(client, as, HttpMethod::post, "sync/pull", &body, read_any_json);
  };
  const ServiceError switched = make_official_error("session_changed", "账号已切换，同步已停止");

  fx.service.route("sync/pull", [&](const testing::LoggedRequest& r) {
    EXPECT_EQ(fx.service.authorised(r), "acct-1");
    return ScriptedAnswer::json(200, R"({"tasks":[]})");
  });
  ASSERT_TRUE(pull(first).ok());
  EXPECT_EQ(server.requests_to("/v1/larkwell/sync/pull").back().body, R"({"cursor":null,"limit":100})");

  ASSERT_TRUE(write_secret(secrets, "official-session", other).ok());
  EXPECT_EQ(pull(first).error(), switched);
  EXPECT_EQ(server.requests_to("/v1/larkwell/sync/pull").size(), 1u);

  ASSERT_TRUE(write_secret(secrets, "official-session", first_text).ok());
  fx.service.route("sync/pull", [&](const testing::LoggedRequest&) {
    (void)write_secret(secrets, "official-session", other);
    return ScriptedAnswer::json(200, R"({"tasks":[]})");
  });
  EXPECT_EQ(pull(first).error(), switched);

  ASSERT_TRUE(remove_secret(secrets, "official-session").ok());
  EXPECT_EQ(pull(first).error(), make_official_error("session_invalid", "请先登录 Larkwell"));

  // The caller's token is used as it is: an expired one comes back as the service's 401.
  ASSERT_TRUE(write_secret(secrets, "official-session", first_text).ok());
  fx.service.route("sync/pull", [&](const testing::LoggedRequest& r) {
    return fx.service.authorised(r) ? ScriptedAnswer::json(200, "{}") : ScriptedAnswer::json(401, "{}");
  });
  clock.set_wall(session_wall_at("2026-03-01T12:00:00Z"));
  EXPECT_EQ(pull(first).error(), make_official_error("session_invalid", "登录已失效，请重新登录"));
  EXPECT_EQ(refreshes(), 0u);
}

}  // namespace
}  // namespace larkwell
