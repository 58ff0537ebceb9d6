#include "archive/writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "archive/archive_format.h"
#include "archive/record_dates.h"
#include "archive/zip_writer.h"
#include "attachments/attachment_id.h"
#include "attachments/names.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "records/backup_json.h"
#include "store/backup.h"
#include "store/workflow_definition.h"

namespace larkwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kChangedMessage = "备份期间附件已改变，请重试";

Status check_target(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return fail(std::string(kBackupTargetExistsMessage));
  const fs::path parent = target.parent_path();
  if (parent.empty() || !target.has_filename() || ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail("备份目录不可用");
  return {};
}

// The original name a file goes into the backup with: as it is shown, without bidirectional
// controls, where that fits its id; else as it was stored, which always fitted (a control inside
// an extension left the id without one); else, for a name recorded by something else, the id, as
// for a file whose name was never recorded.
std::string name_in_backup(const std::string& id, const AttachmentNames& stored) {
  auto named = stored.find(id);
  if (named == stored.end()) return id;
  std::string shown = strip_bidi_controls(named->second.name);
  if (check_attachment_name_matches_id(id, shown)) return shown;
  if (check_attachment_name_matches_id(id, named->second.name)) return named->second.name;
  return id;
}

// A failure of one attachment names it, so that the user can find the file that stops the backup.
Error naming(const std::string& message, const std::string& shown_name) {
  return fail(message + "（" + shown_name + "）");
}

// A failed write of the archive (a full disk, say) in the words the other steps use for theirs;
// the archive's own refusals and the attachments' failures carry no errno and pass unchanged.
Status as_write_failure(Status written) {
  if (written || written.error().os_errno == 0) return written;
  return fail_errno("无法写入备份：" + written.message(), written.error().os_errno);
}

}  // namespace

// What "tasks.json" holds at the least: every row's id, customer, title, note and category as
// stored (a JSON string is never shorter) and far fewer bytes than the members' names. A store
// past the limit by this count alone is refused at once with the message the full text would get,
// instead of after every record was read and tens of megabytes written: at 100,000 tasks that was
// 12.8 s with the store locked and 456 MiB, again at every automatic run. No count (the query
// failed) leaves the decision to the full text.
std::optional<std::uint64_t> least_tasks_json_bytes(sqlite::Connection& db) {
  auto bytes = db.query_int64(
      "SELECT coalesce(sum(length(CAST(id AS BLOB)) + length(CAST(customer_name AS BLOB)) + "
      "length(CAST(title AS BLOB)) + length(CAST(note AS BLOB)) + coalesce(length(CAST(category AS BLOB)), "
      "0) + "
      "256), 0) FROM todo_tasks");
  if (!bytes.ok() || *bytes < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*bytes);
}

// Kept at a fixed address: the archive's providers refer to its lists and total.
struct StartedBackup::State {
  fs::path target;
  std::vector<AttachmentFileEntry> files;
  std::vector<std::string> shown;  // each file's name as the user sees it, for its failures
  std::uint64_t total = 0;         // uncompressed bytes of the entries, counted in archive order
  BackupExportCounts counts;
  std::optional<UniqueFd> dir;
  std::optional<ScopedTempFile> temp;
  std::optional<ZipWriter> zip;
};

StartedBackup::StartedBackup(std::unique_ptr<State> state) : state_(std::move(state)) {}
StartedBackup::StartedBackup(StartedBackup&&) noexcept = default;
StartedBackup& StartedBackup::operator=(StartedBackup&&) noexcept = default;
StartedBackup::~StartedBackup() = default;

Result<StartedBackup> start_backup(OpenStorage& store, const fs::path& target) {
  return start_backup(store, store.connection, target);
}

