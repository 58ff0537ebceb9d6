#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/private_paths.h"

namespace larkwell::platform {
namespace fs = std::filesystem;

namespace {

// $HOME, else the home folder of the user's account entry.
std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute())
    return fs::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && fs::path(pw->pw_dir).is_absolute()) {
    return fs::path(pw->pw_dir);
  }
  return std::nullopt;
}

Result<fs::path> xdg_base(const char* variable, const char* fallback_under_home) {
  if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute()) return fs::path(v);
  auto home = home_folder();
  if (!home) return fail(std::string("cannot resolve the folder of ") + variable + ": no home folder");
  return *home / fallback_under_home;
}

}  // namespace

Result<fs::path> app_data_dir(const std::string& identifier) {
  LARKWELL_TRY(fs::path base, xdg_base("XDG_DATA_HOME", ".local/share"));
  return base / identifier;
}

Result<fs::path> user_config_dir() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

Result<fs::path> app_config_dir(const std::string& identifier) {
  LARKWELL_TRY(fs::path base, user_config_dir());
  return base / identifier;
}

Result<fs::path> user_runtime_dir() {
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v && fs::path(v).is_absolute())
    return fs::path(v);
  return fail("XDG_RUNTIME_DIR is not set");
}

Status ensure_private_folder(const fs::path& folder) {
  // A failure above the folder shows in the folder's own mkdir below.
  if (folder.has_parent_path()) (void)make_directories(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail_errno("cannot create " + folder.string(), errno);
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return fail_errno("cannot read " + folder.string(), errno);
  if (!S_ISDIR(st.st_mode)) return fail(folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return fail(folder.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail_errno("cannot close " + folder.string() + " to other users", errno);
  }
  return {};
}

Result<fs::path> private_runtime_dir(const std::string& identifier) {
  fs::path folder;
  if (auto runtime = user_runtime_dir()) {
    folder = *runtime / "larkwell";
  } else {
    LARKWELL_TRY(fs::path data, app_data_dir(identifier));
    folder = data / "runtime";
  }
  LARKWELL_TRY_STATUS(ensure_private_folder(folder));
  return folder;
}

}  // namespace larkwell::platform
