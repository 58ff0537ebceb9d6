#include "local/directory_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "attachments/files.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/private_paths.h"
#include "base/utf8.h"
#include "local/database.h"
#include "local/locations.h"
#include "store/list.h"
#include "store/settings_rows.h"
#include "store/task_attachments.h"

namespace larkwell {

namespace fs = std::filesystem;

const std::string_view kStorageRootReadme =
    "Larkwell 保存位置说明\r\n"
    "\r\n"
    "数据：任务、备注、分类和软件设置保存在数据库中。请不要手动改名、编辑或单独删除数据库及其关联文件。\r\n"
    "附件：本机附件使用原名，同名自动加序号；图片转码后如实使用PNG后缀。历史缺少原名的截图保留编号。隐藏的."
    "larkwell-attachments."
    "sqlite保存编号与文件名对应关系，必须与附件一起保留。请不要手动改名或移动内部文件。\r\n"
    "自动备份：开启自动备份后生成的 ZIP 备份。换机时请在软件的“备份与恢复”中导出、恢复备份。\r\n"
    "\r\n"
    "更换保存位置请在软件设置中操作。迁移会保留原目录副本，但原副本不会继续更新。\r\n"
    "云端同步不等于本机附件备份；本机原本缺失的附件无法通过更换位置补齐。\r\n";

namespace {

constexpr std::string_view kMismatchMessage = "复制校验不一致，仍使用原目录";

// The path's components, without empty and "." ones.
std::vector<fs::path> parts(const fs::path& p) {
  std::vector<fs::path> out;
  for (const fs::path& c : p) {
    if (c.empty() || c == ".") continue;
    out.push_back(c);
  }
  return out;
}

// `inner` is `outer` or lies below it, compared component by component.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  const auto a = parts(inner), b = parts(outer);
  return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

bool is_canonical(const fs::path& p) {
  auto real = resolve_path(p);
  return real.ok() && same_path(*real, p);
}

template <class T>
Status status_of(const Result<T>& result) {
  if (result) return {};
  return result.error();
}

Result<std::size_t> read_exactly(int fd, char* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    LARKWELL_TRY(std::size_t k, read_some(fd, buffer + got, n - got));
    if (k == 0) break;
    got += k;
  }
  return got;
}

// Step 4 of the storage move: the automatic backup ZIPs of the current folder, sorted by name.
Result<std::vector<std::pair<std::string, fs::path>>> collect_backup_entries(const OpenStorage& store) {
  std::vector<std::pair<std::string, fs::path>> found;
  const fs::path folder = auto_backup_directory(store);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return found;
  LARKWELL_TRY(struct stat own, stat_no_follow(folder));
  if (!S_ISDIR(own.st_mode)) return fail("自动备份目录不是普通文件夹，操作已停止");
  auto canonical = resolve_path(folder);
  if (!canonical) return fail("无法打开自动备份目录：" + canonical.message());
  DIR* dir = ::opendir(canonical->c_str());
  if (!dir) return fail("无法读取自动备份目录：" + os_error_text(errno));
  Status failure;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) failure = fail_errno(os_error_text(errno), errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !is_valid_utf8(name)) continue;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "zip") continue;
    const fs::path path = *canonical / name;
    auto kind = stat_no_follow(path);
    if (!kind) {
      failure = kind.error();
      break;
    }
    auto real = resolve_path(path);
    if (!real) {
      failure = real.error();
      break;
    }
    if (!S_ISREG(kind->st_mode) || real->parent_path().empty() ||
        !same_path(real->parent_path(), *canonical)) {
      failure = fail("自动备份目录包含非普通备份文件，操作已停止");
      break;
    }
    found.emplace_back(name, *real);
  }
  ::closedir(dir);
  if (!failure) return failure.error();
  std::sort(found.begin(), found.end());
  return found;
}

// The mark of a file (open as `fd`) or folder (`fd` -1) the move has just made; best effort, as a
// mark is no step of the move.
void mark_created(MoveTarget& target, const fs::path& path, int fd, bool folder) {
  if (target.marks_folder.empty()) return;
  struct stat st {};
  if ((fd >= 0 ? ::fstat(fd, &st) : ::lstat(path.c_str(), &st)) != 0) return;
  target.marks.push_back(LeftoverMark::in(target.marks_folder, path, st, folder));
}

