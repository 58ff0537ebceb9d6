#include "archive/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "archive/writer.h"
#include "attachments/attachment_id.h"
#include "attachments/files.h"
#include "attachments/named.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/private_paths.h"
#include "base/uuid.h"
#include "local/database.h"
#include "local/directory_move.h"
#include "store/backup.h"

namespace larkwell {

namespace fs = std::filesystem;

namespace {

// Everything from the first full stop on: "scan.raw.png" keeps ".raw.png".
std::string suffix_of(const std::string& name) {
  const std::size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Reads up to `size` bytes, fewer only at the end of the file; none on a read error.
std::optional<std::size_t> read_block(int fd, char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Whether two files hold the same bytes, compared a block at a time so that neither is held
// whole. A file that cannot be read counts as different: the restore then stores its own copy.
bool same_file_bytes(const fs::path& a, const fs::path& b) {
  auto fa = open_file(a, O_RDONLY);
  auto fb = open_file(b, O_RDONLY);
  if (!fa || !fb) return false;
  std::vector<char> ba(64 * 1024), bb(64 * 1024);
  for (;;) {
    const auto na = read_block(fa->get(), ba.data(), ba.size());
    const auto nb = read_block(fb->get(), bb.data(), bb.size());
    if (!na || !nb || *na != *nb) return false;
    if (*na == 0) return true;
    if (!std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(*na), bb.begin())) return false;
  }
}

// The attachments the store holds before the restore, by original name and size. A backup file
// with the same original name and the same bytes as one of them takes that attachment instead of
// a further copy, so that restoring one archive again and again does not fill the folder; each
// kept attachment serves at most one name of the backup, and none is changed or removed.
class KeptAttachments {
 public:
  static Result<KeptAttachments> load(const AttachmentRoot& root) {
    KeptAttachments kept;
    kept.root_ = root;
    LARKWELL_TRY(AttachmentNames names, load_attachment_names(root));
    for (auto& [id, meta] : names) kept.by_name_and_size_[{meta.name, meta.size}].push_back(id);
    // In the named layout the files of the index, read once here: resolving each candidate by its
    // id read and checked the whole index again, once for every file of the backup.
    if (root.named) {
      LARKWELL_TRY(sqlite::Connection index, open_attachment_index(root));
      LARKWELL_TRY(std::vector<AttachmentIndexRow> rows, load_attachment_index_rows(index));
      for (AttachmentIndexRow& row : rows)
        if (row.ready) kept.indexed_files_.emplace(std::move(row.id), std::move(row.file));
    }
    return kept;
  }

  std::optional<std::string> claim(const std::string& original_name, const fs::path& staged_file) {
    struct stat st {};
    if (::stat(staged_file.c_str(), &st) != 0) return std::nullopt;
    auto found = by_name_and_size_.find({original_name, static_cast<std::uint64_t>(st.st_size)});
    if (found == by_name_and_size_.end()) return std::nullopt;
    for (std::string& id : found->second) {
      if (id.empty()) continue;  // claimed already
      auto path = path_of(id);
      if (!path || !same_file_bytes(*path, staged_file)) continue;
      return std::exchange(id, std::string());
    }
    return std::nullopt;
  }

 private:
  Result<fs::path> path_of(const std::string& id) const {
    if (!root_.named) return resolve_attachment_path(root_, id);
    auto file = indexed_files_.find(id);
    if (file == indexed_files_.end()) return fail("附件不存在或尚未保存完整");
    return attachment_file_path(root_, file->second);
  }

  AttachmentRoot root_;
  std::map<std::pair<std::string, std::uint64_t>, std::vector<std::string>> by_name_and_size_;
  std::map<std::string, std::string> indexed_files_;  // named layout: id -> file, ready rows
};

// The staged files as attachments of the store, one at a time, in the order of their names; their
// ids in the same order: a kept attachment with the same name and bytes, else a new one. A failure
// stops at the failing file; those stored before it stay. `copy_stands` finishes the copy before
// the restore: nothing of the backup may stay in the store before it stands. Into the named layout
// the new files of a current backup are written beside it under temporary names and named only
// once it stands; otherwise it is waited for before the first file.
Result<std::vector<std::string>> store_staged_attachments(const AttachmentRoot& destination,
                                                          const AttachmentRoot& staged,
                                                          const StagedBackup& backup,
                                                          const std::function<Status()>& copy_stands) {
  std::vector<std::string> stored;
  if (!destination.named || backup.legacy) LARKWELL_TRY_STATUS(copy_stands());
  if (backup.legacy) {
    for (const std::string& name : backup.present_names) {
      LARKWELL_TRY(std::string bytes, read_png_attachment(staged, name));
      LARKWELL_TRY(std::string id, save_png_attachment(destination, bytes));
      stored.push_back(std::move(id));
    }
    return stored;
  }
  LARKWELL_TRY(KeptAttachments kept, KeptAttachments::load(destination));
  if (!destination.named) {
    for (const std::string& name : backup.present_names) {
      const std::string& original = backup.original_names.at(name);
      if (auto path = resolve_attachment_path(staged, name)) {
        if (auto id = kept.claim(original, *path)) {
          stored.push_back(std::move(*id));
          continue;
        }
      }
      LARKWELL_TRY(std::string bytes, read_attachment_bytes(staged, name));
      LARKWELL_TRY(std::string id, restore_backup_attachment(destination, bytes, name, original));
      stored.push_back(std::move(id));
    }
    return stored;
  }
  // In the named layout the new files go into the index as one batch: two index commits in all
  // instead of two per file.
  std::vector<std::string> names;  // of the batch, in its order
  std::vector<fs::path> files;     // the staged file of each
  std::vector<IndexedAttachmentToAdd> batch;
  std::vector<std::optional<std::string>> taken;  // per present name: the kept attachment it took
  for (const std::string& name : backup.present_names) {
    const std::string& original = backup.original_names.at(name);
    LARKWELL_TRY_STATUS(check_attachment_name_matches_id(name, original));
    LARKWELL_TRY(fs::path path, resolve_attachment_path(staged, name));
    taken.push_back(kept.claim(original, path));
    if (taken.back()) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail("读取附件失败：" + os_error_text(errno));
    names.push_back(name);
    files.push_back(path);
    batch.push_back({new_attachment_id(original), original, static_cast<std::uint64_t>(st.st_size)});
  }
  std::vector<std::string> added;
  if (!batch.empty()) {
    // The staged files stay as they are until the backup goes: staged on the attachment folder's
    // file system, each is linked into place rather than written a second time.
    LARKWELL_TRY(
        added, add_indexed_attachments(
                   destination, batch, [&](std::size_t i) { return read_attachment_bytes(staged, names[i]); },
                   copy_stands, [&](std::size_t i) { return std::optional<fs::path>(files[i]); }));
  }
  LARKWELL_TRY_STATUS(copy_stands());  // when every file was the store's own already
  auto next_added = added.begin();
  for (auto& t : taken) stored.push_back(t ? std::move(*t) : std::move(*next_added++));
  return stored;
}

}  // namespace

Result<fs::path> import_backup(OpenStorage& store, StagedBackup backup) {
  return import_staged_backup(store, backup);
}

Result<fs::path> import_staged_backup(OpenStorage& store, const StagedBackup& backup) {
  const fs::path folder = auto_backup_directory(store);
  if (Status made = make_directories(folder); !made)
    return fail("无法保存导入前备份，当前记录未改变：" + made.message());
  const std::string copy_name = "before-import-" + new_uuid_v4();
  fs::path copy = folder / (copy_name + ".zip");
  // Data that cannot be a backup archive (its tasks pass the archive's 64 MB, say) is kept as a
  // copy of the store's files instead, in a folder of the copy's name: a restore is not refused
  // for want of a copy of what it replaces. Only when that copy fails too does it stop, with the
  // archive's refusal.
  auto keep_files_instead = [&](Error refused) -> Status {
    const fs::path files = folder / copy_name;
    if (Status copied = copy_store_files(store, files); !copied) return refused;
    copy = files;
    return {};
  };
  // The archive is written while the restore goes on, so that reading the store's rows for it,
  // compressing and flushing it overlap the rows' replacement. Where the database allows, it is
  // read and written on a thread of its own, through a second connection whose read began here,
  // before anything changes: the archive holds the data as it was. Elsewhere its reading is done
  // here first and only its writing overlaps. Either way it is complete before anything of the
  // restore stays: before the first attachment is stored, before the rows' transaction commits,
  // and before any failure is answered, which is then the copy's own when the copy failed too, as
  // when it was written first.
  std::optional<StartedBackup> unfinished;
  std::future<Result<BackupExportCounts>> beside;
  // Set once the archive's thread has read what it reads of the store but the attachment files'
  // bytes (their list and names, in the attachment index too): no attachment of the restore may
  // touch the attachment folder or its index before.
  std::promise<void> read_promise;
  std::future<void> copy_has_read;
  // The rows' least size is counted once, here: the archive's reading need not count it again.
  if (auto least = least_tasks_json_bytes(store.connection); least && *least > kMaxBackupEntryBytes) {
    LARKWELL_TRY_STATUS(keep_files_instead(fail(std::string(kBackupTasksTooLargeMessage))));
  } else if (auto reader = open_reader_of_now(store.connection); reader) {
    copy_has_read = read_promise.get_future();
    beside = std::async(std::launch::async, [&store, reader = std::move(reader).value(), target = copy,
                                             has_read = std::move(read_promise)]() mutable {
      auto started = start_backup(store, reader, target, true);
      // Its read ends here, so that the rows' commit, which waits for the archive, may then move
      // the whole log into the database.
      reader.close();
      has_read.set_value();
      if (!started) return Result<BackupExportCounts>(std::move(started).error());
      return started->finish();
    });
  } else if (auto started = start_backup(store, store.connection, copy, true); started) {
    unfinished.emplace(std::move(started).value());
  } else {
    LARKWELL_TRY_STATUS(keep_files_instead(std::move(started).error()));
  }
  // The archive's failure met where the store's files cannot be copied at once (they hold part of
  // the restore): what was done is undone first, then the files are copied and it is done again.
  std::optional<Error> failed_in_transaction;
  auto finish_copy = [&](bool in_transaction) -> Status {
    std::optional<Result<BackupExportCounts>> written;
    if (unfinished) {
      written.emplace(unfinished->finish());
      unfinished.reset();
    } else if (beside.valid()) {
      written.emplace(beside.get());
    }
    if (!written || *written) return {};
    // Within the rows' transaction, or while the attachments lie written but unnamed, the files
    // are not copied (the copy would hold part of the restore): the transaction is rolled back,
    // or the written files removed, first.
    if (in_transaction) {
      failed_in_transaction = written->error();
      return std::move(*written).error();
    }
    return keep_files_instead(std::move(*written).error());
  };
  auto failed = [&](Error error) -> Error {
    if (Status copied = finish_copy(false); !copied) return std::move(copied).error();
    return error;
  };

  auto staged = prepare_attachment_directory(backup.screenshots_dir());
  if (!staged) return failed(std::move(staged).error());
  std::map<std::string, std::string> renames;
  std::set<std::string> new_names;
  if (!backup.present_names.empty()) {
    auto destination = require_attachment_root(store);
    if (!destination) return failed(std::move(destination).error());
    if (copy_has_read.valid()) copy_has_read.wait();
    auto stored = store_staged_attachments(*destination, *staged, backup, [&] { return finish_copy(true); });
    if (!stored && failed_in_transaction) {
      // None of the attachments stayed: the store's files are copied in the archive's place, then
      // the attachments stored again.
      LARKWELL_TRY_STATUS(keep_files_instead(*std::exchange(failed_in_transaction, std::nullopt)));
      stored = store_staged_attachments(*destination, *staged, backup, [] { return Status{}; });
    }
    if (!stored) return failed(std::move(stored).error());
    auto id = stored->begin();
    for (const std::string& name : backup.present_names) {
      new_names.insert(*id);
      renames.emplace(name, std::move(*id++));
    }
  }
  for (const std::string& name : backup.missing_names) {
    const std::string suffix = suffix_of(name);
    std::string candidate;
    do {
      candidate = new_uuid_v4() + suffix;
    } while (entry_exists(store.locations.screenshot_directory / candidate) || new_names.count(candidate));
    new_names.insert(candidate);
    renames.emplace(name, std::move(candidate));
  }

  // The records were checked when the backup was read.
  Status replaced = replace_all_checked_tasks(store.connection, backup.records, renames, backup.workflow,
                                              [&] { return finish_copy(true); });
  if (!replaced && failed_in_transaction) {
    // The rows are as they were: the store's files are copied in the archive's place, then the
    // rows replaced again.
    LARKWELL_TRY_STATUS(keep_files_instead(*failed_in_transaction));
    replaced = replace_all_checked_tasks(store.connection, backup.records, renames, backup.workflow);
  }
  if (!replaced) return failed(std::move(replaced).error());
  return copy;
}

}  // namespace larkwell
