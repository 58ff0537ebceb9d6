#include "base/private_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "base/fs.h"
#include "base/test_support/file_modes.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;

class PrivatePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create(fs::temp_directory_path(), "larkwell-private-test-");
    ASSERT_TRUE(dir) << dir.message();
    dir_.emplace(std::move(dir).value());
  }
  fs::path at(const char* name) const { return dir_->path() / name; }
  std::optional<TempDir> dir_;
};

TEST_F(PrivatePaths, MissingFoldersAreMadeForTheUserAlone) {
  testing::ScopedUmask umask(022);
  ASSERT_TRUE(make_directory(at("kept"), 0755).ok());
  ASSERT_TRUE(make_directories(at("kept") / "a" / "b" / "").ok());
  EXPECT_EQ(testing::mode_of(at("kept")), 0755) << "a folder that exists keeps its mode";
  EXPECT_EQ(testing::mode_of(at("kept") / "a"), 0700);
  EXPECT_EQ(testing::mode_of(at("kept") / "a" / "b"), 0700);
  {
    ScopedFileFault count;
    EXPECT_TRUE(make_directories(at("kept") / "a" / "b").ok());
    EXPECT_EQ(count.count(), 0u) << "all there: nothing is made";
  }
  ASSERT_TRUE(write_new_file(at("file"), "x", 0644).ok());
  EXPECT_EQ(make_directories(at("file") / "a").error().os_errno, ENOTDIR);
  {
    ScopedFileFault fault(2, ENOSPC, FileOp::mkdir);
    EXPECT_EQ(make_directories(at("new") / "a" / "b").error().os_errno, ENOSPC);
  }
  EXPECT_TRUE(fs::is_directory(at("new")));
  EXPECT_FALSE(fs::exists(at("new") / "a"));
}

TEST_F(PrivatePaths, OthersLoseTheirAccessToTheUsersFiles) {
  testing::ScopedUmask umask(022);
  ASSERT_TRUE(write_new_file(at("open"), "x", 0644).ok());
  ASSERT_TRUE(write_new_file(at("program"), "x", 0755).ok());
  fs::create_symlink(at("program"), at("link"));
  EXPECT_FALSE(close_to_others(at("link")).ok()) << "a link is refused, not followed";
  EXPECT_EQ(testing::mode_of(at("program")), 0755);

  ASSERT_TRUE(close_to_others(at("open")).ok());
  ASSERT_TRUE(close_to_others(at("program")).ok());
  EXPECT_EQ(testing::mode_of(at("open")), 0600);
  EXPECT_EQ(testing::mode_of(at("program")), 0700) << "the owner keeps what it had";
  EXPECT_EQ(read_file(at("open")).value(), "x");
  EXPECT_TRUE(close_to_others(at("absent")).ok());
  EXPECT_TRUE(close_to_others(dir_->path()).ok()) << "a folder is left as it is";
}

}  // namespace
}  // namespace larkwell