Result<std::uint64_t> count_missing_attachments(OpenStorage& store, const AttachmentRoot& root) {
  LARKWELL_TRY(std::vector<AttachmentFileEntry> files, list_attachment_files(root));
  std::set<std::string> present;
  for (const auto& f : files) present.insert(f.name);
  LARKWELL_TRY(std::set<std::string> referenced, collect_referenced_attachments(store.connection));
  std::uint64_t missing = 0;
  for (const auto& id : referenced) missing += !present.count(id);
  return missing;
}

Status probe_store(sqlite::Connection& db) {
  LARKWELL_TRY_STATUS(status_of(list_visible_tasks(db)));
  return status_of(load_app_settings(db));
}

struct NewStore {
  sqlite::Connection connection;
  Locations locations;
  AttachmentRoot root;
};

Result<NewStore> copy_into_storage_root(OpenStorage& store,
                                        const std::vector<AttachmentFileEntry>& attachments,
                                        const std::vector<std::pair<std::string, fs::path>>& backups,
                                        MoveTarget& target) {
  const fs::path& root = target.root;
  for (std::string_view name : {kRootDataFolder, kRootAttachmentFolder, kRootBackupFolder}) {
    const fs::path folder = root / std::string(name);
    LARKWELL_TRY_STATUS(check_path_inside(root, folder));
    if (Status made = make_directory(folder, 0700); !made)
      return fail("无法创建专属子目录（不会覆盖已有文件）：" + made.message());
    target.created_folders.push_back(folder);
    mark_created(target, folder, -1, true);
  }
  // The database is copied through SQLite's own backup first, never as a live file.
  LARKWELL_TRY(TempDir temp, TempDir::create("larkwell-move-"));
  const fs::path snapshot = temp.path() / std::string(kDatabaseFileName);
  LARKWELL_TRY_STATUS(backup_database_to_new_file(store.connection, snapshot.string()));
  LARKWELL_TRY_STATUS(
      copy_file_into_root(target, snapshot, fs::path(std::string(kRootDataFolder)) / kDatabaseFileName));
  for (const AttachmentFileEntry& e : attachments)
    LARKWELL_TRY_STATUS(
        copy_file_into_root(target, e.path, fs::path(std::string(kRootAttachmentFolder)) / e.name));
  for (const auto& [name, path] : backups)
    LARKWELL_TRY_STATUS(copy_file_into_root(target, path, fs::path(std::string(kRootBackupFolder)) / name));

  const fs::path readme = root / std::string(kRootReadmeName);
  LARKWELL_TRY_STATUS(check_path_inside(root, readme));
  auto fd = create_exclusive(readme);
  if (!fd) return fail("无法创建说明文件（不会覆盖已有文件）：" + fd.message());
  target.created_files.push_back(readme);
  mark_created(target, readme, fd->get(), false);
  LARKWELL_TRY_STATUS(write_all(fd->get(), kStorageRootReadme));
  LARKWELL_TRY_STATUS(sync_file(fd->get()));
  LARKWELL_TRY_STATUS(fd->close());

  Locations locations{root / std::string(kRootDataFolder), root / std::string(kRootAttachmentFolder), root};
  LARKWELL_TRY(sqlite::Connection connection,
               open_store_at((locations.data_directory / std::string(kDatabaseFileName)).string()));
  LARKWELL_TRY_STATUS(probe_store(connection));
  // SQLite's companion files of the open copy: a failure removes them by closing it, a kill leaves
  // them for the next start.
  for (const char* suffix : {"-wal", "-shm"})
    mark_created(target, locations.data_directory / (std::string(kDatabaseFileName) + suffix), -1, false);
  LARKWELL_TRY(AttachmentRoot new_root, open_named_attachment_root(locations.screenshot_directory));
  for (const fs::path& p : {locations.data_directory / std::string(kDatabaseFileName),
                            locations.screenshot_directory / std::string(kAttachmentNamesFile),
                            root / std::string(kRootBackupFolder) / "backup.zip"})
    LARKWELL_TRY_STATUS(check_path_inside(root, p));
  LARKWELL_TRY_STATUS(write_locations_file(store.app_data_dir, locations));
  return NewStore{std::move(connection), std::move(locations), std::move(new_root)};
}

}  // namespace

