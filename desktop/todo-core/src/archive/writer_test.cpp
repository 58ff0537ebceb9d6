#include "archive/writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/archive_format.h"
#include "archive/auto_backup.h"
#include "archive/reader.h"
#include "archive/record_dates.h"
#include "archive/restore.h"
#include "archive/zip_reader.h"
#include "attachments/attachment_id.h"
#include "attachments/named.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/uuid.h"
#include "records/backup_json.h"
#include "store/backup.h"
#include "store/workflow_definition.h"
#include "test_support/data_folder.h"
#include "test_support/raw_zip.h"
#include "test_support/store_cases.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kMissingId = "0f8fad5b-d9cb-469f-a165-70867728950e.png";

class BackupWriterTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone zone{"Asia/Shanghai"};
  test::DataFolder data;
  fs::path out = data.folder().parent_path() / "exports";

  void SetUp() override { fs::create_directories(out); }

  // Names in the export folder that are not the given archive.
  std::set<std::string> leftovers(const std::string& keep = "") {
    std::set<std::string> names = test::list_names(out);
    names.erase(keep);
    return names;
  }
};

TEST_F(BackupWriterTest, TheArchiveLayout) {
  const std::string quote = data.add_attachment("quote bytes", "报价.xlsx");
  const std::string upper = data.add_attachment("upper", "Report.PDF");
  const std::string lower = data.add_attachment("lower", "report.pdf");
  data.add_task({{"attachment_paths", "[\"" + quote + "\",\"" + std::string(kMissingId) + "\"]"}});
  data.add_task({{"deleted_at", std::string("2026-01-02T00:00:00.000Z")}});
  data.add_task({{"archived_at", std::string("2026-01-03T00:00:00.000Z")}});

  const fs::path target = out / "备份.zip";
  auto counts = export_backup(data.store(), target);
  ASSERT_TRUE(counts.ok()) << counts.message();
  EXPECT_EQ(counts->attachment_count, 3u);
  EXPECT_EQ(counts->missing_count, 1u);
  EXPECT_EQ(leftovers("备份.zip"), std::set<std::string>{});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string file = test::read_file(target);
  EXPECT_EQ(test::archive_comment_length(file), 0);
  std::vector<std::string> ids = {quote, upper, lower};
  std::sort(ids.begin(), ids.end());
  std::map<std::string, std::string> path_of = {
      {quote, "attachments/报价.xlsx"}, {upper, "attachments/Report.PDF"}, {lower, "attachments/report.pdf"}};
  // The numbered name goes to whichever of the two PDFs has the larger id.
  const std::string& later_pdf = std::max(upper, lower);
  path_of[later_pdf] = later_pdf == upper ? "attachments/Report (2).PDF" : "attachments/report (2).pdf";
  std::vector<std::string> expected = {"tasks.json", "attachments.json", "使用说明.txt", "缺失附件清单.txt"};
  for (const auto& id : ids) expected.push_back(path_of[id]);

  std::vector<std::string> names;
  for (const test::CentralEntry& e : test::read_central_directory(file)) {
    SCOPED_TRACE(e.name);
    names.push_back(e.name);
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.time, 0x0000);
    EXPECT_EQ(e.date, 0x0021);
    EXPECT_EQ(e.external_attributes, 0100644u << 16);
    EXPECT_EQ(e.made_by >> 8, 3);  // Unix, so the mode counts
    const bool ascii = std::all_of(e.name.begin(), e.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    EXPECT_EQ((e.flags & 0x0800) != 0, !ascii);
    EXPECT_EQ(e.flags & 0x0001, 0);
  }
  EXPECT_EQ(names, expected);
}

