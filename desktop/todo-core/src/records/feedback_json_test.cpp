#include "records/feedback_json.h"

#include <gtest/gtest.h>

#include "json/command_args.h"

namespace larkwell {
namespace {

TEST(FeedbackJson, UnreadSnapshotTexts) {
  struct Case {
    const char* text;
    std::optional<FeedbackUnreadSnapshot> read;
  };
  const Case cases[] = {
      {R"({"unreadCount":0})", FeedbackUnreadSnapshot{0, std::nullopt, std::nullopt}},
      {R"({"unreadCount":2,"latestUnreadMessageId":null,"latestReplyAt":null})",
       FeedbackUnreadSnapshot{2, {}, {}}},
      {R"({"unreadCount":4294967295,"latestUnreadMessageId":"m1","latestReplyAt":"昨天","x":{"y":[]},"z":[{}]})",
       FeedbackUnreadSnapshot{4294967295u, "m1", "昨天"}},
      {R"([3,null,null])", FeedbackUnreadSnapshot{3, {}, {}}},
      {R"([3,null])", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"unreadCount":4294967296})", std::nullopt},
      {R"({"unreadCount":-1})", std::nullopt},
      {R"({"unreadCount":-0})", std::nullopt},
      {R"({"unreadCount":2.0})", std::nullopt},
      {R"({"unreadCount":"3"})", std::nullopt},
      {R"({"unreadCount":1,"latestReplyAt":null,"latestReplyAt":"t"})", std::nullopt},
      {R"({"unreadCount":1,"latestReplyAt":5})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = deserialize_feedback_unread_snapshot(c.text);
    EXPECT_EQ(read.ok(), c.read.has_value()) << c.text << (read.ok() ? "" : ": " + read.message());
    if (read.ok() && c.read) {
      EXPECT_EQ(*read, *c.read) << c.text;
      // Written back in declaration order, the texts null when none, and read again unchanged.
      auto again = deserialize_feedback_unread_snapshot(encode_feedback_unread_snapshot(*read));
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(*again, *read);
    }
  }
  EXPECT_EQ(encode_feedback_unread_snapshot({1, std::nullopt, "t"}),
            R"({"unreadCount":1,"latestUnreadMessageId":null,"latestReplyAt":"t"})");
}

TEST(FeedbackJson, ReceiptTexts) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"ok":true,"ticketId":"T-12345678","ticketNo":"No.1"})", true},
      {R"({"ticketNo":"","ok":false,"ticketId":"abc.def","extra":{"a":[1]}})", true},
      {R"([true,"T-12345678","1"])", true},
      {R"({"ok":true,"ticketId":"T-12345678","ticketNo":7})", false},
      {R"({"ok":true,"ticketId":null,"ticketNo":"1"})", false},
      {R"({"ticketId":"T","ticketNo":"1"})", false},
      {R"({"ok":true,"ticketNo":"1"})", false},
      {R"({"ok":true,"ticketId":"T"})", false},
      {R"({"ok":"true","ticketId":"T","ticketNo":"1"})", false},
  };
  for (const Case& c : cases) {
    auto read = deserialize_feedback_receipt(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
  }
  const FeedbackReceipt receipt{true, "T-12345678", "工单\"1\""};
  const std::string written = encode_feedback_receipt(receipt);
  EXPECT_EQ(written, R"({"ok":true,"ticketId":"T-12345678","ticketNo":"工单\"1\""})");
  auto again = deserialize_feedback_receipt(written);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, receipt);
}

