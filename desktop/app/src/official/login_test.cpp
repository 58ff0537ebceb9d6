#include "official/login.h"

#include <gtest/gtest.h>

#include "official/official_session.h"
#include "records/command_error_answer.h"
#include "records/official_login_json.h"
#include "secrets/secret_store.h"
#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

using testing::ScriptedAnswer;

std::string attempt_json(const std::string& qr, const std::string& interval = "1000") {
  return R"({"loginId":"L1","pollToken":"P1","pollIntervalMs":)" + interval + R"(,"qrCodeDataUrl":")" + qr +
         R"(","expiresAt":"2026-03-01T10:05:00Z"})";
}

class LoginTest : public ::testing::Test {
 protected:
  test::OfficialFixture fx;
  testing::LoopbackHttpsServer& server = fx.service.server();
  OfficialServiceState state;
  OfficialSlots slots;

  OfficialClient client() {
    OfficialClient c = fx.client();
    c.diagnostics = fx.sink;
    return c;
  }
  ServiceResult<LoginState> begin() {
    return begin_login(client(), slots, state, state.advance_generation());
  }
  ServiceResult<LoginState> poll() { return poll_login(client(), slots, state, state.generation()); }
};

TEST_F(LoginTest, BeginPollConfirmAndTheAccount) {
  ServiceResult<LoginState> begun = begin();
  ASSERT_TRUE(begun.ok()) << begun.error().message;
  EXPECT_EQ(begun->status, "pending");
  EXPECT_TRUE(begun->qr_code_data_url->starts_with("data:image/png;base64,"));
  EXPECT_EQ(begun->poll_interval_ms, 1000u);
  EXPECT_FALSE(begun->account);
  EXPECT_EQ(server.requests_to("/v1/larkwell/auth/begin")[0].body, R"({"deviceLabel":"Larkwell on Linux"})");
  ASSERT_TRUE(slots.pending_login);

  ServiceResult<LoginState> waiting = poll();
  ASSERT_TRUE(waiting.ok());
  EXPECT_EQ(encode_login_state(*waiting), R"({"status":"pending","qrCodeDataUrl":null,"expiresAt":")" +
                                              slots.pending_login->expires_at +
                                              R"(","pollIntervalMs":1000,"account":null})");
  EXPECT_EQ(server.requests_to("/v1/larkwell/auth/poll")[0].body,
            R"({"loginId":")" + slots.pending_login->login_id + R"(","pollToken":")" +
                slots.pending_login->poll_token + R"("})");

  ASSERT_TRUE(fx.service.confirm_login("acct-7"));
  ServiceResult<LoginState> confirmed = poll();
  ASSERT_TRUE(confirmed.ok()) << confirmed.error().message;
  EXPECT_EQ(confirmed->status, "confirmed");
  EXPECT_EQ(confirmed->account, (AccountState{true, true, "acct-7", "已登录 Larkwell"}));
  EXPECT_FALSE(slots.pending_login);
  EXPECT_EQ(load_session(fx.client()).value()->account_id, "acct-7");
  EXPECT_EQ(poll().error(), make_official_error("login_missing", "请重新开始登录"));

  EXPECT_EQ(fx.sink->records().size(), 3u);  // begin and two polls; the poll without an attempt sent nothing
  ServiceResult<AccountState> account = read_account_state(fx.data_directory());
  EXPECT_EQ(account.value(), (AccountState{true, true, "acct-7", "已登录 Larkwell"}));
}

