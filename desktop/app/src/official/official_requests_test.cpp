#include "official/official_requests.h"

#include <gtest/gtest.h>

#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

using testing::ScriptedAnswer;
using R = test::RecordedOperation;

class AuthorisedRequestTest : public ::testing::Test {
 protected:
  AuthorisedRequestTest() { account = fx.sign_in("acct-1"); }
  test::OfficialFixture fx;
  testing::LoopbackHttpsServer& server = fx.service.server();
  Credentials account;

  OfficialClient client(std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
    OfficialClient c = fx.client(timeout);
    c.diagnostics = fx.sink;
    return c;
  }
};

TEST_F(AuthorisedRequestTest, AFeedbackReplyIsRecordedInThreeStages) {
  const std::string id = "5C1B2A4E-3F0A-4B8E-9D7C-1A2B3C4D5E6F";
  server.script("/v1/larkwell/feedback/tickets/T-1/messages", ScriptedAnswer::json(200, R"({"ok":true})"));
  json::SortedValue body = json::SortedValue{{"requestId", id}, {"text", "谢谢"}};
  ASSERT_TRUE(official_json_request(client(), HttpMethod::post, "feedback/tickets/T-1/messages", &body).ok());
  auto sent = server.requests_to("/v1/larkwell/feedback/tickets/T-1/messages");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + account.access_token);
  const std::string lower = "5c1b2a4e-3f0a-4b8e-9d7c-1a2b3c4d5e6f";
  const auto F = OperationKind::feedback_send;
  EXPECT_EQ(fx.sink->records(),
            (std::vector<R>{{F, OperationStage::prepare, std::nullopt, std::nullopt, std::nullopt},
                            {F, OperationStage::request, std::nullopt, lower, "acct-1"},
                            {F, OperationStage::parse, std::nullopt, lower, "acct-1"}}));
  fx.sink->clear();

  server.script("/v1/larkwell/feedback/tickets/T-1/messages",
                ScriptedAnswer::json(200, std::string(kOfficialAnswerCap + 1, ' ')));
  EXPECT_EQ(official_json_request(client(), HttpMethod::post, "feedback/tickets/T-1/messages", &body).error(),
            make_official_error("response", "官方服务响应过大，请稍后重试"));
  EXPECT_EQ(fx.sink->records(),
            (std::vector<R>{{F, OperationStage::prepare, std::nullopt, std::nullopt, std::nullopt},
                            {F, OperationStage::request, std::nullopt, lower, "acct-1"},
                            {F, OperationStage::parse, ErrorCode::invalid_response, lower, "acct-1"}}));
  fx.sink->clear();

  server.script("/v1/larkwell/sync/push", ScriptedAnswer::json(200, "[]"));
  ASSERT_TRUE(official_json_request(client(), HttpMethod::post, "sync/push", &body).ok());
  EXPECT_EQ(fx.sink->records(),
            (std::vector<R>{
                {OperationKind::sync, OperationStage::prepare, std::nullopt, std::nullopt, std::nullopt},
                {OperationKind::sync, OperationStage::push, std::nullopt, lower, "acct-1"}}));
  fx.sink->clear();

  server.script("/v1/larkwell/feedback/tickets/T-1/messages", ScriptedAnswer::json(200, "{}"));
  for (std::string_view path : {"feedback/tickets/T-1/messages", "feedback/unread-count", "extract-batch"}) {
    server.script("/v1/larkwell/" + std::string(path), ScriptedAnswer::json(200, "{}"));
    ASSERT_TRUE(official_json_request(client(), path == "extract-batch" ? HttpMethod::post : HttpMethod::get,
                                      path, nullptr)
                    .ok())
        << path;
  }
  EXPECT_TRUE(fx.sink->records().empty());
}

