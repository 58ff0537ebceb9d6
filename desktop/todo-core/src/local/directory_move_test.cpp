#include "local/directory_move.h"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attachments/files.h"
#include "base/fs.h"
#include "store/list.h"
#include "test_support/data_folder.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kMissing = "0f8fad5b-d9cb-469f-a165-70867728950e.png";

// Every file below `folder` with its bytes, leaving out SQLite's companion files (which come and
// go with connections) and the databases themselves (compared through their rows).
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> out;
  auto walked = walk_tree(folder);
  for (const auto& e : walked.value()) {
    const std::string name = e.relative.string();
    if (e.kind != EntryKind::file || name.ends_with("-wal") || name.ends_with("-shm") ||
        name.ends_with(".sqlite"))
      continue;
    out[name] = test::read_file(folder / e.relative);
  }
  return out;
}

std::vector<std::string> titles(sqlite::Connection& db) {
  std::vector<std::string> out;
  auto tasks = list_live_tasks(db);
  for (const auto& t : tasks.value()) out.push_back(t.title);
  std::sort(out.begin(), out.end());
  return out;
}

class DirectoryMoveTest : public ::testing::Test {
 protected:
  test::DataFolder data;
  fs::path elsewhere = data.folder().parent_path().parent_path() / "elsewhere";
  std::map<std::string, std::string> contents;  // attachment id -> bytes

