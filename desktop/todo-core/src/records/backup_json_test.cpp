#include "records/backup_json.h"

#include <gtest/gtest.h>

#include "records/task_json.h"

namespace larkwell {
namespace {

TodoTask sample_task() {
  TodoTask task;
  task.id = "7d9c3c1e-8c1a-4c55-9d4f-0c8f3c1b2a10";
  task.title = "写周报";
  task.received_at = "2026-01-01T09:00:00+08:00";
  task.updated_at = "2026-01-01T01:00:00.000Z";
  return task;
}

std::string backup_task_text() {
  std::string out;
  serialize_todo_task(sample_task(), out);
  return out;
}

// A record object with the given members after `task`.
std::string record_text(std::string_view before_task, std::string_view after_task) {
  return "{" + std::string(before_task) + "\"task\":" + backup_task_text() + std::string(after_task) + "}";
}

Result<BackupRecord> read_record(std::string_view text) {
  return json_in::read_whole<BackupRecord>(text, deserialize_backup_record);
}

Result<FileRecord> read_file(std::string_view text) {
  return json_in::read_whole<FileRecord>(text, deserialize_file_record);
}

std::string manifest_text(std::string_view members) {
  return R"({"format":"larkwell-backup","version":7)" + std::string(members) + "}";
}

TEST(BackupRecordJson, WritesMembersInOrder) {
  BackupRecord live{std::nullopt, std::nullopt, sample_task(), "2026-01-01T00:00:00.000Z", std::nullopt, 3};
  std::string out;
  serialize_backup_record(live, out);
  EXPECT_EQ(out, R"({"task":)" + backup_task_text() +
                     R"(,"createdAt":"2026-01-01T00:00:00.000Z","deletedAt":null,"version":3})");

  BackupRecord flagged = live;
  flagged.repeat_known = true;
  flagged.steps_known = false;
  flagged.deleted_at = "2026-02-01T00:00:00.000Z";
  flagged.version = -1;
  out.clear();
  serialize_backup_record(flagged, out);
  EXPECT_EQ(
      out,
      R"({"repeatKnown":true,"stepsKnown":false,"task":)" + backup_task_text() +
          R"(,"createdAt":"2026-01-01T00:00:00.000Z","deletedAt":"2026-02-01T00:00:00.000Z","version":-1})");
  auto back = read_record(out);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, flagged);
}

TEST(BackupRecordJson, ReadsOptionalMembersAndRefusesShapes) {
  auto old = read_record(record_text("", R"(,"createdAt":"","version":1)"));
  ASSERT_TRUE(old.ok()) << old.message();
  EXPECT_FALSE(old->repeat_known);
  EXPECT_FALSE(old->steps_known);
  EXPECT_FALSE(old->deleted_at);
  auto nulls = read_record(record_text(R"("repeatKnown":null,"stepsKnown":false,)",
                                       R"(,"createdAt":"","deletedAt":null,"version":1)"));
  ASSERT_TRUE(nulls.ok()) << nulls.message();
  EXPECT_FALSE(nulls->repeat_known);
  EXPECT_EQ(nulls->steps_known, false);

  struct Case {
    std::string text;
    std::string error_start;
  };
  const Case cases[] = {
      {record_text("", R"(,"version":1)"), "missing field `createdAt`"},
      {record_text("", R"(,"createdAt":"")"), "missing field `version`"},
      {R"({"createdAt":""})", "missing field `task`"},
      {record_text("", R"(,"createdAt":"","version":1,"note":"")"),
       "unknown field `note`, expected one of `repeatKnown`, `stepsKnown`, `task`, `createdAt`, `deletedAt`, "
       "`version`"},
      {record_text("", R"(,"createdAt":"","createdAt":"","version":1)"), "duplicate field `createdAt`"},
      {record_text(R"("stepsKnown":1,)", R"(,"createdAt":"","version":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {record_text("", R"(,"createdAt":"","version":1.0)"),
       "invalid type: floating point `1.0`, expected i64"},
      {"[null,null," + backup_task_text() + R"(,"",null])",
       "invalid length 5, expected struct BackupRecord with 6 elements"},
      {"\"x\"", "invalid type: string \"x\", expected struct BackupRecord"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_record(c.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message().rfind(c.error_start, 0), 0u) << read.message();
  }
  auto extra_in_task = read_record(
      R"({"task":{"note2":"","id":"x","customerName":"","title":"t","note":"","status":"pending","receivedAt":"","attachmentPaths":[],"updatedAt":""},"createdAt":"","version":1})");
  EXPECT_TRUE(extra_in_task.ok()) << "the task object skips members it does not have: "
                                  << extra_in_task.message();
  auto array = read_record("[null,null," + backup_task_text() + R"(,"",null,2])");
  ASSERT_TRUE(array.ok()) << array.message();
  EXPECT_EQ(array->version, 2);
}

TEST(BackupManifestJson, RoundTripAndWorkflow) {
  BackupRecord record{std::nullopt, true, sample_task(), "", std::nullopt, 1};
  const std::string text = serialize_backup_manifest("larkwell-backup", 7, std::nullopt, {record});
  EXPECT_EQ(text.rfind(R"({"format":"larkwell-backup","version":7,"tasks":[{"stepsKnown":true,"task":)", 0),
            0u)
      << text;
  EXPECT_EQ(text.back(), '}');
  auto back = deserialize_backup_manifest(text + "\n  ");
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, (Manifest{"larkwell-backup", 7, std::nullopt, {record}}));
  auto null_workflow = deserialize_backup_manifest(manifest_text(R"(,"workflow":null,"tasks":[])"));
  ASSERT_TRUE(null_workflow.ok()) << null_workflow.message();
  EXPECT_FALSE(null_workflow->workflow);

  WorkflowDefinition definition;
  definition.revision = 2;
  definition.stages = {{"pending", "待处理", std::nullopt, false}, {"done", "完成", std::nullopt, false}};
  const std::string with = serialize_backup_manifest("f", 0, definition, {});
  auto read = deserialize_backup_manifest(with);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->workflow, definition);
  EXPECT_EQ(serialize_backup_manifest(read->format, read->version, read->workflow, read->tasks), with);
}

// A manifest written in parts, so that it is compressed while it is written, is the whole text
// once the parts are joined, whatever their size; each part but the last is at least that size.
TEST(BackupManifestJson, InPartsItIsTheSameText) {
  WorkflowDefinition definition;
  definition.revision = 3;
  definition.stages = {{"pending", "待处理", std::nullopt, false}, {"done", "完成", std::nullopt, false}};
  std::vector<BackupRecord> records;
  for (int i = 0; i < 4; ++i) {
    BackupRecord record{std::nullopt, i % 2 == 0, sample_task(), "", std::nullopt, i + 1};
    record.task.title = "第 " + std::to_string(i) + " 件 \"事\"";
    records.push_back(record);
  }
  for (const std::size_t count : {0u, 1u, 4u}) {
    const std::vector<BackupRecord> some(records.begin(),
                                         records.begin() + static_cast<std::ptrdiff_t>(count));
    for (const auto& workflow :
         {std::optional<WorkflowDefinition>(), std::optional<WorkflowDefinition>(definition)}) {
      const std::string whole = serialize_backup_manifest("larkwell-backup", 7, workflow, some);
      for (const std::size_t part_bytes : {std::size_t{1}, std::size_t{300}, SIZE_MAX}) {
        SCOPED_TRACE(std::to_string(count) + " records, parts of " + std::to_string(part_bytes));
        std::vector<std::string> parts;
        serialize_backup_manifest_in_parts("larkwell-backup", 7, workflow, some, part_bytes,
                                           [&](std::string part) { parts.push_back(std::move(part)); });
        std::string joined;
        for (std::size_t i = 0; i < parts.size(); ++i) {
          if (i + 1 < parts.size()) {
            EXPECT_GE(parts[i].size(), part_bytes);
          }
          joined += parts[i];
        }
        EXPECT_EQ(joined, whole);
        if (part_bytes == 1) {
          EXPECT_EQ(parts.size(), count + 1) << "one part after each record, and the end";
        }
      }
    }
  }
}

TEST(BackupManifestJson, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"format":"f","version":-1,"tasks":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"format":"f","version":4294967296,"tasks":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"format":"f","version":7.0,"tasks":[]})", "invalid type: floating point `7.0`, expected u32"},
      {manifest_text(R"(,"tasks":null)"), "invalid type: null, expected a sequence"},
      {manifest_text(R"(,"tasks":[],"x":1)"),
       "unknown field `x`, expected one of `format`, `version`, `workflow`, `tasks`"},
      {manifest_text(""), "missing field `tasks`"},
      {manifest_text(R"(,"tasks":[]} {})"), "trailing characters"},
      {"\xEF\xBB\xBF" + manifest_text(R"(,"tasks":[])"), "expected value"},
      {R"(["f",7])", "invalid length 3, expected struct Manifest with 4 elements"},
  };
  for (const auto& [text, error_start] : cases) {
    SCOPED_TRACE(text);
    auto read = deserialize_backup_manifest(text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message().rfind(error_start, 0), 0u) << read.message();
  }
  auto max = deserialize_backup_manifest(R"({"format":"f","version":4294967295,"tasks":[]})");
  ASSERT_TRUE(max.ok()) << max.message();
  EXPECT_EQ(max->version, 4294967295u);
  std::string deep(200, '[');
  EXPECT_FALSE(deserialize_backup_manifest(manifest_text(R"(,"tasks":)" + deep)).ok());
}