Status check_move_kind(const OpenStorage& store, std::string_view kind) {
  LARKWELL_TRY_STATUS(status_of(location_for_kind(store, kind)));
  if (kind != "storage" && store.locations.storage_root)
    return fail(std::string(kStorageRootMovesWholeMessage));
  return {};
}

Result<fs::path> check_chosen_directory(const OpenStorage& store, std::string_view kind,
                                        const fs::path& chosen) {
  LARKWELL_TRY_STATUS(check_move_kind(store, kind));
  if (!chosen.is_absolute()) return fail("请选择本机的完整目录");
  if (Status made = make_directories(chosen); !made) return fail("无法打开目标目录：" + made.message());
  LARKWELL_TRY(fs::path destination, resolve_path(chosen));
  DIR* dir = ::opendir(destination.c_str());
  if (!dir) return fail_errno(os_error_text(errno), errno);
  bool empty = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) empty = false;  // an entry that cannot be read is an entry
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  if (!empty) return fail(std::string(kNotEmptyFolderMessage));
  // A new place inside the old one would be lost with the old copy the moment the user cleared it.
  std::vector<fs::path> current = {store.app_data_dir, store.locations.data_directory,
                                   store.locations.screenshot_directory};
  if (store.locations.storage_root) current.push_back(*store.locations.storage_root);
  for (const fs::path& folder : current) {
    auto real = resolve_path(folder);
    if (lies_within(destination, real ? *real : folder)) return fail(std::string(kFolderInsideDataMessage));
  }
  return destination;
}

Status check_path_inside(const fs::path& root, const fs::path& path) {
  const Error changed = fail(std::string(kTargetChangedMessage));
  if (!root.is_absolute() || !is_canonical(root)) return changed;
  const fs::path parent = path.parent_path();
  if (parent.empty() || !lies_within(parent, root) || !is_canonical(parent)) return changed;
  const auto below = parts(path), top = parts(root);
  if (below.size() <= top.size()) return changed;
  for (std::size_t i = top.size(); i < below.size(); ++i) {
    if (below[i] == ".." || below[i].has_root_name() || below[i].has_root_directory()) return changed;
  }
  return {};
}

Status verify_copied_file(const fs::path& source, const fs::path& copy) {
  auto a = open_file(source, O_RDONLY);
  if (!a) return fail("无法校验来源文件：" + a.message());
  auto b = open_file(copy, O_RDONLY);
  if (!b) return fail("无法校验复制文件：" + b.message());
  std::vector<char> first(65536), second(65536);
  for (;;) {
    LARKWELL_TRY(std::size_t n, read_some(a->get(), first.data(), first.size()));
    if (n == 0) {
      char extra;
      LARKWELL_TRY(std::size_t more, read_some(b->get(), &extra, 1));
      if (more != 0) return fail(std::string(kMismatchMessage));
      return {};
    }
    auto got = read_exactly(b->get(), second.data(), n);
    if (!got || *got != n) return fail(std::string(kMismatchMessage));
    if (std::memcmp(first.data(), second.data(), n) != 0)
      return fail("来源文件在复制时发生变化，仍使用原目录");
  }
}

