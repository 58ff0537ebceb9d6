#include "archive/auto_backup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "archive/record_dates.h"
#include "base/os_error.h"
#include "base/private_paths.h"
#include "base/utf8.h"
#include "store/settings_rows.h"

namespace larkwell {

namespace fs = std::filesystem;
namespace chr = std::chrono;

bool is_auto_backup_due(const std::optional<std::string>& last_auto_backup_at, TimePoint run, bool weekly) {
  if (!last_auto_backup_at) return true;
  const std::optional<TimePoint> last = parse_rfc3339(*last_auto_backup_at);
  if (!last) return true;
  if (weekly) return run - *last >= chr::seconds(604800);
  return local_date(*last) != local_date(run);
}

Result<std::vector<fs::path>> list_auto_backup_files(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return fail_errno(os_error_text(errno), errno);
  std::vector<fs::path> files;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;  // the end, or an entry that cannot be read: what was read is used
    const std::string_view name = entry->d_name;
    if (!is_valid_utf8(name) || !name.starts_with("auto-") || !name.ends_with(".zip")) continue;
    const fs::path path = folder / name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
  }
  ::closedir(dir);
  return files;
}

Result<std::uint64_t> prune_auto_backups(const fs::path& folder, int keep, const fs::path& just_written) {
  if (keep < 1 || keep > 10) return fail("自动备份保留份数须为 1 到 10");
  LARKWELL_TRY(std::vector<fs::path> paths, list_auto_backup_files(folder));
  struct stat kept {};
  const bool keeps_one = !just_written.empty() && ::stat(just_written.c_str(), &kept) == 0;
  struct Found {
    fs::path path;
    struct timespec written;
  };
  std::vector<Found> files;
  for (fs::path& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // gone meanwhile: nothing to prune
    if (keeps_one && st.st_dev == kept.st_dev && st.st_ino == kept.st_ino) continue;
    files.push_back({std::move(path), st.st_mtim});
  }
  // Newest first.
  std::stable_sort(files.begin(), files.end(), [](const Found& a, const Found& b) {
    if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec > b.written.tv_sec;
    if (a.written.tv_nsec != b.written.tv_nsec) return a.written.tv_nsec > b.written.tv_nsec;
    return b.path < a.path;
  });
  const std::size_t others = static_cast<std::size_t>(keep) - (keeps_one ? 1 : 0);
  std::uint64_t removed = 0;
  while (files.size() > others) {
    std::error_code ec;
    if (fs::remove(files.back().path, ec))
      ++removed;  // a file that cannot be removed is left and not counted
    files.pop_back();
  }
  return removed;
}

namespace {

// The run's name, or, when a backup of the same second is there already (a second click, a
// scheduled run meeting one asked for), that name with the next free number: every run keeps a
// file of its own, and none is refused for a name that nobody chose.
fs::path free_backup_name(const fs::path& folder, TimePoint run) {
  const std::string stem = "auto-" + format_local(run, "%Y%m%d-%H%M%S");
  fs::path candidate = folder / (stem + ".zip");
  for (int n = 2; n <= 1000; ++n) {
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) break;  // free (or unreadable: the writer says why)
    candidate = folder / (stem + "-" + std::to_string(n) + ".zip");
  }
  return candidate;
}

}  // namespace

Result<std::pair<fs::path, BackupExportCounts>> auto_backup(OpenStorage& store, TimePoint run) {
  LARKWELL_TRY(AppSettings settings, load_app_settings(store.connection));
  const fs::path folder = auto_backup_directory(store);
  if (Status made = make_directories(folder); !made) return fail("无法创建自动备份目录：" + made.message());
  const fs::path target = free_backup_name(folder, run);
  LARKWELL_TRY(BackupExportCounts counts, export_backup(store, target));
  // A backup that was written stands, whatever the pruning makes of the others.
  (void)prune_auto_backups(folder, settings.auto_backup_keep, target);
  return std::pair{target, counts};
}

Result<BackupNowResult> run_auto_backup_on(OpenStorage& store, TimePoint run, bool forced,
                                           std::optional<AutoBackupHold>* hold) {
  LARKWELL_TRY(AppSettings settings, load_app_settings(store.connection));
  if (!settings.auto_backup_enabled) return BackupNowResult{};
  const bool weekly = settings.auto_backup_frequency == AutoBackupFrequency::weekly;
  if (!forced && !is_auto_backup_due(settings.last_auto_backup_at, run, weekly)) return BackupNowResult{};
  const std::optional<std::uint64_t> least = least_tasks_json_bytes(store.connection);
  // A day brings another try whatever the count says: it counts the texts only, and a shorter
  // list of steps may be what brings the data under the cap.
  if (!forced && hold && *hold && least && *least >= (*hold)->least_task_bytes &&
      run - (*hold)->at < chr::days(1))
    return BackupNowResult{};
  auto written = auto_backup(store, run);
  if (!written) {
    std::string message = "自动备份没成功：" + written.message();
    // Not a passing trouble, as most failures are: every later run meets the cap too, until the
    // task data shrinks. The person is told what it means, and that a restore still keeps a copy.
    if (written.message() == kBackupTasksTooLargeMessage) {
      if (hold && least) *hold = AutoBackupHold{*least, run};
      message +=
          "。任务记录（含已删除的任务）超出了备份文件能容纳的大小，任务数据减少前不会再有新的自动备份；"
          "本机数据不受影响，恢复备份前会另存原数据文件。";
    }
    return fail(message);
  }
  if (hold) hold->reset();
  // Not recording the run only means that the next run may write another backup.
  (void)update_app_settings(store.connection,
                            {{"lastAutoBackupAt", format_local_rfc3339(chr::floor<chr::seconds>(run))}});
  BackupNowResult result;
  result.path = written->first.string();
  result.missing_attachment_count = written->second.missing_count;
  result.message = "备份已保存，包含任务和本机附件，并附使用说明。";
  if (result.missing_attachment_count > 0) {
    result.message += "有 " + std::to_string(result.missing_attachment_count) +
                      " 个附件引用在本机缺少文件，已列入缺失清单；这不是附件齐全的备份。";
  }
  return result;
}

}  // namespace larkwell