TEST_F(BackupWriterTest, WhatTheEntriesHold) {
  const std::string a = data.add_attachment("第一行\n", "说明.txt");
  data.add_task({{"attachment_paths", "[\"" + a + "\",\"" + std::string(kMissingId) + "\"]"},
                 {"created_at", std::string("2026-01-01T00:00:00Z")}});
  const fs::path target = out / "b.zip";
  ASSERT_TRUE(export_backup(data.store(), target).ok());

  // libzip reads it back; the texts are exact.
  auto fd = open_file(target, O_RDONLY);
  ASSERT_TRUE(fd.ok());
  auto zip = ZipReader::open(fd->get());
  ASSERT_TRUE(zip.ok()) << zip.message();
  auto content = [&](std::uint64_t index) {
    auto stream = zip->open_entry(index);
    EXPECT_TRUE(stream.ok());
    std::string bytes;
    char buffer[4096];
    for (;;) {
      auto n = stream->read(buffer, sizeof buffer);
      EXPECT_TRUE(n.ok());
      if (!n.ok() || *n == 0) break;
      bytes.append(buffer, *n);
    }
    return bytes;
  };
  ASSERT_EQ(zip->entry_count(), 5u);
  const std::string tasks = content(0);
  EXPECT_THAT(tasks,
              StartsWith(R"({"format":"larkwell-backup","version":7,"workflow":{"revision":0,"stages":[)"));
  EXPECT_THAT(tasks, HasSubstr(R"("createdAt":"2026-01-01T08:00:00+08:00","deletedAt":null,"version":1})"));
  EXPECT_EQ(content(1), R"({"format":"larkwell-attachments","version":3,"files":[{"id":")" + a +
                            R"(","name":"说明.txt","size":10,"path":"attachments/说明.txt"}],"missing":[")" +
                            kMissingId + R"("]})");
  EXPECT_EQ(content(2), kBackupReadme);
  EXPECT_EQ(content(3),
            "以下 1 个附件在备份前已不在本机，任务引用仍保留：\r\n" + std::string(kMissingId) + "\r\n");
  EXPECT_EQ(content(4), "第一行\n");
}

TEST_F(BackupWriterTest, AStoreWithoutAttachmentFiles) {
  data.add_task({{"attachment_paths", "[\"" + std::string(kMissingId) + "\"]"}});
  const fs::path target = out / "b.zip";
  auto counts = export_backup(data.store(), target);
  ASSERT_TRUE(counts.ok()) << counts.message();
  EXPECT_EQ(counts->attachment_count, 0u);
  std::vector<std::string> names;
  for (const auto& e : test::read_central_directory(test::read_file(target))) names.push_back(e.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"tasks.json", "attachments.json", "使用说明.txt", "缺失附件清单.txt"}));
}

TEST_F(BackupWriterTest, Refusals) {
  test::write_file(out / "taken.zip", "");
  const struct {
    const char* what;
    std::function<void()> prepare;
    fs::path target;
    std::string message;
  } cases[] = {
      {"an existing target", [] {}, out / "taken.zip", "该备份文件已存在，请使用新的文件名"},
      {"a link to an existing file", [&] { fs::create_symlink(out / "taken.zip", out / "link.zip"); },
       out / "link.zip", "该备份文件已存在，请使用新的文件名"},
      {"no such folder", [] {}, out / "gone/b.zip", "备份目录不可用"},
      {"a bare file name", [] {}, "b.zip", "备份目录不可用"},
      {"a file as the folder", [] {}, out / "taken.zip/b.zip", "备份目录不可用"},
      {"an invalid reference",
       [&] {
         data.add_task({{"attachment_paths", std::string("[\"../x\"]")}});
       },
       out / "b.zip", "无效的附件标识"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    auto before = test::list_names(out);
    auto counts = export_backup(data.store(), c.target);
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.message(), c.message);
    EXPECT_EQ(test::list_names(out), before);
  }
  EXPECT_EQ(test::read_file(out / "taken.zip"), "");
}

// The rows are checked and written one at a time, yet a refusal is the one that reading them all
// first gives: a row that cannot be read at all comes before an earlier row's failed check, and
// either before the attachments' checks.
TEST_F(BackupWriterTest, TheRowsRefusalIsTheOneOfTheWholeList) {
  const std::string blank = data.add_task();
  const std::string broken = data.add_task();
  data.add_task({{"attachment_paths", std::string("[\"../x\"]")}});
  data.exec("UPDATE todo_tasks SET id='not-an-id' WHERE id='" + blank + "'");
  const std::string listed_blank = list_tasks_for_backup(data.db()).message();
  EXPECT_EQ(listed_blank, "备份任务标识重复或无效");
  EXPECT_EQ(export_backup(data.store(), out / "a.zip").message(), listed_blank);
  data.exec("UPDATE todo_tasks SET steps='[{' WHERE id='" + broken + "'");
  const std::string listed_broken = list_tasks_for_backup(data.db()).message();
  ASSERT_NE(listed_broken, listed_blank);
  EXPECT_EQ(export_backup(data.store(), out / "b.zip").message(), listed_broken);
  EXPECT_TRUE(test::list_names(out).empty());
}

