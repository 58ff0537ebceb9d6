#pragma once
// What the download and the install share: whether the smaller app-only installer may replace
// the full one, whether received bytes match the manifest, the progress event, and a SHA-256 of a
// stream of bytes.

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "kit/events.h"
#include "platform/invoke.h"
#include "records/update_manifest.h"
#include "updates/update_state.h"

namespace larkwell::platform {
class App;
}

namespace larkwell {

inline constexpr std::string_view kPackageMismatchMessage = "安装包校验失败，请重新下载";

// Only a recognised installation with a known web-view runtime at least as new as the package's
// minimum takes the app-only installer of a Windows NSIS release.
bool app_only_allowed(const UpdateManifest& manifest, const std::optional<std::string>& webview2_version,
                      bool installation_found);
ResolvedManifest select_download_package(const UpdateManifest& manifest,
                                         const std::optional<std::string>& webview2_version,
                                         bool installation_found);
// ok, or kPackageMismatchMessage: the byte count equals byteLength and the digest equals sha256
// ignoring ASCII case.
Status package_matches_manifest(const UpdateManifest& manifest, std::uint64_t bytes,
                                std::string_view digest_hex);

struct UpdateProgress {
  std::string stage;  // "downloading", "ready" or "installing"
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
};
platform::Json encode_update_progress(const UpdateProgress& progress);
// To every window; a failure to send is ignored.
void emit_update_progress(platform::App& app, const UpdateProgress& progress);

// The version of the web-view runtime in use, in the four-part form; this program's engine is
// linked WebKitGTK, which has none, so the full installer is always chosen.
std::optional<std::string> webview2_runtime_version();

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits.
  std::string finish();

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

}  // namespace larkwell
