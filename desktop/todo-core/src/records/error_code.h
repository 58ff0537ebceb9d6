#pragma once
// The shared error code of the official service, sync, update, feedback and own-key AI failures.
// Failures carry the service's code as a text; it becomes an ErrorCode only where a diagnostics
// record needs one, and crosses JSON only inside those records.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "json/value.h"

namespace larkwell {

enum class ErrorCode {
  storage,
  invalid_input,
  configuration,
  credentials,
  session_invalid,
  permission_denied,
  timeout,
  network,
  redirect,
  rate_limited,
  balance,  // a provider account of the user's own AI key without credit
  unavailable,
  rejected,
  response_too_large,
  invalid_response,
  response_truncated,
  request_in_progress,
  request_conflict,
  attachment_quota,
  checksum_mismatch,
  size_mismatch,
  launch_failed,
  internal,
  unknown,  // everything that no other code describes
};

inline constexpr std::string_view error_code_texts[] = {
    "storage",
    "invalid-input",
    "configuration",
    "credentials",
    "session-invalid",
    "permission-denied",
    "timeout",
    "network",
    "redirect",
    "rate-limited",
    "balance",
    "unavailable",
    "rejected",
    "response-too-large",
    "invalid-response",
    "response-truncated",
    "request-in-progress",
    "request-conflict",
    "attachment-quota",
    "checksum-mismatch",
    "size-mismatch",
    "launch-failed",
    "internal",
    "unknown",
};
static_assert(std::size(error_code_texts) == static_cast<std::size_t>(ErrorCode::unknown) + 1);

// "rate-limited"
std::string_view error_code_text(ErrorCode code);
// Exact, case-sensitive match of the texts above.
std::optional<ErrorCode> parse_error_code(std::string_view text);
// "RateLimited": the part a diagnostics record's identity key takes from the code.
std::string error_code_key_name(ErrorCode code);

// From a parsed tree ("timeout", {"timeout": null} or {"timeout": {}}); the optional form reads
// null as none.
Result<ErrorCode> error_code_from_content(const json::Value& value);
Result<std::optional<ErrorCode>> optional_error_code_from_content(const json::Value& value);

}  // namespace larkwell
