#include "updates/update_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/fs.h"
#include "base/uuid.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class UpdateCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create("update-cache-test");
    ASSERT_TRUE(dir) << dir.message();
    temp_.emplace(std::move(*dir));
    cache_ = temp_->path() / "data" / "updates";
    fs::create_directories(cache_);
  }
  fs::path installer() const { return cache_ / new_update_file_name("0.2.18"); }

  std::optional<TempDir> temp_;
  fs::path cache_;
};

TEST(UpdateFileName, OnlyTheDownloadsOwnNames) {
  const std::string id = "3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f";
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"LarkwellSetup-0.2.18-" + id + ".exe", true},
      {"LarkwellSetup-0.2.18-" + id + ".dmg", true},
      {"LarkwellSetup-0.2.18-3F2B8C1E-9D4A-4B7E-8F10-2A3B4C5D6E7F.exe", false},
      {"LarkwellSetup-0.2.18-" + id + ".EXE", false},
      {"LarkwellSetup-0.02.18-" + id + ".exe", false},
      {"LarkwellSetup-0.2-" + id + ".exe", false},
      {"LarkwellSetup-0.2.18-3f2b8c1e-9d4a-1b7e-8f10-2a3b4c5d6e7f.exe", false},  // version 1
      {"LarkwellSetup-0.2.18-3f2b8c1e-9d4a-4b7e-cf10-2a3b4c5d6e7f.exe", false},  // other variant
      {"LarkwellSetup-0.2.18-" + id + ".exe.txt", false},
      {"larkwellsetup-0.2.18-" + id + ".exe", false},
      {"LarkwellSetup-.exe", false},
      {"notes.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_update_file_name(c.name), c.ok) << c.name;
  EXPECT_TRUE(is_update_file_name(new_update_file_name("0.2.18")));
}

TEST_F(UpdateCacheTest, AGuardRemovesItsFileUnlessKept) {
  const fs::path path = installer();
  {
    auto guard = create_update_file_guard(path);
    ASSERT_TRUE(guard) << guard.message();
    ASSERT_TRUE(write_all(guard->file(), "MZ installer"));
    ASSERT_TRUE(seal_update_file(*guard));
    EXPECT_EQ(::write(guard->file(), "x", 1), -1) << "sealed: read-only";
    auto reader = open_update_file_reader(*guard);
    ASSERT_TRUE(reader) << reader.message();
    EXPECT_TRUE(recheck_update_file_reader(*reader));
    char buffer[32] = {};
    EXPECT_EQ(::read(reader->file.get(), buffer, sizeof buffer), 12);
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));

  {
    auto guard = create_update_file_guard(path);
    ASSERT_TRUE(guard);
    guard->keep();
  }
  EXPECT_TRUE(fs::exists(path)) << "kept for the next clean-up";

  // An existing file is never opened or truncated.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "earlier";
  auto again = create_update_file_guard(path);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().os_errno, EEXIST);
  EXPECT_EQ(test::read_file(path), "earlier");

  EXPECT_EQ(create_update_file_guard(cache_ / "other.exe").message(), "不是本应用的更新文件");
  fs::create_directories(temp_->path() / "Updates");
  EXPECT_EQ(create_update_file_guard(temp_->path() / "Updates" / new_update_file_name("0.2.18")).message(),
            "不是更新缓存目录");
}

TEST_F(UpdateCacheTest, AFolderSwappedForALinkIsNeverWrittenOrEmptied) {
  const fs::path outside = temp_->path() / "outside";
  fs::create_directories(outside);
  const fs::path path = installer();
  std::ofstream(outside / path.filename(), std::ios::binary) << "not ours";

  auto created = create_update_file_guard(path);
  ASSERT_TRUE(created);
  std::optional<UpdateCacheGuard> guard(std::move(*created));
  // Between two steps the cache folder moves away and a link to another folder takes its name.
  fs::rename(cache_, temp_->path() / "data" / "moved");
  fs::create_directory_symlink(outside, cache_);
  EXPECT_EQ(recheck_update_file_guard(*guard).message(), "更新路径已被替换");
  EXPECT_FALSE(seal_update_file(*guard));
  guard.reset();
  EXPECT_EQ(test::read_file(outside / path.filename()), "not ours");
  EXPECT_EQ(names_in(outside), std::vector<std::string>{path.filename().string()});
  EXPECT_TRUE(fs::exists(temp_->path() / "data" / "moved" / path.filename())) << "left for the next clean-up";

  // With the link in place, the clean-up does nothing and no guard can be made.
  clean_update_dir(cache_);
  EXPECT_EQ(test::read_file(outside / path.filename()), "not ours");
  EXPECT_EQ(create_update_file_guard(installer()).message(), "更新路径不是普通文件或目录");
}

TEST_F(UpdateCacheTest, TheCleanUpRemovesOnlyStaleInstallerFiles) {
  const std::string exe = new_update_file_name("0.2.18");
  std::string dmg = new_update_file_name("0.2.17");
  dmg.replace(dmg.size() - 4, 4, ".dmg");
  const std::string read_only = new_update_file_name("0.2.16");
  const std::string folder = new_update_file_name("0.2.15");
  const std::string link = new_update_file_name("0.2.14");
  for (const std::string& name : {exe, dmg, read_only, std::string("notes.txt")}) {
    std::ofstream(cache_ / name, std::ios::binary) << "x";
  }
  ::chmod((cache_ / read_only).c_str(), 0400);
  fs::create_directory(cache_ / folder);
  fs::create_symlink(cache_ / "notes.txt", cache_ / link);

  fs::create_directories(temp_->path() / "Updates");
  std::ofstream(temp_->path() / "Updates" / exe, std::ios::binary) << "x";
  clean_update_dir(temp_->path() / "Updates");
  EXPECT_TRUE(fs::exists(temp_->path() / "Updates" / exe));

  clean_update_dir(cache_);
  std::vector<std::string> expected = {read_only, folder, link, "notes.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(cache_), expected);
}

}  // namespace
}  // namespace larkwell
