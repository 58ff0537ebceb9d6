#include "base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "base/os_error.h"
#include "base/regular_file.h"
#include "base/uuid.h"

namespace larkwell {

namespace fs = std::filesystem;

// --- Fault seam ----------------------------------------------------------------------------------

namespace {

struct FaultState {
  std::uint64_t nth = 0;
  int error = 0;
  std::vector<std::pair<std::uint64_t, int>> more;  // further (nth, error) failures
  std::vector<std::uint64_t> crashes;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> calls;
  std::optional<FileOp> only;
  bool and_after = false;
  std::uint64_t count = 0;
  bool fired = false;
  std::vector<FileOp> operations;
};

std::mutex g_fault_mutex;
FaultState* g_fault = nullptr;  // guarded by g_fault_mutex
std::atomic<bool> g_fault_active{false};

// 0 to go ahead, or the errno that the operation must fail with.
int injected_failure(FileOp op) {
  if (!g_fault_active.load(std::memory_order_acquire)) return 0;
  std::function<void()> callback;
  int error = 0;
  {
    std::lock_guard lock(g_fault_mutex);
    FaultState* f = g_fault;
    if (!f || (f->only && *f->only != op)) return 0;
    const std::uint64_t n = ++f->count;
    f->operations.push_back(op);
    if (std::find(f->crashes.begin(), f->crashes.end(), n) != f->crashes.end()) ::_exit(86);
    for (auto& [at, call] : f->calls) {
      if (at == n) callback = std::move(call);
    }
    if (f->nth != 0 && (n == f->nth || (f->and_after && n > f->nth))) {
      error = f->error;
    } else {
      for (const auto& [nth, e] : f->more) {
        if (n == nth) {
          error = e;
          break;
        }
      }
    }
    if (error) f->fired = true;
  }
  // Outside the lock: the callback may do file operations of its own.
  if (callback) callback();
  return error;
}

// Runs a system call under the seam: its result, or -1 with errno set to the injected error.
template <class Call>
auto checked(FileOp op, Call call) -> decltype(call()) {
  if (int e = injected_failure(op)) {
    errno = e;
    return static_cast<decltype(call())>(-1);
  }
  decltype(call()) r;
  do {
    r = call();
  } while (r == static_cast<decltype(r)>(-1) && errno == EINTR);
  return r;
}

Status status_of(int rc) {
  if (rc < 0) return os_failure(errno);
  return {};
}

}  // namespace

ScopedFileFault::ScopedFileFault(std::uint64_t nth, int error, std::optional<FileOp> only, bool and_after) {
  std::lock_guard lock(g_fault_mutex);
  if (g_fault) throw std::logic_error("file fault scopes do not nest");
  auto* state = new FaultState;
  state->nth = nth;
  state->error = error;
  state->only = only;
  state->and_after = and_after;
  g_fault = state;
  g_fault_active.store(true, std::memory_order_release);
}

ScopedFileFault::~ScopedFileFault() {
  std::lock_guard lock(g_fault_mutex);
  delete g_fault;
  g_fault = nullptr;
  g_fault_active.store(false, std::memory_order_release);
}

void ScopedFileFault::also_fail(std::uint64_t nth, int error) {
  std::lock_guard lock(g_fault_mutex);
  if (g_fault) g_fault->more.emplace_back(nth, error);
}

void ScopedFileFault::crash_at(std::uint64_t nth) {
  std::lock_guard lock(g_fault_mutex);
  if (g_fault) g_fault->crashes.push_back(nth);
}

void ScopedFileFault::call_at(std::uint64_t nth, std::function<void()> callback) {
  std::lock_guard lock(g_fault_mutex);
  if (g_fault) g_fault->calls.emplace_back(nth, std::move(callback));
}

std::uint64_t ScopedFileFault::count() const {
  std::lock_guard lock(g_fault_mutex);
  return g_fault ? g_fault->count : 0;
}

bool ScopedFileFault::fired() const {
  std::lock_guard lock(g_fault_mutex);
  return g_fault && g_fault->fired;
}

std::vector<FileOp> ScopedFileFault::operations() const {
  std::lock_guard lock(g_fault_mutex);
  return g_fault ? g_fault->operations : std::vector<FileOp>{};
}

// --- UniqueFd ------------------------------------------------------------------------------------

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));  // a failed close has nothing left to undo here
}

