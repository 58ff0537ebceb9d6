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

struct ServiceError {
  std::string code;  // "rate_limited", "session_invalid", ... ; empty when an error answer had none
  std::string message;

  bool operator==(const ServiceError&) const = default;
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
