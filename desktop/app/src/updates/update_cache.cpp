#include "updates/update_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "platform/app.h"
#include "updates/update_server.h"
#include "updates/versions.h"

namespace larkwell {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNotPlain = "更新路径不是普通文件或目录";
constexpr std::string_view kReplaced = "更新路径已被替换";
constexpr std::string_view kNotCacheDir = "不是更新缓存目录";
constexpr std::string_view kNoParent = "缓存缺少父目录";
constexpr std::string_view kBadCachePath = "缓存路径无效";
constexpr std::string_view kFileNotReady = "更新文件未就绪";
constexpr std::string_view kNotOurFile = "不是本应用的更新文件";

enum class Want { folder, file };

bool plain(const struct stat& st, Want want) {
  return want == Want::folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}
bool same_object(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
bool has_distinct_parent(const fs::path& path) {
  return path.has_parent_path() && path.parent_path() != path;
}

// The path must still be a plain object of the wanted kind, and the very one the descriptor holds.
Status recheck_path(const fs::path& path, int fd, const struct stat& opened, Want want) {
  struct stat by_path {
  }, by_fd{};
  if (::lstat(path.c_str(), &by_path) != 0) return os_failure(errno);
  if (::fstat(fd, &by_fd) != 0) return os_failure(errno);
  if (!plain(by_path, want) || !plain(by_fd, want) || !same_object(by_path, by_fd) ||
      !same_object(by_fd, opened)) {
    return fail(std::string(kReplaced));
  }
  return {};
}

struct Opened {
  UniqueFd fd;
  struct stat id {};
};

// Opens `name` (relative to `dir_fd`, or the absolute `path` with AT_FDCWD) without following a
// link, after and before checking that `path` shows the wanted plain kind.
Result<Opened> open_update_path(int dir_fd, const fs::path& name, const fs::path& path, int flags,
                                Want want) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return os_failure(errno);
  if (!plain(before, want)) return fail(std::string(kNotPlain));
  const int fd = ::openat(dir_fd, name.c_str(),
                          flags | O_NOFOLLOW | O_CLOEXEC | (want == Want::folder ? O_DIRECTORY : 0));
  if (fd < 0) return os_failure(errno);
  Opened out{UniqueFd(fd), {}};
  struct stat after {};
  if (::fstat(fd, &out.id) != 0 || ::lstat(path.c_str(), &after) != 0) return os_failure(errno);
  if (!plain(out.id, want) || !plain(after, want) || !same_object(out.id, after))
    return fail(std::string(kReplaced));
  return out;
}

struct CacheDirs {
  Opened parent;
  Opened cache;
};

Result<CacheDirs> open_update_cache_dir(const fs::path& folder) {
  if (folder.filename() != kUpdateCacheFolderName) return fail(std::string(kNotCacheDir));
  if (!has_distinct_parent(folder)) return fail(std::string(kNoParent));
  LARKWELL_TRY(Opened parent, open_update_path(AT_FDCWD, folder.parent_path(), folder.parent_path(), O_RDONLY,
                                               Want::folder));
  LARKWELL_TRY(Opened cache, open_update_path(AT_FDCWD, folder, folder, O_RDONLY, Want::folder));
  // The cache folder must be the one inside the parent that was opened.
  struct stat inside {};
  if (::fstatat(parent.fd.get(), kUpdateCacheFolderName, &inside, AT_SYMLINK_NOFOLLOW) != 0)
    return os_failure(errno);
  if (!same_object(inside, cache.id)) return fail(std::string(kReplaced));
  return CacheDirs{std::move(parent), std::move(cache)};
}

Status recheck_cache_dirs(const fs::path& folder, int parent_fd, const struct stat& parent_id, int cache_fd,
                          const struct stat& cache_id) {
  if (!has_distinct_parent(folder)) return fail(std::string(kNoParent));
  LARKWELL_TRY_STATUS(recheck_path(folder.parent_path(), parent_fd, parent_id, Want::folder));
  return recheck_path(folder, cache_fd, cache_id, Want::folder);
}

bool is_release(std::string_view text) { return parse_release_version(text).ok(); }

}  // namespace

bool is_update_file_name(std::string_view name) {
  if (!is_valid_utf8(name) || name.size() < 18) return false;
  if (!name.starts_with(kInstallerFilePrefix)) return false;
  if (!name.ends_with(".exe") && !name.ends_with(".dmg")) return false;
  std::string_view middle =
      name.substr(kInstallerFilePrefix.size(), name.size() - kInstallerFilePrefix.size() - 4);
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return false;
  if (!is_release(middle.substr(0, dash))) return false;
  const std::string_view id = middle.substr(dash + 1);
  if (id.size() != 36 || !is_hyphenated_uuid(id)) return false;
  auto bytes = parse_uuid(id);
  if (!bytes || format_uuid(*bytes) != id) return false;
  return ((*bytes)[6] >> 4) == 4 && (*bytes)[8] >= 0x80 && (*bytes)[8] <= 0xBF;
}

std::string new_update_file_name(std::string_view version) {
  return std::string(kInstallerFilePrefix) + std::string(version) + "-" + new_uuid_v4() + ".exe";
}

Result<fs::path> update_cache_dir(platform::App& app) {
  LARKWELL_TRY(fs::path data, app.app_data_dir());
  return data / kUpdateCacheFolderName;
}

