#pragma once
// The diagnostics ring: a short history of technical records (operation outcomes, the front end's
// rendering samples, the floating ball's window, the environment and the running program), at
// most 64 of them, mirrored to diagnostics/technical-v1.json in the per-user data folder so that
// it survives a restart. Repeated events are collapsed, a success is kept only when it closes a
// recorded failure, and every record handed out loses the request ids that are not the caller's.
// Nothing here ever holds a key, a token or a request body.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "json/value.h"
#include "kit/app_context.h"
#include "kit/diagnostics_sink.h"
#include "records/diagnostics.h"

namespace larkwell {

inline constexpr std::size_t kDiagnosticsRingCapacity = 64;
inline constexpr std::size_t kDiagnosticsFileLimit = 65'536;
inline constexpr std::uint64_t kDiagnosticsMergeWindowMs = 30'000;
inline constexpr std::uint64_t kLargestDiagnosticsTime = 9'007'199'254'740'991;  // 2^53 - 1
inline constexpr std::string_view kDiagnosticsFolder = "diagnostics";
inline constexpr std::string_view kDiagnosticsFileName = "technical-v1.json";
inline constexpr std::string_view kDiagnosticsAppVersion = kProductVersion;

// Milliseconds since 1970 on the wall clock (0 before it), at most 2^53 - 1.
std::uint64_t diagnostics_now_ms();

// Whether a record may stand in the ring (and be restored from the file).
bool diagnostic_record_valid(const diagnostics::Record& record);

class DiagnosticsState final : public DiagnosticsSink {
 public:
  // Hands on the delayed write of the file; the program's runs it on the blocking pool about two
  // seconds later. Without one, the file is written only by flush().
  using WriteScheduler = std::function<void(std::function<void()>)>;
  explicit DiagnosticsState(WriteScheduler schedule_write = {});

  // Where technical-v1.json lives; none keeps the history in memory only.
  void attach_file(std::optional<std::filesystem::path> path);

  // The one entry that adds a record. Never fails: a refused or merged record simply is not there.
  void record(diagnostics::Detail detail, std::optional<std::string> attempt_key = std::nullopt);
  void record_operation(OperationKind operation, OperationStage stage, std::optional<ErrorCode> error_code,
                        std::optional<std::string> request_id, std::uint64_t duration_ms,
                        std::optional<std::string> account) override;
  void record_update_launch_failure(const diagnostics::UpdateLaunchContext& launch,
                                    std::uint64_t duration_ms) override;

  // A floating-ball snapshot of this reason may be handed over now: at most once per reason
  // every 30 s (lock-free).
  bool take_floating_turn(diagnostics::FloatingReportReason reason);

  // Writes the file now (a confirmed exit, a started installer). Failures are ignored.
  void flush() override;

  // The export: the whole history without any request id, within the size limit.
  Result<std::string> build_export_report();
  // The report a feedback ticket carries: the environment, the floating ball (when given) and the
  // running program are recorded first; request ids are kept only for `attempt_key`'s
  // operations, installer contexts never.
  Result<json::Value> build_feedback_diagnostics(
      const diagnostics::Environment& environment,
      const std::optional<diagnostics::FloatingDiagnosticSnapshot>& floating,
      const diagnostics::RuntimeSnapshot& runtime, std::string_view attempt_key);

  // The history as it stands (loading the file first when not yet done); none when the lock is
  // poisoned.
  std::optional<diagnostics::Report> report();

 private:
  struct Entry {
    diagnostics::Record record;
    std::optional<std::string> attempt_key;
  };
  using FailureKey = std::tuple<OperationKind, OperationStage, std::optional<std::string>>;
  struct Guarded {
    std::uint8_t schema_version = 0;
    std::vector<Entry> records;
    std::optional<diagnostics::Coverage> coverage;
    std::optional<std::filesystem::path> file_path;
    std::map<FailureKey, std::uint64_t> open_failures;
    bool loaded = false;
    bool write_pending = false;
    bool history_unknown = false;
  };

  void load(Guarded& g);
  bool add_to_ring(Guarded& g, Entry entry);
  void refresh_coverage(Guarded& g);
  Status write_file(Guarded& g);
  void delayed_write();

  WriteScheduler schedule_write_;
  MonotonicTime started_instant_;
  std::uint64_t started_at_ms_;
  PoisonMutex<Guarded> guarded_;
  std::array<std::atomic<std::uint64_t>, 5> floating_turns_{};
};

// The environment record of this program: its version, Linux with the first three numbers of the
// kernel release, and the web engine's version when the host has one.
diagnostics::Environment collect_environment(std::optional<std::string> web_engine_version);

}  // namespace larkwell
