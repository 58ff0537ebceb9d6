#pragma once
// Start-up opening of the user's data: the application data folder, locations.json, the task
// database at the current schema version and the attachment folder. The result, the open storage
// or the user message of the failed opening, is what StorageState holds for the process's life.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "attachments/files.h"
#include "base/result.h"
#include "local/locations.h"
#include "sqlite/connection.h"

namespace larkwell {

// The folder of the application data folder that marks this run's temporary files (base/leftovers.h).
inline constexpr std::string_view kLeftoverMarksFolder = "temporaries";
// The folder in it that marks what a data-folder move has made in the folder it copies to.
inline constexpr std::string_view kMoveMarksFolder = "move";

inline constexpr std::string_view kReadOnlyStoreNotice =
    "数据目录现在无法写入（只读或磁盘已满），任务只能查看和导出，修改不会保存。请检查磁盘空间和目录权限后重新"
    "启动软件。";

struct OpenStorage {
  std::filesystem::path app_data_dir;  // canonical
  Locations locations;
  // The attachment folder ready for use, or the message of what kept it from being prepared.
  std::variant<AttachmentRoot, std::string> attachment_root;
  sqlite::Connection connection;  // larkwell.sqlite at the current schema version
  // What the start found that the person should hear of (a store made new where an earlier one
  // was lost, a store that can only be read now); empty when there is nothing to tell.
  std::string start_notice;
};

// Writes a full backup ZIP of the storage into a new file at the path: the backup export
// (write_backup_zip), which lies above this part and so is handed in by the caller.
using BackupZipWriter = std::function<Status(OpenStorage&, const std::filesystem::path&)>;

// The default application data folder: $XDG_DATA_HOME/com.ostrel.todo/data, with XDG_DATA_HOME
// defaulting to ~/.local/share.
Result<std::filesystem::path> default_app_data_dir();

// An existing database below version 13 gets its full backup ZIP before it changes, written by
// `write_zip`. Where the data folder takes no writes (read-only, or full) and its database is at
// the current version, the store is opened for reading alone: the person can read and export
// the tasks, and every write is refused with the store's failure message.
Result<OpenStorage> open_storage(const std::filesystem::path& app_data_dir, const BackupZipWriter& write_zip);

// "storage", "data" or "screenshots"; any other text gives "目录类型无效".
Result<std::filesystem::path> location_for_kind(const OpenStorage& storage, std::string_view kind);
std::filesystem::path auto_backup_directory(const OpenStorage& storage);
bool data_directory_is_default(const OpenStorage& storage);
bool screenshot_directory_is_default(const OpenStorage& storage);
Result<AttachmentRoot> require_attachment_root(const OpenStorage& storage);

}  // namespace larkwell
