#pragma once
// JSON forms of a recognition's answer. The text form is compact with members in the order below,
// an absent text as null except where a member is left out; the value form holds the same
// members, sorted by name as every object value.

#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "records/recognition_result.h"

namespace larkwell {

// "InvalidReceivedDate" or "InvalidDueDate": the names that the drafts' `warnings` list.
std::string_view draft_warning_text(DateWarning warning);
// What a recognition's message tells the user of the warnings: "接收日期需核对" when the received
// date needs checking, then "完成日期需核对" when the due date does, each at most once whatever
// the order and repeats of `warnings`.
std::vector<std::string_view> draft_warning_messages(const std::vector<DateWarning>& warnings);

// {"attachmentPaths","customerName","note"}
void write_recognition_draft_json(json::Writer& out, const RecognitionDraft& draft);
// {"customerName","title","note","receivedAt","dueAt","attachmentPaths"}
void write_ai_draft_json(json::Writer& out, const AiDraft& draft);
// `attachmentPaths`: always written, [] when there is none.
void serialize_draft_attachment_paths_field(json::Writer& out, const std::vector<std::string>& paths);
// `failure`: left out when there is none.
void serialize_draft_failure_field(json::Writer& out, const std::optional<bool>& failure);

// {"kind":"ai","draft"[,"message"]}, {"kind":"local","draft","message"[,"failure"]},
// {"kind":"empty","message"}
std::string encode_draft_result(const RecognitionResult& result);

json::SortedValue serialize_recognition_draft(const RecognitionDraft& draft);
json::SortedValue serialize_ai_draft(const AiDraft& draft);
// The member `name` holding the draft's value.
void serialize_recognition_draft_value_field(json::SortedValue& value, std::string_view name,
                                             const RecognitionDraft& draft);
void serialize_ai_draft_value_field(json::SortedValue& value, std::string_view name, const AiDraft& draft);
json::SortedValue draft_result_to_value(const RecognitionResult& result);

}  // namespace larkwell
