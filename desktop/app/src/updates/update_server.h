#pragma once
// The update server's protocol, in one place: its origin (a build setting), where the manifest
// lies, what a manifest must say, what a package address looks like, and the command line that its
// installers take. The server publishes Windows installers; this program downloads and verifies
// what it names and starts it as it is.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace larkwell {

// The HTTPS origin of the update server: host and port (443 in shipped builds).
struct UpdateOrigin {
  std::string host;
  std::uint16_t port = 443;
};

// The build's origin. Test builds alone let LARKWELL_TEST_UPDATE_ORIGIN ("https://host:port")
// name the fake update server that a test started; no setting replaces it in a shipped build.
UpdateOrigin update_origin();

inline constexpr std::string_view kManifestPath = "/downloads/larkwell/latest/release.json";
inline constexpr std::string_view kPackagePathPrefix = "/downloads/larkwell/releases/";
inline constexpr std::string_view kPackageSuffix = ".exe";

inline constexpr std::string_view kManifestProduct = "larkwell";
inline constexpr std::string_view kManifestPlatform = "windows-x86_64";
inline constexpr std::string_view kManifestChannel = "standalone";
inline constexpr std::string_view kManifestInstallerType = "nsis";

inline constexpr std::size_t kManifestBodyCap = 65'536;
inline constexpr std::size_t kReleaseNotesCap = 8'000;
inline constexpr std::uint64_t kPackageByteLengthCap = 268'435'456;

// The installer's own switches, each a separate argument, always in this order; an app-only
// installer gets "/D=" followed by the installation root after them.
inline constexpr std::array<std::string_view, 5> kInstallerArguments = {"/P", "/UPDATE", "/R", "/ARGS",
                                                                        "--show-after-update"};
inline constexpr std::string_view kInstallerRootArgument = "/D=";

// Installer files in the update cache: "LarkwellSetup-<version>-<uuid>.exe".
inline constexpr std::string_view kInstallerFilePrefix = "LarkwellSetup-";

}  // namespace larkwell
