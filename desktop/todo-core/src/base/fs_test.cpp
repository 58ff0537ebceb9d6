#include "base/fs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <stdexcept>

namespace larkwell {
namespace {

namespace fs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create(fs::temp_directory_path(), "larkwell-fs-test-");
    ASSERT_TRUE(dir) << dir.message();
    dir_.emplace(std::move(dir).value());
  }
  fs::path at(const char* name) const { return dir_->path() / name; }
  std::string content(const fs::path& p) const {
    auto r = read_file(p);
    return r ? *r : "<" + r.message() + ">";
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_->path())) out.insert(e.path().filename().string());
    return out;
  }
  std::optional<TempDir> dir_;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST_F(FsTest, ExclusiveCreateNeverReusesANameOrLink) {
  ASSERT_TRUE(write_new_file(at("a.txt"), "first"));
  EXPECT_EQ(mode_of(at("a.txt")), 0600u);
  fs::create_symlink(at("target"), at("link"));

  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {{"a.txt", EEXIST}, {"link", EEXIST}, {"missing-dir/x", ENOENT}};
  for (const Case& c : cases) {
    Status s = write_new_file(at(c.name), "second");
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().os_errno, c.error) << c.name;
  }
  EXPECT_EQ(content(at("a.txt")), "first");
  EXPECT_FALSE(fs::exists(at("target")));  // the link was not followed
}

