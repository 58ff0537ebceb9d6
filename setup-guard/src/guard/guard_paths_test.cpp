#include "guard/guard_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_support/guard_fixture.h"

namespace larkwell::guard {
namespace {

namespace fs = std::filesystem;

TEST(GuardPaths, FullPathNormalisesByText) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/opt/larkwell/", "/opt/larkwell"},
      {"/opt//larkwell///", "/opt/larkwell"},
      {"/opt/./a/../larkwell", "/opt/larkwell"},
      {"/..", "/"},
      {"/opt/安装", "/opt/安装"},
  };
  for (const Case& c : cases) {
    Result<std::string> full = full_path(c.in);
    ASSERT_TRUE(full) << c.in;
    EXPECT_EQ(*full, c.out) << c.in;
  }
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(full_path("sub/dir//").value(), cwd + "/sub/dir");

  for (std::string_view bad :
       {std::string_view(""), std::string_view("/a\xff"), std::string_view("/a\0b", 4)}) {
    Result<std::string> full = full_path(bad);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.message(), "invalid path");
  }
  EXPECT_FALSE(full_path("/" + std::string(32767, 'a')));
  EXPECT_TRUE(full_path("/" + std::string(32766, 'a')));
}

TEST(GuardPaths, ReparseFreeRefusesLinksOnTheWay) {
  testing::GuardSandbox box;
  const fs::path real = box.root() / "real";
  fs::create_directories(real / "inner");
  fs::create_directory_symlink(real, box.root() / "link");
  EXPECT_TRUE(is_reparse_free((real / "inner" / "file").string()));
  EXPECT_TRUE(is_reparse_free((real / "missing" / "deeper").string()));
  EXPECT_FALSE(is_reparse_free((box.root() / "link").string()));
  EXPECT_FALSE(is_reparse_free((box.root() / "link" / "inner" / "file").string()));
  // A plain file in the middle of the path is no link: the path is simply missing.
  testing::write_file(real / "plain", "x");
  EXPECT_TRUE(is_reparse_free((real / "plain" / "below").string()));
}

TEST(GuardPaths, MemberPathsAndSuffixes) {
  EXPECT_EQ(member_path("/opt/lw", "a\\b\\c.dll"), "/opt/lw/a/b/c.dll");
  EXPECT_EQ(parent_path("/opt/lw/a").value(), "/opt/lw");
  EXPECT_EQ(parent_path("/a").value(), "");
  EXPECT_EQ(parent_path("plain").message(), "invalid path");
  struct Case {
    std::string_view name;
    bool exe;
  };
  const Case cases[] = {{"a.exe", true}, {"msedgewebview2.EXE", true}, {"x.ExE", true},
                        {".exe", false}, {"a.exe.txt", false},         {"aexe", false},
                        {"a.ex", false}};
  for (const Case& c : cases) EXPECT_EQ(has_exe_suffix(c.name), c.exe) << c.name;
}

}  // namespace
}  // namespace larkwell::guard
