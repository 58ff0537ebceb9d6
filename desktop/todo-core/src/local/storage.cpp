#include "local/storage.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "attachments/named.h"
#include "base/ascii_case.h"
#include "base/fs.h"
#include "base/leftovers.h"
#include "base/os_error.h"
#include "base/private_paths.h"
#include "base/uuid.h"
#include "local/attachment_upgrade.h"
#include "local/database.h"
#include "store/storage_failure.h"

namespace larkwell {

namespace {

namespace fs = std::filesystem;

// The schema version of an existing database file, read without changing it; a database of
// another layout reads as -1. (A read-only connection would leave the WAL companion files
// behind; a read-write one removes them again when it closes and writes nothing.)
Result<std::int64_t> peek_schema_version(const fs::path& database) {
  auto connection = sqlite::Connection::open(database.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!connection) return fail(storage_failure_message(connection.message()));
  if (auto s = connection->set_busy_timeout_ms(3000); !s) return fail(storage_failure_message(s.message()));
  auto version = connection->user_version();
  if (!version) return fail(storage_failure_message(version.message()));
  if (*version != 0) return *version;
  auto tables = connection->query_int64(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  if (!tables) return fail(storage_failure_message(tables.message()));
  return *tables > 0 ? -1 : 0;
}

// Whether the folder takes a new file's bytes now: a small file made, flushed and removed again.
bool takes_writes(const fs::path& folder) {
  const fs::path probe = folder / (".larkwell-write-check-" + new_uuid_v4());
  auto fd = create_exclusive(probe);
  if (!fd) return false;
  Status written = write_all(fd->get(), std::string(4096, '\0'));
  if (written) written = sync_file(fd->get());
  if (written) written = fd->close();
  (void)remove_file(probe);
  return written.ok();
}

// Whether the path is one of the folders the locations name or lies in one.
bool in_use(const Locations& locations, const fs::path& path) {
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    if (same_path(at, locations.data_directory) || same_path(at, locations.screenshot_directory) ||
        (locations.storage_root && same_path(at, *locations.storage_root)))
      return true;
    if (at == at.parent_path()) break;
  }
  return false;
}

// Whether the folder holds a backup ZIP of any name.
bool holds_backups(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    struct stat st {};
    if (name.size() > 4 && equals_ignoring_ascii_case(name.substr(name.size() - 4), ".zip") &&
        ::stat((folder / std::string(name)).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// What the person hears when the store was made new where an earlier one had been.
std::string lost_store_notice(const OpenStorage& storage) {
  const fs::path backups = auto_backup_directory(storage);
  std::string text = "没有找到原有的任务数据库（文件缺失或为空），已新建空白资料。";
  if (holds_backups(backups))
    return text + "自动备份保存在 " + backups.string() + "，可在设置的“备份与恢复”中选择恢复。";
  return text + "原有附件仍保留在 " + storage.locations.screenshot_directory.string() + "。";
}

Result<OpenStorage> open_writable_storage(const fs::path& canonical, Locations locations,
                                          const BackupZipWriter& write_zip) {
  const fs::path database = locations.data_directory / std::string(kDatabaseFileName);
  struct stat st {};
  bool existed = ::lstat(database.c_str(), &st) == 0;

  if (existed) {
    LARKWELL_TRY(std::int64_t version, peek_schema_version(database));
    // An empty file left by a start that stopped before creating the schema holds nothing to
    // copy: it is set up like a new database.
    if (version == 0) existed = false;
  }

  LARKWELL_TRY(sqlite::Connection connection, open_database(database.string()));

  OpenStorage storage{canonical, std::move(locations), std::string(), std::move(connection), std::string()};
  // A new store beside backups or an attachment index stands where an earlier one was lost.
  const bool lost =
      !existed &&
      (holds_backups(auto_backup_directory(storage)) ||
       ::lstat((storage.locations.screenshot_directory / std::string(kAttachmentIndexFile)).c_str(), &st) ==
           0);
  if (auto root = prepare_attachment_directory(storage.locations.screenshot_directory); root)
    storage.attachment_root = std::move(root).value();
  else
    storage.attachment_root = root.message();

  // A failed attachment-name upgrade keeps the store open without attachments; the later schema
  // steps wait for the next start.
  if (auto upgraded = upgrade_attachment_names(storage, existed, write_zip); !upgraded) {
    storage.attachment_root = upgraded.message();
    return storage;
  }

  // A failure from here on closes the connection with `storage`.
  auto version = storage.connection.user_version();
  if (!version) return fail(version.message());
  if (existed && *version < 13) {
    const fs::path backups = auto_backup_directory(storage);
    if (Status made = make_directories(backups); !made) {
      return fail("无法保存重复功能升级前备份，资料未升级：" + made.message());
    }
    LARKWELL_TRY_STATUS(
        write_zip(storage, backups / ("larkwell-before-repeat-v13-" + new_uuid_v4() + ".zip")));
  }
  LARKWELL_TRY_STATUS(upgrade_to_repeat_schema(storage.connection));
  if (lost) storage.start_notice = lost_store_notice(storage);
  // SQLite opens a database it cannot write for reading alone, as it does in a read-only folder
  // whose -shm a killed run left behind.
  if (sqlite3_db_readonly(storage.connection.raw(), "main") == 1)
    storage.start_notice = std::string(kReadOnlyStoreNotice);
  return storage;
}

// The store for reading alone, in a data folder that takes no writes.
Result<OpenStorage> open_read_only_storage(const fs::path& canonical, const Locations& locations) {
  const fs::path database = locations.data_directory / std::string(kDatabaseFileName);
  LARKWELL_TRY(sqlite::Connection connection, open_database_read_only(database.string()));
  OpenStorage storage{canonical, locations, std::string(), std::move(connection),
                      std::string(kReadOnlyStoreNotice)};
  struct stat st {};
  const fs::path index = locations.screenshot_directory / std::string(kAttachmentIndexFile);
  auto root = ::lstat(index.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                  ? open_named_attachment_root(locations.screenshot_directory)
                  : prepare_attachment_directory(locations.screenshot_directory);
  if (root)
    storage.attachment_root = std::move(root).value();
  else
    storage.attachment_root = root.message();
  return storage;
}

}  // namespace

Result<fs::path> default_app_data_dir() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string home_dir = home && home[0] ? home : "";
    if (home_dir.empty()) {
      if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home_dir = pw->pw_dir;
    }
    if (home_dir.empty()) return fail("无法打开本地目录：no home folder");
    base = fs::path(home_dir) / ".local" / "share";
  }
  return base / "com.ostrel.todo" / "data";
}

Result<OpenStorage> open_storage(const fs::path& app_data_dir, const BackupZipWriter& write_zip) {
  if (Status made = make_directories(app_data_dir); !made) return fail("无法打开本地目录：" + made.message());
  LARKWELL_TRY(fs::path canonical, resolve_path(app_data_dir));
  // What a killed run of this data folder left of its temporary files goes first; from now on this
  // run marks its own.
  const fs::path marks = canonical / std::string(kLeftoverMarksFolder);
  (void)remove_marked_leftovers(marks);  // what cannot be removed now stays as it was
  keep_leftover_marks_in(marks);

  LARKWELL_TRY(Locations locations, read_locations(canonical));
  // What a data-folder move cut short left in the folder it copied to goes as well, but never what
  // the locations in force use: a move cut after it wrote them made that folder the store's.
  (void)remove_marked_leftovers(marks / std::string(kMoveMarksFolder),
                                [&locations](const fs::path& path) { return in_use(locations, path); });
  auto opened = open_writable_storage(canonical, locations, write_zip);
  if (opened) return opened;
  // The first failure says what is wrong, unless the folder takes no writes and the store can be
  // read as it is.
  const fs::path database = locations.data_directory / std::string(kDatabaseFileName);
  struct stat st {};
  if (::stat(database.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || takes_writes(locations.data_directory))
    return opened;
  auto read_only = open_read_only_storage(canonical, locations);
  if (!read_only) return opened;
  return read_only;
}

Result<fs::path> location_for_kind(const OpenStorage& storage, std::string_view kind) {
  if (kind == "storage") return storage.locations.storage_root.value_or(storage.app_data_dir);
  if (kind == "data") return storage.locations.data_directory;
  if (kind == "screenshots") return storage.locations.screenshot_directory;
  return fail("目录类型无效");
}

fs::path auto_backup_directory(const OpenStorage& storage) {
  if (storage.locations.storage_root) return *storage.locations.storage_root / std::string(kRootBackupFolder);
  return storage.app_data_dir / "backups";
}

bool data_directory_is_default(const OpenStorage& storage) {
  return same_path(storage.locations.data_directory, storage.app_data_dir);
}

bool screenshot_directory_is_default(const OpenStorage& storage) {
  return same_path(storage.locations.screenshot_directory, storage.app_data_dir / "attachments");
}

Result<AttachmentRoot> require_attachment_root(const OpenStorage& storage) {
  if (const auto* root = std::get_if<AttachmentRoot>(&storage.attachment_root)) return *root;
  return fail(std::get<std::string>(storage.attachment_root));
}

}  // namespace larkwell