TEST_F(FsTest, FailureMessagesNameTheCause) {
  Status s = write_new_file(at("no/such/file"), "x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "No such file or directory (os error 2)");
}

TEST_F(FsTest, DurableReplaceLeavesOldOrNewAfterAFailureAtEachStep) {
  const fs::path target = at("locations.json");
  const std::string old_text = "{\"old\":true}";
  const std::string new_text(200000, 'n');  // large enough to need several writes on some systems

  ASSERT_TRUE(write_new_file(target, old_text));
  std::uint64_t steps;
  {
    ScopedFileFault count;
    ASSERT_TRUE(replace_file_durably(target, new_text));
    steps = count.count();
  }
  ASSERT_GE(steps, 5u);  // open, write, fsync, rename, open folder, fsync folder

  for (std::uint64_t n = 1; n <= steps; ++n) {
    ASSERT_TRUE(replace_file_durably(target, old_text));
    Status s = [&] {
      ScopedFileFault fault(n, EIO);
      Status r = replace_file_durably(target, new_text);
      EXPECT_TRUE(fault.fired()) << n;
      return r;
    }();
    EXPECT_FALSE(s) << "step " << n;
    EXPECT_EQ(s.error().os_errno, EIO) << n;
    std::string now = content(target);
    EXPECT_TRUE(now == old_text || now == new_text) << "step " << n << ": " << now.size() << " bytes";
    EXPECT_EQ(names(), std::set<std::string>{"locations.json"}) << "step " << n;
  }
}

TEST_F(FsTest, NewFileIsWholeOrAbsentAfterAFailureAtEachStep) {
  const fs::path path = at("new.bin");
  std::uint64_t steps;
  {
    ScopedFileFault count;
    ASSERT_TRUE(write_new_file(path, "payload"));
    steps = count.count();
  }
  ASSERT_TRUE(remove_file(path));
  for (std::uint64_t n = 1; n <= steps; ++n) {
    {
      ScopedFileFault fault(n, EIO);
      EXPECT_FALSE(write_new_file(path, "payload")) << "step " << n;
    }
    EXPECT_TRUE(names().empty()) << "step " << n;
  }
}

TEST_F(FsTest, TreeRemovalReportsAFailedStep) {
  fs::create_directories(at("t") / "sub");
  ASSERT_TRUE(write_new_file(at("t") / "sub" / "f", "x"));
  struct Case {
    FileOp op;
    int error;
  };
  const Case cases[] = {
      {FileOp::unlink, EACCES}, {FileOp::rmdir, EBUSY}, {FileOp::readdir, EIO}, {FileOp::open, EMFILE}};
  for (const Case& c : cases) {
    ScopedFileFault fault(1, c.error, c.op);
    Status s = remove_tree(at("t"));
    ASSERT_FALSE(s) << static_cast<int>(c.op);
    EXPECT_EQ(s.error().os_errno, c.error);
    EXPECT_TRUE(fs::exists(at("t")));
  }
  EXPECT_TRUE(remove_tree(at("t")));
  EXPECT_FALSE(fs::exists(at("t")));
}

TEST_F(FsTest, DurableReplaceSetsLeftoverTempAsideAndCreatesMissingTarget) {
  const fs::path target = at("settings.json");
  ASSERT_TRUE(replace_file_durably(target, "v1"));  // no target yet
  EXPECT_EQ(content(target), "v1");
  EXPECT_EQ(mode_of(target), 0600u);

  ASSERT_TRUE(write_new_file(temp_sibling(target), "half"));  // an interrupted earlier replace
  ASSERT_TRUE(replace_file_durably(target, "v2"));
  EXPECT_EQ(content(target), "v2");
  EXPECT_EQ(names(), std::set<std::string>{"settings.json"});

  fs::create_symlink(at("elsewhere"), temp_sibling(target));  // a link in its place is removed, not followed
  ASSERT_TRUE(replace_file_durably(target, "v3"));
  EXPECT_EQ(content(target), "v3");
  EXPECT_FALSE(fs::exists(at("elsewhere")));
}

TEST_F(FsTest, MoveWithoutReplacing) {
  struct Case {
    const char* name;
    bool target_exists;
    int injected;  // errno for the rename step; 0 for none
    int error;     // expected failure, 0 for success
  };
  const Case cases[] = {
      {"plain move", false, 0, 0},
      {"existing target", true, 0, EEXIST},
      {"file system without RENAME_NOREPLACE", false, EINVAL, 0},
      {"fallback refuses an existing target", true, EINVAL, EEXIST},
      {"other failure is reported", false, EACCES, EACCES},
  };
  for (const Case& c : cases) {
    fs::path from = at("from"), to = at("to");
    fs::remove(from);
    fs::remove(to);
    ASSERT_TRUE(write_new_file(from, "moving"));
    if (c.target_exists) {
      ASSERT_TRUE(write_new_file(to, "kept"));
    }
    Status s = [&] {
      if (!c.injected) return move_no_replace(from, to);
      ScopedFileFault fault(1, c.injected, FileOp::rename);
      return move_no_replace(from, to);
    }();
    if (c.error) {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().os_errno, c.error) << c.name;
      EXPECT_EQ(content(from), "moving") << c.name;
      EXPECT_EQ(fs::exists(to), c.target_exists) << c.name;
      if (c.target_exists) {
        EXPECT_EQ(content(to), "kept") << c.name;
      }
    } else {
      ASSERT_TRUE(s) << c.name << ": " << s.message();
      EXPECT_FALSE(fs::exists(from)) << c.name;
      EXPECT_EQ(content(to), "moving") << c.name;
    }
  }
}

TEST_F(FsTest, FallbackMoveTakesTheNewNameBackWhenTheOldOneStays) {
  fs::path from = at("from"), to = at("to");
  ASSERT_TRUE(write_new_file(from, "moving"));
  ScopedFileFault fault(1, EINVAL);  // renameat2 unsupported
  fault.also_fail(3, EPERM);         // then link works and the removal of the old name fails
  Status s = move_no_replace(from, to);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().os_errno, EPERM);
  EXPECT_EQ(fault.operations(),
            (std::vector<FileOp>{FileOp::rename, FileOp::link, FileOp::unlink, FileOp::unlink}));
  EXPECT_EQ(content(from), "moving");
  EXPECT_FALSE(fs::exists(to));
}

