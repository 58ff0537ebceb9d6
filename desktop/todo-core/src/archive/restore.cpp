#include "archive/restore.h"

#include <sys/stat.h>

#include <map>
#include <set>
#include <vector>

#include "archive/writer.h"
#include "attachments/attachment_id.h"
#include "attachments/files.h"
#include "attachments/named.h"
#include "base/os_error.h"
#include "base/private_paths.h"
#include "base/uuid.h"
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

// The staged files as new attachments of the store, one at a time, in the order of their names;
// their new ids in the same order. A failure stops at the failing file; those before it stay.
Result<std::vector<std::string>> store_staged_attachments(const AttachmentRoot& destination,
                                                          const AttachmentRoot& staged,
                                                          const StagedBackup& backup) {
  std::vector<std::string> stored;
  if (backup.legacy || !destination.named) {
    for (const std::string& name : backup.present_names) {
      std::string id;
      if (backup.legacy) {
        LARKWELL_TRY(std::string bytes, read_png_attachment(staged, name));
        LARKWELL_TRY(id, save_png_attachment(destination, bytes));
      } else {
        LARKWELL_TRY(std::string bytes, read_attachment_bytes(staged, name));
        LARKWELL_TRY(id, restore_backup_attachment(destination, bytes, name, backup.original_names.at(name)));
      }
      stored.push_back(std::move(id));
    }
    return stored;
  }
  // In the named layout the whole set goes into the index as one batch: two index commits in all
  // instead of two per file.
  std::vector<std::string> names(backup.present_names.begin(), backup.present_names.end());
  std::vector<IndexedAttachmentToAdd> batch;
  for (const std::string& name : names) {
    const std::string& original = backup.original_names.at(name);
    LARKWELL_TRY_STATUS(check_attachment_name_matches_id(name, original));
    LARKWELL_TRY(fs::path path, resolve_attachment_path(staged, name));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail("读取附件失败：" + os_error_text(errno));
    batch.push_back({new_attachment_id(original), original, static_cast<std::uint64_t>(st.st_size)});
  }
  return add_indexed_attachments(destination, batch,
                                 [&](std::size_t i) { return read_attachment_bytes(staged, names[i]); });
}

}  // namespace

Result<fs::path> import_backup(OpenStorage& store, StagedBackup backup) {
  const fs::path folder = auto_backup_directory(store);
  if (Status made = make_directories(folder); !made) return fail("无法保存导入前备份，当前记录未改变：" + made.message());
  const fs::path copy = folder / ("before-import-" + new_uuid_v4() + ".zip");
  if (auto written = export_backup(store, copy); !written) return std::move(written).error();

  LARKWELL_TRY(AttachmentRoot staged, prepare_attachment_directory(backup.screenshots_dir()));
  std::map<std::string, std::string> renames;
  std::set<std::string> new_names;
  if (!backup.present_names.empty()) {
    LARKWELL_TRY(AttachmentRoot destination, require_attachment_root(store));
    LARKWELL_TRY(std::vector<std::string> stored, store_staged_attachments(destination, staged, backup));
    auto id = stored.begin();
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

  LARKWELL_TRY_STATUS(replace_all_tasks(store.connection, backup.records, renames, backup.workflow));
  return copy;
}

}  // namespace larkwell
