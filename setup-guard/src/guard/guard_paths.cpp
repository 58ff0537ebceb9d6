#include "guard/guard_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/fs.h"
#include "base/utf8.h"
#include "guard/guard_failures.h"

namespace larkwell::guard {

namespace {
constexpr std::size_t kPathLimit = 32768;
}

Result<std::string> full_path(std::string_view path) {
  if (path.empty() || !is_valid_utf8(path) || path.find('\0') != std::string_view::npos)
    return kInvalidPath.error();
  std::string absolute;
  if (path.front() != '/') {
    std::vector<char> buffer(kPathLimit);
    if (!::getcwd(buffer.data(), buffer.size())) return kInvalidPath.error();
    absolute = buffer.data();
    absolute += '/';
  }
  absolute += path;

  std::vector<std::string_view> parts;
  std::string_view rest = absolute;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) out = "/";
  if (out.size() >= kPathLimit || !is_valid_utf8(out)) return kInvalidPath.error();
  return out;
}

namespace {

// One entry of a path: false when it is a link or cannot be examined (a missing one passes).
bool entry_is_free(const std::string& path) {
  Result<struct stat> st = stat_no_follow(path);
  if (st) return !S_ISLNK(st->st_mode);
  return st.error().os_errno == ENOENT || st.error().os_errno == ENOTDIR;
}

// The folder of `path` ("" when it is "/" or has none).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  return path.substr(0, slash);
}

}  // namespace

bool is_reparse_free(std::string_view path) { return ReparseCheck().is_free(path); }

bool ReparseCheck::is_free(std::string_view path) {
  std::string prefix(path);
  if (prefix.size() <= 1) return true;
  if (!entry_is_free(prefix)) return false;
  std::vector<std::string> checked;
  for (std::string folder = folder_of(prefix); folder.size() > 1; folder = folder_of(folder)) {
    if (free_folders_.count(folder)) break;
    if (!entry_is_free(folder)) return false;
    checked.push_back(folder);
  }
  for (std::string& folder : checked) free_folders_.insert(std::move(folder));
  return true;
}

Result<std::string> parent_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return kInvalidPath.error();
  return std::string(path.substr(0, slash));
}

std::string member_path(std::string_view root, std::string_view member) {
  std::string out(root);
  out += '/';
  for (char c : member) out += c == '\\' ? '/' : c;
  return out;
}

bool has_exe_suffix(std::string_view name) {
  if (name.size() < 5) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  const char want[] = ".exe";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

}  // namespace larkwell::guard