// Tasks whose texts alone are past the 64 MiB of "tasks.json" are refused with its message,
// leaving nothing, in the export as in the automatic backup; a store just within it is written.
TEST_F(BackupWriterTest, TasksPastTheLimitOfTheirEntryAreRefused) {
  // Notes of 840 KiB, written straight into the rows (the note field takes at most 65,536
  // characters): eighty are past the limit, twenty within it.
  auto fill = [&](int rows) {
    data.exec("DELETE FROM todo_tasks");
    for (int i = 0; i < rows; ++i) data.add_task({{"note", std::string(840 * 1024, 'x')}});
  };
  fill(80);
  auto counts = export_backup(data.store(), out / "big.zip");
  EXPECT_EQ(counts.message(), "备份任务数据超过 64 MB");
  EXPECT_TRUE(test::list_names(out).empty());
  auto automatic = run_auto_backup_on(data.store(), test::instant("2026-03-01T10:00:00+08:00"), true);
  // Every later run meets the cap too: the automatic backup says what it means.
  EXPECT_EQ(automatic.message(),
            "自动备份没成功：备份任务数据超过 64 MB。任务记录（含已删除的任务）超出了备份文件能容纳的大小，"
            "任务数据减少前不会再有新的自动备份；本机数据不受影响，恢复备份前会另存原数据文件。");
  EXPECT_TRUE(!fs::exists(data.folder() / "backups") || test::list_names(data.folder() / "backups").empty());

  fill(20);
  auto written = export_backup(data.store(), out / "within.zip");
  ASSERT_TRUE(written.ok()) << written.message();
}

// A name that ends in a bidirectional control is kept as it is shown, without the control, and the
// file keeps the extension of that name; one stored so by an earlier release (its id without an
// extension) goes into the backup as it was stored. Either way the backup goes on, and it restores.
TEST_F(BackupWriterTest, NamesWithBidirectionalControlsNeverStopABackup) {
  struct Case {
    const char* given;
    const char* shown;
  };
  const Case cases[] = {
      {"invoice.txt\u202e", "invoice.txt"},
      {"photo.png\u202c", "photo.png"},
      {"a.pdf\u2066", "a.pdf"},
      {"x.txt\u200f", "x.txt"},
  };
  std::map<std::string, std::string> expected;  // id -> the name the backup carries
  for (const Case& c : cases) {
    const std::string id = data.add_attachment("bytes", c.given);
    EXPECT_EQ(lowercase_extension(id), lowercase_extension(c.shown)) << c.given;
    expected[id] = c.shown;
    auto names = load_attachment_names(data.attachments());
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names->at(id).name, c.shown);
    // As an earlier release stored it: the control kept, the id without an extension.
    auto legacy = add_indexed_attachment(data.attachments(), "old bytes", c.given, new_uuid_v4());
    ASSERT_TRUE(legacy.ok()) << legacy.message();
    expected[*legacy] = c.given;
  }
  auto written = export_backup(data.store(), out / "b.zip");
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(written->attachment_count, expected.size());
  auto staged = read_backup(out / "b.zip");
  ASSERT_TRUE(staged.ok()) << staged.message();
  std::set<std::string> carried, wanted;
  for (const auto& [name, original] : staged->original_names) carried.insert(original);
  for (const auto& [id, name] : expected) wanted.insert(name);
  EXPECT_EQ(carried, wanted);
}

TEST_F(BackupWriterTest, AnEmptyAttachmentFileIsRefused) {
  const std::string a = data.add_attachment("x", "a.txt");
  auto path = resolve_attachment_path(data.attachments(), a);
  ASSERT_TRUE(path.ok());
  test::write_file(*path, "");
  auto counts = export_backup(data.store(), out / "b.zip");
  EXPECT_EQ(counts.message(), "附件为空或超过 64 MB（a.txt）");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BackupWriterTest, AtMost4996AttachmentFiles) {
  // The plain layout lists the folder itself, so many files are cheap to make.
  const fs::path plain = data.folder() / "plain";
  fs::create_directories(plain);
  for (int i = 0; i < 4997; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "%08x-d9cb-469f-a165-70867728950e", i);
    test::write_file(plain / id, "x");
  }
  data.store().attachment_root = AttachmentRoot{fs::canonical(plain), false};
  EXPECT_EQ(export_backup(data.store(), out / "b.zip").message(), "备份附件数量超过本版限制");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BackupWriterTest, AFailureAtAnyFileStepLeavesNothingBehind) {
  data.add_task({{"attachment_paths", "[\"" + data.add_attachment("one", "1.txt") + "\"]"}});
  data.add_attachment("two", "2.txt");
  std::uint64_t steps = 0;
  {
    ScopedFileFault count;
    ASSERT_TRUE(export_backup(data.store(), out / "count.zip").ok());
    steps = count.count();
  }
  ASSERT_TRUE(fs::remove(out / "count.zip"));
  int failures = 0;
  for (std::uint64_t n = 1; n <= steps; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    Result<BackupExportCounts> counts = BackupExportCounts{};
    {
      ScopedFileFault fault(n, ENOSPC);
      counts = export_backup(data.store(), out / "b.zip");
    }
    if (!counts.ok()) {
      ++failures;
      EXPECT_TRUE(leftovers().empty()) << counts.message();
      continue;
    }
    // A step whose failure does not matter (the folder's flush after the move) still gives a
    // complete archive.
    EXPECT_EQ(test::read_central_directory(test::read_file(out / "b.zip")).size(), 6u);
    ASSERT_TRUE(fs::remove(out / "b.zip"));
  }
  EXPECT_GT(failures, 5);
}