TEST_F(AuthorisedRequestTest, SessionAndAnswerFailuresComeBackUnchanged) {
  server.script("/v1/larkwell/feedback/tickets/T-1/read", ScriptedAnswer::json(200, ""));
  json::SortedValue read = json::SortedValue{{"messageId", "m-1"}};
  EXPECT_EQ(official_json_request(client(), HttpMethod::post, "feedback/tickets/T-1/read", &read).error(),
            make_official_error("response", "官方服务返回格式无效"));
  server.script("/v1/larkwell/feedback",
                ScriptedAnswer::json(409, R"({"error":"feedback_attachment_quota_exceeded"})"));
  EXPECT_EQ(official_json_request(client(), HttpMethod::post, "feedback", &read).error().message,
            "截图空间已满，请先发送文字反馈");

  ScriptedAnswer silent = ScriptedAnswer::json(200, "{}");
  silent.stall_before_head = true;
  server.script("/v1/larkwell/feedback/unread-count", silent);
  EXPECT_EQ(official_json_request(client(std::chrono::milliseconds(1500)), HttpMethod::get,
                                  "feedback/unread-count", nullptr)
                .error(),
            make_official_error("timeout", "官方服务响应超时，请稍后重试"));

  fx.sink->clear();
  ASSERT_TRUE(std::filesystem::remove(fx.secrets() / "official-session.key"));
  const std::size_t before = server.requests().size();
  EXPECT_EQ(official_json_request(client(), HttpMethod::post, "feedback", &read).error(),
            make_official_error("session_invalid", "请先登录 Larkwell"));
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(fx.sink->records(), (std::vector<R>{{OperationKind::feedback_send, OperationStage::prepare,
                                                 ErrorCode::session_invalid, std::nullopt, std::nullopt}}));
}

TEST_F(AuthorisedRequestTest, AttachmentPathsAndQuickServices) {
  for (const char* path : {"feedback/tickets/T_1-a/attachments/A-9_z", "feedback/tickets/1/attachments/2"}) {
    EXPECT_TRUE(check_feedback_attachment_path(path).ok()) << path;
  }
  for (const char* path : {"feedback/tickets/T/attachments/a.png", "feedback/tickets/T/attachments/A/extra",
                           "Feedback/tickets/T/attachments/A", "feedback/tickets//attachments/A",
                           "feedback/tickets/T/attachment/A", "feedback/tickets/../attachments/A"}) {
    EXPECT_EQ(check_feedback_attachment_path(path).error(),
              make_official_error("invalid_input", "截图编号无效"))
        << path;
  }
  server.script("/v1/larkwell/feedback/tickets/T/attachments/A",
                ScriptedAnswer::json(
                    200, R"({"mimeType":"image/png","dataBase64":")" + std::string(2'000'000, 'A') + "\"}"));
  auto picture = fetch_feedback_attachment(client(), "feedback/tickets/T/attachments/A", read_any_json);
  ASSERT_TRUE(picture.ok()) << picture.error().message;
  EXPECT_EQ((*picture)["mimeType"], "image/png");
  EXPECT_TRUE(fx.sink->records().empty());
  EXPECT_EQ(fetch_feedback_attachment(client(), "feedback/tickets/T/attachments/a.b", read_any_json)
                .error()
                .message,
            "截图编号无效");

  const std::size_t before = server.requests().size();
  for (const char* path : {"selection/TTS", "selection/tts/", "selection/speak", "feedback"}) {
    EXPECT_EQ(call_selection_service(fx.data_directory(), path, json::SortedValue::object()).message(),
              "快捷服务无效")
        << path;
  }
  EXPECT_EQ(server.requests().size(), before);
  server.script("/v1/larkwell/selection/translate", ScriptedAnswer::json(200, R"({"text":"hello"})"));
  auto translated = call_selection_service(fx.data_directory(), "selection/translate",
                                           json::SortedValue{{"text", "你好"}, {"to", "en"}});
  ASSERT_TRUE(translated.ok()) << translated.message();
  EXPECT_EQ((*translated)["text"], "hello");
  EXPECT_EQ(server.requests_to("/v1/larkwell/selection/translate")[0].body, R"({"text":"你好","to":"en"})");
}

}  // namespace
}  // namespace larkwell
