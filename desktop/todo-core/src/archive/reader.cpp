#include "archive/reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "archive/archive_format.h"
#include "archive/zip_reader.h"
#include "attachments/attachment_id.h"
#include "attachments/files.h"
#include "attachments/names.h"
#include "base/os_error.h"
#include "base/regular_file.h"
#include "local/files.h"
#include "records/backup_json.h"
#include "store/backup.h"
#include "store/workflow_definition.h"

namespace larkwell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnsafePathMessage = "备份包含不安全或重复的文件路径";
constexpr std::string_view kForeignMessage =
    "这不是当前 Larkwell 的任务备份；当前版本尚不支持旧 WPF 备份，请保留原备份文件";
constexpr std::string_view kDamagedBackupMessage = "备份内容损坏或未下载完整";
constexpr std::string_view kLegacyContentMessage = "旧备份包含不支持的内容";
constexpr std::string_view kManifestMismatchMessage = "备份附件清单与文件不一致";
constexpr std::string_view kPathVersionMessage = "备份附件路径与版本不一致";

enum class Layout { none, legacy, current };

enum class EntryKind { tasks, attachments, readme, missing_list, legacy_screenshot, attachment };

std::optional<EntryKind> classify(std::string_view name, std::string_view& part) {
  if (name == kTasksEntry) return EntryKind::tasks;
  if (name == kAttachmentsEntry) return EntryKind::attachments;
  if (name == kReadmeEntry) return EntryKind::readme;
  if (name == kMissingListEntry) return EntryKind::missing_list;
  if (name.starts_with(kLegacyScreenshotPrefix)) {
    part = name.substr(kLegacyScreenshotPrefix.size());
    if (is_legacy_screenshot_name(part)) return EntryKind::legacy_screenshot;
  } else if (name.starts_with(kAttachmentEntryPrefix)) {
    part = name.substr(kAttachmentEntryPrefix.size());
    if (is_valid_attachment_file_name(part)) return EntryKind::attachment;
  }
  return std::nullopt;
}

bool acceptable_file_type(std::uint32_t external_attributes) {
  const std::uint32_t mode = external_attributes >> 16;
  if (mode == 0) return true;
  const std::uint32_t type = mode & 0xF000;
  return type == 0 || type == 0x4000 || type == 0x8000;
}

struct StagedEntry {
  fs::path temp_name;  // in the staging folder
  std::uint64_t size = 0;
};

// Everything the entries leave for the checks after the last one.
struct Reading {
  std::set<std::string> names;
  Layout layout = Layout::none;
  std::uint64_t total = 0;
  std::optional<Manifest> manifest;
  std::optional<AttachmentManifest> attachments;
  std::map<std::string, StagedEntry> staged;  // full entry name -> staged file
  std::set<std::string> present_names;
  bool attachment_entry_met = false;
};

// The content, bounded whatever the entry declares; the running total counts what was read.
Result<std::string> read_content(ZipEntryStream& stream, std::uint64_t declared, std::uint64_t& total) {
  std::string content;
  content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, 1 << 20)));
  const std::uint64_t limit = kMaxBackupEntryBytes + 1;
  char buffer[65536];
  while (content.size() < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - content.size()));
    auto n = stream.read(buffer, want);
    if (!n) return fail(std::string(kDamagedBackupMessage));
    if (*n == 0) break;
    content.append(buffer, *n);
  }
  total += content.size();
  if (content.size() > kMaxBackupEntryBytes || total > kMaxBackupTotalBytes)
    return fail("备份解压大小超过限制");
  // An entry whose content differs in length from what the archive states is not the file that
  // was written.
  if (content.size() != declared) return fail(std::string(kDamagedBackupMessage));
  return content;
}

