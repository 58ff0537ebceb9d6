#pragma once
// File-system operations with the guarantees the data needs: new files never overwrite anything,
// replacements are all-or-nothing and durable, moves never replace, private work folders are
// private, and walks never follow links. A failure's message is the cause (the system's text and
// " (os error N)" with the errno) and carries the errno; callers put their own user message in front.
//
// Every operation here counts for ScopedFileFault, so tests can fail any single step.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/leftovers.h"
#include "base/result.h"

namespace larkwell {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();
  // Closes now and reports a failed close (which can be the first sign of a lost write).
  Status close();

 private:
  int fd_ = -1;
};

// --- Single operations -------------------------------------------------------------------------
// The *_at forms take names relative to the open folder `dir_fd` (AT_FDCWD for none), so that a
// folder swapped for a link after it was opened never receives or loses an entry.

// open(2) with O_CLOEXEC added.
Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0600);
Result<UniqueFd> open_file_at(int dir_fd, const std::filesystem::path& name, int flags, mode_t mode = 0600);
// A new file: O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW, so neither a file nor a link of that name is
// ever reused. Fails with EEXIST when the name is taken.
Result<UniqueFd> create_exclusive(const std::filesystem::path& path, mode_t mode = 0600);
Result<UniqueFd> create_exclusive_at(int dir_fd, const std::filesystem::path& name, mode_t mode = 0600);
// Reads up to `size` bytes; 0 at the end of the file.
Result<std::size_t> read_some(int fd, void* buffer, std::size_t size);
// Reads until the end of the file or until `limit` bytes are in; callers that refuse files above
// a size ask for one byte more to tell an oversized file without reading all of it.
Result<std::string> read_up_to(int fd, std::size_t limit);
// Writes all of `data`, resuming after short writes and interruptions.
Status write_all(int fd, std::string_view data);
Status sync_file(int fd);
Status sync_directory(const std::filesystem::path& dir);
// Plain rename(2): REPLACES an existing target. Only for a durable replace; see move_no_replace.
Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// unlink(2): removes a name (a link itself, never what it points to).
Status remove_file(const std::filesystem::path& path);
Status remove_file_at(int dir_fd, const std::filesystem::path& name);
Status make_directory(const std::filesystem::path& path, mode_t mode = 0700);
Status remove_directory(const std::filesystem::path& path);
// lstat(2): facts about the name itself, never following a link. ENOENT when absent.
Result<struct stat> stat_no_follow(const std::filesystem::path& path);
// realpath(3): the absolute path with every link, "." and ".." resolved; the path must exist.
// Counts as one FileOp::stat.
Result<std::filesystem::path> resolve_path(const std::filesystem::path& path);

// Equal as paths: component by component, letter case significant, repeated or trailing
// separators and "." components ignored.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// --- Whole-file operations --------------------------------------------------------------------

// Reads the whole file; EFBIG when it is larger than `max_size`.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size = SIZE_MAX);

// Creates `path` exclusively (see create_exclusive), writes `data`, and syncs the file and its
// folder. On failure nothing it created is left behind.
Status write_new_file(const std::filesystem::path& path, std::string_view data, mode_t mode = 0600);

// Replaces `target` with `data` so that after a failure or crash at any step the target holds
// either its old content or the new content, never a part: writes the sibling "<name>.tmp"
// (created exclusively; a leftover of an interrupted earlier replace is removed first), syncs it,
// renames it over the target and syncs the folder. The ".tmp" never stays behind after a
// failure. A failure of the final folder sync is reported although the new content is in place,
// since it may not survive a crash. Writers of one target must not run at the same time.
Status replace_file_durably(const std::filesystem::path& target, std::string_view data, mode_t mode = 0600);
std::filesystem::path temp_sibling(const std::filesystem::path& target);  // "<name>.tmp"

// Moves `from` to `to` only when `to` does not exist (EEXIST otherwise), atomically through
// renameat2(RENAME_NOREPLACE); where the file system lacks that, a hard link to the new name and
// the removal of the old one (files only; a failed removal takes the new name back).
Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
Status move_no_replace_at(int dir_fd, const std::filesystem::path& from, const std::filesystem::path& to);

struct NewTempFile {
  UniqueFd fd;
  std::filesystem::path name;  // `prefix` followed by the random part
  LeftoverMark mark;           // for the next start, should this run be killed before it goes
};
// A new file named `prefix` and six random letters and digits, created exclusively (see
// create_exclusive) relative to `dir_fd`; a name that is taken is drawn again, up to 16 times.
// It is marked as a leftover until the value goes.
Result<NewTempFile> create_temp_file_at(int dir_fd, const std::filesystem::path& prefix);
// The same for a file that exists already: a second name for `existing` (a hard link), named as
// create_temp_file_at names, its fd open for reading (and flushing) the very file linked. Fails
// where the two are on different file systems (EXDEV) or the file system has no links, leaving
// nothing behind.
Result<NewTempFile> link_temp_file_at(int dir_fd, const std::filesystem::path& prefix,
                                      const std::filesystem::path& existing);

