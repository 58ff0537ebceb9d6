#include "attachments/named.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/reader.h"
#include "archive/writer.h"
#include "attachments/attachment_id.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "local/storage.h"
#include "test_support/fixture_databases.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;

class NamedLayoutTest : public ::testing::Test {
 protected:
  test::Sandbox sandbox;
  AttachmentRoot root;
  std::string index;

  void SetUp() override {
    auto storage = open_storage(sandbox.path("data"), write_backup_zip);
    ASSERT_TRUE(storage.ok()) << storage.message();
    root = *require_attachment_root(*storage);
    ASSERT_TRUE(root.named);
    index = (root.folder / ".larkwell-attachments.sqlite").string();
  }
};

// An original name is kept, shown and backed up without the controls that would make it read as
// another extension.
TEST_F(NamedLayoutTest, AnOriginalNameIsShownWithoutBidirectionalControls) {
  struct Case {
    const char* given;
    const char* shown;
  };
  const Case cases[] = {
      {"\u202Egpj.exe", "gpj.exe"},
      {"invoice\u2067\u202Efdp\u2069.exe", "invoicefdp.exe"},
      {"a\u200Eb\u200Fc\u061Cd\u202Ae\u202Bf\u202Cg\u202Dh\u2066i\u2068j.txt", "abcdefghij.txt"},
      {"报告.pdf", "报告.pdf"},
  };
  auto storage = open_storage(sandbox.path("data"), write_backup_zip);
  ASSERT_TRUE(storage.ok()) << storage.message();
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    auto id = save_named_attachment(root, "bytes", c.given);
    ASSERT_TRUE(id.ok()) << c.given << ": " << id.message();
    ids.push_back(*id);
  }
  auto shown = load_attachment_names(root);
  ASSERT_TRUE(shown.ok()) << shown.message();
  const fs::path zip = sandbox.path("backup.zip");
  ASSERT_TRUE(export_backup(*storage, zip).ok());
  auto backup = read_backup(zip);
  ASSERT_TRUE(backup.ok()) << backup.message();
  std::map<std::string, std::string> in_backup;
  for (const auto& [name, original] : backup->original_names) in_backup[original] = name;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(shown->at(ids[i]).name, cases[i].shown) << cases[i].given;
    EXPECT_TRUE(in_backup.count(cases[i].shown)) << cases[i].given;
  }
}

TEST_F(NamedLayoutTest, AddingChoosesSafeUniqueNames) {
  auto first = save_named_attachment(root, "one", "Report.pdf");
  auto second = save_named_attachment(root, "two", "report.pdf");
  auto reserved = save_named_attachment(root, "three", "attachment-names.json");
  ASSERT_TRUE(first.ok() && second.ok() && reserved.ok()) << second.message();
  EXPECT_EQ(resolve_attachment_path(root, *first)->filename(), "Report.pdf");
  EXPECT_EQ(resolve_attachment_path(root, *second)->filename(), "report (2).pdf");
  EXPECT_EQ(resolve_attachment_path(root, *reserved)->filename(), "_attachment-names.json");
  EXPECT_EQ(*read_attachment_bytes(root, *second), "two");
  EXPECT_EQ(load_attachment_names(root)->at(*second), (AttachmentMeta{"report.pdf", 3}));
  EXPECT_EQ(list_attachment_files(root)->size(), 3u);
  EXPECT_EQ(save_named_attachment(root, "", "a.txt").message(), "附件为空或超过64MB");
  EXPECT_TRUE(save_named_attachment(root, std::string(kMaxAttachmentBytes, 'x'), "big.bin").ok());
  EXPECT_EQ(save_named_attachment(root, std::string(kMaxAttachmentBytes + 1, 'x'), "big.bin").message(),
            "附件为空或超过64MB");
  for (const auto& name : test::list_names(root.folder)) EXPECT_NE(name.rfind(".tmp", 0), 0u) << name;
}

// A full disk at the write (or at the flush) keeps nothing of the new attachment, and the answer
// says that it was not saved rather than that a file was kept.
TEST_F(NamedLayoutTest, AFullDiskSavesNothingAndSaysSo) {
  for (FileOp op : {FileOp::write, FileOp::fsync}) {
    auto saved = [&] {
      ScopedFileFault full(1, ENOSPC, op);
      return save_named_attachment(root, "bytes", "a.txt");
    }();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.message(), "保存附件失败：" + os_error_text(ENOSPC));
    EXPECT_EQ(test::list_names(root.folder), std::set<std::string>{".larkwell-attachments.sqlite"});
    EXPECT_EQ(test::query_text(index, "SELECT COUNT(*) FROM files"), "0");
  }
  auto saved = save_named_attachment(root, "bytes", "a.txt");
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(resolve_attachment_path(root, *saved)->filename(), "a.txt");
}

