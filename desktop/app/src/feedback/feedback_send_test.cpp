#include "feedback/feedback_send.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/test_support/repeat_text.h"
#include "feedback/screenshots.h"
#include "recognition/clipboard_attachments.h"
#include "records/feedback_json.h"
#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

using testing::ScriptedAnswer;

using testing::repeat;

std::string screenshot(std::uint32_t side) {
  std::string rgba;
  for (std::uint32_t i = 0; i < side * side; ++i)
    rgba += std::string{char(i), char(255 - i), char(9), char(255)};
  return encode_base64(encode_pixels_as_png(side, side, rgba).value());
}

FeedbackInput input(std::string message, bool diagnostics = false, std::vector<std::string> screenshots = {},
                    std::optional<std::string> ticket = std::nullopt) {
  FeedbackInput in;
  in.request_id = "4f6d0c1a-93b2-4e27-8a55-1c7e9d2b3f40";
  in.message = std::move(message);
  in.ticket_id = std::move(ticket);
  in.include_diagnostics = diagnostics;
  for (std::string& s : screenshots) in.attachments.push_back({std::move(s)});
  return in;
}

TEST(FeedbackInputRules, CheckedInTheirOrder) {
  const std::string length = "请输入 1–500 字反馈，或选择附带技术诊断";
  struct Case {
    const char* name;
    FeedbackInput input;
    std::string message;  // empty: accepted
  };
  FeedbackInput short_id = input("好");
  short_id.request_id = "1234567";
  FeedbackInput dotted_ticket = input("好", false, {}, "ticket.1234");
  FeedbackInput four = input("", false, {"a", "b", "c", "d"});
  const Case cases[] = {
      {"500 Chinese characters", input(repeat("字", 500)), ""},
      {"500 characters and spaces around them", input("  " + repeat("字", 500) + "\u3000\n"), ""},
      {"500 characters and an emoji", input(repeat("字", 500) + "\xF0\x9F\x98\x80"), length},
      {"499 characters and an emoji", input(repeat("字", 498) + "\xF0\x9F\x98\x80"), ""},
      {"nothing at all", input("   "), length},
      {"only the report", input("", true), ""},
      {"only a screenshot", input("", false, {"x"}), ""},
      {"a request id of 7 bytes", short_id, "反馈编号无效，请重新打开反馈中心"},
      {"a ticket id with a dot", dotted_ticket, "反馈编号无效，请重新打开反馈中心"},
      // Refused before any of them is decoded.
      {"four screenshots", four, "每条反馈最多添加 3 张截图"},
  };
  for (const Case& c : cases) {
    Status checked = validate_feedback_input(c.input);
    if (c.message.empty())
      EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.message();
    else
      EXPECT_EQ(checked.message(), c.message) << c.name;
  }
}

class FeedbackSendTest : public ::testing::Test {
 protected:
  FeedbackSendTest() { fx.sign_in("acct-1"); }

  Result<FeedbackReceipt> send(const FeedbackInput& in,
                               std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
    return send_feedback(fx.client(timeout), "acct-1", in, last, nullptr);
  }
  std::vector<testing::LoggedRequest> posts(const std::string& path = "feedback") {
    return fx.service.server().requests_to("/v1/larkwell/" + path);
  }

  test::OfficialFixture fx;
  std::optional<LastFeedbackSend> last;
};

TEST_F(FeedbackSendTest, ANewTicketAndAReplyGoToTheirPathsWithTheBodyInKeyOrder) {
  Result<FeedbackReceipt> receipt = send(input("", false, {screenshot(2)}));
  ASSERT_TRUE(receipt.ok()) << receipt.message();
  EXPECT_TRUE(receipt->ok);
  ASSERT_EQ(posts().size(), 1u);
  const std::string body = posts()[0].body;
  const std::string normalised = *validate_feedback_screenshot(screenshot(2));
  EXPECT_EQ(
      body,
      R"({"appVersion":"0.2.17","attachments":[{"dataBase64":")" + normalised +
          R"("}],"context":"","message":"截图反馈","requestId":"4f6d0c1a-93b2-4e27-8a55-1c7e9d2b3f40"})");
  EXPECT_EQ(fx.service.feedback().tickets_of("acct-1"), std::vector<std::string>{receipt->ticket_id});

  FeedbackInput answer = input("  谢谢，已解决  ", false, {}, receipt->ticket_id);
  answer.request_id = "9a0b1c2d-0000-4000-8000-00000000aaaa";
  ASSERT_TRUE(send(answer).ok());
  auto replies = posts("feedback/tickets/" + receipt->ticket_id + "/messages");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(
      replies[0].body,
      R"({"appVersion":"0.2.17","context":"","message":"谢谢，已解决","requestId":"9a0b1c2d-0000-4000-8000-00000000aaaa"})");
  EXPECT_TRUE(replies[0].header("Authorization")->starts_with("Bearer lat_"));
}

