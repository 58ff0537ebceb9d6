#include "updates/update_check.h"

#include "base/time.h"
#include "base/utf8.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "platform/app.h"
#include "platform/net/url.h"
#include "records/status_answers_json.h"
#include "records/update_manifest_json.h"
#include "updates/update_cache.h"
#include "updates/versions.h"

namespace larkwell {
namespace {

using platform::net::TransportFailure;

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool is_package_path(std::string_view path) {
  if (!path.starts_with(kPackagePathPrefix) || !path.ends_with(kPackageSuffix)) return false;
  for (char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '/' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

ErrorCode update_transport_code(TransportFailure failure) {
  return failure == TransportFailure::timeout ? ErrorCode::timeout : ErrorCode::network;
}

Result<platform::net::HttpsClient> build_update_client(std::chrono::seconds total) {
  platform::net::HttpsOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  options.total_timeout = total;
  auto client = platform::net::HttpsClient::build(std::move(options));
  if (!client) return fail(std::string(kUpdateClientMessage));
  return std::move(*client);
}

std::string record_update_failure(DiagnosticsSink* sink, OperationKind operation, OperationStage stage,
                                  ErrorCode code, MonotonicTime start, std::string_view message) {
  record_operation_outcome(sink, operation, stage, code, std::nullopt, std::nullopt, start);
  return std::string(message);
}

bool check_update_package(std::string_view url, std::string_view sha256, std::uint64_t byte_length,
                          const UpdateOrigin& origin) {
  auto parsed = platform::net::parse_url(url);
  if (!parsed || parsed->scheme != "https") return false;
  if (parsed->host != origin.host) return false;
  if (parsed->port.value_or(443) != origin.port) return false;
  if (!parsed->username.empty() || !parsed->password.empty() || parsed->query || parsed->fragment)
    return false;
  // The raw address too: the parser would have turned a stray '%' or '\' into something else.
  if (url.find('%') != std::string_view::npos || url.find('\\') != std::string_view::npos) return false;
  if (!is_package_path(parsed->path_text())) return false;
  if (!is_hex_digest(sha256)) return false;
  return byte_length >= 1 && byte_length <= kPackageByteLengthCap;
}

Result<UpdateManifest> validate_update_manifest(std::string_view body, const UpdateOrigin& origin) {
  if (body.size() > kManifestBodyCap) return fail("版本清单过大");
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // One JSON object: the reader's array form is no manifest of the server's.
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '{') return fail("版本清单无效");
  auto read = parse_update_manifest_json(body);
  if (!read) return fail("版本清单无效");
  const UpdateManifest& m = *read;
  auto broken = [] { return fail("版本清单校验失败"); };
  if (!m.ok || m.product != kManifestProduct || m.platform != kManifestPlatform ||
      m.channel != kManifestChannel || m.installer_type != kManifestInstallerType) {
    return broken();
  }
  if (!check_update_package(m.download_url, m.sha256, m.byte_length, origin)) return broken();
  if (m.app_only) {
    const AppOnlyInstaller& a = *m.app_only;
    if (!check_update_package(a.download_url, a.sha256, a.byte_length, origin)) return broken();
    if (!parse_webview2_version(a.minimum_webview2_version)) return broken();
  }
  if (m.release_notes.size() > kReleaseNotesCap || !is_valid_utf8(m.release_notes)) return broken();
  if (!parse_rfc3339_offset(m.published_at)) return broken();
  if (!parse_release_version(m.version)) return fail(std::string(kBadVersionMessage));
  return std::move(*read);
}

Result<UpdateStatus> check_for_update(const UpdateCheckContext& c) {
  UpdateBusy busy(*c.state);
  if (!busy.taken()) return fail(std::string(kUpdateBusyMessage));
  const MonotonicTime start = monotonic_now();
  const auto kind = OperationKind::update_check;
  auto failure = [&](OperationStage stage, ErrorCode code, std::string_view message) {
    return fail(record_update_failure(c.sink, kind, stage, code, start, message));
  };
  auto passed = [&](OperationStage stage) {
    record_operation_outcome(c.sink, kind, stage, std::nullopt, std::nullopt, std::nullopt, start);
  };

  UpdateStatus status;
  status.current_version = c.current_version;
  status.installation_mode = "automatic";
  switch (package_channel(c.probe)) {
    case PackageChannel::packaged:
      status.channel = "store";
      return status;
    case PackageChannel::unclear:
      return fail(std::string(kChannelUnclearMessage));
    case PackageChannel::not_packaged:
      break;
  }
  status.channel = "standalone";

  {
    auto latest = c.state->latest_manifest.lock();
    if (!latest) return failure(OperationStage::persist, ErrorCode::internal, kReadStateMessage);
    latest->value().reset();
  }
  {
    auto downloaded = c.state->downloaded_package.lock();
    if (!downloaded) return failure(OperationStage::persist, ErrorCode::internal, kReadStateMessage);
    // Dropping the record drops its file guard, which removes the file unless it was started.
    downloaded->value().reset();
  }
  if (c.clean_cache) c.clean_cache();

  auto client = build_update_client(c.timeout);
  if (!client) return failure(OperationStage::prepare, ErrorCode::configuration, kUpdateClientMessage);

  platform::net::HttpsRequest request;
  request.url = "https://" + c.origin.host +
                (c.origin.port == 443 ? "" : ":" + std::to_string(c.origin.port)) +
                std::string(kManifestPath);
  platform::net::BufferLimits limits;
  limits.cap = kManifestBodyCap;
  limits.read_body_for = [](int s) { return s >= 200 && s <= 299; };
  platform::net::BufferedAnswer answer = client->fetch(request, limits);

  if (!answer.transfer.head_received) {
    const TransportFailure f = answer.transfer.failure == TransportFailure::none ? TransportFailure::network
                                                                                 : answer.transfer.failure;
    return failure(OperationStage::request, update_transport_code(f), "无法检查更新，请稍后重试");
  }
  if (answer.head.status < 200 || answer.head.status > 299) {
    return failure(OperationStage::request, ErrorCode::unavailable, "更新服务暂不可用");
  }
  if (answer.over_cap) return failure(OperationStage::parse, ErrorCode::response_too_large, "版本清单过大");
  if (answer.transfer.failure != TransportFailure::none) {
    return failure(OperationStage::request, update_transport_code(answer.transfer.failure),
                   "读取版本信息失败");
  }
  passed(OperationStage::request);

  if (!is_valid_utf8(answer.body))
    return failure(OperationStage::parse, ErrorCode::invalid_response, "版本清单编码无效");
  auto manifest = validate_update_manifest(answer.body, c.origin);
  if (!manifest) return failure(OperationStage::parse, ErrorCode::invalid_response, manifest.message());
  passed(OperationStage::parse);

  auto newer = is_newer_release(manifest->version, c.current_version);
  if (!newer) return fail(newer.message());
  {
    auto latest = c.state->latest_manifest.lock();
    if (!latest) return failure(OperationStage::persist, ErrorCode::internal, "无法记录更新状态");
    if (*newer)
      latest->value() = *manifest;
    else
      latest->value().reset();
  }
  passed(OperationStage::prepare);
  passed(OperationStage::persist);

  status.available = *newer;
  if (*newer)
    status.release = UpdateRelease{manifest->version, manifest->release_notes, manifest->published_at};
  return status;
}

void larkwell_check_update(platform::InvokeRequest& request) {
  run_command_job(request, [](platform::InvokeRequest& r) {
    platform::App& app = *r.app;
    UpdateCheckContext context;
    context.state = &app.state<UpdateState>();
    auto sink = app.try_state<DiagnosticsSink>();
    context.sink = sink.get();
    context.probe = system_package_probe();
    context.origin = update_origin();
    context.current_version = std::string(kProductVersion);
    context.clean_cache = [&app] { clean_update_cache(app); };
    auto status = check_for_update(context);
    if (status)
      r.resolver.resolve_text(encode_update_status(*status));
    else
      r.resolver.reject(status.message());
  });
}

}  // namespace larkwell