Result<StartedBackup> start_backup(OpenStorage& store, sqlite::Connection& rows, const fs::path& target,
                                   bool least_counted) {
  auto state = std::make_unique<StartedBackup::State>();
  state->target = target;
  std::vector<AttachmentFileEntry>& files = state->files;
  std::vector<std::string>& shown = state->shown;
  std::uint64_t& total = state->total;

  // Target.
  LARKWELL_TRY_STATUS(check_target(target));
  if (auto least = least_counted ? std::nullopt : least_tasks_json_bytes(rows);
      least && *least > kMaxBackupEntryBytes)
    return fail(std::string(kBackupTasksTooLargeMessage));

  // Records, each checked, its dates normalized and written into "tasks.json" as it is read, and
  // then let go: no list of them is held. "tasks.json" is deflated on a thread of its own while
  // it is written, a part at a time, and never held whole. The stage definition comes first in
  // the text, so it is read first; a failure to read it still counts only after the records'
  // and the attachments' failures, where it was met when the records were read as a list.
  Result<WorkflowDefinition> workflow = read_workflow_definition(rows);
  DeflatingEntry tasks_json;
  std::uint64_t tasks_json_size = 0;
  std::optional<BackupManifestParts> manifest;
  if (workflow)
    manifest.emplace(kBackupFormat, kBackupVersion, *workflow, 256 * 1024, [&](std::string part) {
      tasks_json_size += part.size();
      tasks_json.write(std::move(part));
    });
  std::set<std::string> referenced;
  refresh_local_zone();
  auto written = [&](BackupRecord& record) -> Status {
    LARKWELL_TRY_STATUS(normalize_backup_record_dates_as_read(record));
    referenced.insert(record.task.attachment_paths.begin(), record.task.attachment_paths.end());
    if (manifest) manifest->add(record);
    return {};
  };
  LARKWELL_TRY_STATUS(for_each_task_for_backup(rows, written));

  // Attachment inventory.
  LARKWELL_TRY(AttachmentRoot root, require_attachment_root(store));
  LARKWELL_TRY(files, list_attachment_files(root));
  files = skip_names_file(std::move(files));
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::set<std::string> present;
  for (const AttachmentFileEntry& f : files) present.insert(f.name);
  for (const std::string& id : referenced) LARKWELL_TRY_STATUS(validate_attachment_id(id));
  std::set<std::string> missing;
  for (const std::string& id : referenced)
    if (!present.count(id)) missing.insert(id);
  LARKWELL_TRY(AttachmentNames stored_names, read_attachment_names_file(root));
  // The names as they are shown, so that a backup carries no name that reads as another extension.
  AttachmentNames names = stored_names;
  for (auto& [id, meta] : names) meta.name = strip_bidi_controls(meta.name);
  if (files.size() + 4 > kMaxBackupEntries) return fail("备份附件数量超过本版限制");

  std::vector<FileRecord> file_records;
  file_records.reserve(files.size());
  for (const AttachmentFileEntry& f : files) {
    auto named = names.find(f.name);
    shown.push_back(named != names.end() ? named->second.name : f.name);
    struct stat st {};
    if (::stat(f.path.c_str(), &st) != 0)
      return naming("无法读取附件信息：" + os_error_text(errno), shown.back());
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0 || size > kMaxBackupEntryBytes) return naming("附件为空或超过 64 MB", shown.back());
    file_records.push_back(FileRecord{f.name, name_in_backup(f.name, stored_names), size, std::nullopt});
  }
  assign_archive_paths(file_records);

  // Texts.
  std::string attachments_json = serialize_attachment_manifest(
      kAttachmentManifestFormat, file_records.empty() ? 2 : 3, file_records, missing);
  std::string missing_list = render_missing_list(missing, names);
  if (!workflow) return std::move(workflow).error();
  manifest->finish();
  if (tasks_json_size > kMaxBackupEntryBytes) return fail(std::string(kBackupTasksTooLargeMessage));

  // Writing.
  const fs::path parent = target.parent_path();
  LARKWELL_TRY(state->dir, open_file(parent, O_RDONLY | O_DIRECTORY));
  auto temp = ScopedTempFile::create(state->dir->get(), ".tmp");
  if (!temp) return fail("无法创建备份：" + temp.message());
  state->temp.emplace(std::move(temp).value());

  LARKWELL_TRY(state->zip, ZipWriter::start(state->temp->fd()));
  ZipWriter& zip = *state->zip;
  total = tasks_json_size;
  LARKWELL_TRY_STATUS(as_write_failure(zip.add_deflating(kTasksEntry, std::move(tasks_json))));
  std::array<std::pair<std::string_view, std::string>, 3> texts = {
      std::pair{kAttachmentsEntry, std::move(attachments_json)},
      std::pair{kReadmeEntry, std::string(kBackupReadme)},
      std::pair{kMissingListEntry, std::move(missing_list)}};
  for (auto& [entry, text] : texts) {
    if (text.size() > kMaxBackupEntryBytes) return fail("备份清单超过限制");
    total += text.size();
    LARKWELL_TRY_STATUS(as_write_failure(zip.add(entry, std::move(text))));
  }
  for (std::size_t i = 0; i < file_records.size(); ++i) {
    const FileRecord& record = file_records[i];
    const std::string changed = std::string(kChangedMessage) + "（" + shown[i] + "）";
    // Read on a worker thread, several files at a time; the total is counted in archive order.
    auto provide = [&file = files[i], &name = shown[i], changed,
                    size = record.size]() -> Result<std::string> {
      auto bytes = read_listed_attachment(file);
      if (!bytes) return naming(bytes.message(), name);
      if (bytes->size() != size) return fail(changed);
      return std::move(bytes).value();
    };
    auto counted = [&total, size = record.size]() -> Status {
      total += size;
      if (total > kMaxBackupTotalBytes) return fail("备份内容超过 512 MB，请分开保存截图");
      return {};
    };
    LARKWELL_TRY_STATUS(as_write_failure(
        zip.add_later(*record.path, record.size, std::move(provide), changed, std::move(counted))));
  }
  state->counts = BackupExportCounts{file_records.size(), missing.size()};
  return StartedBackup(std::move(state));
}

Result<BackupExportCounts> StartedBackup::finish() {
  State& s = *state_;
  LARKWELL_TRY_STATUS(as_write_failure(s.zip->finish()));
  ScopedTempFile& temp = *s.temp;
  if (Status synced = sync_file(temp.fd()); !synced) return fail("备份尚未写入磁盘：" + synced.message());
  struct stat st {};
  if (::fstat(temp.fd(), &st) != 0) return fail(os_error_text(errno));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBackupFileBytes) return fail("备份文件超过 512 MB");
  if (Status moved = temp.move_to(s.target.filename()); !moved)
    return fail("备份未完成，已有文件未覆盖：" + moved.message());
  (void)sync_directory(
      s.target.parent_path());  // the archive is complete and flushed; only its name may wait
  return s.counts;
}

Result<BackupExportCounts> export_backup(OpenStorage& store, const fs::path& target) {
  LARKWELL_TRY(StartedBackup started, start_backup(store, target));
  return started.finish();
}

Status write_backup_zip(OpenStorage& store, const fs::path& target) {
  auto written = export_backup(store, target);
  if (!written) return std::move(written).error();
  return {};
}

}  // namespace larkwell