Status copy_file_into_root(MoveTarget& target, const fs::path& source, const fs::path& relative) {
  const fs::path destination = target.root / relative;
  LARKWELL_TRY_STATUS(check_path_inside(target.root, destination));
  auto in = open_file(source, O_RDONLY);
  if (!in) return fail("读取附件失败：" + in.message());
  auto out = create_exclusive(destination);
  if (!out) return fail("无法创建附件（不会覆盖已有文件）：" + out.message());
  target.created_files.push_back(destination);
  mark_created(target, destination, out->get(), false);
  char buffer[8192];
  Status copied;
  for (;;) {
    auto n = read_some(in->get(), buffer, sizeof buffer);
    if (!n) {
      copied = n.error();
      break;
    }
    if (*n == 0) break;
    copied = write_all(out->get(), std::string_view(buffer, *n));
    if (!copied) break;
  }
  // The copy keeps the source's modification time: automatic backups are kept newest first by it,
  // and a move must not make the oldest look newest.
  if (copied) {
    struct stat st {};
    if (::fstat(in->get(), &st) != 0) copied = fail_errno(os_error_text(errno), errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (copied && ::futimens(out->get(), times) != 0) copied = fail_errno(os_error_text(errno), errno);
  }
  if (copied) copied = sync_file(out->get());
  if (copied) copied = out->close();
  if (!copied) return fail("附件未复制完整：" + copied.message());
  LARKWELL_TRY_STATUS(check_path_inside(target.root, destination));
  return verify_copied_file(source, destination);
}

std::string clean_up_failed_move(const MoveTarget& target, std::string message) {
  const fs::path& root = target.root;
  const bool root_real = root.is_absolute() && is_canonical(root);
  for (auto it = target.created_files.rbegin(); it != target.created_files.rend(); ++it) {
    const fs::path& file = *it;
    const bool safe = root_real && lies_within(file.parent_path(), root) &&
                      is_canonical(file.parent_path()) && is_canonical(file);
    if (!safe || !remove_file(file)) message += "；未能清理本次复制文件 " + file.string() + "，仍使用原目录";
  }
  for (auto it = target.created_folders.rbegin(); it != target.created_folders.rend(); ++it) {
    const fs::path& folder = *it;
    const bool safe = root_real && same_path(folder.parent_path(), root) && is_canonical(folder);
    if (!safe || !remove_directory(folder))
      message += "；未能清理本次新建目录 " + folder.string() + "，仍使用原目录";
  }
  return message;
}

Result<std::uint64_t> apply_directory(OpenStorage& store, std::string_view kind, const fs::path& chosen) {
  LARKWELL_TRY(fs::path destination, check_chosen_directory(store, kind, chosen));

  if (kind == "data") {
    const fs::path file = destination / std::string(kDatabaseFileName);
    LARKWELL_TRY_STATUS(backup_database_to_new_file(store.connection, file.string()));
    LARKWELL_TRY(sqlite::Connection connection, open_store_at(file.string()));
    LARKWELL_TRY_STATUS(probe_store(connection));
    Locations locations = store.locations;
    locations.data_directory = destination;
    LARKWELL_TRY_STATUS(write_locations_file(store.app_data_dir, locations));
    store.connection = std::move(connection);
    store.locations = std::move(locations);
    return std::uint64_t{0};
  }

  LARKWELL_TRY(AttachmentRoot root, require_attachment_root(store));
  LARKWELL_TRY(std::vector<AttachmentFileEntry> attachments, scan_attachment_folder(root));
  LARKWELL_TRY(std::uint64_t missing, count_missing_attachments(store, root));
  MoveTarget target{destination,
                    {},
                    {},
                    store.app_data_dir / std::string(kLeftoverMarksFolder) / std::string(kMoveMarksFolder),
                    {}};

  if (kind == "screenshots") {
    auto moved = [&]() -> Result<AttachmentRoot> {
      for (const AttachmentFileEntry& e : attachments)
        LARKWELL_TRY_STATUS(copy_file_into_root(target, e.path, e.name));
      LARKWELL_TRY(AttachmentRoot new_root, open_named_attachment_root(destination));
      Locations locations = store.locations;
      locations.screenshot_directory = destination;
      LARKWELL_TRY_STATUS(write_locations_file(store.app_data_dir, locations));
      store.locations = std::move(locations);
      return new_root;
    }();
    if (!moved) return fail(clean_up_failed_move(target, moved.message()));
    store.attachment_root = std::move(moved).value();
    return missing;
  }

  LARKWELL_TRY(auto backups, collect_backup_entries(store));
  auto copied = copy_into_storage_root(store, attachments, backups, target);
  if (!copied) return fail(clean_up_failed_move(target, copied.message()));
  store.locations = std::move(copied->locations);
  store.connection = std::move(copied->connection);
  store.attachment_root = std::move(copied->root);
  return missing;
}

}  // namespace larkwell
