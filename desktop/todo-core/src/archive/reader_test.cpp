#include "archive/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "archive/archive_format.h"
#include "archive/record_dates.h"
#include "archive/writer.h"
#include "base/uuid.h"
#include "records/backup_json.h"
#include "store/backup.h"
#include "store/workflow_definition.h"
#include "test_support/data_folder.h"
#include "test_support/raw_zip.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using test::RawZipEntry;

const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
const std::string kIdA = "0a8fad5b-d9cb-469f-a165-70867728950e.png";
const std::string kIdB = "0b8fad5b-d9cb-469f-a165-70867728950e.png";
const std::string kUuid = "0c8fad5b-d9cb-469f-a165-70867728950e";

BackupRecord record(std::vector<std::string> attachments = {}, bool deleted = false) {
  BackupRecord r;
  r.task.id = new_uuid_v4();
  r.task.title = "备份的任务";
  r.task.received_at = "2026-01-01T09:00:00+08:00";
  r.task.updated_at = "2026-01-01T01:00:00.000Z";
  r.task.attachment_paths = std::move(attachments);
  r.created_at = "2026-01-01T09:00:00+08:00";
  if (deleted) r.deleted_at = "2026-01-02T09:00:00+08:00";
  r.version = 1;
  return r;
}

std::string file_json(const std::string& id, const std::string& name, std::uint64_t size,
                      const std::optional<std::string>& path) {
  std::string out;
  serialize_file_record(FileRecord{id, name, size, path}, out);
  return out;
}

std::string attachments_json(std::uint32_t version, const std::vector<std::string>& files,
                             const std::vector<std::string>& missing) {
  std::string out =
      R"({"format":"larkwell-attachments","version":)" + std::to_string(version) + R"(,"files":[)";
  for (std::size_t i = 0; i < files.size(); ++i) out += (i ? "," : "") + files[i];
  out += R"(],"missing":[)";
  for (std::size_t i = 0; i < missing.size(); ++i) out += (i ? ",\"" : "\"") + missing[i] + "\"";
  return out + "]}";
}

// A backup archive, valid unless a case changes it.
struct Spec {
  std::uint32_t version = 7;
  std::vector<BackupRecord> records = {record()};
  std::optional<WorkflowDefinition> workflow = default_workflow_definition();
  std::optional<std::string> tasks_text;  // in place of the manifest built from the above
  bool has_tasks = true;
  std::optional<std::string> attachments = attachments_json(2, {}, {});
  bool texts = true;                 // the readme and the missing list
  std::vector<RawZipEntry> entries;  // after the others
  std::vector<RawZipEntry> first;    // before the others
};

std::string build(const Spec& s) {
  std::vector<RawZipEntry> entries = s.first;
  if (s.has_tasks)
    entries.push_back({"tasks.json", s.tasks_text ? *s.tasks_text
                                                  : serialize_backup_manifest("larkwell-backup", s.version,
                                                                              s.workflow, s.records)});
  if (s.attachments) entries.push_back({"attachments.json", *s.attachments});
  if (s.texts) {
    entries.push_back({"使用说明.txt", std::string(kBackupReadme), true, {}, {}, {}, 0100644u << 16, 0x0800});
    entries.push_back(
        {"缺失附件清单.txt", "本机引用的附件齐全。\r\n", true, {}, {}, {}, 0100644u << 16, 0x0800});
  }
  entries.insert(entries.end(), s.entries.begin(), s.entries.end());
  return test::build_raw_zip(entries);
}

class BackupReaderTest : public ::testing::Test {
 protected:
  test::Sandbox sandbox;
  fs::path zip = sandbox.path("in/backup.zip");

  void SetUp() override { fs::create_directories(zip.parent_path()); }

  // Every file and folder of the sandbox, for "nothing else was written".
  std::set<std::string> everything() {
    std::set<std::string> all;
    auto walked = walk_tree(sandbox.root());
    for (const auto& e : walked.value()) all.insert(e.relative.string());
    return all;
  }

