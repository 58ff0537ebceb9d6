#pragma once
// Where the official service, sync, feedback and own-key extraction record how their long
// operations went: the diagnostics ring's handle as these operations see it. Recording never
// fails towards the caller and never carries a key, a token or a request body.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "records/diagnostics.h"
#include "records/error_code.h"
#include "records/operation_names.h"

namespace larkwell {

class DiagnosticsSink {
 public:
  virtual ~DiagnosticsSink() = default;
  // One Operation record: outcome failed exactly when `error_code` is given. The ring stamps it
  // with the current time.
  virtual void record_operation(OperationKind operation, OperationStage stage,
                                std::optional<ErrorCode> error_code, std::optional<std::string> request_id,
                                std::uint64_t duration_ms, std::optional<std::string> account) = 0;
  // A failed installer start: an update-install record at its launch stage, failed with
  // launch-failed, carrying what the start knew.
  virtual void record_update_launch_failure(const diagnostics::UpdateLaunchContext& launch,
                                            std::uint64_t duration_ms) = 0;
  // Writes what was recorded to its file now: the program may be gone before a delayed write.
  virtual void flush() = 0;
};

inline constexpr std::uint64_t kLongestRecordedDurationMs = 86'400'000;

// Records one Operation on `sink` (nothing without one): the request id is kept only with an
// account and only when it reads as a UUID (then in its hyphenated lower-case form); the duration
// is the whole milliseconds since `start`, at most a day.
void record_operation_outcome(DiagnosticsSink* sink, OperationKind operation, OperationStage stage,
                              std::optional<ErrorCode> error_code, std::optional<std::string_view> request_id,
                              std::optional<std::string_view> account, MonotonicTime start);

}  // namespace larkwell
