#include "official/official_client.h"

#include <gtest/gtest.h>

#include "records/official_login_json.h"
#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

using testing::ScriptedAnswer;

class OfficialClientTest : public ::testing::Test {
 protected:
  test::OfficialFixture fx;
  testing::LoopbackHttpsServer& server = fx.service.server();

  ServiceResult<json::Value> post(const OfficialClient& client, std::string_view path,
                                  const json::SortedValue* body = nullptr,
                                  const std::string* token = nullptr) {
    return send_official_request(client, HttpMethod::post, path, body, token, read_any_json);
  }
};

TEST_F(OfficialClientTest, ResolvesAndChecksTheBaseAddress) {
  const std::string origin = server.origin();
  struct Case {
    std::optional<std::string> value;
    const char* code;  // nullptr: accepted
    const char* text;  // the accepted client's base text
  };
  const Case cases[] = {
      {std::nullopt, nullptr, LARKWELL_DEFAULT_API_BASE_URL_FOR_TESTS},
      {"", "not_configured", nullptr},
      {" \t\xE3\x80\x80", "not_configured", nullptr},
      {origin, nullptr, nullptr},
      {"HTTPS://Example.COM:443", nullptr, "https://example.com/"},
      {"https://example.com:8443/", nullptr, "https://example.com:8443/"},
      {"http://example.com/", "configuration", nullptr},
      {"https://example.com/api/", "configuration", nullptr},
      {"https://example.com/?q", "configuration", nullptr},
      {"https://example.com/#top", "configuration", nullptr},
      {"https://user@example.com/", "configuration", nullptr},
      {"https://:pw@example.com/", "configuration", nullptr},
      {"example.com", "configuration", nullptr},
      {"\xE3\x80\x80https://example.com/", "configuration", nullptr},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv env("LARKWELL_API_BASE_URL", c.value);
    ServiceResult<OfficialClient> client =
        build_official_client(fx.data_directory(), std::chrono::seconds(40));
    if (c.code) {
      ASSERT_FALSE(client.ok()) << c.value.value_or("(unset)");
      EXPECT_EQ(client.error().code, c.code) << *c.value;
      EXPECT_EQ(client.error().message, std::string_view(c.code) == "configuration"
                                            ? "官方服务地址配置无效"
                                            : "官方服务暂未配置，请使用自有 Key 或手动记录");
      continue;
    }
    ASSERT_TRUE(client.ok()) << c.value.value_or("(unset)") << ": " << client.error().message;
    EXPECT_EQ(client->base_text, c.text ? std::string(c.text) : origin + "/") << c.value.value_or("(unset)");
    EXPECT_EQ(client->data_directory, fx.data_directory());
    EXPECT_FALSE(client->diagnostics);
  }
}

TEST_F(OfficialClientTest, SendsCompactSortedJsonWithTheHeadersItNeedsOnly) {
  server.script("/v1/larkwell/feedback/tickets/t-1/read", ScriptedAnswer::json(200, "[1]"));
  json::SortedValue body =
      json::SortedValue{{"zeta", 1}, {"alpha", json::SortedValue{{"b", true}, {"a", nullptr}}}};
  const std::string token = "lat_abc";
  ServiceResult<json::Value> answer = post(fx.client(), "feedback/tickets/t-1/read", &body, &token);
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(*answer, json::Value::parse("[1]"));
  auto logged = server.requests();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].target, "/v1/larkwell/feedback/tickets/t-1/read");
  EXPECT_EQ(logged[0].body, R"({"alpha":{"a":null,"b":true},"zeta":1})");
  EXPECT_EQ(logged[0].header("Content-Type"), "application/json");
  EXPECT_EQ(logged[0].header("Authorization"), "Bearer lat_abc");
  EXPECT_EQ(logged[0].header("User-Agent"), "Larkwell/0.2.17");
  EXPECT_FALSE(logged[0].header("Accept"));

  server.clear_log();
  server.script("/v1/larkwell/feedback/tickets", ScriptedAnswer::json(200, "{}"));
  ASSERT_TRUE(
      send_official_request(fx.client(), HttpMethod::get, "feedback/tickets", nullptr, nullptr, read_any_json)
          .ok());
  logged = server.requests();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].method, "GET");
  EXPECT_FALSE(logged[0].header("Authorization"));
  EXPECT_FALSE(logged[0].header("Content-Type"));
}