Status read_entries(const ZipReader& zip, const fs::path& staging, int staging_fd, Reading& r) {
  const std::uint64_t count = zip.entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto info = zip.entry(index);
    auto stream = info ? zip.open_entry(index) : Result<ZipEntryStream>(fail(""));
    if (!stream) return fail("备份文件无法读取");
    const std::string& name = info->name;
    if (!is_enclosed_name(name) || name.find_first_of(":\\") != std::string::npos ||
        !r.names.insert(name).second || !acceptable_file_type(info->external_attributes))
      return fail(std::string(kUnsafePathMessage));
    if (name == "screenshots/" || name == "attachments/") continue;

    std::string_view part;
    const std::optional<EntryKind> kind = classify(name, part);
    if (!kind) return fail(std::string(kForeignMessage));
    if (info->declared_size > kMaxBackupEntryBytes) return fail("备份中的单个文件超过 64 MB");
    LARKWELL_TRY(std::string content, read_content(*stream, info->declared_size, r.total));

    switch (*kind) {
      case EntryKind::attachments: {
        auto manifest = deserialize_attachment_manifest(content);
        if (!manifest) return fail("备份附件清单无效");
        r.attachments = std::move(manifest).value();
        break;
      }
      case EntryKind::tasks: {
        auto manifest = deserialize_backup_manifest(content);
        if (!manifest) return fail("备份任务格式无效");
        if (manifest->format != kBackupFormat || manifest->version < 1 || manifest->version > kBackupVersion)
          return fail("备份版本不兼容，请使用对应版本的 Larkwell");
        if (manifest->version <= 5) {
          for (const BackupRecord& record : manifest->tasks) {
            if (record.task.repeat || record.task.repeat_completion || record.task.repeat_source_id ||
                record.repeat_known)
              return fail("重复任务备份需要新版备份格式");
          }
        }
        r.manifest = std::move(manifest).value();
        break;
      }
      case EntryKind::readme:
      case EntryKind::missing_list:
        break;
      case EntryKind::legacy_screenshot:
      case EntryKind::attachment: {
        const Layout layout = *kind == EntryKind::legacy_screenshot ? Layout::legacy : Layout::current;
        if (r.layout != Layout::none && r.layout != layout) return fail("备份附件格式混杂");
        r.layout = layout;
        if (layout == Layout::legacy) {
          LARKWELL_TRY_STATUS(write_new_file_exclusive(staging / "screenshots" / std::string(part), content));
          r.present_names.insert(std::string(part));
        } else {
          r.attachment_entry_met = true;
          auto temp = create_temp_file_at(staging_fd, "entry-");
          if (!temp || !write_all(temp->fd.get(), content)) return fail("备份附件暂存失败");
          // Its writeback to the disk started now, while the rest is read: a restore gives the
          // staged file its name in the store (flushed first) rather than writing it again.
          (void)::sync_file_range(temp->fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint
          r.staged[name] = StagedEntry{temp->name, content.size()};
        }
        break;
      }
    }
  }
  return {};
}

Status check_legacy(const Reading& r, const AttachmentRoot& root) {
  if (r.attachments || r.attachment_entry_met) return fail(std::string(kLegacyContentMessage));
  for (const std::string& name : r.names) {
    if (name != kTasksEntry && !name.starts_with(kLegacyScreenshotPrefix))
      return fail(std::string(kLegacyContentMessage));
  }
  for (const std::string& name : r.present_names) {
    auto png = read_png_attachment(root, name);
    if (!png) return std::move(png).error();
  }
  return {};
}

// Formats 2 to 7: every declared file is staged under its id, and nothing staged is undeclared.
Status check_current(Reading& r, std::uint32_t expected_version, int staging_fd, StagedBackup& out) {
  if (r.layout == Layout::legacy || !r.names.count(std::string(kReadmeEntry)) ||
      !r.names.count(std::string(kMissingListEntry)))
    return fail("完整备份缺少说明或包含旧附件格式");
  if (!r.attachments) return fail("备份缺少附件清单");
  const AttachmentManifest& manifest = *r.attachments;
  if (manifest.format != kAttachmentManifestFormat || manifest.version != expected_version)
    return fail("备份附件清单版本无效");
  std::set<std::string> ids, paths;
  for (const FileRecord& file : manifest.files) {
    LARKWELL_TRY_STATUS(validate_attachment_id(file.id));
    LARKWELL_TRY_STATUS(check_attachment_name_matches_id(file.id, file.name));
    std::string entry;
    if (expected_version == 3) {
      if (!file.path) return fail(std::string(kPathVersionMessage));
      const std::string& path = *file.path;
      if (path.size() < 12 || !path.starts_with(kAttachmentEntryPrefix) ||
          !is_valid_attachment_file_name(std::string_view(path).substr(kAttachmentEntryPrefix.size())))
        return fail("备份附件路径无效");
      LARKWELL_TRY_STATUS(
          check_attachment_name_matches_id(file.id, path.substr(kAttachmentEntryPrefix.size())));
      entry = path;
    } else {
      if (file.path) return fail(std::string(kPathVersionMessage));
      entry = std::string(kAttachmentEntryPrefix) + file.id;
    }
    auto staged = r.staged.find(entry);
    if (!ids.insert(file.id).second || !paths.insert(entry).second || staged == r.staged.end())
      return fail(std::string(kManifestMismatchMessage));
    const StagedEntry found = staged->second;
    r.staged.erase(staged);
    if (found.size == 0 || found.size != file.size || file.name.size() > kMaxOriginalNameBytes ||
        file.name.find('\0') != std::string::npos)
      return fail("备份附件大小或原名无效");
    if (!move_no_replace_at(staging_fd, found.temp_name, fs::path("screenshots") / file.id))
      return fail("备份附件映射失败");
    out.present_names.insert(file.id);
    out.original_names[file.id] = file.name;
  }
  if (!r.staged.empty()) return fail("备份包含未声明的附件");
  for (const std::string& id : manifest.missing) LARKWELL_TRY_STATUS(validate_attachment_id(id));
  for (const std::string& id : manifest.missing) {
    if (out.present_names.count(id)) return fail("备份附件不能同时存在和缺失");
  }
  out.missing_names = manifest.missing;
  return {};
}

