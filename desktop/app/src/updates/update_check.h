#pragma once
// Asking the update server whether a newer release exists: one small manifest, fetched over
// HTTPS, capped while it is read, checked against the server's rules, compared with the program's
// own version and kept for the download when it announces a newer release. Also what the other
// update commands share with the check: the package rule, the HTTPS client and the failure record.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "kit/diagnostics_sink.h"
#include "platform/invoke.h"
#include "platform/net/https_client.h"
#include "records/status_answers.h"
#include "records/update_manifest.h"
#include "updates/layout.h"
#include "updates/update_server.h"
#include "updates/update_state.h"

namespace larkwell {

inline constexpr std::string_view kUpdateClientMessage = "无法建立更新连接";
inline constexpr std::string_view kReadStateMessage = "无法读取更新状态";

// Connects within 10 seconds, ends the whole exchange within `total`, follows no redirect and
// sends no header of the program's own.
Result<platform::net::HttpsClient> build_update_client(std::chrono::seconds total);

// Records the failure (no request id, no account) and gives the message back.
std::string record_update_failure(DiagnosticsSink* sink, OperationKind operation, OperationStage stage,
                                  ErrorCode code, MonotonicTime start, std::string_view message);

// The code of an exchange with the update server that failed on the way: a timeout or the network.
ErrorCode update_transport_code(platform::net::TransportFailure failure);

// The package rule: an https address on the update server's host and port, no user, password,
// query or fragment, a path below the releases folder ending in ".exe" made only of ASCII letters,
// digits, '-', '.', '/' and '_'; 64 hexadecimal digits; 1 to 256 MiB.
bool check_update_package(std::string_view url, std::string_view sha256, std::uint64_t byte_length,
                          const UpdateOrigin& origin);

// The body's manifest, or the message of the first rule it breaks.
Result<UpdateManifest> validate_update_manifest(std::string_view body, const UpdateOrigin& origin);

// The answer is records/status_answers.h's UpdateStatus, written by records/status_answers_json.h;
// the check's channel is "standalone" or "store" and its installation mode "automatic".

// What one check works with; the command fills it from the application.
struct UpdateCheckContext {
  UpdateState* state = nullptr;
  DiagnosticsSink* sink = nullptr;
  PackageProbe probe;
  UpdateOrigin origin;
  std::string current_version;
  std::function<void()> clean_cache;
  std::chrono::seconds timeout{20};
};

Result<UpdateStatus> check_for_update(const UpdateCheckContext& context);

// The front end's command: no arguments; the update status or a user message.
void larkwell_check_update(platform::InvokeRequest& request);

}  // namespace larkwell