TEST_F(OfficialClientTest, ATokenThatCannotStandInAHeaderIsRefusedBeforeSending) {
  for (const char* token : {"lat_a\nb", "lat_a\rb", "lat_\x7f", "lat_\x01"}) {
    const std::string t = token;
    ServiceResult<json::Value> answer = post(fx.client(), "auth/logout", nullptr, &t);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), make_official_error("session_invalid", "登录凭据无效，请重新登录"));
  }
  EXPECT_TRUE(server.requests().empty());
  server.script("/v1/larkwell/auth/logout", ScriptedAnswer::json(200, "{}"));
  const std::string tab = "lat_a\tb";
  EXPECT_TRUE(post(fx.client(), "auth/logout", nullptr, &tab).ok());
}

TEST_F(OfficialClientTest, TurnsEveryFailureIntoTheServiceError) {
  ScriptedAnswer redirect = ScriptedAnswer::json(302, "{}");
  redirect.headers = {{"Location", server.origin() + "/v1/larkwell/elsewhere"}};
  ScriptedAnswer lying = ScriptedAnswer::json(200, "{\"a\":");
  lying.declared_length = 200;
  struct Case {
    const char* path;
    ScriptedAnswer answer;
    ServiceError error;
    ErrorCode classified;
  };
  const Case cases[] = {
      {"sync/push", redirect, {"redirect", "官方服务地址发生跳转，已停止请求"}, ErrorCode::redirect},
      {"sync/pull",
       ScriptedAnswer::json(200, std::string(kOfficialAnswerCap + 1, ' ')),
       {"response", "官方服务响应过大，请稍后重试"},
       ErrorCode::invalid_response},
      {"sync/pull",
       ScriptedAnswer::json(200, ""),
       {"response", "官方服务返回格式无效"},
       ErrorCode::invalid_response},
      {"sync/pull", lying, {"network", "官方服务响应未完成，请稍后重试"}, ErrorCode::network},
      {"sync/pull",
       ScriptedAnswer::json(401, R"({"error":"rate_limited"})"),
       {"session_invalid", "登录已失效，请重新登录"},
       ErrorCode::session_invalid},
      {"sync/pull",
       ScriptedAnswer::json(503, R"({"error":{"code":"service_unavailable"}})"),
       {"service_unavailable", "官方服务暂不可用，请稍后再试"},
       ErrorCode::unavailable},
      {"extract",
       ScriptedAnswer::json(503, R"({"error":{"code":"service_unavailable"}})"),
       {"service_unavailable", "智能整理服务暂不可用，可稍后重试或手动填写"},
       ErrorCode::unavailable},
      {"extract-batch",
       ScriptedAnswer::json(503, "{}"),
       {"", "官方服务暂不可用，请稍后再试"},
       ErrorCode::unknown},
      {"sync/pull",
       ScriptedAnswer::json(429, R"({"error":{"code":7},"code":"rate_limited"})"),
       {"rate_limited", "操作过于频繁，请稍后重试"},
       ErrorCode::rate_limited},
      {"sync/pull",
       ScriptedAnswer::json(500, "<html>oops</html>"),
       {"", "官方服务未完成请求，请稍后重试"},
       ErrorCode::unknown},
      {"sync/push",
       ScriptedAnswer::json(413, "{}"),
       {"", "官方服务未完成请求，请稍后重试"},
       ErrorCode::unknown},
      {"feedback", ScriptedAnswer::json(413, "{}"), {"", "截图过大，请缩小后重试"}, ErrorCode::unknown},
      {"feedback/tickets/a/messages",
       ScriptedAnswer::json(409, R"({"code":"feedback_attachment_quota_exceeded"})"),
       {"feedback_attachment_quota_exceeded", "截图空间已满，请先发送文字反馈"},
       ErrorCode::attachment_quota},
      {"sync/push",
       ScriptedAnswer::json(409, R"({"code":"feedback_attachment_quota_exceeded"})"),
       {"feedback_attachment_quota_exceeded", "请求状态已改变，请稍后重试"},
       ErrorCode::attachment_quota},
      {"extract",
       ScriptedAnswer::json(502, R"({"error":"extraction_provider_failed"})"),
       {"extraction_provider_failed", "智能整理服务暂时出错，请稍后重试"},
       ErrorCode::rejected},
      {"extract",
       ScriptedAnswer::json(502, R"({"error":"bad_gateway"})"),
       {"bad_gateway", "官方服务未完成请求，请稍后重试"},
       ErrorCode::unknown},
      {"sync/pull",
       ScriptedAnswer::json(422, R"({"error":"request-in-progress"})"),
       {"request-in-progress", "未能整理出待办，请检查内容后重新发起"},
       ErrorCode::unknown},
  };
  for (const Case& c : cases) {
    server.script("/v1/larkwell/" + std::string(c.path), c.answer);
    ServiceResult<json::Value> answer = post(fx.client(), c.path);
    ASSERT_FALSE(answer.ok()) << c.path << " " << c.answer.status;
    EXPECT_EQ(answer.error(), c.error) << c.path << " " << c.answer.status;
    EXPECT_EQ(classify_official_error_code(answer.error()), c.classified) << c.path << " " << c.answer.status;
  }
  // The redirect was not followed.
  EXPECT_TRUE(server.requests_to("/v1/larkwell/elsewhere").empty());

  server.script("/v1/larkwell/sync/pull",
                ScriptedAnswer::json(200, std::string(kOfficialAnswerCap - 2, ' ') + "{}"));
  EXPECT_TRUE(post(fx.client(), "sync/pull").ok());
  // A 2xx answer that is JSON but not the expected record.
  server.script("/v1/larkwell/auth/begin", ScriptedAnswer::json(200, R"({"loginId":"a"})"));
  json::SortedValue begin = json::SortedValue{{"deviceLabel", "x"}};
  auto attempt = send_official_request(fx.client(), HttpMethod::post, "auth/begin", &begin, nullptr,
                                       parse_login_attempt);
  ASSERT_FALSE(attempt.ok());
  EXPECT_EQ(attempt.error(), make_official_error("response", "官方服务返回格式无效"));
}