Status UniqueFd::close() {
  if (fd_ < 0) return {};
  // The descriptor is gone after close(2) even when it fails; never retry it.
  if (::close(std::exchange(fd_, -1)) < 0 && errno != EINTR) return os_failure(errno);
  return {};
}

// --- Single operations -------------------------------------------------------------------------

Result<UniqueFd> open_file(const fs::path& path, int flags, mode_t mode) {
  return open_file_at(AT_FDCWD, path, flags, mode);
}

Result<UniqueFd> open_file_at(int dir_fd, const fs::path& name, int flags, mode_t mode) {
  int fd = checked(FileOp::open, [&] { return ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return os_failure(errno);
  return UniqueFd(fd);
}

Result<UniqueFd> open_regular_file(const fs::path& path, int flags) {
  // Opening a FIFO to read waits for a writer, and a device may act on being opened; without
  // O_NONBLOCK neither waits, and the kind is checked before a byte is read.
  LARKWELL_TRY(UniqueFd fd, open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | flags));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return os_failure(errno);
  return fd;
}

Result<UniqueFd> create_exclusive(const fs::path& path, mode_t mode) {
  return create_exclusive_at(AT_FDCWD, path, mode);
}

Result<UniqueFd> create_exclusive_at(int dir_fd, const fs::path& name, mode_t mode) {
  return open_file_at(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

Result<std::size_t> read_some(int fd, void* buffer, std::size_t size) {
  ssize_t n = checked(FileOp::read, [&] { return ::read(fd, buffer, size); });
  if (n < 0) return os_failure(errno);
  return static_cast<std::size_t>(n);
}

Result<std::string> read_up_to(int fd, std::size_t limit) {
  std::string bytes;
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= limit) break;
      // Doubling from 64 KiB: few reads for large files without reserving the limit up front.
      bytes.resize(std::min(limit, std::max<std::size_t>(65536, bytes.size() * 2)));
    }
    LARKWELL_TRY(std::size_t n, read_some(fd, bytes.data() + got, bytes.size() - got));
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = checked(FileOp::write, [&] { return ::write(fd, data.data(), data.size()); });
    if (n < 0) return os_failure(errno);
    if (n == 0) return os_failure(EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status sync_file(int fd) {
  return status_of(checked(FileOp::fsync, [&] { return ::fsync(fd); }));
}

Status sync_directory(const fs::path& dir) {
  LARKWELL_TRY(UniqueFd fd, open_file(dir.empty() ? fs::path(".") : dir, O_RDONLY | O_DIRECTORY));
  LARKWELL_TRY_STATUS(sync_file(fd.get()));
  return fd.close();
}

Status rename_replacing(const fs::path& from, const fs::path& to) {
  return status_of(checked(FileOp::rename, [&] { return ::rename(from.c_str(), to.c_str()); }));
}

namespace {

Status make_link_at(int dir_fd, const fs::path& existing, const fs::path& new_name) {
  return status_of(
      checked(FileOp::link, [&] { return ::linkat(dir_fd, existing.c_str(), dir_fd, new_name.c_str(), 0); }));
}

}  // namespace

Status remove_file(const fs::path& path) { return remove_file_at(AT_FDCWD, path); }

Status remove_file_at(int dir_fd, const fs::path& name) {
  return status_of(checked(FileOp::unlink, [&] { return ::unlinkat(dir_fd, name.c_str(), 0); }));
}

Status make_directory(const fs::path& path, mode_t mode) {
  return status_of(checked(FileOp::mkdir, [&] { return ::mkdir(path.c_str(), mode); }));
}

Status remove_directory(const fs::path& path) {
  return status_of(checked(FileOp::rmdir, [&] { return ::rmdir(path.c_str()); }));
}

Result<struct stat> stat_no_follow(const fs::path& path) {
  struct stat st {};
  if (checked(FileOp::stat, [&] { return ::lstat(path.c_str(), &st); }) < 0) return os_failure(errno);
  return st;
}

Result<fs::path> resolve_path(const fs::path& path) {
  if (int e = injected_failure(FileOp::stat)) return os_failure(e);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return os_failure(errno);
  return fs::path(resolved.get());
}

// --- Whole-file operations --------------------------------------------------------------------

Result<std::string> read_file(const fs::path& path, std::size_t max_size) {
  LARKWELL_TRY(UniqueFd fd, open_file(path, O_RDONLY));
  LARKWELL_TRY(std::string out, read_up_to(fd.get(), max_size == SIZE_MAX ? max_size : max_size + 1));
  if (out.size() > max_size) return os_failure(EFBIG);
  return out;
}

Result<std::string> read_regular_file(const fs::path& path, std::size_t max_size) {
  LARKWELL_TRY(UniqueFd fd, open_regular_file(path));
  LARKWELL_TRY(std::string out, read_up_to(fd.get(), max_size == SIZE_MAX ? max_size : max_size + 1));
  if (out.size() > max_size) return os_failure(EFBIG);
  return out;
}

namespace {

fs::path parent_or_dot(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Writes and syncs an open new file, then closes it.
Status fill_and_close(UniqueFd fd, std::string_view data) {
  LARKWELL_TRY_STATUS(write_all(fd.get(), data));
  LARKWELL_TRY_STATUS(sync_file(fd.get()));
  return fd.close();
}

}  // namespace

Status write_new_file(const fs::path& path, std::string_view data, mode_t mode) {
  LARKWELL_TRY(UniqueFd fd, create_exclusive(path, mode));
  Status s = fill_and_close(std::move(fd), data);
  if (s) s = sync_directory(parent_or_dot(path));
  if (!s) {
    // Ours, and maybe not on the disk: gone, so that the caller can simply try again.
    (void)remove_file(path);  // the original failure is the one to report
  }
  return s;
}

fs::path temp_sibling(const fs::path& target) {
  fs::path tmp = target;
  tmp += ".tmp";
  return tmp;
}

Status replace_file_durably(const fs::path& target, std::string_view data, mode_t mode) {
  const fs::path tmp = temp_sibling(target);
  Result<UniqueFd> fd = create_exclusive(tmp, mode);
  if (!fd && fd.error().os_errno == EEXIST) {
    // Left by a replace that was interrupted before its rename; it never held the live content.
    LARKWELL_TRY_STATUS(remove_file(tmp));
    fd = create_exclusive(tmp, mode);
  }
  if (!fd) return std::move(fd).error();
  Status s = fill_and_close(std::move(fd).value(), data);
  if (s) s = rename_replacing(tmp, target);
  if (!s) {
    (void)remove_file(tmp);  // the original failure is the one to report
    return s;
  }
  return sync_directory(parent_or_dot(target));
}

Status move_no_replace(const fs::path& from, const fs::path& to) {
  return move_no_replace_at(AT_FDCWD, from, to);
}

Status move_no_replace_at(int dir_fd, const fs::path& from, const fs::path& to) {
  int rc = checked(FileOp::rename,
                   [&] { return ::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE); });
  if (rc == 0) return {};
  int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return os_failure(error);
  // No RENAME_NOREPLACE on this file system: link(2) refuses an existing name just the same.
  LARKWELL_TRY_STATUS(make_link_at(dir_fd, from, to));
  if (Status s = remove_file_at(dir_fd, from); !s) {
    (void)remove_file_at(dir_fd, to);  // back to one name, as before the call
    return s;
  }
  return {};
}

namespace {

// Where a name relative to `dir_fd` is, as an absolute path; empty when that cannot be told.
fs::path absolute_at(int dir_fd, const fs::path& name) {
  if (name.is_absolute()) return name;
  std::error_code ec;
  if (dir_fd == AT_FDCWD) {
    fs::path here = fs::current_path(ec);
    return ec ? fs::path() : here / name;
  }
  fs::path folder = fs::read_symlink("/proc/self/fd/" + std::to_string(dir_fd), ec);
  return ec || !folder.is_absolute() ? fs::path() : folder / name;
}

LeftoverMark mark_of(const fs::path& path, int fd) {
  struct stat st {};
  if (path.empty() || ::fstat(fd, &st) != 0) return {};
  return LeftoverMark::of(path, st);
}

}  // namespace

Result<NewTempFile> create_temp_file_at(int dir_fd, const fs::path& prefix) {
  for (int attempt = 1;; ++attempt) {
    fs::path name = prefix;
    name += random_alphanumeric(6);
    Result<UniqueFd> fd = create_exclusive_at(dir_fd, name);
    if (fd) {
      LeftoverMark mark = mark_of(absolute_at(dir_fd, name), fd->get());
      return NewTempFile{std::move(fd).value(), std::move(name), std::move(mark)};
    }
    if (fd.error().os_errno != EEXIST || attempt == 16) return std::move(fd).error();
  }
}

Result<NewTempFile> link_temp_file_at(int dir_fd, const fs::path& prefix, const fs::path& existing) {
  LARKWELL_TRY(UniqueFd fd, open_file(existing, O_RDONLY | O_NOFOLLOW));
  struct stat linked {};
  if (::fstat(fd.get(), &linked) != 0) return os_failure(errno);
  if (!S_ISREG(linked.st_mode)) return os_failure(EINVAL);
  for (int attempt = 1;; ++attempt) {
    fs::path name = prefix;
    name += random_alphanumeric(6);
    const int rc =
        checked(FileOp::link, [&] { return ::linkat(AT_FDCWD, existing.c_str(), dir_fd, name.c_str(), 0); });
    if (rc == 0) {
      // The name must be the file opened, not one put in its place in between.
      struct stat now {};
      if (::fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != linked.st_dev ||
          now.st_ino != linked.st_ino) {
        (void)remove_file_at(dir_fd, name);
        return os_failure(ESTALE);
      }
      LeftoverMark mark = mark_of(absolute_at(dir_fd, name), fd.get());
      return NewTempFile{std::move(fd), std::move(name), std::move(mark)};
    }
    if (errno != EEXIST || attempt == 16) return os_failure(errno);
  }
}

Result<ScopedTempFile> ScopedTempFile::create(int dir_fd, const fs::path& prefix) {
  LARKWELL_TRY(NewTempFile file, create_temp_file_at(dir_fd, prefix));
  return ScopedTempFile(dir_fd, std::move(file));
}

ScopedTempFile::ScopedTempFile(ScopedTempFile&& other) noexcept
    : dir_fd_(other.dir_fd_), file_(std::move(other.file_)), kept_(std::exchange(other.kept_, true)) {}

ScopedTempFile::~ScopedTempFile() {
  if (!kept_) (void)remove_file_at(dir_fd_, file_.name);  // nobody is left to tell
}

Status ScopedTempFile::move_to(const fs::path& target) {
  LARKWELL_TRY_STATUS(move_no_replace_at(dir_fd_, file_.name, target));
  kept_ = true;
  file_.mark.drop();
  return {};
}

// --- Folders --------------------------------------------------------------------------------------

Result<fs::path> make_private_temp_dir(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / std::string(prefix)).string() + "XXXXXX";
  if (int e = injected_failure(FileOp::mkdir)) return os_failure(e);
  if (!::mkdtemp(pattern.data())) return os_failure(errno);
  return fs::path(pattern);
}

Result<fs::path> make_private_temp_dir(std::string_view prefix) {
  std::error_code ec;
  fs::path parent = fs::temp_directory_path(ec);
  if (ec) return os_failure(ec.value());
  return make_private_temp_dir(parent, prefix);
}

Result<TempDir> TempDir::create(const fs::path& parent, std::string_view prefix) {
  LARKWELL_TRY(fs::path path, make_private_temp_dir(parent, prefix));
  return TempDir(std::move(path));
}

Result<TempDir> TempDir::create(std::string_view prefix) {
  LARKWELL_TRY(fs::path path, make_private_temp_dir(prefix));
  return TempDir(std::move(path));
}

TempDir::TempDir(fs::path path) : path_(std::move(path)) {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) mark_ = LeftoverMark::of(path_, st);
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) (void)remove_tree(path_);
    path_ = std::exchange(other.path_, {});
    mark_ = std::move(other.mark_);
  }
  return *this;
}

