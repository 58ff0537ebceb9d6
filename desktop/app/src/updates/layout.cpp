#include "updates/layout.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "base/ascii_case.h"
#include "base/fs.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/xdg_services.h"

namespace larkwell {
namespace fs = std::filesystem;
namespace {

enum class Kind { absent, plain_file, plain_folder, other };

// Examined without following a link; any failure but "absent" counts as present.
Kind kind_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Kind::absent : Kind::other;
  if (S_ISREG(st.st_mode)) return Kind::plain_file;
  if (S_ISDIR(st.st_mode)) return Kind::plain_folder;
  return Kind::other;
}

// The program's suffix: "" for "larkwell-desktop", the suffix as written for
// "larkwell-desktop.exe"; none for any other name. The name is compared ignoring ASCII case, as on
// the system whose installer lays the copy out.
std::optional<std::string> program_suffix(const fs::path& program) {
  const std::string name = program.filename().string();
  if (!is_valid_utf8(name) || name.size() < kProgramFileStem.size() ||
      !equals_ignoring_ascii_case(std::string_view(name).substr(0, kProgramFileStem.size()),
                                  kProgramFileStem)) {
    return std::nullopt;
  }
  const std::string rest = name.substr(kProgramFileStem.size());
  if (rest.empty() || equals_ignoring_ascii_case(rest, ".exe")) return rest;
  return std::nullopt;
}

// Same object: the canonical paths agree, or both name one inode.
bool same_canonical(const fs::path& a, const fs::path& b) {
  auto ra = resolve_path(a);
  auto rb = resolve_path(b);
  if (!ra || !rb) return false;
  if (same_path(*ra, *rb)) return true;
  struct stat sa {
  }, sb{};
  if (::stat(ra->c_str(), &sa) != 0 || ::stat(rb->c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool has_parent_folder(const fs::path& path) { return path.has_parent_path() && path.parent_path() != path; }

}  // namespace

bool is_version_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool inside_versions_folder(const fs::path& program) {
  if (!has_parent_folder(program)) return false;
  const fs::path folder = program.parent_path();
  if (!has_parent_folder(folder)) return false;
  const std::string name = folder.parent_path().filename().string();
  return is_valid_utf8(name) && equals_ignoring_ascii_case(name, kVersionsFolderName);
}

std::optional<fs::path> detect_installation_layout(const fs::path& program,
                                                   const std::optional<RegisteredInstall>& registered) {
  const auto suffix = program_suffix(program);
  if (!suffix) return std::nullopt;
  if (kind_of(program) != Kind::plain_file) return std::nullopt;
  if (!has_parent_folder(program)) return std::nullopt;
  const fs::path folder = program.parent_path();
  const std::string uninstaller = std::string(kUninstallerStem) + *suffix;

  if (!inside_versions_folder(program)) {
    if (kind_of(folder / uninstaller) == Kind::plain_file) return folder;
    return std::nullopt;
  }

  const std::string version = folder.filename().string();
  if (!is_version_name(version)) return std::nullopt;
  const fs::path versions = folder.parent_path();
  if (kind_of(versions) != Kind::plain_folder || kind_of(folder) != Kind::plain_folder) return std::nullopt;
  if (!has_parent_folder(versions)) return std::nullopt;
  const fs::path root = versions.parent_path();
  for (fs::path at = root;; at = at.parent_path()) {
    if (kind_of(at) != Kind::plain_folder) return std::nullopt;
    if (!has_parent_folder(at)) break;
  }

  const fs::path marker = root / kVersionMarkerName;
  const fs::path root_program = root / program.filename();
  if (registered && kind_of(marker) == Kind::absent && kind_of(root_program) == Kind::absent &&
      kind_of(folder / uninstaller) == Kind::plain_file &&
      same_canonical(registered->install_location, folder) &&
      same_canonical(registered->uninstall_string, folder / uninstaller)) {
    return folder;
  }

  if (kind_of(marker) != Kind::plain_file || kind_of(root / uninstaller) != Kind::plain_file ||
      kind_of(root_program) != Kind::plain_file) {
    return std::nullopt;
  }
  struct stat st {};
  if (::stat(marker.c_str(), &st) != 0 || st.st_size > 80) return std::nullopt;
  auto content = read_file(marker, 80);
  if (!content || !is_valid_utf8(*content)) return std::nullopt;
  std::string named = *content;
  while (!named.empty() && (named.back() == '\r' || named.back() == '\n')) named.pop_back();
  if (!is_version_name(named)) return std::nullopt;
  if (named == version) return root;
  const fs::path other = versions / named;
  if (kind_of(other) == Kind::plain_folder && same_canonical(other, folder)) return root;
  return std::nullopt;
}

std::optional<fs::path> clean_registered_path(std::string_view value) {
  std::string text = trim_white_space(value);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.find('"') != std::string::npos) return std::nullopt;
  fs::path path(text);
  if (text.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

RegistrationValues read_uninstall_registration(const fs::path& file) {
  RegistrationValues values;
  if (kind_of(file) != Kind::plain_file) return values;
  auto text = read_file(file, 65'536);
  if (!text) return values;
  bool location_twice = false, uninstall_twice = false;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    // A value the system would not have stored: empty, too long, with NUL, or no valid text.
    const bool valid = !value.empty() && value.size() <= 16'384 &&
                       value.find('\0') == std::string_view::npos && is_valid_utf8(value);
    if (name == "InstallLocation") {
      location_twice = values.install_location.has_value() || location_twice;
      if (valid) values.install_location = std::string(value);
    } else if (name == "UninstallString") {
      uninstall_twice = values.uninstall_string.has_value() || uninstall_twice;
      if (valid) values.uninstall_string = std::string(value);
    }
  }
  // A value given twice is ambiguous: neither counts.
  if (location_twice) values.install_location.reset();
  if (uninstall_twice) values.uninstall_string.reset();
  return values;
}

std::vector<fs::path> uninstall_registration_files() {
  std::vector<fs::path> files;
  if (auto user = platform::app_data_dir("larkwell")) files.push_back(*user / kRegistrationFileName);
  files.push_back(fs::path("/etc/larkwell") / kRegistrationFileName);
  return files;
}

std::optional<RegisteredInstall> matches_registered_install(const fs::path& program,
                                                            const std::vector<fs::path>& registrations) {
  const auto suffix = program_suffix(program);
  if (!has_parent_folder(program)) return std::nullopt;
  const fs::path folder = program.parent_path();
  const fs::path uninstaller = folder / (std::string(kUninstallerStem) + suffix.value_or(""));
  if (!resolve_path(folder) || !resolve_path(uninstaller)) return std::nullopt;
  for (const fs::path& file : registrations) {
    RegistrationValues values = read_uninstall_registration(file);
    if (!values.install_location || !values.uninstall_string) continue;
    auto location = clean_registered_path(*values.install_location);
    auto uninstall = clean_registered_path(*values.uninstall_string);
    if (!location || !uninstall) continue;
    if (!same_canonical(*location, folder) || !same_canonical(*uninstall, uninstaller)) continue;
    return RegisteredInstall{*location, *uninstall};
  }
  return std::nullopt;
}

std::optional<fs::path> installation_root() {
  auto program = platform::current_program_path();
  if (!program) return std::nullopt;
  std::optional<RegisteredInstall> registered;
  if (inside_versions_folder(*program))
    registered = matches_registered_install(*program, uninstall_registration_files());
  return detect_installation_layout(*program, registered);
}

PackageProbe system_package_probe() {
  PackageProbe probe;
  probe.get_env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  probe.exists = [](const fs::path& path) -> std::optional<bool> {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    return std::nullopt;
  };
  return probe;
}

PackageChannel package_channel(const PackageProbe& probe) {
  for (const char* name : {"FLATPAK_ID", "SNAP"}) {
    if (auto v = probe.get_env(name); v && !v->empty()) return PackageChannel::packaged;
  }
  auto info = probe.exists("/.flatpak-info");
  if (!info) return PackageChannel::unclear;
  return *info ? PackageChannel::packaged : PackageChannel::not_packaged;
}

Status check_store_package(const PackageProbe& probe) {
  switch (package_channel(probe)) {
    case PackageChannel::not_packaged:
      return {};
    case PackageChannel::packaged:
      return fail(std::string(kStorePackageMessage));
    case PackageChannel::unclear:
      break;
  }
  return fail(std::string(kChannelUnclearMessage));
}

}  // namespace larkwell
