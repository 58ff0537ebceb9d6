#include "attachments/named.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "attachments/attachment_id.h"
#include "attachments/names.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/text.h"

namespace larkwell {

namespace {

namespace fs = std::filesystem;
using sqlite::Connection;

// A batch's files are flushed in groups of at most this many files or bytes.
constexpr std::size_t kFilesPerFlush = 64;
constexpr std::uint64_t kBytesPerFlush = 64ull * 1024 * 1024;

constexpr std::string_view kInvalidRowsMessage = "附件索引包含无效名称或重复路径，原文件已保留";

Error index_os_failure(int error) { return index_failure(os_error_text(error)); }
Error index_cause(const Error& cause) { return index_failure(cause.message); }

Result<std::uint64_t> file_length(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return index_os_failure(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

// A write that failed has removed its temporary file and the caller its row: nothing of the new
// attachment is kept, so the cause is told as a failed save, as the plain layout tells it.
Error attachment_not_saved(Error error) {
  if (error.kind != kAttachmentIndexFailure) return error;
  std::string_view cause = std::string_view(error.message).substr(kIndexFailurePrefix.size());
  return Error{"保存附件失败：" + std::string(cause), error.os_errno};
}

bool same_inode(int fd, const fs::path& path) {
  struct stat a {
  }, b{};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

Error index_failure(std::string_view cause) {
  return fail(kAttachmentIndexFailure, std::string(kIndexFailurePrefix) + std::string(cause));
}

Status index_exec(Connection& db, std::string_view sql) {
  auto done = db.execute(sql);
  if (!done) return index_failure(done.message());
  return {};
}

bool is_reserved_attachment_name(std::string_view file_name) {
  std::string lowered = to_lowercase(file_name);
  return lowered.rfind(".larkwell-", 0) == 0 || lowered == kAttachmentNamesFile;
}

Result<Connection> open_attachment_index(const AttachmentRoot& root) {
  auto path = attachment_file_path(root, kAttachmentIndexFile);
  if (!path) return fail("附件索引缺失或已移动，请恢复完整资料；不会按编号猜测附件");
  auto db = Connection::open(path->string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!db) return index_failure(db.message());
  if (auto s = db->set_busy_timeout_ms(3000); !s) return index_failure(s.message());
  auto version = db->user_version();
  if (!version) return index_failure(version.message());
  if (*version != 1) return fail("附件索引版本无效或来自较新软件，原文件已保留");
  auto mode = db->query_optional_text("PRAGMA journal_mode");
  if (!mode) return index_failure(mode.message());
  if (!*mode || **mode != "delete") return fail("附件索引日志模式异常，原文件已保留");
  LARKWELL_TRY_STATUS(index_exec(*db, "PRAGMA synchronous=FULL;"));
  return std::move(db).value();
}

Result<std::vector<AttachmentIndexRow>> load_attachment_index_rows(Connection& index) {
  auto stmt = index.prepare("SELECT id,file,name,size,ready,legacy FROM files ORDER BY id");
  if (!stmt) return index_failure(stmt.message());
  std::vector<AttachmentIndexRow> rows;
  std::set<std::string> files;
  for (;;) {
    auto row = stmt->step();
    if (!row) return index_failure(row.message());
    if (!*row) break;
    for (int c : {0, 1, 2})
      if (stmt->column_type(c) != SQLITE_TEXT)
        return index_failure("Invalid column type at index: " + std::to_string(c) +
                             ", name: " + stmt->column_name(c));
    if (stmt->column_type(3) != SQLITE_INTEGER || stmt->column_int64(3) < 0)
      return index_failure("Invalid column type at index: 3, name: size");
    if (stmt->column_type(4) != SQLITE_INTEGER)
      return index_failure("Invalid column type at index: 4, name: ready");
    if (!stmt->is_null(5) && stmt->column_type(5) != SQLITE_TEXT)
      return index_failure("Invalid column type at index: 5, name: legacy");
    AttachmentIndexRow r{stmt->column_text(0),       stmt->column_text(1),
                         stmt->column_text(2),       static_cast<std::uint64_t>(stmt->column_int64(3)),
                         stmt->column_int64(4) != 0, stmt->column_optional_text(5)};
    LARKWELL_TRY_STATUS(check_attachment_name_matches_id(r.id, r.name));
    bool valid = is_valid_attachment_file_name(r.file) &&
                 check_attachment_name_matches_id(r.id, r.file).ok() && r.size >= 1 &&
                 r.size <= kMaxAttachmentBytes && files.insert(to_lowercase(r.file)).second &&
                 !is_reserved_attachment_name(r.file) && (!r.legacy || *r.legacy == r.id);
    if (!valid) return fail(std::string(kInvalidRowsMessage));
    rows.push_back(std::move(r));
  }
  return rows;
}

Result<std::set<std::string>> collect_taken_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return index_os_failure(ec.value());
  std::set<std::string> names;
  std::optional<std::string> error;
  while (auto name = next_folder_file_name(listing, error)) names.insert(*name);
  if (error) return fail(*error);
  return names;
}

Result<bool> attachment_entry_exists(const AttachmentRoot& root, std::string_view name) {
  struct stat st {};
  if (::lstat((root.folder / std::string(name)).c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return index_os_failure(errno);
}

Status delete_attachment_file(const AttachmentRoot& root, std::string_view name) {
  LARKWELL_TRY(fs::path path, attachment_file_path(root, name));
  auto dir = open_file(path.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!dir) return index_cause(dir.error());
  if (Status removed = remove_file_at(dir->get(), path.filename()); !removed)
    return index_cause(removed.error());
  return {};
}

namespace {

// Files written into the attachment folder through one handle on it, taken once the folder as the
// system resolves it is the one named: a folder swapped for a link meanwhile never receives a file,
// and a temporary file is removed from where it really is. Each file is written under a temporary
// name first (start) and gets its own name only once it is flushed whole (finish).
class FolderWrites {
 public:
  static Result<FolderWrites> open(const fs::path& folder) {
    auto now = resolve_path(folder);
    if (!now || *now != folder) return moved();
    auto dir = open_file(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!dir) return moved();
    return FolderWrites(folder, std::move(dir).value());
  }

  // The bytes under a temporary name, their writeback to the disk started: a flush a few files
  // later then mostly waits on writes already under way.
  Result<NewTempFile> start(std::string_view bytes) {
    auto temporary = create_temp_file_at(dir_.get(), ".tmp");
    if (!temporary) return index_cause(temporary.error());
    if (Status written = write_all(temporary->fd.get(), bytes); !written) {
      discard(*temporary);
      return index_cause(written.error());
    }
    (void)::sync_file_range(temporary->fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint; the flush counts
    return temporary;
  }

  // The same for a file that lies whole elsewhere: a second link to it under a temporary name,
  // when it is on this file system and of the size expected; none otherwise, leaving nothing.
  std::optional<NewTempFile> start_linked(const fs::path& existing, std::uint64_t size) {
    auto linked = link_temp_file_at(dir_.get(), ".tmp", existing);
    if (!linked) return std::nullopt;
    struct stat st {};
    if (::fstat(linked->fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size) {
      discard(*linked);
      return std::nullopt;
    }
    (void)::sync_file_range(linked->fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint; the flush counts
    return std::move(linked).value();
  }

  // The started file flushed, then under its name in the folder, which must still be the one
  // named; it never replaces another. On a failure the temporary file is gone.
  Status finish(NewTempFile temporary, std::string_view file_name) {
    Status synced = sync_file(temporary.fd.get());
    temporary.fd.reset();
    if (!synced) return discarded(temporary, index_cause(synced.error()));
    auto now = resolve_path(folder_);
    if (!now || *now != folder_ || !same_inode(dir_.get(), folder_)) return discarded(temporary, moved());
    if (Status placed = move_no_replace_at(dir_.get(), temporary.name, std::string(file_name)); !placed)
      return discarded(temporary, index_cause(placed.error()));
    return {};
  }

  void discard(NewTempFile& temporary) {
    temporary.fd.reset();
    (void)remove_file_at(dir_.get(), temporary.name);  // the failure being reported matters more
  }

  // The new entries flushed; they are in place, so a failure cannot take them back.
  void sync_folder() { (void)sync_file(dir_.get()); }

 private:
  FolderWrites(fs::path folder, UniqueFd dir) : folder_(std::move(folder)), dir_(std::move(dir)) {}
  static Error moved() { return fail("附件目录已移动，保存已停止"); }
  Error discarded(NewTempFile& temporary, Error e) {
    discard(temporary);
    return e;
  }

  fs::path folder_;
  UniqueFd dir_;
};

bool valid_new_file_name(std::string_view file_name) {
  return is_valid_attachment_file_name(file_name) && !is_reserved_attachment_name(file_name);
}

}  // namespace

Status write_attachment_file_via_tmp(const fs::path& folder, std::string_view file_name,
                                     std::string_view bytes, bool sync_folder) {
  if (!valid_new_file_name(file_name)) return fail("无效附件文件名");
  LARKWELL_TRY(FolderWrites writes, FolderWrites::open(folder));
  LARKWELL_TRY(NewTempFile temporary, writes.start(bytes));
  LARKWELL_TRY_STATUS(writes.finish(std::move(temporary), file_name));
  if (sync_folder) writes.sync_folder();
  return {};
}

Result<std::string> read_indexed_attachment_bytes(const AttachmentRoot& root, std::string_view file_name) {
  LARKWELL_TRY(fs::path path, attachment_file_path(root, file_name));
  auto fd = open_file(path, O_RDONLY);
  if (!fd) return index_cause(fd.error());
  auto read = read_up_to(fd->get(), kMaxAttachmentBytes + 1);
  if (!read) return index_cause(read.error());
  std::string bytes = std::move(read).value();
  if (bytes.empty() || bytes.size() > kMaxAttachmentBytes) return fail("附件为空或过大，文件已保留");
  return bytes;
}

Status verify_same_attachment_content(const AttachmentRoot& root, std::string_view first,
                                      std::string_view second) {
  LARKWELL_TRY(std::string a, read_indexed_attachment_bytes(root, first));
  LARKWELL_TRY(std::string b, read_indexed_attachment_bytes(root, second));
  if (a != b) return fail("附件复制校验不一致，所有文件已保留");
  return {};
}

Result<std::string> add_indexed_attachment(const AttachmentRoot& root, std::string_view bytes,
                                           std::string_view original_name, std::string_view id) {
  if (bytes.empty() || bytes.size() > kMaxAttachmentBytes) return fail("附件为空或超过64MB");
  LARKWELL_TRY_STATUS(check_attachment_name_matches_id(id, original_name));
  LARKWELL_TRY(Connection db, open_attachment_index(root));
  std::string stored;
  {
    auto fail_rolled_back = [&](Error e) -> Error {
      db.rollback_if_open();
      return e;
    };
    auto chosen = [&]() -> Status {
      LARKWELL_TRY_STATUS(index_exec(db, "BEGIN IMMEDIATE"));
      LARKWELL_TRY(std::set<std::string> taken, collect_taken_names(root.folder));
      LARKWELL_TRY(auto rows, load_attachment_index_rows(db));
      for (const auto& r : rows) taken.insert(to_lowercase(r.file));
      std::string name = sanitize_attachment_file_name(original_name, id);
      if (is_reserved_attachment_name(name)) name = "_" + name;
      stored = make_unique_attachment_name(name, id, taken, {});
      LARKWELL_TRY_STATUS(index_run(db, "INSERT INTO files VALUES (?1,?2,?3,?4,0,NULL)", std::string(id),
                                    stored, std::string(original_name),
                                    static_cast<std::int64_t>(bytes.size())));
      return index_exec(db, "COMMIT");
    }();
    if (!chosen) return fail_rolled_back(std::move(chosen).error());
  }
  const std::string id_text(id);
  auto written = write_attachment_file_via_tmp(root.folder, stored, bytes);
  if (!written) {
    if (auto removed = index_run(db, "DELETE FROM files WHERE id=?1", id_text); !removed)
      return removed.error();
    return attachment_not_saved(std::move(written).error());
  }
  auto confirmed = index_run(db, "UPDATE files SET ready=1 WHERE id=?1", id_text);
  if (confirmed) return id_text;
  const std::string& m = confirmed.message();
  auto back = read_indexed_attachment_bytes(root, stored);
  if (!back || *back != bytes) return fail(m + "；本次文件内容已变化，保留文件及待处理记录");
  LARKWELL_TRY(fs::path path, attachment_file_path(root, stored));
  if (Status removed = remove_file(path); !removed)
    return fail(m + "；本次文件未能清理：" + removed.message());
  if (auto removed = index_run(db, "DELETE FROM files WHERE id=?1", id_text); !removed)
    return removed.error();
  return fail(m);
}

Result<std::string> add_new_indexed_attachment(const AttachmentRoot& root, std::string_view bytes,
                                               std::string_view original_name) {
  return add_indexed_attachment(root, bytes, original_name, new_attachment_id(original_name));
}

Result<std::vector<std::string>> add_indexed_attachments(const AttachmentRoot& root,
                                                         const std::vector<IndexedAttachmentToAdd>& files,
                                                         const AttachmentBytesSource& bytes_of,
                                                         const std::function<Status()>& before_naming,
                                                         const AttachmentFileSource& file_of) {
  std::vector<std::string> ids;
  if (files.empty()) return ids;
  for (const auto& f : files) {
    if (f.size == 0 || f.size > kMaxAttachmentBytes) return fail("附件为空或超过64MB");
    LARKWELL_TRY_STATUS(check_attachment_name_matches_id(f.id, f.original_name));
  }
  LARKWELL_TRY(Connection db, open_attachment_index(root));

  // 1. Every row, unfinished, in one commit. From here on a crash leaves rows that the next
  // recovery settles by the files it finds (present with their size: ready; absent: dropped).
  std::vector<std::string> stored;
  auto chosen = [&]() -> Status {
    LARKWELL_TRY_STATUS(index_exec(db, "BEGIN IMMEDIATE"));
    LARKWELL_TRY(std::set<std::string> taken, collect_taken_names(root.folder));
    LARKWELL_TRY(auto rows, load_attachment_index_rows(db));
    for (const auto& r : rows) taken.insert(to_lowercase(r.file));
    for (const auto& f : files) {
      std::string name = sanitize_attachment_file_name(f.original_name, f.id);
      if (is_reserved_attachment_name(name)) name = "_" + name;
      stored.push_back(make_unique_attachment_name(name, f.id, taken, {}));
      LARKWELL_TRY_STATUS(index_run(db, "INSERT INTO files VALUES (?1,?2,?3,?4,0,NULL)", f.id, stored.back(),
                                    f.original_name, static_cast<std::int64_t>(f.size)));
    }
    return index_exec(db, "COMMIT");
  }();
  if (!chosen) {
    db.rollback_if_open();
    return std::move(chosen).error();
  }

  // 2. The files, a group at a time: each group's files written under temporary names with their
  // writeback started, then flushed and named in order, so that one journal commit serves several
  // flushes instead of one commit a file. A file still gets its name only once it is whole on the
  // disk, and a failure still stops at the failing file: the ones before it are named, its own
  // temporary file and those of the group after it are removed.
  std::size_t written = 0;
  Status failed;
  bool naming_allowed = false;
  bool linking = static_cast<bool>(file_of);  // until a link fails: the next would fail alike
  auto writes = FolderWrites::open(root.folder);
  if (!writes) failed = writes.error();
  while (failed && written < files.size()) {
    std::vector<NewTempFile> started;
    std::uint64_t group_bytes = 0;
    for (std::size_t i = written;
         i < files.size() && started.size() < kFilesPerFlush && group_bytes < kBytesPerFlush; ++i) {
      const IndexedAttachmentToAdd& f = files[i];
      if (!valid_new_file_name(stored[i])) {
        failed = fail("无效附件文件名");
        break;
      }
      if (linking) {
        std::optional<fs::path> existing = file_of(i);
        std::optional<NewTempFile> linked;
        if (existing) linked = writes->start_linked(*existing, f.size);
        if (linked) {
          group_bytes += f.size;
          started.push_back(std::move(*linked));
          continue;
        }
        linking = !existing;
      }
      auto bytes = bytes_of(i);
      if (!bytes) {
        failed = std::move(bytes).error();
        break;
      }
      if (bytes->empty() || bytes->size() > kMaxAttachmentBytes) {
        failed = fail("附件为空或超过64MB");
        break;
      }
      // Recovery accepts an unfinished file only at the size its row states.
      if (bytes->size() != f.size) {
        failed = index_run(db, "UPDATE files SET size=?1 WHERE id=?2",
                           static_cast<std::int64_t>(bytes->size()), f.id);
        if (!failed) break;
      }
      auto temporary = writes->start(*bytes);
      if (!temporary) {
        failed = std::move(temporary).error();
        break;
      }
      group_bytes += bytes->size();
      started.push_back(std::move(temporary).value());
    }
    Status placing;
    if (!started.empty() && before_naming && !naming_allowed) {
      naming_allowed = true;
      // Its failure comes first: nothing was to be written without it.
      placing = before_naming();
      if (!placing) failed = placing;
    }
    for (std::size_t i = 0; i < started.size(); ++i) {
      if (!placing) {
        writes->discard(started[i]);
        continue;
      }
      placing = writes->finish(std::move(started[i]), stored[written]);
      if (placing) ++written;
    }
    if (!placing) failed = std::move(placing);  // an earlier file than any failure of the group's start
  }

  // 3. The new entries flushed, then in one commit the written files ready and the other rows gone.
  if (written > 0) writes->sync_folder();
  auto settled = [&]() -> Status {
    LARKWELL_TRY_STATUS(index_exec(db, "BEGIN IMMEDIATE"));
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i < written) {
        LARKWELL_TRY_STATUS(index_run(db, "UPDATE files SET ready=1 WHERE id=?1", files[i].id));
      } else {
        LARKWELL_TRY_STATUS(index_run(db, "DELETE FROM files WHERE id=?1", files[i].id));
      }
    }
    return index_exec(db, "COMMIT");
  }();
  if (!settled) {
    // The rows stay unfinished, which the next recovery settles as after a crash.
    db.rollback_if_open();
    return failed ? std::move(settled).error() : std::move(failed).error();
  }
  if (!failed) return std::move(failed).error();
  for (const auto& f : files) ids.push_back(f.id);
  return ids;
}

Status recover_unfinished_attachments(const AttachmentRoot& root) {
  LARKWELL_TRY(Connection db, open_attachment_index(root));
  auto check = db.query_optional_text("PRAGMA quick_check");
  if (!check) return index_failure(check.message());
  auto committed = db.query_int64("SELECT committed FROM layout");
  if (!committed) return index_failure(committed.message());
  if (!*check || **check != "ok" || *committed != 1) return fail("附件索引损坏或升级未完成，原文件已保留");
  LARKWELL_TRY(auto rows, load_attachment_index_rows(db));
  for (const auto& r : rows) {
    if (r.ready) continue;
    LARKWELL_TRY(bool exists, attachment_entry_exists(root, r.file));
    if (!exists) {
      LARKWELL_TRY_STATUS(index_run(db, "DELETE FROM files WHERE id=?1", r.id));
      continue;
    }
    LARKWELL_TRY(fs::path path, attachment_file_path(root, r.file));
    LARKWELL_TRY(std::uint64_t length, file_length(path));
    if (length != r.size) return fail("未完成附件大小异常，文件已保留");
    LARKWELL_TRY_STATUS(index_run(db, "UPDATE files SET ready=1 WHERE id=?1", r.id));
  }
  return {};
}

Result<std::vector<AttachmentFileEntry>> list_indexed_attachments(const AttachmentRoot& root) {
  LARKWELL_TRY(Connection db, open_attachment_index(root));
  LARKWELL_TRY(auto rows, load_attachment_index_rows(db));
  std::vector<AttachmentFileEntry> out;
  for (const auto& r : rows) {
    if (!r.ready) continue;
    LARKWELL_TRY(bool exists, attachment_entry_exists(root, r.file));
    if (!exists) continue;
    LARKWELL_TRY(fs::path path, attachment_file_path(root, r.file));
    out.push_back({r.id, path});
  }
  return out;
}

Result<std::vector<AttachmentFileEntry>> list_named_layout_files(const AttachmentRoot& root) {
  LARKWELL_TRY_STATUS(recover_unfinished_attachments(root));
  LARKWELL_TRY(auto listed, list_indexed_attachments(root));
  std::vector<AttachmentFileEntry> out;
  for (auto& e : listed) out.push_back({e.path.filename().string(), e.path});
  LARKWELL_TRY(fs::path index, attachment_file_path(root, kAttachmentIndexFile));
  out.push_back({std::string(kAttachmentIndexFile), index});
  return out;
}

Result<AttachmentNames> load_indexed_attachment_names(const AttachmentRoot& root) {
  LARKWELL_TRY(Connection db, open_attachment_index(root));
  LARKWELL_TRY(auto rows, load_attachment_index_rows(db));
  AttachmentNames names;
  for (const auto& r : rows)
    if (r.ready) names.emplace(r.id, AttachmentMeta{r.name, r.size});
  return names;
}

Result<fs::path> resolve_indexed_attachment(const AttachmentRoot& root, std::string_view id) {
  LARKWELL_TRY(Connection db, open_attachment_index(root));
  LARKWELL_TRY(auto rows, load_attachment_index_rows(db));
  for (const auto& r : rows)
    if (r.ready && r.id == id) return attachment_file_path(root, r.file);
  return fail("附件不存在或尚未保存完整");
}

}  // namespace larkwell
