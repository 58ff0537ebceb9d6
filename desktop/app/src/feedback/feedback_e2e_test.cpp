// The feedback centre as the pages use it through the headless host, against the fake official
// service: a ticket with screenshots, a developer's reply, the unread event that announces it
// once, reading the ticket and its screenshot, and marking it read.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "feedback/screenshots.h"
#include "platform/headless/in_process.h"
#include "recognition/clipboard_attachments.h"
#include "test_support/official_fixture.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

std::string shaded_screenshot(std::uint32_t side, char shade) {
  std::string rgba;
  for (std::uint32_t i = 0; i < side * side; ++i) rgba += std::string{shade, char(i), char(90), char(255)};
  return encode_base64(encode_pixels_as_png(side, side, rgba).value());
}

class FeedbackE2E : public ::testing::Test {
 protected:
  test::OfficialFixture fx;
  // The program as it starts, with its floating window, which hears the unread notices too.
  platform::InProcessApp running{testing::program_spec()};
  platform::HeadlessClient client = running.client();

  void sign_in(const std::string& account) {
    ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
    ASSERT_TRUE(fx.service.confirm_login(account));
    ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
  }

  // The next unread event for this account, skipping the monitor's others.
  std::optional<Json> next_unread(platform::HeadlessClient::Events& events, const std::string& account) {
    for (int i = 0; i < 20; ++i) {
      auto event = events.next(std::chrono::seconds(60));
      if (!event) return std::nullopt;
      if (event->first == "larkwell-feedback-unread" && event->second["accountKey"] == account)
        return event->second;
    }
    return std::nullopt;
  }
};

TEST_F(FeedbackE2E, ATicketItsReplyTheNoticeAndTheReading) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  sign_in("acct-fb");
  auto floating = client.events("floating");
  ASSERT_TRUE(floating->connected());

  const std::string first = shaded_screenshot(3, 'a');
  const std::string second = shaded_screenshot(4, 'b');
  Json input = {{"requestId", "c0ffee00-1111-4222-8333-444455556666"},
                {"message", "导出按钮没有反应"},
                {"includeDiagnostics", false},
                {"attachments", Json::array({{{"dataBase64", first}}, {{"dataBase64", second}}})}};
  auto sent = client.invoke("larkwell_feedback_send", {{"accountId", "acct-fb"}, {"input", input}});
  ASSERT_EQ(sent.status, 200) << sent.text;
  const std::string ticket = sent.body["ticketId"];
  EXPECT_EQ(sent.text, R"({"ok":true,"ticketId":")" + ticket + R"(","ticketNo":")" +
                           sent.body["ticketNo"].get<std::string>() + R"("})");

  auto refused = client.invoke("larkwell_feedback_send", {{"accountId", "acct-other"}, {"input", input}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "登录账号已改变，请重新打开反馈中心");

  // The floating ball's feedback view is ready: the monitor looks at once, and the reply is
  // announced exactly once.
  const std::string reply =
      *fx.service.feedback().reply(ticket, "已修复，请更新", {shaded_screenshot(2, 'c')});
  auto ready =
      client.invoke("larkwell_feedback_ready",
                    {{"ready", true}, {"lease", "4b1d7c3e-58f6-4c21-9e0a-7f3b2d1c6e54"}}, "floating");
  ASSERT_EQ(ready.status, 200) << ready.text;
  std::optional<Json> noticed = next_unread(*floating, "acct-fb");
  ASSERT_TRUE(noticed);
  EXPECT_EQ((*noticed)["snapshot"]["unreadCount"], 1);
  EXPECT_EQ((*noticed)["snapshot"]["latestUnreadMessageId"], reply);
  EXPECT_EQ((*noticed)["notify"], true);
  auto unread = client.invoke("larkwell_feedback_unread", {{"accountId", "acct-fb"}});
  ASSERT_EQ(unread.status, 200) << unread.text;
  EXPECT_EQ(unread.body["unreadCount"], 1);
  std::optional<Json> again = next_unread(*floating, "acct-fb");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["notify"], false) << "the same reply is announced once";

  auto list = client.invoke("larkwell_feedback_list", {{"accountId", "acct-fb"}});
  ASSERT_EQ(list.status, 200) << list.text;
  ASSERT_EQ(list.body.size(), 1u);
  EXPECT_EQ(list.body[0]["id"], ticket);
  auto got = client.invoke("larkwell_feedback_get", {{"accountId", "acct-fb"}, {"ticketId", ticket}});
  ASSERT_EQ(got.status, 200) << got.text;
  const Json messages = got.body["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["body"], "导出按钮没有反应");
  ASSERT_EQ(messages[0]["attachments"].size(), 2u);
  EXPECT_EQ(messages[1]["senderType"], "admin");

  // The screenshot comes back as it went out: checked and written anew.
  auto picture =
      client.invoke("larkwell_feedback_attachment", {{"accountId", "acct-fb"},
                                                     {"ticketId", ticket},
                                                     {"attachmentId", messages[0]["attachments"][1]["id"]}});
  ASSERT_EQ(picture.status, 200) << picture.text;
  EXPECT_EQ(picture.body["mimeType"], "image/png");
  EXPECT_EQ(picture.body["dataBase64"], *validate_feedback_screenshot(second));
  auto bad_id = client.invoke("larkwell_feedback_attachment",
                              {{"accountId", "acct-other"}, {"ticketId", ticket}, {"attachmentId", "short"}});
  EXPECT_EQ(bad_id.body, "截图编号无效");

  auto read =
      client.invoke("larkwell_feedback_read",
                    {{"accountId", "acct-fb"}, {"ticketId", ticket}, {"messageId", "{" + reply + "}"}});
  ASSERT_EQ(read.status, 200) << read.text;
  EXPECT_EQ(read.body, nullptr);
  auto forwarded = fx.service.server().requests_to("/v1/larkwell/feedback/tickets/" + ticket + "/read");
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].body, R"({"messageId":"{)" + reply + R"(}"})");
  // The read wakes the monitor, whose next event tells every window that nothing is unread.
  std::optional<Json> cleared = next_unread(*floating, "acct-fb");
  ASSERT_TRUE(cleared);
  EXPECT_EQ((*cleared)["snapshot"]["unreadCount"], 0);
  EXPECT_EQ((*cleared)["notify"], false);
}