TEST_F(FsTest, PrivateTempDirAndTreeRemovalNeverFollowLinks) {
  auto tmp = make_private_temp_dir(dir_->path(), "stage-");
  ASSERT_TRUE(tmp) << tmp.message();
  EXPECT_EQ(mode_of(*tmp), 0700u);
  EXPECT_EQ(tmp->filename().string().rfind("stage-", 0), 0u);

  // Outside the tree: a folder and a file that links inside must not reach.
  fs::path outside = at("outside");
  fs::create_directory(outside);
  ASSERT_TRUE(write_new_file(outside / "keep.txt", "precious"));

  fs::create_directories(*tmp / "a" / "b");
  ASSERT_TRUE(write_new_file(*tmp / "a" / "b" / "f.txt", "x"));
  ASSERT_TRUE(write_new_file(*tmp / "top.txt", "yy"));
  fs::create_directory_symlink(outside, *tmp / "a" / "to-outside");
  fs::create_symlink(outside / "keep.txt", *tmp / "file-link");

  auto walked = walk_tree(*tmp);
  ASSERT_TRUE(walked) << walked.message();
  std::vector<std::string> seen;
  for (const WalkEntry& e : *walked) {
    std::string kind = e.kind == EntryKind::file ? "file" : e.kind == EntryKind::directory ? "dir" : "link";
    seen.push_back(e.relative.string() + " " + kind + " " + std::to_string(e.size));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a dir 0", "a/b dir 0", "a/b/f.txt file 1", "a/to-outside link 0",
                                            "file-link link 0", "top.txt file 2"}));

  ASSERT_TRUE(remove_tree(*tmp));
  EXPECT_FALSE(fs::exists(*tmp));
  EXPECT_EQ(content(outside / "keep.txt"), "precious");
  EXPECT_TRUE(remove_tree(*tmp));  // already gone

  // A link given as the root is removed itself.
  fs::create_directory_symlink(outside, at("root-link"));
  ASSERT_TRUE(remove_tree(at("root-link")));
  EXPECT_FALSE(fs::is_symlink(at("root-link")));
  EXPECT_EQ(content(outside / "keep.txt"), "precious");
}

TEST_F(FsTest, TempDirGoesWithItsObject) {
  fs::path kept;
  {
    auto t = TempDir::create(dir_->path(), "t-");
    ASSERT_TRUE(t);
    kept = t->path();
    ASSERT_TRUE(write_new_file(kept / "x", "1"));
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(FsTest, FaultSeamCountsFiltersAndStaysFailed) {
  ScopedFileFault fault(2, ENOSPC, FileOp::write, /*and_after=*/true);
  auto fd = create_exclusive(at("w"));
  ASSERT_TRUE(fd);
  EXPECT_TRUE(write_all(fd->get(), "one"));
  EXPECT_EQ(write_all(fd->get(), "two").error().os_errno, ENOSPC);
  EXPECT_EQ(write_all(fd->get(), "three").error().os_errno, ENOSPC);
  EXPECT_EQ(fault.count(), 3u);  // only writes are counted
  EXPECT_EQ(fault.operations(), (std::vector<FileOp>{FileOp::write, FileOp::write, FileOp::write}));
  EXPECT_THROW(ScopedFileFault second, std::logic_error);
}

TEST_F(FsTest, FaultSeamCrashesOrCallsBackAtAStep) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScopedFileFault fault;
    fault.crash_at(2);
    auto fd = create_exclusive(at("crashed"));
    (void)write_all(fd->get(), "never written");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 86);
  EXPECT_EQ(content(at("crashed")), "");  // created by step 1, then nothing

  // The callback runs before its step, which then goes ahead; its own operations count too.
  ScopedFileFault fault;
  fault.call_at(1, [&] { ASSERT_TRUE(write_new_file(at("from-callback"), "c")); });
  ASSERT_TRUE(write_new_file(at("main"), "m"));
  EXPECT_EQ(fault.operations().size(), 2 * 5u);  // open, write, fsync, open folder, fsync folder
  EXPECT_FALSE(fault.fired());
  EXPECT_EQ(content(at("from-callback")), "c");
  EXPECT_EQ(content(at("main")), "m");
}

