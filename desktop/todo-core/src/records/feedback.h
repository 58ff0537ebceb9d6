#pragma once
// The official service's answers to the feedback requests, and the feedback input that the front
// end sends with `larkwell_feedback_send`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace larkwell {

// The answer of `feedback/unread-count`.
struct FeedbackUnreadSnapshot {
  std::uint32_t unread_count = 0;
  std::optional<std::string> latest_unread_message_id;
  std::optional<std::string> latest_reply_at;  // as the service writes it

  bool operator==(const FeedbackUnreadSnapshot&) const = default;
};

// The answer of sending a ticket or a reply.
struct FeedbackReceipt {
  bool ok = false;
  std::string ticket_id;
  std::string ticket_no;

  bool operator==(const FeedbackReceipt&) const = default;
};

// A downloaded screenshot of a ticket.
struct FeedbackAttachmentData {
  std::string mime_type;
  std::string data_base64;

  bool operator==(const FeedbackAttachmentData&) const = default;
};

struct FeedbackImageInput {
  std::string data_base64;

  bool operator==(const FeedbackImageInput&) const = default;
};

// A new ticket (no `ticket_id`) or a reply; the send checks the contents.
struct FeedbackInput {
  std::string request_id;
  std::string message;
  std::optional<std::string> ticket_id;
  bool include_diagnostics = false;
  std::vector<FeedbackImageInput> attachments;

  bool operator==(const FeedbackInput&) const = default;
};

}  // namespace larkwell
