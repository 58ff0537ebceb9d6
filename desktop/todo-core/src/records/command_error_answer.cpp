#include "records/command_error_answer.h"

#include "json/writer.h"

namespace larkwell {

bool is_retryable_official_code(std::string_view code) {
  return code == "service_unavailable" || code == "rate_limited" || code == "network" || code == "timeout";
}

CommandErrorAnswer classify_official_error_retryable(std::string_view code, std::string message) {
  return {std::move(message), is_retryable_official_code(code)};
}

std::string encode_command_error_answer(const CommandErrorAnswer& answer) {
  json::Writer out;
  out.begin_object();
  out.key("message").value(answer.message);
  out.key("retryable").value(answer.retryable);
  out.end_object();
  return out.take();
}

json::SortedValue command_error_answer_value(const CommandErrorAnswer& answer) {
  json::SortedValue value = json::SortedValue::object();
  value["message"] = answer.message;
  value["retryable"] = answer.retryable;
  return value;
}

}  // namespace larkwell