TEST(AttachmentManifestJson, FilesAndMissingSet) {
  const std::string text =
      R"({"format":"larkwell-attachments","version":3,"files":[{"id":"a.png","name":"图.png","size":0,"path":null},)"
      R"(["b","b.txt",18446744073709551615]],"missing":["b","a","a"]})";
  auto read = deserialize_attachment_manifest(text);
  ASSERT_TRUE(read.ok()) << read.message();
  const AttachmentManifest expected{
      "larkwell-attachments",
      3,
      {{"a.png", "图.png", 0, std::nullopt}, {"b", "b.txt", UINT64_MAX, std::nullopt}},
      {"a", "b"}};
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(
      serialize_attachment_manifest(read->format, read->version, read->files, read->missing),
      R"({"format":"larkwell-attachments","version":3,"files":[{"id":"a.png","name":"图.png","size":0},)"
      R"({"id":"b","name":"b.txt","size":18446744073709551615}],"missing":["a","b"]})");

  std::string with_path;
  serialize_file_record({"c", "c", 5, "attachments/c"}, with_path);
  EXPECT_EQ(with_path, R"({"id":"c","name":"c","size":5,"path":"attachments/c"})");
  auto empty = deserialize_attachment_manifest(R"({"format":"f","version":2,"files":[],"missing":[]})");
  ASSERT_TRUE(empty.ok()) << empty.message();
  EXPECT_TRUE(empty->missing.empty());

  const std::pair<std::string, std::string> refusals[] = {
      {R"(["b","b.txt"])", "invalid length 2, expected struct FileRecord with 4 elements"},
      {R"({"id":"b","name":"b","size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":"b","name":"b","size":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"id":"b","name":"b","size":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"b","name":"b"})", "missing field `size`"},
      {"{\"id\":\"\xC3\",\"name\":\"b\",\"size\":1}", "invalid unicode code point"},
  };
  for (const auto& [refused, error_start] : refusals) {
    SCOPED_TRACE(refused);
    auto file = read_file(refused);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.message().rfind(error_start, 0), 0u) << file.message();
  }
  auto no_missing = deserialize_attachment_manifest(R"({"format":"f","version":2,"files":[]})");
  EXPECT_EQ(no_missing.message().rfind("missing field `missing`", 0), 0u) << no_missing.message();
  auto trailing_comma =
      deserialize_attachment_manifest(R"({"format":"f","version":2,"files":[],"missing":["a",]})");
  EXPECT_FALSE(trailing_comma.ok());
}

}  // namespace
}  // namespace larkwell
