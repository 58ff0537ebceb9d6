#include "records/backup_json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <set>

#include "json/writer.h"
#include "records/string_list_json.h"
#include "records/task_json.h"
#include "records/workflow_json.h"

namespace larkwell {

namespace {

// The shapes, members in member order. `array_default` marks the members that an array form may
// leave out at its end; every other member is required there, optional ones included.
struct BackupMember {
  std::string_view name;
  bool required;
  bool array_default = false;
};

template <std::size_t N>
constexpr std::array<std::string_view, N> names_of(const std::array<BackupMember, N>& members) {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = members[i].name;
  return names;
}

constexpr std::array<BackupMember, 4> kManifestMembers = {
    {{"format", true}, {"version", true}, {"workflow", false, true}, {"tasks", true}}};
constexpr std::array<BackupMember, 6> kRecordMembers = {{{"repeatKnown", false, true},
                                                         {"stepsKnown", false, true},
                                                         {"task", true},
                                                         {"createdAt", true},
                                                         {"deletedAt", false},
                                                         {"version", true}}};
constexpr std::array<BackupMember, 4> kAttachmentMembers = {
    {{"format", true}, {"version", true}, {"files", true}, {"missing", true}}};
constexpr std::array<BackupMember, 4> kFileMembers = {
    {{"id", true}, {"name", true}, {"size", true}, {"path", false, true}}};

constexpr auto kManifestNames = names_of(kManifestMembers);
constexpr auto kRecordNames = names_of(kRecordMembers);
constexpr auto kAttachmentNames = names_of(kAttachmentMembers);
constexpr auto kFileNames = names_of(kFileMembers);

const json_in::RecordShape kManifestShape{"Manifest", kManifestNames, false};
const json_in::RecordShape kRecordShape{"BackupRecord", kRecordNames, false};
const json_in::RecordShape kAttachmentShape{"AttachmentManifest", kAttachmentNames, false};
const json_in::RecordShape kFileShape{"FileRecord", kFileNames, false};

// Fails on the first member, in member order, that the form lacks and may not lack.
template <std::size_t N>
Status settle(const json_in::Reader& reader, const json_in::RecordShape& shape,
              const std::array<BackupMember, N>& members, const json_in::RecordForm& form) {
  for (std::size_t i = 0; i < N; ++i) {
    if (form.has(i)) continue;
    const bool required = form.array ? !members[i].array_default : members[i].required;
    if (required) return json_in::missing_member(reader, shape, form, i);
  }
  return {};
}

// A task record as this program writes it takes some 500 bytes at the least (its members' names
// and their punctuation alone near 300); the guess stays within what a backup may hold.
constexpr std::size_t kLeastRecordBytes = 400;
constexpr std::size_t kMostRecordsGuessed = 100000;

Result<std::uint32_t> read_u32(json_in::Reader& reader) {
  LARKWELL_TRY(std::int64_t value, reader.read_integer(0, UINT32_MAX, "u32"));
  return static_cast<std::uint32_t>(value);
}

// The pull reader's integers are signed; sizes above the signed range are read as a tree value.
Result<std::uint64_t> read_u64(json_in::Reader& reader) {
  json_in::Reader probe = reader;
  Result<std::int64_t> small = probe.read_integer(0, INT64_MAX, "u64");
  if (small.ok()) {
    reader = probe;
    return static_cast<std::uint64_t>(*small);
  }
  const int c = reader.peek();
  if (c < '0' || c > '9') return std::move(small).error();
  json_in::Reader wide = reader;
  Result<json::Value> value = wide.read_any();
  if (!value.ok() || !value->is_number_unsigned()) return std::move(small).error();
  reader = wide;
  return value->get<std::uint64_t>();
}

Result<std::optional<bool>> read_optional_bool(json_in::Reader& reader) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return std::optional<bool>();
  LARKWELL_TRY(bool flag, reader.read_bool());
  return std::optional<bool>(flag);
}

Result<std::set<std::string>> read_string_set(json_in::Reader& reader) {
  LARKWELL_TRY(std::vector<std::string> list, deserialize_string_list(reader));
  return std::set<std::string>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
}

Result<Manifest> read_manifest(json_in::Reader& reader) {
  Manifest manifest;
  LARKWELL_TRY(
      json_in::RecordForm form, json_in::read_record(reader, kManifestShape, [&](std::size_t m) -> Status {
        switch (m) {
          case 0: {
            LARKWELL_TRY(manifest.format, reader.read_string());
            return {};
          }
          case 1: {
            LARKWELL_TRY(manifest.version, read_u32(reader));
            return {};
          }
          case 2: {
            LARKWELL_TRY(manifest.workflow, deserialize_optional_workflow_definition(reader));
            return {};
          }
          default: {
            // Sized from the text left: a list of thousands of records that grew by doubling moved
            // each several times, into memory touched afresh each time.
            const std::size_t guess = std::min(reader.remaining() / kLeastRecordBytes, kMostRecordsGuessed);
            LARKWELL_TRY(manifest.tasks, json_in::read_list<BackupRecord>(reader, deserialize_backup_record,
                                                                          "a sequence", guess));
            return {};
          }
        }
      }));
  LARKWELL_TRY_STATUS(settle(reader, kManifestShape, kManifestMembers, form));
  return manifest;
}

Result<AttachmentManifest> read_attachment_manifest(json_in::Reader& reader) {
  AttachmentManifest manifest;
  LARKWELL_TRY(
      json_in::RecordForm form, json_in::read_record(reader, kAttachmentShape, [&](std::size_t m) -> Status {
        switch (m) {
          case 0: {
            LARKWELL_TRY(manifest.format, reader.read_string());
            return {};
          }
          case 1: {
            LARKWELL_TRY(manifest.version, read_u32(reader));
            return {};
          }
          case 2: {
            LARKWELL_TRY(manifest.files, json_in::read_list<FileRecord>(reader, deserialize_file_record));
            return {};
          }
          default: {
            LARKWELL_TRY(manifest.missing, read_string_set(reader));
            return {};
          }
        }
      }));
  LARKWELL_TRY_STATUS(settle(reader, kAttachmentShape, kAttachmentMembers, form));
  return manifest;
}

}  // namespace

