#include "archive/restore.h"

#include <sys/stat.h>

#include <map>
#include <set>

#include "archive/writer.h"
#include "attachments/files.h"
#include "base/os_error.h"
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

}  // namespace

Result<fs::path> import_backup(OpenStorage& store, StagedBackup backup) {
  const fs::path folder = auto_backup_directory(store);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("无法保存导入前备份，当前记录未改变：" + os_error_text(ec.value()));
  const fs::path copy = folder / ("before-import-" + new_uuid_v4() + ".zip");
  if (auto written = export_backup(store, copy); !written) return std::move(written).error();

  LARKWELL_TRY(AttachmentRoot staged, prepare_attachment_directory(backup.screenshots_dir()));
  std::map<std::string, std::string> renames;
  std::set<std::string> new_names;
  for (const std::string& name : backup.present_names) {
    LARKWELL_TRY(AttachmentRoot destination, require_attachment_root(store));
    std::string stored;
    if (backup.legacy) {
      LARKWELL_TRY(std::string bytes, read_png_attachment(staged, name));
      LARKWELL_TRY(stored, save_png_attachment(destination, bytes));
    } else {
      LARKWELL_TRY(std::string bytes, read_attachment_bytes(staged, name));
      LARKWELL_TRY(stored, restore_backup_attachment(destination, bytes, name, backup.original_names.at(name)));
    }
    new_names.insert(stored);
    renames.emplace(name, std::move(stored));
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