UpdateCacheGuard::UpdateCacheGuard(UpdateCacheGuard&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      parent_(std::move(other.parent_)),
      cache_(std::move(other.cache_)),
      file_id_(other.file_id_),
      parent_id_(other.parent_id_),
      cache_id_(other.cache_id_),
      keep_(other.keep_) {
  other.keep_ = true;  // a moved-from guard removes nothing
}

UpdateCacheGuard::~UpdateCacheGuard() {
  if (!cache_) return;
  const bool intact = recheck_update_file_guard(*this).ok();
  file_.reset();
  if (intact && !keep_) (void)::unlinkat(cache_.get(), path_.filename().c_str(), 0);
}

Status recheck_update_file_guard(const UpdateCacheGuard& g) {
  if (!has_distinct_parent(g.path_)) return fail(std::string(kBadCachePath));
  LARKWELL_TRY_STATUS(
      recheck_cache_dirs(g.path_.parent_path(), g.parent_.get(), g.parent_id_, g.cache_.get(), g.cache_id_));
  if (!g.file_) return fail(std::string(kFileNotReady));
  return recheck_path(g.path_, g.file_.get(), g.file_id_, Want::file);
}

Result<UpdateCacheGuard> create_update_file_guard(const fs::path& path) {
  if (!is_update_file_name(path.filename().string())) return fail(std::string(kNotOurFile));
  if (!has_distinct_parent(path)) return fail(std::string(kBadCachePath));
  LARKWELL_TRY(CacheDirs dirs, open_update_cache_dir(path.parent_path()));
  // Created new: a file of that name is never opened or truncated. Executable by its owner only,
  // since the install starts it from its descriptor.
  const int fd = ::openat(dirs.cache.fd.get(), path.filename().c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return os_failure(errno);
  UpdateCacheGuard guard;
  guard.file_ = UniqueFd(fd);
  guard.path_ = path;
  guard.parent_ = std::move(dirs.parent.fd);
  guard.parent_id_ = dirs.parent.id;
  guard.cache_ = std::move(dirs.cache.fd);
  guard.cache_id_ = dirs.cache.id;
  if (::fstat(fd, &guard.file_id_) != 0) {
    const int e = errno;
    guard.keep_ = true;  // nothing is known of what was created: the next clean-up removes it
    return os_failure(e);
  }
  if (Status ok = recheck_update_file_guard(guard); !ok) return ok.error();
  return guard;
}

Status seal_update_file(UpdateCacheGuard& g) {
  LARKWELL_TRY_STATUS(recheck_update_file_guard(g));
  LARKWELL_TRY(Opened sealed,
               open_update_path(g.cache_.get(), g.path_.filename(), g.path_, O_RDONLY, Want::file));
  if (!same_object(sealed.id, g.file_id_)) return fail(std::string(kReplaced));
  // The write descriptor goes; from here the guard holds the file for reading only.
  g.file_.reset();
  g.file_ = std::move(sealed.fd);
  return recheck_update_file_guard(g);
}

Result<UpdateFileReader> open_update_file_reader(const UpdateCacheGuard& g) {
  LARKWELL_TRY_STATUS(recheck_update_file_guard(g));
  UpdateFileReader reader;
  reader.path = g.path_;
  if (!is_update_file_name(reader.path.filename().string())) return fail(std::string(kNotOurFile));
  if (!has_distinct_parent(reader.path)) return fail(std::string(kBadCachePath));
  {
    LARKWELL_TRY(CacheDirs fresh, open_update_cache_dir(reader.path.parent_path()));
    LARKWELL_TRY(Opened file, open_update_path(fresh.cache.fd.get(), reader.path.filename(), reader.path,
                                               O_RDONLY, Want::file));
    if (!same_object(file.id, g.file_id_)) return fail(std::string(kReplaced));
    reader.file = std::move(file.fd);
    reader.file_id = file.id;
  }
  const int parent = ::fcntl(g.parent_.get(), F_DUPFD_CLOEXEC, 0);
  if (parent < 0) return os_failure(errno);
  reader.parent = UniqueFd(parent);
  const int cache = ::fcntl(g.cache_.get(), F_DUPFD_CLOEXEC, 0);
  if (cache < 0) return os_failure(errno);
  reader.cache = UniqueFd(cache);
  reader.parent_id = g.parent_id_;
  reader.cache_id = g.cache_id_;
  LARKWELL_TRY_STATUS(recheck_update_file_reader(reader));
  return reader;
}

Status recheck_update_file_reader(const UpdateFileReader& r) {
  if (!has_distinct_parent(r.path)) return fail(std::string(kBadCachePath));
  LARKWELL_TRY_STATUS(
      recheck_cache_dirs(r.path.parent_path(), r.parent.get(), r.parent_id, r.cache.get(), r.cache_id));
  return recheck_path(r.path, r.file.get(), r.file_id, Want::file);
}

void clean_update_dir(const fs::path& folder) {
  auto dirs = open_update_cache_dir(folder);
  if (!dirs) return;
  const int parent = dirs->parent.fd.get();
  const int cache = dirs->cache.fd.get();
  auto intact = [&] {
    return recheck_cache_dirs(folder, parent, dirs->parent.id, cache, dirs->cache.id).ok();
  };
  if (!intact()) return;
  const int listing_fd = ::fcntl(cache, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  while (dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!intact()) break;
    if (!is_update_file_name(name)) continue;
    struct stat st {};
    if (::fstatat(cache, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only plain files that their owner may write: a read-only file was left on purpose.
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) continue;
    if (!intact()) continue;
    (void)::unlinkat(cache, name.c_str(), 0);
  }
  ::closedir(listing);
}

void clean_update_cache(platform::App& app) {
  auto folder = update_cache_dir(app);
  if (folder) clean_update_dir(*folder);
}

}  // namespace larkwell
