#pragma once
// Whether the running copy is an installed one, and where its installation's root lies, judged
// only from what can be checked on disk: nothing is cached, nothing written, and every failure
// means "not an installation". On Linux the uninstall registration is a small text file (the
// per-user one in $XDG_DATA_HOME/larkwell, then the machine's in /etc/larkwell) with the lines
// "InstallLocation=<folder>" and "UninstallString=<file>".

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace larkwell {

inline constexpr std::string_view kProgramFileStem = "larkwell-desktop";
inline constexpr std::string_view kUninstallerStem = "uninstall";
inline constexpr std::string_view kVersionsFolderName = "versions";
inline constexpr std::string_view kVersionMarkerName = "current-version.txt";
inline constexpr const char* kRegistrationFileName = "uninstall-registration";

inline constexpr std::string_view kStorePackageMessage = "请通过 Microsoft Store 更新商店版";
inline constexpr std::string_view kChannelUnclearMessage = "无法确认安装渠道，请稍后重试";

// The folder and the uninstaller that a registration names, cleaned, not canonicalised.
struct RegisteredInstall {
  std::filesystem::path install_location;
  std::filesystem::path uninstall_string;
};

// 1 to 64 ASCII letters, digits, '-' or '_'.
bool is_version_name(std::string_view name);
// The name's grandparent folder is called "versions" (ASCII case ignored).
bool inside_versions_folder(const std::filesystem::path& program);
// The root by the flat, versioned and registered-folder layouts, or none.
std::optional<std::filesystem::path> detect_installation_layout(
    const std::filesystem::path& program, const std::optional<RegisteredInstall>& registered);

// Trims white space, drops one pair of enclosing quotes; any other quote, or a path that is not
// absolute, makes the value absent.
std::optional<std::filesystem::path> clean_registered_path(std::string_view value);
// The two values of one registration file, each absent unless it meets the value rules.
struct RegistrationValues {
  std::optional<std::string> install_location;
  std::optional<std::string> uninstall_string;
};
RegistrationValues read_uninstall_registration(const std::filesystem::path& file);
// Per-user first, then the machine's.
std::vector<std::filesystem::path> uninstall_registration_files();
// The first registration whose folder and uninstaller are the program's own, or none.
std::optional<RegisteredInstall> matches_registered_install(
    const std::filesystem::path& program, const std::vector<std::filesystem::path>& registrations);
// The running program's root, or none.
std::optional<std::filesystem::path> installation_root();

// Whether the process runs packaged (Flatpak or Snap), whose updates come from its store.
enum class PackageChannel { not_packaged, packaged, unclear };
struct PackageProbe {
  std::function<std::optional<std::string>(const char*)> get_env;
  // lstat of a path: true when it exists, false when absent, none when it cannot tell.
  std::function<std::optional<bool>(const std::filesystem::path&)> exists;
};
PackageProbe system_package_probe();
PackageChannel package_channel(const PackageProbe& probe);
// ok, kStorePackageMessage or kChannelUnclearMessage.
Status check_store_package(const PackageProbe& probe);

}  // namespace larkwell