TEST_F(OfficialClientTest, TimeOutsAndRefusedCertificates) {
  ScriptedAnswer silent = ScriptedAnswer::json(200, "{}");
  silent.stall_before_head = true;
  server.script("/v1/larkwell/feedback/unread-count", silent);
  ServiceResult<json::Value> answer =
      send_official_request(fx.client(std::chrono::milliseconds(1500)), HttpMethod::get,
                            "feedback/unread-count", nullptr, nullptr, read_any_json);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), make_official_error("timeout", "官方服务响应超时，请稍后重试"));

  ScriptedAnswer halfway = ScriptedAnswer::json(200, std::string(2000, ' '));
  halfway.stall_after_bytes = 10;
  server.script("/v1/larkwell/sync/pull", halfway);
  const auto past_the_head = testing::time_out_past_the_head([&] { (void)post(fx.client(), "auth/begin"); });
  answer = post(fx.client(past_the_head), "sync/pull");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), make_official_error("network", "官方服务响应未完成，请稍后重试"));

  testing::TestAuthority stranger("Another Authority");
  testing::LoopbackHttpsServer impostor(stranger.issue());
  testing::ScopedEnv env("LARKWELL_API_BASE_URL", impostor.origin() + "/");
  answer = post(fx.client(), "auth/begin");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), make_official_error("network", "无法连接官方服务，请检查网络"));
  EXPECT_TRUE(impostor.requests().empty());
}

