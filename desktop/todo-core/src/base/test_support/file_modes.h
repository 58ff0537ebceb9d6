#pragma once
// Test helpers: a umask for one scope, and the entries of a folder tree that another user could
// read or enter.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace larkwell::testing {

// Sets the process's umask; puts the old one back at the end.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of `path` itself (a link is not followed); -1 when it cannot be read.
inline int mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Every entry below `root` that is not a 0600 file or a 0700 folder (a link or any other kind
// counts too), as "relative/path 0644"; links are not followed.
inline std::vector<std::string> entries_not_private(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) {
      found.push_back(it->path().lexically_relative(root).string() + " unreadable");
      continue;
    }
    const mode_t mode = st.st_mode & 07777;
    const bool private_entry = (S_ISREG(st.st_mode) && mode == 0600) || (S_ISDIR(st.st_mode) && mode == 0700);
    if (private_entry) continue;
    char octal[8];
    std::snprintf(octal, sizeof octal, " %04o", static_cast<unsigned>(mode));
    found.push_back(it->path().lexically_relative(root).string() + octal +
                    (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? "" : " (not a file or folder)"));
  }
  if (ec) found.push_back(root.string() + " not listed: " + ec.message());
  return found;
}

}  // namespace larkwell::testing
