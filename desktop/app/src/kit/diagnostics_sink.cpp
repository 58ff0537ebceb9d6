#include "kit/diagnostics_sink.h"

#include <algorithm>

#include "base/uuid.h"

namespace larkwell {

void record_operation_outcome(DiagnosticsSink* sink, OperationKind operation, OperationStage stage,
                              std::optional<ErrorCode> error_code, std::optional<std::string_view> request_id,
                              std::optional<std::string_view> account, MonotonicTime start) {
  if (!sink) return;
  std::optional<std::string> kept_id;
  if (account && request_id) {
    if (auto bytes = parse_uuid(*request_id)) kept_id = format_uuid(*bytes);
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_now() - start).count();
  const std::uint64_t duration =
      elapsed < 0 ? 0 : std::min<std::uint64_t>(elapsed, kLongestRecordedDurationMs);
  try {
    sink->record_operation(operation, stage, error_code, std::move(kept_id), duration,
                           account ? std::optional<std::string>(*account) : std::nullopt);
  } catch (...) {
    // A record that cannot be kept is lost; the operation it describes goes on.
  }
}

}  // namespace larkwell
