#include "updates/update_package.h"

#include "base/ascii_case.h"
#include "platform/app.h"
#include "updates/update_server.h"
#include "updates/versions.h"

namespace larkwell {

bool app_only_allowed(const UpdateManifest& m, const std::optional<std::string>& webview2_version,
                      bool installation_found) {
  if (m.platform != kManifestPlatform || m.installer_type != kManifestInstallerType || !m.app_only)
    return false;
  if (!webview2_version) return false;
  auto runtime = parse_webview2_version(*webview2_version);
  if (!runtime || !installation_found) return false;
  auto minimum = parse_webview2_version(m.app_only->minimum_webview2_version);
  return minimum && *runtime >= *minimum;
}

ResolvedManifest select_download_package(const UpdateManifest& m,
                                         const std::optional<std::string>& webview2_version,
                                         bool installation_found) {
  ResolvedManifest out{m, false};
  if (app_only_allowed(m, webview2_version, installation_found)) {
    out.manifest.download_url = m.app_only->download_url;
    out.manifest.sha256 = m.app_only->sha256;
    out.manifest.byte_length = m.app_only->byte_length;
    out.app_only_selected = true;
  }
  return out;
}

Status package_matches_manifest(const UpdateManifest& m, std::uint64_t bytes, std::string_view digest_hex) {
  if (bytes == m.byte_length && equals_ignoring_ascii_case(digest_hex, m.sha256)) return {};
  return fail(std::string(kPackageMismatchMessage));
}

platform::Json encode_update_progress(const UpdateProgress& p) {
  platform::Json out = platform::Json::object();
  out["stage"] = p.stage;
  out["downloadedBytes"] = p.downloaded_bytes;
  out["totalBytes"] = p.total_bytes;
  return out;
}

void emit_update_progress(platform::App& app, const UpdateProgress& progress) {
  (void)app.emit(kUpdateProgressEvent, encode_update_progress(progress));
}

std::optional<std::string> webview2_runtime_version() { return std::nullopt; }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
}

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace larkwell