TEST_F(OfficialClientTest, RecordsTheSignInRequestsOnlyWithASink) {
  server.script("/v1/larkwell/auth/poll", ScriptedAnswer::json(500, "{}"));
  OfficialClient quiet = fx.client();
  (void)post(quiet, "auth/poll");
  EXPECT_TRUE(fx.sink->records().empty());

  OfficialClient recorded = fx.client();
  recorded.diagnostics = fx.sink;
  (void)post(recorded, "auth/poll");
  (void)post(recorded, "auth/begin");  // the fake refuses a body without a device label
  server.script("/v1/larkwell/auth/begin", ScriptedAnswer::json(200, "{}"));
  (void)post(recorded, "auth/begin");
  (void)post(recorded, "auth/session");
  EXPECT_EQ(
      fx.sink->records(),
      (std::vector<test::RecordedOperation>{
          {OperationKind::official_login, OperationStage::request, ErrorCode::unknown, std::nullopt,
           std::nullopt},
          {OperationKind::official_login, OperationStage::request, ErrorCode::invalid_input, std::nullopt,
           std::nullopt},
          {OperationKind::official_login, OperationStage::request, std::nullopt, std::nullopt, std::nullopt},
      }));
}

TEST(OfficialErrorModel, ClassifiesCodeTextsExactly) {
  struct Case {
    const char* code;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"storage", ErrorCode::storage},
      {"invalid_input", ErrorCode::invalid_input},
      {"configuration", ErrorCode::configuration},
      {"not_configured", ErrorCode::configuration},
      {"session_invalid", ErrorCode::session_invalid},
      {"forbidden", ErrorCode::permission_denied},
      {"permission_denied", ErrorCode::permission_denied},
      {"timeout", ErrorCode::timeout},
      {"network", ErrorCode::network},
      {"redirect", ErrorCode::redirect},
      {"rate_limited", ErrorCode::rate_limited},
      {"service_unavailable", ErrorCode::unavailable},
      {"extraction_failed", ErrorCode::rejected},
      {"extraction_unknown", ErrorCode::rejected},
      {"extraction_provider_failed", ErrorCode::rejected},
      {"response", ErrorCode::invalid_response},
      {"request_in_progress", ErrorCode::request_in_progress},
      {"request_conflict", ErrorCode::request_conflict},
      {"request_payload_mismatch", ErrorCode::request_conflict},
      {"feedback_attachment_quota_exceeded", ErrorCode::attachment_quota},
      {"internal_error", ErrorCode::internal},
      {"", ErrorCode::unknown},
      {"rate-limited", ErrorCode::unknown},
      {"session-invalid", ErrorCode::unknown},
      {"Timeout", ErrorCode::unknown},
      {"balance", ErrorCode::unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_official_error_code(make_official_error(c.code, "m")), c.expected) << c.code;
  }
  EXPECT_EQ(read_error_body_code(json::Value::parse(R"({"error":null,"code":"x"})")), "x");
  EXPECT_EQ(read_error_body_code(json::Value::parse(R"({"error":{"code":"y"},"code":"x"})")), "y");
  EXPECT_EQ(read_error_body_code(json::Value::parse(R"({"error":["z"]})")), std::nullopt);
  EXPECT_EQ(read_error_body_code(json::Value::parse(R"(["error"])")), std::nullopt);
  EXPECT_EQ(official_status_message(418, "sync/pull", ""), "官方服务未完成请求，请稍后重试");
  EXPECT_EQ(official_status_message(413, "feedbac", ""), "官方服务未完成请求，请稍后重试");
  EXPECT_EQ(official_status_message(409, "feedbackx", "feedback_attachment_quota_exceeded"),
            "截图空间已满，请先发送文字反馈");
}

}  // namespace
}  // namespace larkwell
