#include "records/recognition_result_json.h"

#include <algorithm>
#include <type_traits>

namespace larkwell {
namespace {

json::SortedValue text_list(const std::vector<std::string>& texts) {
  json::SortedValue list = json::SortedValue::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

}  // namespace

namespace {

// Each warning's name in the drafts' JSON and the text that tells the user, in the order the
// messages list them.
struct DateWarningTexts {
  DateWarning warning;
  std::string_view name;
  std::string_view message;
};
constexpr DateWarningTexts kDateWarnings[] = {
    {DateWarning::InvalidReceivedDate, "InvalidReceivedDate", "接收日期需核对"},
    {DateWarning::InvalidDueDate, "InvalidDueDate", "完成日期需核对"},
};

const DateWarningTexts& texts_of(DateWarning warning) {
  return warning == DateWarning::InvalidReceivedDate ? kDateWarnings[0] : kDateWarnings[1];
}

}  // namespace

std::string_view draft_warning_text(DateWarning warning) { return texts_of(warning).name; }

std::vector<std::string_view> draft_warning_messages(const std::vector<DateWarning>& warnings) {
  std::vector<std::string_view> messages;
  for (const DateWarningTexts& texts : kDateWarnings) {
    if (std::find(warnings.begin(), warnings.end(), texts.warning) != warnings.end())
      messages.push_back(texts.message);
  }
  return messages;
}

void serialize_draft_attachment_paths_field(json::Writer& out, const std::vector<std::string>& paths) {
  out.key("attachmentPaths").begin_array();
  for (const std::string& path : paths) out.value(path);
  out.end_array();
}

void serialize_draft_failure_field(json::Writer& out, const std::optional<bool>& failure) {
  if (failure) out.key("failure").value(*failure);
}

void write_recognition_draft_json(json::Writer& out, const RecognitionDraft& draft) {
  out.begin_object();
  serialize_draft_attachment_paths_field(out, draft.attachment_paths);
  out.key("customerName").value(draft.customer_name);
  out.key("note").value(draft.note);
  out.end_object();
}

void write_ai_draft_json(json::Writer& out, const AiDraft& draft) {
  out.begin_object();
  out.key("customerName").value(draft.customer_name);
  out.key("title").value(draft.title);
  out.key("note").value(draft.note);
  out.key("receivedAt").value(draft.received_at);
  out.key("dueAt").value(draft.due_at);
  serialize_draft_attachment_paths_field(out, draft.attachment_paths);
  out.end_object();
}

std::string encode_draft_result(const RecognitionResult& result) {
  json::Writer out;
  out.begin_object();
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, AiRecognition>) {
          out.key("kind").value("ai");
          out.key("draft");
          write_ai_draft_json(out, r.draft);
          if (r.message) out.key("message").value(*r.message);
        } else if constexpr (std::is_same_v<R, LocalRecognition>) {
          out.key("kind").value("local");
          out.key("draft");
          write_recognition_draft_json(out, r.draft);
          out.key("message").value(r.message);
          serialize_draft_failure_field(out, r.failure);
        } else {
          out.key("kind").value("empty");
          out.key("message").value(r.message);
        }
      },
      result);
  out.end_object();
  return out.take();
}

json::SortedValue serialize_recognition_draft(const RecognitionDraft& draft) {
  json::SortedValue value = json::SortedValue::object();
  value["attachmentPaths"] = text_list(draft.attachment_paths);
  value["customerName"] = json::text_or_null(draft.customer_name);
  value["note"] = json::text_or_null(draft.note);
  return value;
}

json::SortedValue serialize_ai_draft(const AiDraft& draft) {
  json::SortedValue value = json::SortedValue::object();
  value["customerName"] = json::text_or_null(draft.customer_name);
  value["title"] = draft.title;
  value["note"] = json::text_or_null(draft.note);
  value["receivedAt"] = json::text_or_null(draft.received_at);
  value["dueAt"] = json::text_or_null(draft.due_at);
  value["attachmentPaths"] = text_list(draft.attachment_paths);
  return value;
}

void serialize_recognition_draft_value_field(json::SortedValue& value, std::string_view name,
                                             const RecognitionDraft& draft) {
  value[std::string(name)] = serialize_recognition_draft(draft);
}

void serialize_ai_draft_value_field(json::SortedValue& value, std::string_view name, const AiDraft& draft) {
  value[std::string(name)] = serialize_ai_draft(draft);
}

json::SortedValue draft_result_to_value(const RecognitionResult& result) {
  json::SortedValue value = json::SortedValue::object();
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, AiRecognition>) {
          value["kind"] = "ai";
          serialize_ai_draft_value_field(value, "draft", r.draft);
          if (r.message) value["message"] = *r.message;
        } else if constexpr (std::is_same_v<R, LocalRecognition>) {
          value["kind"] = "local";
          serialize_recognition_draft_value_field(value, "draft", r.draft);
          value["message"] = r.message;
          if (r.failure) value["failure"] = *r.failure;
        } else {
          value["kind"] = "empty";
          value["message"] = r.message;
        }
      },
      result);
  return value;
}

}  // namespace larkwell