TEST_F(NamedLayoutTest, RecoverySettlesUnfinishedAdditions) {
  const std::string absent = "0a8fad5b-d9cb-469f-a165-70867728950e.txt";
  const std::string present = "0b8fad5b-d9cb-469f-a165-70867728950e.txt";
  const std::string wrong = "0c8fad5b-d9cb-469f-a165-70867728950e.txt";
  test::run_sql(index, "INSERT INTO files VALUES ('" + absent +
                           "','a.txt','a.txt',3,0,NULL);"
                           "INSERT INTO files VALUES ('" +
                           present + "','b.txt','b.txt',3,0,NULL)");
  test::write_file(root.folder / "b.txt", "bbb");
  EXPECT_EQ(resolve_attachment_path(root, present).message(), "附件不存在或尚未保存完整");
  ASSERT_TRUE(recover_unfinished_attachments(root).ok());
  EXPECT_EQ(test::query_text(index, "SELECT group_concat(id || ':' || ready) FROM files"), present + ":1");
  EXPECT_EQ(*read_attachment_bytes(root, present), "bbb");

  test::run_sql(index, "INSERT INTO files VALUES ('" + wrong + "','c.txt','c.txt',9,0,NULL)");
  test::write_file(root.folder / "c.txt", "c");
  EXPECT_EQ(recover_unfinished_attachments(root).message(), "未完成附件大小异常，文件已保留");
  EXPECT_TRUE(fs::exists(root.folder / "c.txt"));
}

TEST_F(NamedLayoutTest, AnIndexThatCannotBeTrustedStopsEveryOperation) {
  const std::string id = "0a8fad5b-d9cb-469f-a165-70867728950e.txt";
  const std::string id2 = "0b8fad5b-d9cb-469f-a165-70867728950e.txt";
  const struct {
    const char* what;
    std::string sql;
    std::string message;
  } cases[] = {
      {"names differing in case only",
       "INSERT INTO files VALUES ('" + id +
           "','a.txt','a.txt',1,1,NULL);"
           "INSERT INTO files VALUES ('" +
           id2 + "','A.TXT','a.txt',1,1,NULL)",
       "附件索引包含无效名称或重复路径，原文件已保留"},
      {"legacy that is not the id", "INSERT INTO files VALUES ('" + id + "','a.txt','a.txt',1,1,'x')",
       "附件索引包含无效名称或重复路径，原文件已保留"},
      {"name of another type", "INSERT INTO files VALUES ('" + id + "','a.txt','a.pdf',1,1,NULL)",
       "附件原名与实际文件类型不一致或无效"},
      {"newer index", "PRAGMA user_version=2", "附件索引版本无效或来自较新软件，原文件已保留"},
      {"write-ahead log", "PRAGMA journal_mode=WAL", "附件索引日志模式异常，原文件已保留"},
  };
  fs::path pristine = sandbox.path("pristine.sqlite");
  fs::copy_file(index, pristine);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(pristine, index, fs::copy_options::overwrite_existing);
    test::run_sql(index, c.sql);
    EXPECT_EQ(load_attachment_names(root).message(), c.message);
    EXPECT_EQ(save_named_attachment(root, "x", "x.txt").message(), c.message);
  }
  fs::remove(index);
  fs::remove(index + "-wal");
  fs::remove(index + "-shm");
  EXPECT_EQ(list_attachment_files(root).message(),
            "附件索引缺失或已移动，请恢复完整资料；不会按编号猜测附件");
  EXPECT_FALSE(fs::exists(index));
}

TEST_F(NamedLayoutTest, AFolderReplacedByALinkDuringASaveStops) {
  fs::path elsewhere = sandbox.path("elsewhere");
  fs::create_directories(elsewhere);
  fs::path moved = root.folder.string() + ".moved";
  // Swapped at the write into the new temporary file, the save's first write.
  auto written = [&] {
    ScopedFileFault writes(0, 0, FileOp::write);
    writes.call_at(1, [&] {
      fs::rename(root.folder, moved);
      fs::create_directory_symlink(elsewhere, root.folder);
    });
    return write_attachment_file_via_tmp(root.folder, "a.txt", "bytes");
  }();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.message(), "附件目录已移动，保存已停止");
  for (const auto& name : test::list_names(moved)) EXPECT_NE(name.rfind(".tmp", 0), 0u) << name;
  EXPECT_TRUE(test::list_names(elsewhere).empty());
}

std::vector<IndexedAttachmentToAdd> batch_of(std::initializer_list<const char*> names, std::uint64_t size) {
  std::vector<IndexedAttachmentToAdd> files;
  for (const char* name : names) files.push_back({new_attachment_id(name), name, size});
  return files;
}

bool has_temporary_file(const fs::path& folder) {
  for (const auto& name : test::list_names(folder))
    if (name.rfind(".tmp", 0) == 0) return true;
  return false;
}