TEST_F(FeedbackSendTest, ATimedOutSendIsSentAgainAsTheIdenticalRequest) {
  ScriptedAnswer silent = ScriptedAnswer::json(200, "{}");
  silent.stall_before_head = true;
  fx.service.server().script_once("/v1/larkwell/feedback", silent);
  const FeedbackInput in = input("卡住了", false, {screenshot(3), screenshot(4)});
  EXPECT_EQ(send(in, std::chrono::milliseconds(1500)).message(), "官方服务响应超时，请稍后重试");
  fx.service.server().release_stalls();
  Result<FeedbackReceipt> retried = send(in);
  ASSERT_TRUE(retried.ok()) << retried.message();
  ASSERT_EQ(posts().size(), 2u);
  EXPECT_EQ(posts()[0].body, posts()[1].body);
  EXPECT_EQ(fx.service.feedback().sends_of(in.request_id), 1u) << "the stalled one never reached the desk";

  // The same request id with one character changed is another submission under an old name.
  FeedbackInput changed = in;
  changed.message = "卡住了!";
  EXPECT_EQ(send(changed).message(), "反馈内容已改变，请重新发送");
  EXPECT_EQ(posts().size(), 2u);
}

TEST_F(FeedbackSendTest, AReceiptThatCannotBeUsedKeepsTheBodyForTheRetry) {
  const char* bad[] = {R"({"ok":false,"ticketId":"ticket-12345","ticketNo":"1"})",
                       R"({"ok":true,"ticketId":"ticket1","ticketNo":"1"})",
                       R"({"ok":true,"ticketId":"ticket-12345","ticketNo":""})"};
  const FeedbackInput in = input("收据", false);
  for (const char* receipt : bad) {
    fx.service.server().script_once("/v1/larkwell/feedback", ScriptedAnswer::json(200, receipt));
    EXPECT_EQ(send(in).message(), "反馈回执无效，请重试；原内容已保留") << receipt;
  }
  ASSERT_TRUE(send(in).ok());
  auto sent = posts();
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& request : sent) EXPECT_EQ(request.body, sent[0].body);

  fx.service.server().script_once(
      "/v1/larkwell/feedback",
      ScriptedAnswer::json(409, R"({"error":"feedback_attachment_quota_exceeded"})"));
  FeedbackInput next = input("再来一张", false, {screenshot(2)});
  next.request_id = "next-request-0001";
  EXPECT_EQ(send(next).message(), "截图空间已满，请先发送文字反馈");
  fx.service.server().script_once("/v1/larkwell/feedback", ScriptedAnswer::json(413, "{}"));
  EXPECT_EQ(send(next).message(), "截图过大，请缩小后重试");
}

TEST_F(FeedbackSendTest, AnotherAccountOrABrokenScreenshotSendsNothing) {
  EXPECT_EQ(send_feedback(fx.client(), "acct-2", input("你好"), last, nullptr).message(),
            "登录账号已改变，请重新打开反馈中心");
  EXPECT_EQ(send_feedback(fx.client(), "", input("你好"), last, nullptr).message(),
            "登录账号已改变，请重新打开反馈中心");
  EXPECT_EQ(send(input("坏图", false, {screenshot(2) + "=="})).message(), "截图无法读取，请重新选择");
  EXPECT_FALSE(last) << "a body that was not completed replaces nothing";
  EXPECT_EQ(send(input("", true)).message(), "诊断快照不可用");
  EXPECT_TRUE(posts().empty());
}

}  // namespace
}  // namespace larkwell
