#include "records/error_code.h"

#include "records/enum_text.h"

namespace larkwell {

std::string_view error_code_text(ErrorCode code) { return enum_text_of(code, error_code_texts); }

std::optional<ErrorCode> parse_error_code(std::string_view text) {
  return enum_from_text<ErrorCode>(text, error_code_texts);
}

std::string error_code_key_name(ErrorCode code) { return enum_key_name(error_code_text(code)); }

Result<ErrorCode> error_code_from_content(const json::Value& value) {
  return enum_from_content<ErrorCode>(value, error_code_texts);
}

Result<std::optional<ErrorCode>> optional_error_code_from_content(const json::Value& value) {
  return optional_enum_from_content<ErrorCode>(value, error_code_texts);
}

}  // namespace larkwell