void serialize_backup_record(const BackupRecord& record, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  if (record.repeat_known) w.key("repeatKnown").value(*record.repeat_known);
  if (record.steps_known) w.key("stepsKnown").value(*record.steps_known);
  w.key("task").value_by(serialize_todo_task, record.task);
  w.key("createdAt").value(record.created_at);
  w.key("deletedAt").value(record.deleted_at);
  w.key("version").value(record.version);
  w.end_object();
}

void serialize_file_record(const FileRecord& record, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("id").value(record.id);
  w.key("name").value(record.name);
  w.key("size").value(record.size);
  if (record.path) w.key("path").value(*record.path);
  w.end_object();
}

std::string serialize_backup_manifest(std::string_view format, std::uint32_t version,
                                      const std::optional<WorkflowDefinition>& workflow,
                                      const std::vector<BackupRecord>& tasks) {
  std::string text;
  serialize_backup_manifest_in_parts(format, version, workflow, tasks, SIZE_MAX, [&](std::string part) {
    if (text.empty())
      text = std::move(part);
    else
      text += part;
  });
  return text;
}

void serialize_backup_manifest_in_parts(std::string_view format, std::uint32_t version,
                                        const std::optional<WorkflowDefinition>& workflow,
                                        const std::vector<BackupRecord>& tasks, std::size_t part_bytes,
                                        const std::function<void(std::string)>& part) {
  BackupManifestParts parts(format, version, workflow, part_bytes, part);
  for (const BackupRecord& record : tasks) parts.add(record);
  parts.finish();
}

// The writer keeps its place in the document itself; what it has written so far is handed on
// between records and it goes on into the emptied buffer.
BackupManifestParts::BackupManifestParts(std::string_view format, std::uint32_t version,
                                         const std::optional<WorkflowDefinition>& workflow,
                                         std::size_t part_bytes, std::function<void(std::string)> part)
    : part_bytes_(part_bytes), part_(std::move(part)), writer_(buffer_) {
  writer_.begin_object();
  writer_.key("format").value(format);
  writer_.key("version").value(version);
  if (workflow) writer_.key("workflow").value_by(serialize_workflow_definition, *workflow);
  writer_.key("tasks").begin_array();
}

void BackupManifestParts::add(const BackupRecord& record) {
  writer_.value_by(serialize_backup_record, record);
  if (buffer_.size() >= part_bytes_) {
    part_(std::move(buffer_));
    buffer_.clear();
  }
}

void BackupManifestParts::finish() {
  writer_.end_array();
  writer_.end_object();
  part_(std::move(buffer_));
  buffer_.clear();
}

std::string serialize_attachment_manifest(std::string_view format, std::uint32_t version,
                                          const std::vector<FileRecord>& files,
                                          const std::set<std::string>& missing) {
  json::Writer w;
  w.begin_object();
  w.key("format").value(format);
  w.key("version").value(version);
  w.key("files").begin_array();
  for (const FileRecord& record : files) w.value_by(serialize_file_record, record);
  w.end_array();
  w.key("missing").begin_array();
  for (const std::string& text : missing) w.value(text);
  w.end_array();
  w.end_object();
  return w.take();
}

Result<BackupRecord> deserialize_backup_record(json_in::Reader& reader) {
  BackupRecord record;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, kRecordShape, [&](std::size_t m) -> Status {
                 switch (m) {
                   case 0: {
                     LARKWELL_TRY(record.repeat_known, read_optional_bool(reader));
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(record.steps_known, read_optional_bool(reader));
                     return {};
                   }
                   case 2: {
                     LARKWELL_TRY(record.task, deserialize_todo_task(reader));
                     return {};
                   }
                   case 3: {
                     LARKWELL_TRY(record.created_at, reader.read_string());
                     return {};
                   }
                   case 4: {
                     LARKWELL_TRY(record.deleted_at, reader.read_optional_string());
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(record.version, reader.read_integer(INT64_MIN, INT64_MAX, "i64"));
                     return {};
                   }
                 }
               }));
  LARKWELL_TRY_STATUS(settle(reader, kRecordShape, kRecordMembers, form));
  return record;
}

Result<FileRecord> deserialize_file_record(json_in::Reader& reader) {
  FileRecord record;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, kFileShape, [&](std::size_t m) -> Status {
                 switch (m) {
                   case 0: {
                     LARKWELL_TRY(record.id, reader.read_string());
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(record.name, reader.read_string());
                     return {};
                   }
                   case 2: {
                     LARKWELL_TRY(record.size, read_u64(reader));
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(record.path, reader.read_optional_string());
                     return {};
                   }
                 }
               }));
  LARKWELL_TRY_STATUS(settle(reader, kFileShape, kFileMembers, form));
  return record;
}

Result<Manifest> deserialize_backup_manifest(std::string_view bytes) {
  return json_in::read_whole<Manifest>(bytes, read_manifest);
}

Result<AttachmentManifest> deserialize_attachment_manifest(std::string_view bytes) {
  return json_in::read_whole<AttachmentManifest>(bytes, read_attachment_manifest);
}

}  // namespace larkwell