TEST(FeedbackJson, AttachmentDataTexts) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"mimeType":"image/png","dataBase64":"iVBORw0K"})", true},
      {R"({"dataBase64":"","mimeType":"image/jpeg"})", true},
      {R"(["image/png","AAAA"])", true},
      {R"({"mimeType":"image/png","dataBase64":"AAAA","size":4})", false},
      {R"({"mimeType":"image/png"})", false},
      {R"({"mimeType":"image/png","dataBase64":null})", false},
      {R"(["image/png"])", false},
  };
  for (const Case& c : cases) {
    auto read = deserialize_feedback_attachment_data(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
  }
  auto unknown = deserialize_feedback_attachment_data(R"({"mimeType":"image/png","size":4})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.message().rfind("unknown field `size`, expected `mimeType` or `dataBase64`", 0), 0u)
      << unknown.message();
  EXPECT_EQ(encode_feedback_attachment_data({"image/png", "AAAA"}),
            R"({"mimeType":"image/png","dataBase64":"AAAA"})");
}

// Read as the command reads it: from the argument object, members sorted by name.
Result<FeedbackInput> read_input(std::string_view args) {
  auto parsed = json::parse_command_args(args);
  if (!parsed.ok()) return std::move(parsed).error();
  return json::read_arg(*parsed, "larkwell_feedback_send", "input", read_feedback_input);
}

TEST(FeedbackJson, FeedbackInputArguments) {
  struct Case {
    const char* args;
    const char* complaint;  // nullptr: reads
  };
  const Case cases[] = {
      {R"({"input":{"requestId":"r","message":"","includeDiagnostics":false}})", nullptr},
      {R"({"input":{"requestId":"r","message":"m","ticketId":null,"includeDiagnostics":true,"attachments":[]}})",
       nullptr},
      {R"({"input":{"requestId":"r","message":"m","ticketId":"T-1","includeDiagnostics":true,)"
       R"("attachments":[{"dataBase64":"AAAA"},["BBBB"]]}})",
       nullptr},
      {R"({"input":["r","m",null,false]})", nullptr},
      {R"({"input":["r","m","T",false,[["AAAA"]]]})", nullptr},
      {R"({"accountId":"a"})",
       "invalid args `input` for command `larkwell_feedback_send`: command larkwell_feedback_send missing "
       "required key input"},
      {R"({"input":null})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid type: null, expected struct "
       "FeedbackInput"},
      {R"({"input":{"requestId":"r","message":"m","ticketId":5,"includeDiagnostics":true}})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid type: integer `5`, expected a "
       "string"},
      {R"({"input":{"requestId":"r","message":"m","attachments":[]}})",
       "invalid args `input` for command `larkwell_feedback_send`: missing field `includeDiagnostics`"},
      {R"({"input":{"requestId":"r","message":"m","includeDiagnostics":0}})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid type: integer `0`, expected a "
       "boolean"},
      {R"({"input":{"requestId":"r","message":"m","includeDiagnostics":true,"attachments":null}})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid type: null, expected a sequence"},
      {R"({"input":{"requestId":"r","message":"m","includeDiagnostics":true,"attachments":[{"dataBase64":"A","name":"x"}]}})",
       "invalid args `input` for command `larkwell_feedback_send`: unknown field `name`, expected "
       "`dataBase64`"},
      {R"({"input":{"requestId":"r","message":"m","includeDiagnostics":true,"attachments":["A"]}})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid type: string \"A\", expected "
       "struct "
       "FeedbackImageInput"},
      {R"({"input":{"requestId":"r","message":"m","includeDiagnostics":true,"attachments":[[]]}})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid length 0, expected struct "
       "FeedbackImageInput "
       "with 1 element"},
      {R"({"input":{"requestId":"r","message":"m","includeDiagnostics":true,"attachments":[["A","B"]]}})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid length 2, expected fewer elements "
       "in array"},
      {R"({"input":{"accountId":"a","requestId":"r","message":"m","includeDiagnostics":true}})",
       "invalid args `input` for command `larkwell_feedback_send`: unknown field `accountId`, expected one "
       "of "
       "`requestId`, `message`, `ticketId`, `includeDiagnostics`, `attachments`"},
      {R"({"input":["r","m",null]})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid length 3, expected struct "
       "FeedbackInput with 5 "
       "elements"},
      {R"({"input":["r","m",null,false,[],1]})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid length 6, expected fewer elements "
       "in array"},
      // The first wrong member in byte order of the names is the one reported, before a missing one.
      {R"({"input":{"message":5,"attachments":null}})",
       "invalid args `input` for command `larkwell_feedback_send`: invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) {
    auto read = read_input(c.args);
    if (!c.complaint) {
      EXPECT_TRUE(read.ok()) << c.args << ": " << read.message();
      continue;
    }
    ASSERT_FALSE(read.ok()) << c.args;
    EXPECT_EQ(read.message(), c.complaint) << c.args;
  }
  auto read =
      read_input(R"({"input":{"requestId":"r","message":"m","ticketId":"T-1","includeDiagnostics":true,)"
                 R"("attachments":[{"dataBase64":"AAAA"},["BBBB"]]}})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (FeedbackInput{"r", "m", "T-1", true, {{"AAAA"}, {"BBBB"}}}));
  EXPECT_EQ(visit_feedback_input_field_str("attachments").value(), 4u);
  EXPECT_FALSE(visit_feedback_input_field_str("Attachments").ok());
}

}  // namespace
}  // namespace larkwell
