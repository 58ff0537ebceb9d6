#include "base/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/uuid.h"

namespace larkwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkSuffix = ".mark";

std::mutex& folder_mutex() {
  static std::mutex m;
  return m;
}
fs::path& marks_folder() {
  static fs::path folder;
  return folder;
}

// The marks are written and removed with plain calls, never through the counted file operations
// of fs.h: a mark is no step of the work it marks, and its failure fails nothing.
bool write_mark(const fs::path& mark, const std::string& text) {
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!whole) ::unlink(mark.c_str());
  return whole;
}

}  // namespace

void keep_leftover_marks_in(const fs::path& folder) {
  std::lock_guard lock(folder_mutex());
  marks_folder() = folder;
}

LeftoverMark LeftoverMark::of(const fs::path& path, const struct stat& st) {
  fs::path folder;
  {
    std::lock_guard lock(folder_mutex());
    folder = marks_folder();
  }
  if (folder.empty()) return {};
  return in(folder, path, st);
}

LeftoverMark LeftoverMark::in(const fs::path& folder, const fs::path& path, const struct stat& st,
                              bool only_when_empty) {
  if (folder.empty() || !path.is_absolute() || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) return {};
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT || (::mkdir(folder.parent_path().c_str(), 0700) != 0 && errno != EEXIST) ||
        (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST))
      return {};
  }
  const char kind = S_ISDIR(st.st_mode) ? (only_when_empty ? 'e' : 'd') : 'f';
  char head[64];
  std::snprintf(head, sizeof head, "%c %llu %llu\n", kind, static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  fs::path mark = folder / (new_uuid_v4() + std::string(kMarkSuffix));
  if (!write_mark(mark, head + path.string())) return {};
  return LeftoverMark(std::move(mark));
}

LeftoverMark& LeftoverMark::operator=(LeftoverMark&& other) noexcept {
  if (this != &other) {
    drop();
    mark_ = std::exchange(other.mark_, {});
  }
  return *this;
}

void LeftoverMark::drop() {
  if (!mark_.empty()) ::unlink(mark_.c_str());
  mark_.clear();
}

Result<std::size_t> remove_marked_leftovers(const fs::path& folder,
                                            const std::function<bool(const fs::path&)>& keep) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT) return std::size_t{0};
    return os_failure(errno);
  }
  std::vector<std::string> marks;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > kMarkSuffix.size() && name.ends_with(kMarkSuffix)) marks.push_back(name);
  }
  ::closedir(dir);
  std::size_t removed = 0;
  // Folders that go only when empty come last, once the files in them are gone.
  std::vector<fs::path> empty_folders;
  for (const std::string& name : marks) {
    const fs::path mark = folder / name;
    auto text = read_file(mark, 8192);
    if (text) {
      char kind = 0;
      unsigned long long dev = 0, ino = 0;
      int consumed = 0;
      const std::size_t line_end = text->find('\n');
      struct stat st {};
      if (line_end != std::string::npos &&
          std::sscanf(text->c_str(), "%c %llu %llu%n", &kind, &dev, &ino, &consumed) == 3) {
        const fs::path path = text->substr(line_end + 1);
        // Only the very file or folder marked: a name that now holds something else stays.
        if (path.is_absolute() && ::lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino &&
            ((kind == 'f' && S_ISREG(st.st_mode)) || ((kind == 'd' || kind == 'e') && S_ISDIR(st.st_mode))) &&
            !(keep && keep(path))) {
          if (kind == 'e') {
            empty_folders.push_back(path);
          } else if (kind == 'd' ? remove_tree(path) : remove_file(path)) {
            ++removed;
          }
        }
      }
    }
    ::unlink(mark.c_str());
  }
  // Deepest first, so that a folder inside another is gone before the other is tried.
  std::sort(empty_folders.begin(), empty_folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.string().size() > b.string().size(); });
  for (const fs::path& path : empty_folders)
    removed += ::rmdir(path.c_str()) == 0;  // a folder not empty stays
  return removed;
}

}  // namespace larkwell