  void SetUp() override {
    fs::create_directories(elsewhere);
    for (const auto& [bytes, name] : {std::pair{"报价单", "报价.xlsx"}, std::pair{"second", "b.txt"}})
      contents[data.add_attachment(bytes, name)] = bytes;
    data.add_task({{"title", std::string("一")},
                   {"attachment_paths", "[\"" + contents.begin()->first + "\",\"" + kMissing + "\"]"}});
    data.add_task({{"title", std::string("二")}, {"attachment_paths", "[\"" + kMissing + "\"]"}});
    const fs::path backups = data.folder() / "backups";
    fs::create_directories(backups / "folder.d");
    test::write_file(backups / "auto-20260101-000000.zip", "zip one");
    test::write_file(backups / "MINE.ZIP", "zip two");
    test::write_file(backups / "notes.txt", "not a backup");
    // Written in the other order than they are copied: the copies must keep these times.
    fs::last_write_time(backups / "auto-20260101-000000.zip",
                        fs::file_time_type{} + std::chrono::hours(500'000));
    fs::last_write_time(backups / "MINE.ZIP", fs::file_time_type{} + std::chrono::hours(400'000));
  }

  void expect_store_readable(OpenStorage& store) {
    EXPECT_EQ(titles(store.connection), (std::vector<std::string>{"一", "二"}));
    auto root = require_attachment_root(store);
    ASSERT_TRUE(root.ok()) << root.message();
    for (const auto& [id, bytes] : contents) EXPECT_EQ(read_attachment_bytes(*root, id).value(), bytes);
  }
};

TEST_F(DirectoryMoveTest, ChoosingAFolder) {
  fs::create_directories(elsewhere / "full");
  fs::create_directories(elsewhere / "empty");
  test::write_file(elsewhere / "full/.hidden", "");
  const struct {
    const char* what;
    std::string kind;
    fs::path chosen;
    std::string message;  // empty: accepted
  } cases[] = {
      {"a new folder", "storage", elsewhere / "new/deeper", ""},
      {"an empty folder", "data", elsewhere / "empty", ""},
      {"another kind", "Data", elsewhere / "empty", "目录类型无效"},
      {"a relative path", "storage", "relative/folder", "请选择本机的完整目录"},
      {"a hidden file", "storage", elsewhere / "full", "请选择一个空文件夹，已有文件不会被覆盖"},
      {"inside the data folder", "storage", data.folder() / "inside", std::string(kFolderInsideDataMessage)},
      {"the data folder itself", "storage", data.folder(), "请选择一个空文件夹，已有文件不会被覆盖"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto chosen = check_chosen_directory(data.store(), c.kind, c.chosen);
    if (c.message.empty()) {
      ASSERT_TRUE(chosen.ok()) << chosen.message();
      EXPECT_EQ(*chosen, fs::canonical(c.chosen));
    } else {
      EXPECT_EQ(chosen.message(), c.message);
    }
  }
  EXPECT_EQ(test::list_names(elsewhere / "full"), std::set<std::string>{".hidden"});
  EXPECT_TRUE(fs::is_directory(data.folder() / "inside"));  // created by the check, and left
}

TEST_F(DirectoryMoveTest, AStorageMoveCopiesEverythingAndSwitches) {
  const auto old_files = files_below(data.folder());
  const fs::path destination = elsewhere / "我的资料";
  auto missing = apply_directory(data.store(), "storage", destination);
  ASSERT_TRUE(missing.ok()) << missing.message();
  EXPECT_EQ(*missing, 1u);  // referenced twice, counted once

  const fs::path root = fs::canonical(destination);
  EXPECT_EQ(data.store().locations.storage_root, root);
  EXPECT_EQ(data.store().locations.data_directory, root / "数据");
  EXPECT_EQ(data.store().locations.screenshot_directory, root / "附件");
  expect_store_readable(data.store());
  EXPECT_EQ(auto_backup_directory(data.store()), root / "自动备份");
  EXPECT_EQ(test::list_names(root), (std::set<std::string>{"数据", "附件", "自动备份", "使用说明.txt"}));
  EXPECT_EQ(test::list_names(root / "自动备份"),
            (std::set<std::string>{"auto-20260101-000000.zip", "MINE.ZIP"}));
  for (const char* name : {"auto-20260101-000000.zip", "MINE.ZIP"})
    EXPECT_EQ(fs::last_write_time(root / "自动备份" / name),
              fs::last_write_time(data.folder() / "backups" / name))
        << name;
  EXPECT_EQ(test::read_file(root / "使用说明.txt"), kStorageRootReadme);
  EXPECT_EQ(kStorageRootReadme.size(), 829u);

  // The old folder keeps its complete copy; the next start opens the new place.
  auto now = files_below(data.folder());
  now.erase("locations.json");
  EXPECT_EQ(now, old_files);
  data.reopen();
  EXPECT_EQ(data.store().locations.storage_root, root);
  expect_store_readable(data.store());
}

TEST_F(DirectoryMoveTest, DataAndAttachmentMoves) {
  auto moved = apply_directory(data.store(), "screenshots", elsewhere / "shots");
  ASSERT_TRUE(moved.ok()) << moved.message();
  EXPECT_EQ(*moved, 1u);
  EXPECT_EQ(data.store().locations.screenshot_directory, fs::canonical(elsewhere / "shots"));
  EXPECT_TRUE(require_attachment_root(data.store())->named);
  expect_store_readable(data.store());

  moved = apply_directory(data.store(), "data", elsewhere / "db");
  ASSERT_TRUE(moved.ok()) << moved.message();
  EXPECT_EQ(*moved, 0u);
  EXPECT_EQ(test::list_names(elsewhere / "db").count("larkwell.sqlite"), 1u);
  data.reopen();
  EXPECT_EQ(data.store().locations.data_directory, fs::canonical(elsewhere / "db"));
  expect_store_readable(data.store());
}

TEST_F(DirectoryMoveTest, BelowAStorageRootOnlyTheWholeRootMoves) {
  ASSERT_TRUE(apply_directory(data.store(), "storage", elsewhere / "root").ok());
  const Locations before = data.store().locations;
  const std::string locations_file = test::read_file(data.folder() / "locations.json");
  for (const char* kind : {"data", "screenshots"}) {
    SCOPED_TRACE(kind);
    const fs::path destination = elsewhere / (std::string("alone-") + kind);
    EXPECT_EQ(check_move_kind(data.store(), kind).message(), kStorageRootMovesWholeMessage);
    EXPECT_EQ(check_chosen_directory(data.store(), kind, destination).message(),
              kStorageRootMovesWholeMessage);
    EXPECT_EQ(apply_directory(data.store(), kind, destination).message(), kStorageRootMovesWholeMessage);
    EXPECT_FALSE(fs::exists(destination));  // nothing made, nothing copied
    EXPECT_EQ(data.store().locations.data_directory, before.data_directory);
    EXPECT_EQ(data.store().locations.screenshot_directory, before.screenshot_directory);
    EXPECT_EQ(data.store().locations.storage_root, before.storage_root);
  }
  EXPECT_TRUE(check_move_kind(data.store(), "storage").ok());
  EXPECT_EQ(test::read_file(data.folder() / "locations.json"), locations_file);
  data.reopen();
  expect_store_readable(data.store());
}

TEST_F(DirectoryMoveTest, AFolderNamedLikeABackupStopsTheMove) {
  fs::create_directories(data.folder() / "backups/old.zip");
  EXPECT_EQ(apply_directory(data.store(), "storage", elsewhere / "x").message(),
            "自动备份目录包含非普通备份文件，操作已停止");
  EXPECT_TRUE(test::list_names(elsewhere / "x").empty());
}

// A copy that fails at any file step, a full disk or a file that cannot be created among them,
// leaves the old location in use and complete, and nothing of the move in the new folder.
TEST(DirectoryMoveFaultTest, AFailedCopyLeavesTheOldLocationInUse) {
  // One attachment, one task and one automatic backup: every kind of file the move copies.
  test::DataFolder data;
  const std::string id = data.add_attachment("报价单", "报价.xlsx");
  data.add_task({{"title", std::string("一")}, {"attachment_paths", "[\"" + id + "\"]"}});
  fs::create_directories(data.folder() / "backups");
  test::write_file(data.folder() / "backups/auto-20260101-000000.zip", "zip");
  const fs::path elsewhere = data.folder().parent_path() / "elsewhere";
  auto readable = [&] {
    EXPECT_EQ(titles(data.db()), std::vector<std::string>{"一"});
    EXPECT_EQ(read_attachment_bytes(data.attachments(), id).value(), "报价单");
  };
  const Locations before = data.store().locations;
  auto back_to_the_old_place = [&] {
    data.close();
    fs::remove(data.folder() / "locations.json");
    data.reopen();
  };
  std::uint64_t steps = 0;
  {
    ScopedFileFault count;
    ASSERT_TRUE(apply_directory(data.store(), "storage", elsewhere / "dry").ok());
    steps = count.count();
  }
  back_to_the_old_place();
  int failures = 0;
  for (std::uint64_t n = 1; n <= steps; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    const fs::path destination = elsewhere / ("try-" + std::to_string(n));
    fs::create_directories(destination);
    Result<std::uint64_t> moved = std::uint64_t{0};
    {
      ScopedFileFault fault(n, n % 2 ? ENOSPC : EACCES);
      moved = apply_directory(data.store(), "storage", destination);
    }
    if (moved.ok()) {
      // A step whose failure does not matter; the next attempts start from the old place again.
      back_to_the_old_place();
      continue;
    }
    ++failures;
    EXPECT_EQ(data.store().locations.data_directory, before.data_directory) << moved.message();
    EXPECT_FALSE(fs::exists(data.folder() / "locations.json"));
    EXPECT_TRUE(test::list_names(destination).empty()) << moved.message();
    readable();
  }
  EXPECT_GT(failures, 20);
}

TEST_F(DirectoryMoveTest, AFullOrReadOnlyDiskStopsTheCopy) {
  const struct {
    int error;
    const char* text;
  } cases[] = {{ENOSPC, "No space left on device (os error 28)"},
               {EROFS, "Read-only file system (os error 30)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path destination = elsewhere / std::to_string(c.error);
    Result<std::uint64_t> moved = std::uint64_t{0};
    {
      // From the third write on, every write fails: the disk is full (or read-only) half-way.
      ScopedFileFault disk(3, c.error, FileOp::write, true);
      moved = apply_directory(data.store(), "storage", destination);
    }
    EXPECT_EQ(moved.message(), std::string("附件未复制完整：") + c.text);
    EXPECT_TRUE(test::list_names(destination).empty());
    EXPECT_FALSE(fs::exists(data.folder() / "locations.json"));
    expect_store_readable(data.store());
  }
}

TEST(DirectoryMoveCleanUp, NotesWhatCouldNotBeRemoved) {
  test::Sandbox sandbox;
  fs::create_directories(sandbox.path("r"));
  const fs::path root = fs::canonical(sandbox.path("r"));
  fs::create_directories(root / "数据");
  fs::create_directories(root / "附件");
  test::write_file(root / "数据/copy", "x");
  test::write_file(root / "附件/not ours", "y");
  MoveTarget target{root, {root / "数据/copy", root / "附件/gone"}, {root / "数据", root / "附件"}, {}, {}};
  EXPECT_EQ(clean_up_failed_move(target, "复制失败"),
            "复制失败；未能清理本次复制文件 " + (root / "附件/gone").string() +
                "，仍使用原目录；未能清理本次新建目录 " + (root / "附件").string() + "，仍使用原目录");
  EXPECT_EQ(test::list_names(root), (std::set<std::string>{"附件"}));

  EXPECT_EQ(check_path_inside(root, root / "a/../b").message(), kTargetChangedMessage);
  EXPECT_EQ(check_path_inside(root, root / "none/b").message(), kTargetChangedMessage);
  EXPECT_EQ(check_path_inside(root, root).message(), kTargetChangedMessage);
  EXPECT_TRUE(check_path_inside(root, root / "附件/x").ok());
  fs::create_directory_symlink(root / "附件", root / "link");
  EXPECT_EQ(check_path_inside(root, root / "link/x").message(), kTargetChangedMessage);
}

TEST(DirectoryMoveVerify, ComparesEveryByte) {
  test::Sandbox sandbox;
  const std::string big(200000, 'a');
  test::write_file(sandbox.path("a"), big);
  test::write_file(sandbox.path("same"), big);
  test::write_file(sandbox.path("short"), big.substr(1));
  test::write_file(sandbox.path("long"), big + "b");
  std::string changed = big;
  changed[150000] = 'b';
  test::write_file(sandbox.path("changed"), changed);
  EXPECT_TRUE(verify_copied_file(sandbox.path("a"), sandbox.path("same")).ok());
  EXPECT_EQ(verify_copied_file(sandbox.path("a"), sandbox.path("short")).message(),
            "复制校验不一致，仍使用原目录");
  EXPECT_EQ(verify_copied_file(sandbox.path("a"), sandbox.path("long")).message(),
            "复制校验不一致，仍使用原目录");
  EXPECT_EQ(verify_copied_file(sandbox.path("a"), sandbox.path("changed")).message(),
            "来源文件在复制时发生变化，仍使用原目录");
  EXPECT_THAT(verify_copied_file(sandbox.path("none"), sandbox.path("a")).message(),
              StartsWith("无法校验来源文件："));
  EXPECT_THAT(verify_copied_file(sandbox.path("a"), sandbox.path("none")).message(),
              StartsWith("无法校验复制文件："));
}

}  // namespace
}  // namespace larkwell
