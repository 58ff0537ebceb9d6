#pragma once
// The update server's description of its newest release. Texts stay exactly as received: the
// update check judges every value after reading.

#include <cstdint>
#include <optional>
#include <string>

namespace larkwell {

// The installer of the application alone.
struct AppOnlyInstaller {
  std::string download_url;
  std::string sha256;
  std::uint64_t byte_length = 0;
  std::string minimum_webview2_version;

  bool operator==(const AppOnlyInstaller&) const = default;
};

struct UpdateManifest {
  bool ok = false;
  std::string product;
  std::string platform;
  std::string channel;
  std::string installer_type;
  std::string version;
  std::string download_url;
  std::string sha256;
  std::uint64_t byte_length = 0;
  std::string release_notes;
  std::string published_at;
  std::optional<AppOnlyInstaller> app_only;

  bool operator==(const UpdateManifest&) const = default;
};

}  // namespace larkwell