TEST_F(FsTest, FolderRelativeOperationsFollowTheOpenFolder) {
  fs::create_directory(at("box"));
  auto dir = open_file(at("box"), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  ASSERT_TRUE(dir) << dir.message();
  fs::rename(at("box"), at("moved"));
  fs::create_directory(at("box"));  // a new folder under the old name receives nothing

  auto fd = create_exclusive_at(dir->get(), "a");
  ASSERT_TRUE(fd) << fd.message();
  ASSERT_TRUE(write_all(fd->get(), "A"));
  EXPECT_EQ(create_exclusive_at(dir->get(), "a").error().os_errno, EEXIST);
  ASSERT_TRUE(write_new_file(at("moved") / "taken", "T"));
  EXPECT_EQ(move_no_replace_at(dir->get(), "a", "taken").error().os_errno, EEXIST);
  ASSERT_TRUE(move_no_replace_at(dir->get(), "a", "b"));
  EXPECT_EQ(content(at("moved") / "b"), "A");
  ASSERT_TRUE(remove_file_at(dir->get(), "taken"));
  EXPECT_FALSE(fs::exists(at("moved") / "taken"));
  EXPECT_TRUE(fs::is_empty(at("box")));
}

TEST_F(FsTest, TempFilesGetFreshNamesAndRetryTakenOnes) {
  auto dir = open_file(dir_->path(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(dir);
  auto first = create_temp_file_at(dir->get(), ".tmp");
  ASSERT_TRUE(first) << first.message();
  const std::string name = first->name.string();
  ASSERT_EQ(name.size(), 10u);
  EXPECT_EQ(name.rfind(".tmp", 0), 0u);
  for (char c : name.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  EXPECT_EQ(mode_of(at(name.c_str())), 0600u);

  {
    ScopedFileFault taken(1, EEXIST, FileOp::open);  // the first name drawn is taken
    auto second = create_temp_file_at(AT_FDCWD, dir_->path() / "t-");
    ASSERT_TRUE(second) << second.message();
    EXPECT_EQ(taken.count(), 2u);
  }
  ScopedFileFault always(1, EEXIST, FileOp::open, /*and_after=*/true);
  EXPECT_EQ(create_temp_file_at(dir->get(), ".tmp").error().os_errno, EEXIST);
  EXPECT_EQ(always.count(), 16u);
}

TEST_F(FsTest, ReadingUpToALimit) {
  const std::string text(70000, 'x');  // more than one read's first buffer
  ASSERT_TRUE(write_new_file(at("f"), text));
  for (std::size_t limit :
       {std::size_t{0}, std::size_t{5}, std::size_t{69999}, std::size_t{70000}, std::size_t{70001}}) {
    auto fd = open_file(at("f"), O_RDONLY);
    ASSERT_TRUE(fd);
    auto bytes = read_up_to(fd->get(), limit);
    ASSERT_TRUE(bytes) << bytes.message();
    EXPECT_EQ(bytes->size(), std::min(limit, text.size())) << limit;
  }
  EXPECT_EQ(read_file(at("f"), 69999).error().os_errno, EFBIG);
  EXPECT_EQ(read_file(at("f"), 70000)->size(), 70000u);
}

TEST_F(FsTest, ResolvingAPathFollowsLinksAndDots) {
  fs::create_directory(at("real"));
  fs::create_directory_symlink(at("real"), at("link"));
  auto resolved = resolve_path(at("link") / "." / ".." / "link");
  ASSERT_TRUE(resolved) << resolved.message();
  EXPECT_EQ(*resolved, fs::canonical(at("real")));
  EXPECT_EQ(resolve_path(at("missing")).message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace larkwell
