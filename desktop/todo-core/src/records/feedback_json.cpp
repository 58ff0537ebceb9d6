#include "records/feedback_json.h"

#include "json/complaint.h"
#include "json/json_in.h"
#include "json/read.h"

namespace larkwell {

namespace {
constexpr std::string_view unread_members[] = {"unreadCount", "latestUnreadMessageId", "latestReplyAt"};
constexpr std::string_view receipt_members[] = {"ok", "ticketId", "ticketNo"};
constexpr std::string_view feedback_attachment_members[] = {"mimeType", "dataBase64"};
constexpr std::string_view input_members[] = {"requestId", "message", "ticketId", "includeDiagnostics",
                                              "attachments"};
const json_in::RecordShape unread_shape{"FeedbackUnreadSnapshot", unread_members, true};
const json_in::RecordShape receipt_shape{"FeedbackReceipt", receipt_members, true};
const json_in::RecordShape feedback_attachment_shape{"FeedbackAttachmentData", feedback_attachment_members,
                                                     false};

const json::Member<FeedbackImageInput> image_members[] = {
    {"dataBase64", json::required,
     [](const json::Value& v, FeedbackImageInput& r) { return json::read_into(v, r.data_base64); }},
};
const json::RecordShape<FeedbackImageInput> image_shape{"FeedbackImageInput", json::UnknownMembers::refuse,
                                                        image_members};

Result<FeedbackImageInput> read_feedback_image_input(const json::Value& value) {
  return json::read_record(value, image_shape);
}

const json::Member<FeedbackInput> feedback_members[] = {
    {"requestId", json::required,
     [](const json::Value& v, FeedbackInput& r) { return json::read_into(v, r.request_id); }},
    {"message", json::required,
     [](const json::Value& v, FeedbackInput& r) { return json::read_into(v, r.message); }},
    {"ticketId", json::may_be_absent,
     [](const json::Value& v, FeedbackInput& r) { return json::read_into(v, r.ticket_id); }},
    {"includeDiagnostics", json::required,
     [](const json::Value& v, FeedbackInput& r) { return json::read_into(v, r.include_diagnostics); }},
    {"attachments", json::may_be_left_off,
     [](const json::Value& v, FeedbackInput& r) {
       return json::assign(json::read_sequence(v, read_feedback_image_input), r.attachments);
     }},
};
const json::RecordShape<FeedbackInput> feedback_shape{"FeedbackInput", json::UnknownMembers::refuse,
                                                      feedback_members};
}  // namespace

Result<FeedbackUnreadSnapshot> deserialize_feedback_unread_snapshot(std::string_view text) {
  return json_in::read_whole<FeedbackUnreadSnapshot>(
      text, [](json_in::Reader& reader) -> Result<FeedbackUnreadSnapshot> {
        FeedbackUnreadSnapshot snapshot;
        LARKWELL_TRY(json_in::RecordForm form,
                     json_in::read_record(reader, unread_shape, [&](std::size_t i) -> Status {
                       switch (i) {
                         case 0: {
                           LARKWELL_TRY(std::uint64_t count, reader.read_unsigned(UINT32_MAX, "u32"));
                           snapshot.unread_count = static_cast<std::uint32_t>(count);
                           return {};
                         }
                         case 1: {
                           LARKWELL_TRY(snapshot.latest_unread_message_id, reader.read_optional_string());
                           return {};
                         }
                         default: {
                           LARKWELL_TRY(snapshot.latest_reply_at, reader.read_optional_string());
                           return {};
                         }
                       }
                     }));
        LARKWELL_TRY_STATUS(json_in::require_members(reader, unread_shape, form, {0}));
        return snapshot;
      });
}

Result<FeedbackReceipt> deserialize_feedback_receipt(std::string_view text) {
  return json_in::read_whole<FeedbackReceipt>(text, [](json_in::Reader& reader) -> Result<FeedbackReceipt> {
    FeedbackReceipt receipt;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, receipt_shape, [&](std::size_t i) -> Status {
                   switch (i) {
                     case 0: {
                       LARKWELL_TRY(receipt.ok, reader.read_bool());
                       return {};
                     }
                     case 1: {
                       LARKWELL_TRY(receipt.ticket_id, reader.read_string());
                       return {};
                     }
                     default: {
                       LARKWELL_TRY(receipt.ticket_no, reader.read_string());
                       return {};
                     }
                   }
                 }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, receipt_shape, form, {0, 1, 2}));
    return receipt;
  });
}

Result<FeedbackAttachmentData> deserialize_feedback_attachment_data(std::string_view text) {
  return json_in::read_whole<FeedbackAttachmentData>(
      text, [](json_in::Reader& reader) -> Result<FeedbackAttachmentData> {
        FeedbackAttachmentData data;
        LARKWELL_TRY(json_in::RecordForm form,
                     json_in::read_record(reader, feedback_attachment_shape, [&](std::size_t i) -> Status {
                       if (i == 0) {
                         LARKWELL_TRY(data.mime_type, reader.read_string());
                       } else {
                         LARKWELL_TRY(data.data_base64, reader.read_string());
                       }
                       return {};
                     }));
        LARKWELL_TRY_STATUS(json_in::require_members(reader, feedback_attachment_shape, form, {0, 1}));
        return data;
      });
}

void write_feedback_unread_snapshot(json::Writer& out, const FeedbackUnreadSnapshot& snapshot) {
  out.begin_object();
  out.key("unreadCount").value(snapshot.unread_count);
  out.key("latestUnreadMessageId").value(snapshot.latest_unread_message_id);
  out.key("latestReplyAt").value(snapshot.latest_reply_at);
  out.end_object();
}

std::string encode_feedback_unread_snapshot(const FeedbackUnreadSnapshot& snapshot) {
  json::Writer out;
  write_feedback_unread_snapshot(out, snapshot);
  return out.take();
}

std::string encode_feedback_receipt(const FeedbackReceipt& receipt) {
  json::Writer out;
  out.begin_object();
  out.key("ok").value(receipt.ok);
  out.key("ticketId").value(receipt.ticket_id);
  out.key("ticketNo").value(receipt.ticket_no);
  out.end_object();
  return out.take();
}

std::string encode_feedback_attachment_data(const FeedbackAttachmentData& data) {
  json::Writer out;
  out.begin_object();
  out.key("mimeType").value(data.mime_type);
  out.key("dataBase64").value(data.data_base64);
  out.end_object();
  return out.take();
}

Result<std::size_t> visit_feedback_input_field_str(std::string_view name) {
  for (std::size_t i = 0; i < std::size(input_members); ++i) {
    if (input_members[i] == name) return i;
  }
  return fail(json::unknown_field(name, input_members));
}

Result<FeedbackInput> read_feedback_input(const json::Value& value) {
  return json::read_record(value, feedback_shape);
}

}  // namespace larkwell