TEST_F(FeedbackE2E, RefusalsBeforeAnyRequest) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  auto none = client.invoke("larkwell_feedback_list", {{"accountId", ""}});
  EXPECT_EQ(none.body, "请先登录 Larkwell");
  sign_in("acct-fb");
  const std::size_t before = fx.service.server().requests().size();
  struct Case {
    const char* command;
    Json args;
    const char* window;
    const char* message;
  };
  const Case cases[] = {
      {"larkwell_feedback_get", {{"accountId", "acct-fb"}, {"ticketId", "1234567"}}, "main", "反馈编号无效"},
      {"larkwell_feedback_get",
       {{"accountId", "acct-fb"}, {"ticketId", "ticket 123"}},
       "main",
       "反馈编号无效"},
      {"larkwell_feedback_read",
       {{"accountId", "acct-fb"},
        {"ticketId", "ticket-123"},
        {"messageId", "0b5f1c2e-7d43-4a58-9b1e-2f6c8d9a0e1x"}},
       "main",
       "反馈编号无效"},
      {"larkwell_feedback_ready",
       {{"ready", true}, {"lease", "4b1d7c3e-58f6-4c21-9e0a-7f3b2d1c6e54"}},
       "main",
       "反馈提醒状态无效"},
      {"larkwell_feedback_ready", {{"ready", true}, {"lease", "lease.123"}}, "floating", "反馈提醒状态无效"},
  };
  for (const Case& c : cases) {
    auto answer = client.invoke(c.command, c.args, c.window);
    EXPECT_EQ(answer.status, 422) << c.command;
    EXPECT_EQ(answer.body, c.message) << c.command;
  }
  auto misspelt = client.invoke("larkwell_feedback_lists", {{"accountId", "acct-fb"}});
  EXPECT_EQ(misspelt.body, "command larkwell_feedback_lists not found");
  auto open = client.invoke("larkwell_feedback_open", {{"accountId", "acct-other"}});
  EXPECT_EQ(open.body, "登录账号已改变，请重新打开反馈中心");
  // None of the feedback paths was asked, apart from the monitor's own counting.
  const auto requests = fx.service.server().requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    if (requests[i].path == "/v1/larkwell/feedback/unread-count") continue;
    EXPECT_FALSE(requests[i].path.starts_with("/v1/larkwell/feedback")) << requests[i].path;
  }
}

}  // namespace
}  // namespace larkwell
