#include "base/private_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/fs.h"
#include "base/os_error.h"

namespace larkwell {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status make_directories(const fs::path& path, mode_t mode) {
  // Up to the first folder that exists (through links, as the kernel resolves the path), then
  // down again, making each missing one: a start that finds its folders makes nothing.
  std::vector<fs::path> missing;
  fs::path p = path.lexically_normal();
  if (p.filename().empty() && p != p.root_path()) p = p.parent_path();  // "a/b/" is "a/b"
  for (; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return os_failure(errno);
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    Status made = make_directory(*it, mode);
    // Made meanwhile by someone else: fine while it is a folder.
    if (!made && !(made.error().os_errno == EEXIST && is_folder(*it))) return made;
  }
  return {};
}

Status close_to_others(const fs::path& path) {
  // Through a descriptor of the name itself, so a link put in its place is never followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status{} : os_failure(errno);
  const UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  if (::fchmod(fd, st.st_mode & 0700) != 0) return os_failure(errno);
  return {};
}

}  // namespace larkwell
