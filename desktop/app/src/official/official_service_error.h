#pragma once
// The failure of every exchange with the official service (and of sync, feedback and updates on
// top of it): the service's code text, or one of the client's own, and the Chinese sentence the
// user sees. The code stays a text; it becomes an ErrorCode only where a diagnostics record or the
// retry rule needs one.

#include <string>
#include <string_view>

#include "base/result.h"
#include "records/error_code.h"

namespace larkwell {

// What the client knows of a failure beside its code and message: an answer over the request's
// cap is told from every other unreadable answer (the same code and message) by its kind, so that
// a caller that can ask for less does so without reading the user's text.
enum class ServiceErrorKind { other, answer_too_large };

struct ServiceError {
  std::string code;  // "rate_limited", "session_invalid", ... ; empty when an error answer had none
  std::string message;
  ServiceErrorKind kind = ServiceErrorKind::other;

  // The code and the message: what the user and the diagnostics see.
  bool operator==(const ServiceError& other) const { return code == other.code && message == other.message; }
};

template <class T>
using ServiceResult = Result<T, ServiceError>;
using ServiceStatus = Result<void, ServiceError>;

ServiceError make_official_error(std::string code, std::string message);

// Exact, case-sensitive: "rate_limited" is rate-limited, "rate-limited" unknown.
ErrorCode classify_official_error_code(const ServiceError& error);

// The message alone, as most commands answer a failure.
inline Error to_user_error(ServiceError error) { return fail(std::move(error.message)); }

}  // namespace larkwell