TempDir::~TempDir() {
  if (!path_.empty()) (void)remove_tree(path_);  // nobody is left to tell; a leftover is harmless
}

namespace {

// Opens a sub-folder by name without following a link in its place.
int open_subdir(int dirfd, const char* name) {
  return checked(FileOp::open,
                 [&] { return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

struct DirEntry {
  std::string name;
  EntryKind kind;
  std::uint64_t size;
};

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}

// The entries of an open folder, sorted by name. `dirfd` stays open and owned by the caller.
Result<std::vector<DirEntry>> list_dir(int dirfd) {
  int dup_fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return os_failure(errno);
  DIR* dir = ::fdopendir(dup_fd);
  if (!dir) {
    int e = errno;
    ::close(dup_fd);
    return os_failure(e);
  }
  ::rewinddir(dir);
  std::vector<DirEntry> out;
  int error = 0;
  for (;;) {
    if (int e = injected_failure(FileOp::readdir)) {
      error = e;
      break;
    }
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) {
      error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (checked(FileOp::stat, [&] { return ::fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW); }) <
        0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      error = errno;
      break;
    }
    EntryKind kind = kind_of(st.st_mode);
    out.push_back(
        {std::string(name), kind, kind == EntryKind::file ? static_cast<std::uint64_t>(st.st_size) : 0});
  }
  ::closedir(dir);
  if (error) return os_failure(error);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Status remove_contents(int dirfd);

// Removes one entry of an open folder; a folder with everything in it.
Status remove_entry(int dirfd, const DirEntry& entry) {
  if (entry.kind == EntryKind::directory) {
    int sub = open_subdir(dirfd, entry.name.c_str());
    if (sub < 0) {
      int e = errno;
      if (e == ENOENT) return {};
      // Replaced by a link or a file since it was listed: remove that name itself.
      if (e != ELOOP && e != ENOTDIR) return os_failure(e);
    } else {
      UniqueFd owned(sub);
      LARKWELL_TRY_STATUS(remove_contents(owned.get()));
      owned.reset();
      int rc = checked(FileOp::rmdir, [&] { return ::unlinkat(dirfd, entry.name.c_str(), AT_REMOVEDIR); });
      if (rc < 0 && errno != ENOENT) return os_failure(errno);
      return {};
    }
  }
  int rc = checked(FileOp::unlink, [&] { return ::unlinkat(dirfd, entry.name.c_str(), 0); });
  if (rc < 0 && errno == EISDIR) {
    // A folder took the name since it was listed: remove that one whole.
    DirEntry again{entry.name, EntryKind::directory, 0};
    return remove_entry(dirfd, again);
  }
  if (rc < 0 && errno != ENOENT) return os_failure(errno);
  return {};
}

Status remove_contents(int dirfd) {
  LARKWELL_TRY(std::vector<DirEntry> entries, list_dir(dirfd));
  for (const DirEntry& entry : entries) LARKWELL_TRY_STATUS(remove_entry(dirfd, entry));
  return {};
}

Status walk_into(int dirfd, const fs::path& relative, std::vector<WalkEntry>& out) {
  LARKWELL_TRY(std::vector<DirEntry> entries, list_dir(dirfd));
  for (const DirEntry& entry : entries) {
    fs::path child = relative.empty() ? fs::path(entry.name) : relative / entry.name;
    out.push_back({child, entry.kind, entry.size});
    if (entry.kind != EntryKind::directory) continue;
    int sub = open_subdir(dirfd, entry.name.c_str());
    if (sub < 0) {
      if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // changed meanwhile
      return os_failure(errno);
    }
    UniqueFd owned(sub);
    LARKWELL_TRY_STATUS(walk_into(owned.get(), child, out));
  }
  return {};
}

}  // namespace

Status remove_tree(const fs::path& path) {
  Result<struct stat> st = stat_no_follow(path);
  if (!st) return st.error().os_errno == ENOENT ? Status{} : Status{std::move(st).error()};
  if (!S_ISDIR(st->st_mode)) {
    Status s = remove_file(path);
    if (!s && s.error().os_errno == ENOENT) return {};
    return s;
  }
  {
    Result<UniqueFd> dir = open_file(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!dir) {
      int e = dir.error().os_errno;
      if (e == ENOENT) return {};
      if (e == ELOOP || e == ENOTDIR) return remove_tree(path);  // replaced meanwhile; look again
      return std::move(dir).error();
    }
    LARKWELL_TRY_STATUS(remove_contents(dir->get()));
  }
  Status s = remove_directory(path);
  if (!s && s.error().os_errno == ENOENT) return {};
  return s;
}

Result<std::vector<WalkEntry>> walk_tree(const fs::path& root) {
  LARKWELL_TRY(UniqueFd dir, open_file(root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  std::vector<WalkEntry> out;
  LARKWELL_TRY_STATUS(walk_into(dir.get(), fs::path(), out));
  return out;
}

namespace {

std::vector<std::string> path_components(const fs::path& p) {
  std::vector<std::string> out;
  const std::string& text = p.native();
  if (!text.empty() && text.front() == '/') out.push_back("/");
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t slash = text.find('/', i);
    if (slash == std::string::npos) slash = text.size();
    std::string part = text.substr(i, slash - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    i = slash + 1;
  }
  return out;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) { return path_components(a) == path_components(b); }

}  // namespace larkwell