Status check_references(const StagedBackup& out) {
  std::set<std::string> referenced;
  for (const BackupRecord& record : out.records)
    referenced.insert(record.task.attachment_paths.begin(), record.task.attachment_paths.end());
  for (const std::string& id : out.missing_names) {
    if (!referenced.count(id)) return fail("缺失附件清单包含无关引用");
  }
  for (const BackupRecord& record : out.records) {
    for (const std::string& reference : record.task.attachment_paths) {
      if (!out.present_names.count(reference) && !out.missing_names.count(reference))
        return fail("备份缺少任务引用的截图，当前记录未改变");
    }
  }
  return {};
}

}  // namespace

Result<StagedBackup> read_backup(const fs::path& path, const fs::path& staging_parent) {
  // Opening.
  auto file = open_regular_file(path);
  if (!file) return fail("无法打开备份：" + file.message());
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return fail_errno(os_error_text(errno), errno);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBackupFileBytes) return fail("备份文件超过 512 MB");
  auto zip = ZipReader::open(file->get());
  if (!zip) return fail("备份 ZIP 无效或损坏");
  if (zip->entry_count() > kMaxBackupEntries) return fail("备份文件数量超过限制");
  Result<TempDir> made = fail("");
  if (!staging_parent.empty()) made = TempDir::create(staging_parent, "larkwell-backup-");
  if (!made) made = TempDir::create("larkwell-backup-");
  LARKWELL_TRY(TempDir staging, std::move(made));
  LARKWELL_TRY_STATUS(make_directory(staging.path() / "screenshots"));
  LARKWELL_TRY(UniqueFd staging_fd, open_file(staging.path(), O_RDONLY | O_DIRECTORY));

  // Entries.
  Reading r;
  LARKWELL_TRY_STATUS(read_entries(*zip, staging.path(), staging_fd.get(), r));

  // After the last entry.
  if (!r.manifest) return fail("备份缺少任务清单");
  Manifest& manifest = *r.manifest;
  const std::uint32_t version = manifest.version;
  const bool any_task_workflow =
      std::any_of(manifest.tasks.begin(), manifest.tasks.end(),
                  [](const BackupRecord& b) { return b.task.workflow.has_value(); });
  if (version == 7 && !manifest.workflow) return fail("备份缺少状态流转定义");
  if (version < 7 && (manifest.workflow || any_task_workflow)) return fail("备份流转内容与格式版本不一致");
  if (version == 7) {
    LARKWELL_TRY_STATUS(validate_workflow_definition(*manifest.workflow));
    for (const BackupRecord& record : manifest.tasks) {
      if (record.task.workflow)
        LARKWELL_TRY_STATUS(check_stage_ids_in_definition(*record.task.workflow, manifest.workflow->stages));
    }
  }
  const std::uint32_t expected_attachments =
      version == 5 || (version >= 6 && r.attachments && r.attachments->version == 3) ? 3 : 2;
  LARKWELL_TRY_STATUS(validate_backup_records(manifest.tasks));
  {
    LARKWELL_TRY(AttachmentRoot staged_root, prepare_attachment_directory(staging.path() / "screenshots"));
    if (version == 1) LARKWELL_TRY_STATUS(check_legacy(r, staged_root));
  }

  StagedBackup out;
  out.records = std::move(manifest.tasks);
  out.workflow = std::move(manifest.workflow);
  out.legacy = version == 1;
  if (version == 1) {
    out.present_names = std::move(r.present_names);
  } else {
    LARKWELL_TRY_STATUS(check_current(r, expected_attachments, staging_fd.get(), out));
  }
  LARKWELL_TRY_STATUS(check_references(out));
  out.staging_dir = std::move(staging);
  return out;
}

std::uint64_t count_live_backup_records(const StagedBackup& backup) {
  std::uint64_t live = 0;
  for (const BackupRecord& record : backup.records) live += !record.deleted_at;
  return live;
}

}  // namespace larkwell
