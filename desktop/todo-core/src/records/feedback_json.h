#pragma once
// JSON forms of the feedback records. The service answers are read whole and checked for kinds,
// widths and presence only: the unread snapshot and the receipt skip members of other names, the
// attachment data refuses them. The feedback input is a command argument: strictly read (every
// other member refused), JSON kinds only.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "json/writer.h"
#include "records/feedback.h"

namespace larkwell {

// Whole answer bodies: one value, then only white space.
Result<FeedbackUnreadSnapshot> deserialize_feedback_unread_snapshot(std::string_view text);
Result<FeedbackReceipt> deserialize_feedback_receipt(std::string_view text);
Result<FeedbackAttachmentData> deserialize_feedback_attachment_data(std::string_view text);

// {"unreadCount","latestUnreadMessageId","latestReplyAt"}, the texts null when none.
void write_feedback_unread_snapshot(json::Writer& out, const FeedbackUnreadSnapshot& snapshot);
std::string encode_feedback_unread_snapshot(const FeedbackUnreadSnapshot& snapshot);
// {"ok","ticketId","ticketNo"}
std::string encode_feedback_receipt(const FeedbackReceipt& receipt);
// {"mimeType","dataBase64"}
std::string encode_feedback_attachment_data(const FeedbackAttachmentData& data);

// The member's position 0 to 4 (`requestId`, `message`, `ticketId`, `includeDiagnostics`,
// `attachments`), or the unknown-field complaint listing the five.
Result<std::size_t> visit_feedback_input_field_str(std::string_view name);
// The argument `input` of `larkwell_feedback_send`: an object or an array of four or five
// values; `ticketId` null or absent is a new ticket, `attachments` absent is none (null refused).
Result<FeedbackInput> read_feedback_input(const json::Value& value);

}  // namespace larkwell