TEST_F(LoginTest, RefusesQrCodesThatAreNoPictureOfTheRightKind) {
  const std::string png = "data:image/png;base64,";
  const std::string jpeg = "data:image/jpeg;base64,";
  struct Case {
    std::string qr;
    bool accepted;
  };
  const Case cases[] = {
      {png, true},
      {jpeg + "AAAA", true},
      {png.substr(0, 21), false},
      {png + std::string(900'000 - png.size(), 'A'), true},
      {png + std::string(900'001 - png.size(), 'A'), false},
      {"data:image/gif;base64,R0lGODlh", false},
      {"DATA:image/png;base64,AAAA", false},
  };
  for (const Case& c : cases) {
    server.script_once("/v1/larkwell/auth/begin", ScriptedAnswer::json(200, attempt_json(c.qr)));
    ServiceResult<LoginState> begun = begin();
    EXPECT_EQ(begun.ok(), c.accepted) << c.qr.substr(0, 30) << " " << c.qr.size();
    if (!c.accepted) {
      EXPECT_EQ(begun.error(), make_official_error("response", "二维码格式无效，请重新获取"));
      EXPECT_FALSE(slots.pending_login);
    }
    slots.pending_login.reset();
  }
}

TEST_F(LoginTest, ClampsThePollInterval) {
  struct Case {
    const char* given;
    std::optional<std::uint64_t> page;  // none: the answer does not read
  };
  const Case cases[] = {{"0", 1000},
                        {"1000", 1000},
                        {"1001", 1001},
                        {"60000", 10000},
                        {"18446744073709551615", 10000},
                        {"-1", std::nullopt},
                        {"1.5", std::nullopt}};
  for (const Case& c : cases) {
    server.script_once("/v1/larkwell/auth/begin",
                       ScriptedAnswer::json(200, attempt_json("data:image/png;base64,", c.given)));
    ServiceResult<LoginState> begun = begin();
    if (!c.page) {
      EXPECT_EQ(begun.error(), make_official_error("response", "官方服务返回格式无效")) << c.given;
      continue;
    }
    ASSERT_TRUE(begun.ok()) << c.given;
    EXPECT_EQ(begun->poll_interval_ms, *c.page) << c.given;
    EXPECT_EQ(std::to_string(slots.pending_login->poll_interval_ms), c.given);
    slots.pending_login.reset();
  }
}

TEST_F(LoginTest, APendingAttemptIsCancelledBeforeANewBegin) {
  ASSERT_TRUE(begin().ok());
  const LoginAttempt first = *slots.pending_login;
  ASSERT_TRUE(begin().ok());
  auto cancels = server.requests_to("/v1/larkwell/auth/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].body,
            R"({"loginId":")" + first.login_id + R"(","pollToken":")" + first.poll_token + R"("})");
  EXPECT_NE(slots.pending_login->login_id, first.login_id);

  server.script_once("/v1/larkwell/auth/cancel", ScriptedAnswer::json(500, "{}"));
  EXPECT_EQ(begin().error().message, "官方服务未完成请求，请稍后重试");
  EXPECT_FALSE(slots.pending_login);

  // Cancel: nothing pending asks nothing; a pending attempt is gone whatever the service says.
  const std::size_t before = server.requests().size();
  EXPECT_TRUE(cancel_login(client(), slots).ok());
  EXPECT_EQ(server.requests().size(), before);
  ASSERT_TRUE(begin().ok());
  server.script_once("/v1/larkwell/auth/cancel", ScriptedAnswer::json(503, "{}"));
  EXPECT_EQ(cancel_login(client(), slots).error().message, "官方服务暂不可用，请稍后再试");
  EXPECT_FALSE(slots.pending_login);
}

TEST_F(LoginTest, PollAnswersThatDoNotEndTheAttempt) {
  ASSERT_TRUE(begin().ok());
  const std::string expires = slots.pending_login->expires_at;
  struct Case {
    std::string body;
    ServiceError error;
  };
  const Case cases[] = {
      {R"({"product":"Larkwell","status":"pending","expiresAt":"x"})", {"response", "登录状态无效"}},
      {R"({"product":"larkwell","status":"waiting","expiresAt":"x"})", {"response", "登录状态无效"}},
      {R"({"product":"larkwell","status":"confirmed","expiresAt":"x"})", {"response", "登录凭据缺失"}},
      {R"({"product":"larkwell","status":"confirmed","expiresAt":"x","credentials":null})",
       {"response", "登录凭据缺失"}},
      {R"({"product":"larkwell","status":"confirmed","expiresAt":"x","credentials":{"accountId":"a"}})",
       {"response", "官方服务返回格式无效"}},
      {R"({"product":"larkwell","status":"confirmed","expiresAt":"x","credentials":{"accountId":"a",)"
       R"("deviceCredentialId":"d","deviceSecret":"bad","accessToken":"lat_t","accessTokenExpiresAt":"2026-03-01T11:00:00Z"}})",
       {"response", "登录服务返回的凭据无效"}},
      {R"({"status":"pending","expiresAt":"x"})", {"response", "官方服务返回格式无效"}},
  };
  for (const Case& c : cases) {
    server.script_once("/v1/larkwell/auth/poll", ScriptedAnswer::json(200, c.body));
    EXPECT_EQ(poll().error(), c.error) << c.body;
    EXPECT_TRUE(slots.pending_login) << c.body;
  }
  server.script_once("/v1/larkwell/auth/poll", ScriptedAnswer::json(429, "{}"));
  ServiceResult<LoginState> limited = poll();
  EXPECT_EQ(encode_command_error_answer(
                classify_official_error_retryable(limited.error().code, limited.error().message)),
            R"({"message":"操作过于频繁，请稍后重试","retryable":false})");
  EXPECT_EQ(fx.stored_session_text(), "");

  // The attempt is still there: the real answer comes through.
  ASSERT_TRUE(fx.service.expire_login());
  ServiceResult<LoginState> expired = poll();
  ASSERT_TRUE(expired.ok());
  EXPECT_EQ(expired->status, "expired");
  EXPECT_EQ(expired->expires_at, expires);
  EXPECT_FALSE(slots.pending_login);
}

TEST_F(LoginTest, ANewerCommandVoidsABeginOrPollInFlight) {
  const std::uint64_t generation = state.advance_generation();
  state.advance_generation();  // a cancel or a newer begin while the request was out
  EXPECT_EQ(begin_login(client(), slots, state, generation).error(),
            make_official_error("cancelled", "本次登录已取消"));
  ASSERT_TRUE(slots.pending_login);  // left for the newer command to cancel at the service
  ASSERT_TRUE(fx.service.confirm_login("acct-1"));
  const std::uint64_t poll_generation = state.generation();
  state.advance_generation();  // signed out meanwhile
  EXPECT_EQ(poll_login(client(), slots, state, poll_generation).error().code, "cancelled");
  EXPECT_TRUE(slots.pending_login);
  EXPECT_EQ(fx.stored_session_text(), "");
}

TEST_F(LoginTest, TheAccountStateNeverFailsForAMissingOrRefusedSession) {
  {
    testing::ScopedEnv env("LARKWELL_API_BASE_URL", "http://example.com/");
    EXPECT_EQ(read_account_state(fx.data_directory()).value(),
              (AccountState{false, false, std::nullopt, "官方服务地址配置无效"}));
  }
  ServiceResult<AccountState> none = read_account_state(fx.data_directory());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->configured);
  EXPECT_FALSE(none->logged_in);

  Credentials signed_in = fx.sign_in("acct-1");
  signed_in.access_token_expires_at = "2000-01-01T00:00:00Z";
  ASSERT_TRUE(store_session(fx.client(), signed_in).ok());
  server.script_once("/v1/larkwell/auth/session", ScriptedAnswer::json(401, "{}"));
  EXPECT_EQ(read_account_state(fx.data_directory()).value(),
            (AccountState{true, false, std::nullopt, "登录已失效，请重新登录"}));
  server.script_once("/v1/larkwell/auth/session", ScriptedAnswer::json(500, "{}"));
  EXPECT_EQ(read_account_state(fx.data_directory()).error().message, "官方服务未完成请求，请稍后重试");
  ASSERT_TRUE(write_secret(fx.secrets(), "official-session", "{}").ok());
  EXPECT_EQ(read_account_state(fx.data_directory()).error().message, "登录凭据损坏，请重新登录");
}

TEST(LoginRetryRule, OnlyPassingTroubleIsRetryable) {
  for (const char* code : {"network", "timeout", "rate_limited", "service_unavailable"}) {
    EXPECT_TRUE(classify_official_error_retryable(code, "m").retryable) << code;
  }
  for (const char* code : {"response", "cancelled", "login_missing", "redirect", "configuration", "storage",
                           "session_invalid", "", "Network"}) {
    EXPECT_FALSE(classify_official_error_retryable(code, "m").retryable) << code;
  }
}

}  // namespace
}  // namespace larkwell