// A file made by create_temp_file_at that is removed again unless it was moved into place: the
// way to build a new file that appears under its name complete or not at all.
class ScopedTempFile {
 public:
  static Result<ScopedTempFile> create(int dir_fd, const std::filesystem::path& prefix);
  ScopedTempFile(ScopedTempFile&& other) noexcept;
  ScopedTempFile& operator=(ScopedTempFile&&) = delete;
  ScopedTempFile(const ScopedTempFile&) = delete;
  ~ScopedTempFile();

  int fd() const { return file_.fd.get(); }
  const std::filesystem::path& name() const { return file_.name; }
  // move_no_replace_at to `target` (a name in the same folder); the file is kept once this succeeds.
  Status move_to(const std::filesystem::path& target);

 private:
  ScopedTempFile(int dir_fd, NewTempFile file) : dir_fd_(dir_fd), file_(std::move(file)) {}
  int dir_fd_;
  NewTempFile file_;
  bool kept_ = false;
};

// --- Folders --------------------------------------------------------------------------------------

// A new folder "<parent>/<prefix>XXXXXX" with mode 0700 (mkdtemp). Without a parent, the
// temporary folder (TMPDIR).
Result<std::filesystem::path> make_private_temp_dir(const std::filesystem::path& parent,
                                                    std::string_view prefix);
Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix);

// A private temporary folder removed with everything in it when the object goes.
class TempDir {
 public:
  static Result<TempDir> create(const std::filesystem::path& parent, std::string_view prefix);
  static Result<TempDir> create(std::string_view prefix);
  TempDir() = default;  // holds no folder
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})), mark_(std::move(other.mark_)) {}
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // Keeps the folder: the object no longer removes it.
  std::filesystem::path release() {
    mark_.drop();
    return std::exchange(path_, {});
  }

 private:
  explicit TempDir(std::filesystem::path path);
  std::filesystem::path path_;
  LeftoverMark mark_;  // a folder left by a kill goes at the next start
};

// Removes `path` and, when it is a folder, everything in it. Links are removed as links, never
// followed, also when one replaces a folder during the walk. A missing path is not a failure.
Status remove_tree(const std::filesystem::path& path);

enum class EntryKind { file, directory, symlink, other };

struct WalkEntry {
  std::filesystem::path relative;  // from the walk's root, e.g. "a/b.txt"
  EntryKind kind;
  std::uint64_t size;  // of files; 0 for the others
};

// Every entry below `root` (not `root` itself), folders before their contents, names in byte
// order within a folder. Links are listed as links and not entered.
Result<std::vector<WalkEntry>> walk_tree(const std::filesystem::path& root);

// --- Fault injection (tests) -----------------------------------------------------------------

enum class FileOp { open, read, write, fsync, rename, link, unlink, mkdir, rmdir, readdir, stat };

// Counts the operations of this header (process-wide, every thread) while it lives, and makes
// the `nth` one (1-based; of kind `only` when given) fail with `error` without doing it. With
// `nth` 0 it only counts. With `and_after`, every later counted operation fails too (a device that
// is gone). Further steps can crash the process or run a callback. Test-only; a second scope
// while one lives throws std::logic_error.
//   std::uint64_t steps;
//   { ScopedFileFault count; run(); steps = count.count(); }
//   for (std::uint64_t n = 1; n <= steps; ++n) { ScopedFileFault fault(n, EIO); run(); ... }
class ScopedFileFault {
 public:
  ScopedFileFault() : ScopedFileFault(0, 0) {}
  ScopedFileFault(std::uint64_t nth, int error, std::optional<FileOp> only = std::nullopt,
                  bool and_after = false);
  ~ScopedFileFault();
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;

  // Fails the `nth` counted operation as well, with `error` (several steps of one run).
  void also_fail(std::uint64_t nth, int error);
  // Ends the process on the spot (_exit with status 86) instead of the `nth` counted operation,
  // as a crash or a power cut would: nothing after it runs, no destructor, no flush.
  void crash_at(std::uint64_t nth);
  // Runs `callback` just before the `nth` counted operation, which then goes ahead: a test's way to
  // change the folder from outside at that moment. Operations of the callback count as well.
  void call_at(std::uint64_t nth, std::function<void()> callback);

  std::uint64_t count() const;             // operations counted so far
  bool fired() const;                      // whether a failure was injected
  std::vector<FileOp> operations() const;  // the counted operations, in order
};

}  // namespace larkwell