  // Reads `bytes` as a backup; a refusal leaves the sandbox exactly as it was.
  Result<StagedBackup> read(const std::string& bytes) {
    test::write_file(zip, bytes);
    const auto before = everything();
    auto staged = read_backup(zip);
    if (!staged.ok()) {
      EXPECT_EQ(everything(), before) << staged.message();
    }
    return staged;
  }
};

TEST_F(BackupReaderTest, AnExportReadsBackCompletely) {
  test::DataFolder data;
  const std::string a = data.add_attachment("first file", "报价 (最终).xlsx");
  const std::string b = data.add_attachment("second", "b.txt");
  data.add_task({{"attachment_paths", "[\"" + a + "\",\"" + kIdA + "\"]"}});
  data.add_task({{"deleted_at", std::string("2026-01-02T00:00:00.000Z")}});
  ASSERT_TRUE(export_backup(data.store(), zip).ok());

  auto staged = read_backup(zip);
  ASSERT_TRUE(staged.ok()) << staged.message();
  auto listed = list_tasks_for_backup(data.db());
  ASSERT_TRUE(listed.ok());
  std::vector<BackupRecord> expected;
  for (auto& r : *listed) expected.push_back(*normalize_backup_record_dates(r));
  EXPECT_EQ(staged->records, expected);
  EXPECT_EQ(staged->workflow, default_workflow_definition());
  EXPECT_EQ(staged->present_names, (std::set<std::string>{a, b}));
  EXPECT_EQ(staged->missing_names, std::set<std::string>{kIdA});
  EXPECT_EQ(staged->original_names.at(a), "报价 (最终).xlsx");
  EXPECT_FALSE(staged->legacy);
  EXPECT_EQ(count_live_backup_records(*staged), 1u);
  EXPECT_EQ(test::read_file(staged->screenshots_dir() / a), "first file");
  EXPECT_EQ(test::read_file(staged->screenshots_dir() / b), "second");
  EXPECT_EQ(test::list_names(staged->staging_dir.path()), std::set<std::string>{"screenshots"});

  const fs::path staging = staged->staging_dir.path();
  staged = fail("dropped");
  EXPECT_FALSE(fs::exists(staging));
}