TEST_F(NamedLayoutTest, ABatchStopsAtTheFailingFileAndKeepsTheOnesBefore) {
  const auto files = batch_of({"one.txt", "two.txt", "three.txt"}, 3);
  auto added = add_indexed_attachments(root, files, [](std::size_t i) -> Result<std::string> {
    if (i == 1) return fail("读取附件失败：测试");
    return std::string("abc");
  });
  EXPECT_EQ(added.message(), "读取附件失败：测试");
  EXPECT_EQ(test::query_text(index, "SELECT group_concat(id || ':' || ready) FROM files"),
            files[0].id + ":1");
  EXPECT_EQ(*read_attachment_bytes(root, files[0].id), "abc");
  const auto names = test::list_names(root.folder);
  EXPECT_TRUE(names.count("one.txt"));
  EXPECT_FALSE(names.count("two.txt") || names.count("three.txt"));
  EXPECT_FALSE(has_temporary_file(root.folder));

  // Names that clash with the folder's ignoring case, and a stated size that the bytes read do
  // not have: the index keeps the size of the file written.
  auto again = batch_of({"ONE.txt", "two.txt"}, 9);
  added = add_indexed_attachments(
      root, again, [](std::size_t i) -> Result<std::string> { return std::string(i == 0 ? "four" : "xyz"); });
  ASSERT_TRUE(added.ok()) << added.message();
  EXPECT_EQ(*added, (std::vector<std::string>{again[0].id, again[1].id}));
  EXPECT_EQ(resolve_attachment_path(root, again[0].id)->filename(), "ONE (2).txt");
  EXPECT_EQ(load_attachment_names(root)->at(again[0].id), (AttachmentMeta{"ONE.txt", 4}));
  EXPECT_EQ(*read_attachment_bytes(root, again[1].id), "xyz");
  EXPECT_TRUE(recover_unfinished_attachments(root).ok());

  EXPECT_EQ(add_indexed_attachments(root, batch_of({"empty.txt"}, 0), {}).message(), "附件为空或超过64MB");
}

// Files are flushed a group at a time: a flush that fails, in the first group or in a later one,
// keeps the files before it and leaves nothing of it and of the files after it, not even the
// temporary files written ahead of it.
TEST_F(NamedLayoutTest, AFailedFlushInALargeBatchKeepsTheFilesBeforeIt) {
  for (std::size_t failing : {std::size_t{9}, std::size_t{65}}) {
    SCOPED_TRACE("flush of file " + std::to_string(failing) + " fails");
    std::vector<IndexedAttachmentToAdd> files;
    for (int i = 0; i < 70; ++i) {
      const std::string name = "f" + std::to_string(failing) + "-" + std::to_string(i) + ".txt";
      files.push_back({new_attachment_id(name), name, 4});
    }
    auto added = [&] {
      ScopedFileFault flush(failing + 1, EIO, FileOp::fsync);
      return add_indexed_attachments(root, files, [](std::size_t i) -> Result<std::string> {
        return "b" + std::to_string(100 + i % 900);
      });
    }();
    EXPECT_EQ(added.message(), "附件索引操作失败，文件已保留：" + os_error_text(EIO));
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto read = read_attachment_bytes(root, files[i].id);
      if (i < failing) {
        EXPECT_EQ(read.ok() ? *read : read.message(), "b" + std::to_string(100 + i)) << i;
      } else {
        EXPECT_FALSE(read.ok()) << i;
        EXPECT_FALSE(fs::exists(root.folder / files[i].original_name)) << i;
      }
    }
    EXPECT_EQ(test::query_text(
                  index, "SELECT COUNT(*) FROM files WHERE name LIKE 'f" + std::to_string(failing) + "-%'"),
              std::to_string(failing));
    EXPECT_EQ(test::query_text(index, "SELECT COUNT(*) FROM files WHERE ready=0"), "0");
    EXPECT_FALSE(has_temporary_file(root.folder));
  }
}

// Killed before any file step of a batch, the folder holds each file whole or not at all once the
// next operation has settled the unfinished rows.
TEST_F(NamedLayoutTest, ACrashDuringABatchLeavesEachFileWholeOrAbsent) {
  const auto files = batch_of({"a.txt", "b.txt", "c.txt"}, 5);
  const AttachmentBytesSource bytes = [](std::size_t i) -> Result<std::string> {
    return std::string(5, static_cast<char>('a' + i));
  };
  const fs::path pristine = sandbox.path("pristine");
  fs::copy(root.folder, pristine, fs::copy_options::recursive);
  std::uint64_t steps = 0;
  {
    ScopedFileFault count;
    ASSERT_TRUE(add_indexed_attachments(root, files, bytes).ok());
    steps = count.count();
  }
  ASSERT_GT(steps, 6u);
  std::set<std::size_t> kept_counts;
  for (std::uint64_t n = 1; n <= steps; ++n) {
    SCOPED_TRACE("crash at file step " + std::to_string(n));
    fs::remove_all(root.folder);
    fs::copy(pristine, root.folder, fs::copy_options::recursive);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ScopedFileFault crash;
      crash.crash_at(n);
      (void)add_indexed_attachments(root, files, bytes);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_TRUE(recover_unfinished_attachments(root).ok());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto read = read_attachment_bytes(root, files[i].id);
      if (!read.ok()) continue;
      EXPECT_EQ(*read, bytes(i).value());
      ++kept;
    }
    kept_counts.insert(kept);
  }
  // Crashes fell before the first file, between files and after the last one.
  EXPECT_TRUE(kept_counts.count(0) && kept_counts.count(3)) << kept_counts.size();
}

}  // namespace
}  // namespace larkwell