// A full disk at any write of the archive is told as the other file steps tell theirs.
TEST_F(BackupWriterTest, AFullDiskIsToldInTheBackupsOwnWords) {
  data.add_task({{"attachment_paths", "[\"" + data.add_attachment("one", "1.txt") + "\"]"}});
  std::uint64_t writes = 0;
  {
    ScopedFileFault count;
    ASSERT_TRUE(export_backup(data.store(), out / "count.zip").ok());
    for (FileOp op : count.operations()) writes += op == FileOp::write;
  }
  ASSERT_TRUE(fs::remove(out / "count.zip"));
  ASSERT_GT(writes, 0u);
  for (std::uint64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    Result<BackupExportCounts> counts = BackupExportCounts{};
    {
      ScopedFileFault fault(n, ENOSPC, FileOp::write);
      counts = export_backup(data.store(), out / "b.zip");
    }
    EXPECT_EQ(counts.message(), "无法写入备份：" + os_error_text(ENOSPC));
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(BackupWriterTest, AnAttachmentChangedDuringTheBackupIsCaught) {
  const std::string a = data.add_attachment("original", "a.txt");
  const fs::path file = *resolve_attachment_path(data.attachments(), a);
  std::uint64_t steps = 0;
  {
    ScopedFileFault count;
    ASSERT_TRUE(export_backup(data.store(), out / "count.zip").ok());
    steps = count.count();
  }
  ASSERT_TRUE(fs::remove(out / "count.zip"));
  int caught = 0;
  for (std::uint64_t n = 1; n <= steps; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    test::write_file(file, "original");
    Result<BackupExportCounts> counts = BackupExportCounts{};
    {
      ScopedFileFault at(0, 0);
      at.call_at(n, [&] { test::write_file(file, "changed and longer"); });
      counts = export_backup(data.store(), out / "b.zip");
    }
    if (!counts.ok()) {
      EXPECT_EQ(counts.message(), "备份期间附件已改变，请重试（a.txt）");
      EXPECT_TRUE(leftovers().empty());
      ++caught;
      continue;
    }
    ASSERT_TRUE(fs::remove(out / "b.zip"));
  }
  EXPECT_GT(caught, 0);
}

// Each entry's name and decompressed bytes, in the archive's order.
std::vector<std::pair<std::string, std::string>> entries_of(const fs::path& archive) {
  std::vector<std::pair<std::string, std::string>> entries;
  auto fd = open_file(archive, O_RDONLY);
  EXPECT_TRUE(fd.ok()) << fd.message();
  if (!fd.ok()) return entries;
  auto zip = ZipReader::open(fd->get());
  EXPECT_TRUE(zip.ok()) << zip.message();
  if (!zip.ok()) return entries;
  for (std::uint64_t i = 0; i < zip->entry_count(); ++i) {
    auto info = zip->entry(i);
    auto stream = zip->open_entry(i);
    EXPECT_TRUE(info.ok() && stream.ok());
    if (!info.ok() || !stream.ok()) break;
    std::string bytes;
    char buffer[4096];
    for (;;) {
      auto n = stream->read(buffer, sizeof buffer);
      EXPECT_TRUE(n.ok()) << n.message();
      if (!n.ok() || *n == 0) break;
      bytes.append(buffer, *n);
    }
    entries.emplace_back(info->name, std::move(bytes));
  }
  return entries;
}

// The attachment ids that an attachment manifest names, in its order: its files', then the
// missing ones.
std::vector<std::string> ids_in(const std::string& manifest) {
  std::vector<std::string> ids;
  const std::string file = R"({"id":")";
  for (std::size_t at = manifest.find(file); at != std::string::npos; at = manifest.find(file, at)) {
    at += file.size();
    ids.push_back(manifest.substr(at, manifest.find('"', at) - at));
  }
  const std::size_t missing = manifest.find(R"("missing":[)");
  if (missing == std::string::npos) return ids;
  for (std::size_t at = manifest.find('"', missing + 11); at != std::string::npos && manifest[at - 1] != ']';
       at = manifest.find('"', at)) {
    const std::size_t end = manifest.find('"', at + 1);
    ids.push_back(manifest.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return ids;
}

// "tasks.json" is written a record at a time as the rows are read, in parts: its text is the one
// the records read as a list, their dates normalized, make whole.
TEST_F(BackupWriterTest, TheTasksTextIsTheWholeListsText) {
  for (int i = 0; i < 600; ++i)
    data.add_task({{"title", "第 " + std::to_string(i) + " 件事"},
                   {"note", std::string(i % 3 == 0 ? "带上合同" : "")},
                   {"created_at", std::string("2026-01-01T00:00:00Z")}});
  auto records = list_tasks_for_backup(data.db());
  ASSERT_TRUE(records.ok()) << records.message();
  ASSERT_TRUE(normalize_backup_records_dates(*records).ok());
  auto workflow = read_workflow_definition(data.db());
  ASSERT_TRUE(workflow.ok());
  const std::string whole = serialize_backup_manifest("larkwell-backup", 7, *workflow, *records);
  ASSERT_GT(whole.size(), 256u * 1024) << "more than one part";
  const fs::path target = out / "b.zip";
  ASSERT_TRUE(export_backup(data.store(), target).ok());
  const auto entries = entries_of(target);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().first, "tasks.json");
  EXPECT_TRUE(entries.front().second == whole);
}

// An archive that the program wrote before its writer deflated the entries itself (tasks of
// several zones, a deleted one, a missing attachment and one of 100 KB), restored and written
// again by this program: the same entries in the same order, each with the same bytes and the same
// directory record, but for the new ids that the restore gave the attachment and the missing one.
TEST_F(BackupWriterTest, AnArchiveOfTheEarlierWriterIsWrittenAgainAlike) {
  const char* source = std::getenv("LARKWELL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path earlier = fs::path(source) / "desktop/todo-core/src/archive/writer_test.earlier.zip";
  auto staged = read_backup(earlier);
  ASSERT_TRUE(staged.ok()) << staged.message();
  auto restored = import_backup(data.store(), std::move(staged).value());
  ASSERT_TRUE(restored.ok()) << restored.message();
  const fs::path again = out / "again.zip";
  ASSERT_TRUE(export_backup(data.store(), again).ok());

  const auto before = entries_of(earlier), after = entries_of(again);
  ASSERT_EQ(before.size(), 5u) << "the fixture's texts and its one attachment";
  ASSERT_EQ(after.size(), before.size());
  const std::vector<std::string> old_ids = ids_in(before[1].second), new_ids = ids_in(after[1].second);
  ASSERT_EQ(old_ids.size(), 2u) << before[1].second;
  ASSERT_EQ(new_ids.size(), old_ids.size()) << after[1].second;
  const auto old_records = test::read_central_directory(test::read_file(earlier));
  const auto new_records = test::read_central_directory(test::read_file(again));
  ASSERT_EQ(old_records.size(), before.size());
  ASSERT_EQ(new_records.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].first);
    EXPECT_EQ(after[i].first, before[i].first);
    std::string bytes = after[i].second;
    bool renamed = false;
    for (std::size_t k = 0; k < new_ids.size(); ++k) {
      for (std::size_t at = bytes.find(new_ids[k]); at != std::string::npos;
           at = bytes.find(new_ids[k], at)) {
        bytes.replace(at, new_ids[k].size(), old_ids[k]);
        renamed = true;
      }
    }
    EXPECT_EQ(bytes, before[i].second);
    const test::CentralEntry &a = old_records[i], &b = new_records[i];
    EXPECT_EQ(std::tie(b.name, b.made_by, b.flags, b.method, b.time, b.date, b.size, b.external_attributes,
                       b.extra_length),
              std::tie(a.name, a.made_by, a.flags, a.method, a.time, a.date, a.size, a.external_attributes,
                       a.extra_length));
    // What holds no new id is deflated to the very same bytes.
    if (!renamed) {
      EXPECT_EQ(std::tie(b.crc, b.compressed_size), std::tie(a.crc, a.compressed_size));
    }
  }
}

}  // namespace
}  // namespace larkwell