TEST_F(BackupReaderTest, HostileArchivesAreRefused) {
  const std::string bomb = test::deflated_zeros(1024ull * 1024 * 1024);
  const std::string attachment = "attachments/" + kIdA;
  auto file = [](std::string name, std::string data = "x") {
    return RawZipEntry{std::move(name), std::move(data)};
  };
  RawZipEntry link = file(attachment, "/etc/passwd");
  link.external_attributes = 0120777u << 16;
  RawZipEntry fifo = file(attachment);
  fifo.external_attributes = 0010644u << 16;
  RawZipEntry small_lie = file(attachment, "0123456789");
  small_lie.declared_size = 4;
  RawZipEntry large_lie = file(attachment, "0123");
  large_lie.declared_size = 10;
  RawZipEntry bad_crc = file(attachment, "0123");
  bad_crc.crc = 7;
  RawZipEntry declared_big = file(attachment, "");
  declared_big.declared_size = 64ull * 1024 * 1024 + 1;
  declared_big.compressed = "";
  RawZipEntry quiet_bomb = file(attachment);
  quiet_bomb.compressed = bomb;
  quiet_bomb.declared_size = 100;
  RawZipEntry honest_bomb = file(attachment);
  honest_bomb.compressed = bomb;
  honest_bomb.declared_size = 1024ull * 1024 * 1024;
  RawZipEntry encrypted = file(attachment);
  encrypted.flags = 1;
  RawZipEntry unknown_method = file(attachment);
  unknown_method.method_override = 7;  // reserved, read by nobody

  const std::string unsafe = "备份包含不安全或重复的文件路径";
  const std::string foreign = "这不是当前 Larkwell 的任务备份；当前版本尚不支持旧 WPF 备份，请保留原备份文件";
  const std::string damaged = "备份内容损坏或未下载完整";
  const struct {
    const char* what;
    std::vector<RawZipEntry> entries;
    std::string message;
  } cases[] = {
      {"climbs out", {file("../escaped.txt")}, unsafe},
      {"climbs out later", {file("attachments/../../escaped.txt")}, unsafe},
      {"absolute", {file("/tmp/escaped.txt")}, unsafe},
      {"a drive", {file("C:/escaped.txt")}, unsafe},
      {"a backslash", {file("attachments\\" + kIdA)}, unsafe},
      {"a colon", {file("attachments/a:b.png")}, unsafe},
      {"repeated", {file("tasks.json", "{}")}, unsafe},
      {"a symbolic link", {link}, unsafe},
      {"a named pipe", {fifo}, unsafe},
      {"another case", {file("Tasks.json")}, foreign},
      {"a folder below attachments", {file("attachments/sub/")}, foreign},
      {"a file below a folder", {file("attachments/sub/" + kIdA)}, foreign},
      {"stated smaller", {small_lie}, damaged},
      {"stated larger", {large_lie}, damaged},
      {"a wrong checksum", {bad_crc}, damaged},
      {"stated over 64 MB", {declared_big}, "备份中的单个文件超过 64 MB"},
      {"a bomb stating little", {quiet_bomb}, "备份解压大小超过限制"},
      {"a bomb stating its size", {honest_bomb}, "备份中的单个文件超过 64 MB"},
      {"encrypted", {encrypted}, "备份文件无法读取"},
      {"an unknown method", {unknown_method}, "备份文件无法读取"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Spec spec;
    spec.entries = c.entries;
    EXPECT_EQ(read(build(spec)).message(), c.message);
  }
  // Nothing left the sandbox either.
  EXPECT_FALSE(fs::exists(sandbox.root().parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
}

// A pipe, a device or a folder chosen as the backup is refused before it is read: a FIFO without
// a writer would hold the preview until one came. Each pipe here has a writer end held open, so
// that a reader which waited on it would still get through, and be told it is no ZIP.
TEST_F(BackupReaderTest, OnlyARegularFileIsReadAsABackup) {
  const fs::path fifo = sandbox.path("pipe.zip");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const fs::path folder = sandbox.path("folder.zip");
  fs::create_directory(folder);
  struct Case {
    const char* name;
    fs::path path;
  };
  const Case cases[] = {{"a FIFO", fifo}, {"a device", "/dev/zero"}, {"a folder", folder}};
  for (const Case& c : cases)
    EXPECT_EQ(read_backup(c.path).message(), "无法打开备份：不是普通文件") << c.name;
  ::close(writer);
}

TEST_F(BackupReaderTest, ContainerLimits) {
  EXPECT_EQ(read("not a zip at all").message(), "备份 ZIP 无效或损坏");
  const std::string good = build(Spec{});
  EXPECT_EQ(read(good.substr(0, good.size() - 10)).message(), "备份 ZIP 无效或损坏");
  ASSERT_TRUE(read(good).ok());
  EXPECT_EQ(read_backup(sandbox.path("none.zip")).message(),
            "无法打开备份：No such file or directory (os error 2)");

  // One byte over 512 MiB, without writing it: the size alone decides.
  {
    auto fd = open_file(zip, O_WRONLY | O_TRUNC);
    ASSERT_TRUE(fd.ok());
    ASSERT_EQ(::ftruncate(fd->get(), 512ll * 1024 * 1024 + 1), 0);
  }
  EXPECT_EQ(read_backup(zip).message(), "备份文件超过 512 MB");

  Spec many;
  for (int i = 0; i < 4996; ++i) many.entries.push_back({"x" + std::to_string(i), "", false});
  EXPECT_EQ(read(build(many)).message(),
            "这不是当前 Larkwell 的任务备份；当前版本尚不支持旧 WPF 备份，请保留原备份文件");
  many.entries.push_back({"y", "", false});
  EXPECT_EQ(read(build(many)).message(), "备份文件数量超过限制");
}

TEST_F(BackupReaderTest, ContentChecks) {
  const std::string a = "attachments/" + kIdA;
  auto with = [](auto change) {
    Spec s;
    change(s);
    return s;
  };
  auto png_entry = [](const std::string& name) { return RawZipEntry{name, kPngBytes}; };
  const struct {
    const char* what;
    Spec spec;
    std::string message;  // empty: accepted
  } cases[] = {
      {"entries in any order", with([](Spec& s) {
         s.first = {{"使用说明.txt", "x"}};
         s.texts = false;
         s.entries = {{"缺失附件清单.txt", "y"}};
       }),
       ""},
      {"directory entries", with([](Spec& s) {
         s.entries = {{"attachments/", ""}, {"screenshots/", ""}};
       }),
       ""},
      {"no task list", with([](Spec& s) { s.has_tasks = false; }), "备份缺少任务清单"},
      {"an empty task list", with([](Spec& s) { s.tasks_text = ""; }), "备份任务格式无效"},
      {"an unknown member", with([](Spec& s) {
         s.tasks_text =
             serialize_backup_manifest("larkwell-backup", 7, default_workflow_definition(), s.records);
         s.tasks_text->insert(1, R"("extra":1,)");
       }),
       "备份任务格式无效"},
      {"a fractional version",
       with([](Spec& s) { s.tasks_text = R"({"format":"larkwell-backup","version":6.5,"tasks":[]})"; }),
       "备份任务格式无效"},
      {"version 0", with([](Spec& s) { s.version = 0; }), "备份版本不兼容，请使用对应版本的 Larkwell"},
      {"version 8", with([](Spec& s) { s.version = 8; }), "备份版本不兼容，请使用对应版本的 Larkwell"},
      {"another format", with([](Spec& s) { s.tasks_text = R"({"format":"other","version":7,"tasks":[]})"; }),
       "备份版本不兼容，请使用对应版本的 Larkwell"},
      {"repeat data in version 5", with([](Spec& s) {
         s.version = 5;
         s.workflow.reset();
         s.records[0].repeat_known = true;
         s.attachments = attachments_json(3, {}, {});
       }),
       "重复任务备份需要新版备份格式"},
      {"repeat data in version 6", with([](Spec& s) {
         s.version = 6;
         s.workflow.reset();
         s.records[0].repeat_known = true;
       }),
       ""},
      {"a workflow in version 6", with([](Spec& s) { s.version = 6; }), "备份流转内容与格式版本不一致"},
      {"no workflow in version 7", with([](Spec& s) { s.workflow.reset(); }), "备份缺少状态流转定义"},
      {"an unknown stage", with([](Spec& s) {
         s.records[0].task.status = TodoStatus::in_progress;
         s.records[0].task.workflow = WorkflowTaskState{"elsewhere", std::nullopt, {}};
       }),
       "任务或撤销记录引用了不存在的业务阶段"},
      {"no readme", with([](Spec& s) {
         s.texts = false;
         s.entries = {{"缺失附件清单.txt", ""}};
       }),
       "完整备份缺少说明或包含旧附件格式"},
      {"no attachment list", with([](Spec& s) { s.attachments.reset(); }), "备份缺少附件清单"},
      {"an unreadable attachment list", with([](Spec& s) { s.attachments = "{}"; }), "备份附件清单无效"},
      {"version 5 with list version 2", with([](Spec& s) {
         s.version = 5;
         s.workflow.reset();
       }),
       "备份附件清单版本无效"},
      {"version 4 with list version 3", with([](Spec& s) {
         s.version = 4;
         s.workflow.reset();
         s.attachments = attachments_json(3, {}, {});
       }),
       "备份附件清单版本无效"},
      {"list version 1", with([](Spec& s) { s.attachments = attachments_json(1, {}, {}); }),
       "备份附件清单版本无效"},
      {"a numbered path", with([&](Spec& s) {
         s.records = {record({kIdA})};
         s.attachments = attachments_json(
             3, {file_json(kIdA, "photo.png", kPngBytes.size(), "attachments/photo (2).png")}, {});
         s.entries = {png_entry("attachments/photo (2).png")};
       }),
       ""},
      {"a path of another type", with([&](Spec& s) {
         s.attachments = attachments_json(
             3, {file_json(kIdA, "photo.png", kPngBytes.size(), "attachments/photo.jpg")}, {});
         s.entries = {png_entry("attachments/photo.jpg")};
       }),
       "附件原名与实际文件类型不一致或无效"},
      {"a path in list version 2", with([&](Spec& s) {
         s.attachments = attachments_json(2, {file_json(kIdA, "a.png", kPngBytes.size(), a)}, {});
         s.entries = {png_entry(a)};
       }),
       "备份附件路径与版本不一致"},
      {"size 0", with([&](Spec& s) {
         s.attachments = attachments_json(2, {file_json(kIdA, "a.png", 0, {})}, {});
         s.entries = {{a, ""}};
       }),
       "备份附件大小或原名无效"},
      {"a size one byte off", with([&](Spec& s) {
         s.attachments = attachments_json(2, {file_json(kIdA, "a.png", kPngBytes.size() + 1, {})}, {});
         s.entries = {png_entry(a)};
       }),
       "备份附件大小或原名无效"},
      {"an undeclared file", with([&](Spec& s) { s.entries = {png_entry(a)}; }), "备份包含未声明的附件"},
      {"a declared file that is absent", with([&](Spec& s) {
         s.attachments = attachments_json(2, {file_json(kIdA, "a.png", kPngBytes.size(), {})}, {});
       }),
       "备份附件清单与文件不一致"},
      {"present and missing", with([&](Spec& s) {
         s.records = {record({kIdA})};
         s.attachments = attachments_json(2, {file_json(kIdA, "a.png", kPngBytes.size(), {})}, {kIdA});
         s.entries = {png_entry(a)};
       }),
       "备份附件不能同时存在和缺失"},
      {"a missing id nobody references",
       with([&](Spec& s) { s.attachments = attachments_json(2, {}, {kIdB}); }), "缺失附件清单包含无关引用"},
      {"a deleted record with an unknown reference",
       with([&](Spec& s) { s.records = {record({kIdB}, true)}; }), "备份缺少任务引用的截图，当前记录未改变"},
      {"legacy and current files", with([&](Spec& s) {
         s.entries = {{"screenshots/" + kUuid + ".png", kPngBytes}, png_entry(a)};
       }),
       "备份附件格式混杂"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto staged = read(build(c.spec));
    if (c.message.empty()) {
      EXPECT_TRUE(staged.ok()) << staged.message();
    } else {
      EXPECT_EQ(staged.message(), c.message);
    }
  }
}

TEST_F(BackupReaderTest, LegacyScreenshotBackups) {
  const std::string shot = kUuid + ".png";
  auto legacy = [&](std::vector<RawZipEntry> entries) {
    Spec s;
    s.version = 1;
    s.workflow.reset();
    s.records = {record({shot})};
    s.attachments.reset();
    s.texts = false;
    s.entries = std::move(entries);
    return build(s);
  };
  auto staged = read(legacy({{"screenshots/", ""}, {"screenshots/" + shot, kPngBytes}}));
  ASSERT_TRUE(staged.ok()) << staged.message();
  EXPECT_TRUE(staged->legacy);
  EXPECT_EQ(staged->present_names, std::set<std::string>{shot});
  EXPECT_TRUE(staged->original_names.empty());
  EXPECT_EQ(test::read_file(staged->screenshots_dir() / shot), kPngBytes);

  std::string upper = kUuid;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(read(legacy({{"screenshots/" + upper + ".png", kPngBytes}})).message(),
            "这不是当前 Larkwell 的任务备份；当前版本尚不支持旧 WPF 备份，请保留原备份文件");
  EXPECT_EQ(read(legacy({{"attachments/", ""}, {"screenshots/" + shot, kPngBytes}})).message(),
            "旧备份包含不支持的内容");
  EXPECT_EQ(read(legacy({{"使用说明.txt", ""}, {"screenshots/" + shot, kPngBytes}})).message(),
            "旧备份包含不支持的内容");
  EXPECT_EQ(read(legacy({{"screenshots/" + shot, "not a picture"}})).message(), "截图文件无效或超过 32 MB");
  EXPECT_EQ(read(legacy({})).message(), "备份缺少任务引用的截图，当前记录未改变");
}

}  // namespace
}  // namespace larkwell
