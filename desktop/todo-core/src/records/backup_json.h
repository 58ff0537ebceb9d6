#pragma once
// JSON forms of the backup records. All four refuse members they do not have (the task object
// inside a record keeps its own rule and skips them). Texts are carried unchanged: nothing here
// checks times, ids, names or paths.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json_in.h"
#include "json/writer.h"
#include "records/backup_manifest.h"
#include "records/workflow.h"

namespace larkwell {

// Writers append compact JSON and cannot fail. A record leaves its flags out when absent and
// writes an absent `deletedAt` as null; a manifest leaves `workflow` out, a file record `path`.
void serialize_backup_record(const BackupRecord& record, std::string& out);
void serialize_file_record(const FileRecord& record, std::string& out);
// The whole text of each entry; no line break follows the closing brace.
std::string serialize_backup_manifest(std::string_view format, std::uint32_t version,
                                      const std::optional<WorkflowDefinition>& workflow,
                                      const std::vector<BackupRecord>& tasks);
// The same text in parts of about `part_bytes` or more each, handed to `part` in order as soon as
// each is written (the last one shorter), so that the caller may use one while the next is made.
void serialize_backup_manifest_in_parts(std::string_view format, std::uint32_t version,
                                        const std::optional<WorkflowDefinition>& workflow,
                                        const std::vector<BackupRecord>& tasks, std::size_t part_bytes,
                                        const std::function<void(std::string)>& part);
// The same text with the records given one at a time, so that no list of them need be held: the
// text up to the first record at the start, each record as it comes, the rest at finish().
class BackupManifestParts {
 public:
  BackupManifestParts(std::string_view format, std::uint32_t version,
                      const std::optional<WorkflowDefinition>& workflow, std::size_t part_bytes,
                      std::function<void(std::string)> part);
  BackupManifestParts(const BackupManifestParts&) = delete;
  BackupManifestParts& operator=(const BackupManifestParts&) = delete;

  void add(const BackupRecord& record);
  // Once, after the last record.
  void finish();

 private:
  std::size_t part_bytes_;
  std::function<void(std::string)> part_;
  std::string buffer_;
  json::Writer writer_;
};
std::string serialize_attachment_manifest(std::string_view format, std::uint32_t version,
                                          const std::vector<FileRecord>& files,
                                          const std::set<std::string>& missing);

// Readers stand before a value and leave the reader behind it.
Result<BackupRecord> deserialize_backup_record(json_in::Reader& reader);
Result<FileRecord> deserialize_file_record(json_in::Reader& reader);
// The complete bytes of an entry: one object, then only white space.
Result<Manifest> deserialize_backup_manifest(std::string_view bytes);
Result<AttachmentManifest> deserialize_attachment_manifest(std::string_view bytes);

}  // namespace larkwell
