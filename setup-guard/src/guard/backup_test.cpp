#include "guard/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "base/fs.h"
#include "base/utf16.h"
#include "test_support/guard_fixture.h"
#include "test_support/program_run.h"

namespace larkwell::guard {
namespace {

namespace fs = std::filesystem;
using testing::GuardSandbox;
using testing::read_whole;
using testing::write_file;

class Backup : public ::testing::Test {
 protected:
  std::string install() const { return box.install().string(); }
  std::string state() const { return box.state().string(); }
  fs::path journal() const { return box.state() / "journal.txt"; }
  fs::path backup_folder() const { return box.state() / "backup"; }
  int backup() { return run_backup(install(), box.manifest().string(), state()); }

  // A journal of these lines (CR LF after each), as the backup writes it.
  void write_journal_lines(const std::vector<std::string>& lines) {
    std::u16string text = u"\uFEFF";
    for (const std::string& line : lines) text += utf16_from_utf8(line) + u"\r\n";
    write_file(journal(), utf16le_bytes(text));
  }

  GuardSandbox box;
};

// Replaces a file as an installer would: the new bytes under the old name.
void replace(const fs::path& path, std::string_view bytes) {
  const fs::path temp = path.string() + ".new";
  write_file(temp, bytes, 0755);
  fs::rename(temp, path);
}

TEST_F(Backup, AFailedInstallIsUndoneByteForByte) {
  box.install_program(testing::sleeper_old());
  box.add_file("res/app.pak", "resources", 0444);
  box.add_file("res/deep/data.bin", std::string("\0\1\2binary", 9), 0640);
  box.write_manifest({u"res\\app.pak", u"res\\deep\\data.bin", u"new\\added.dll"});
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (box.install() / "res/app.pak").c_str(), times, 0), 0);

  // The program runs from the installation throughout.
  test::ProgramRun running({(box.install() / "larkwell-desktop.exe").string()}, {});
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(box.install() / "running.pid"); }));
  const auto before = box.snapshot();

  ASSERT_EQ(backup(), 0);
  EXPECT_EQ(testing::read_utf16_lines(journal()),
            (std::vector<std::string>{install(), state() + "/backup", "larkwell-desktop.exe", "uninstall.exe",
                                      "res\\app.pak", "res\\deep\\data.bin"}));
  EXPECT_EQ(read_whole(backup_folder() / "res/deep/data.bin"), std::string("\0\1\2binary", 9));
  EXPECT_EQ(box.snapshot(), before);  // the installation is only read

  // The installer fails half-way: some files new, one gone, one added.
  replace(box.install() / "larkwell-desktop.exe", "new program");
  replace(box.install() / "res/app.pak", "new resources");
  fs::remove(box.install() / "res/deep/data.bin");
  fs::remove(box.install() / "res/deep");
  box.add_file("new/added.dll", "added");

  ASSERT_EQ(run_restore(state()), 0);
  auto after = box.snapshot();
  EXPECT_EQ(after.erase("new/added.dll"), 1u);  // what the new version added stays
  EXPECT_EQ(after.erase("new"), 1u);
  EXPECT_EQ(after, before);
  struct stat st {};
  ASSERT_EQ(::stat((box.install() / "res/app.pak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_FALSE(fs::exists(backup_folder()));
  EXPECT_FALSE(running.wait(std::chrono::milliseconds(0)));  // still running, from its old file
}

TEST_F(Backup, ASecondBackupIsRefusedWhileAJournalExists) {
  box.write_manifest({});
  ASSERT_EQ(backup(), 0);
  const std::string first = read_whole(journal());
  box.add_file("uninstall.exe", "changed meanwhile", 0755);
  EXPECT_EQ(backup(), 2);
  EXPECT_EQ(read_whole(journal()), first);
  EXPECT_EQ(read_whole(backup_folder() / "uninstall.exe"), "old uninstaller");
}

TEST_F(Backup, AFirstInstallationJournalsOnlyTheFolders) {
  fs::remove(box.install() / "larkwell-desktop.exe");
  fs::remove(box.install() / "uninstall.exe");
  box.write_manifest({u"a.dll"});
  // The state folder's parents are made as well.
  const std::string deep_state = (box.root() / "not" / "yet" / "state").string();
  ASSERT_EQ(run_backup(install(), box.manifest().string(), deep_state), 0);
  EXPECT_EQ(testing::read_utf16_lines(deep_state + "/journal.txt"),
            (std::vector<std::string>{install(), deep_state + "/backup"}));
  EXPECT_TRUE(fs::is_empty(deep_state + "/backup"));
  EXPECT_EQ(run_restore(deep_state), 0);
  EXPECT_TRUE(fs::is_empty(deep_state));
}

TEST_F(Backup, StopsAtAListedFolderWithoutAJournal) {
  fs::create_directories(box.install() / "plugins");
  box.write_manifest({u"plugins"});
  EXPECT_EQ(backup(), 2);
  EXPECT_EQ(read_whole(backup_folder() / "uninstall.exe"), "old uninstaller");  // copies so far stay
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(run_restore(state()), 0);  // nothing to restore
}

TEST_F(Backup, RefusesARootThatIsTheTopOrBelowALink) {
  box.write_manifest({});
  EXPECT_EQ(run_backup("/", box.manifest().string(), state()), 2);
  fs::create_directory_symlink(box.install(), box.root() / "linked");
  EXPECT_EQ(run_backup((box.root() / "linked").string(), box.manifest().string(), state()), 2);
  EXPECT_FALSE(fs::exists(box.state()));
}

TEST_F(Backup, AFailedJournalWriteLeavesNoJournal) {
  box.write_manifest({});
  // Count the renames of a backup, then fail the last one (the journal's).
  std::uint64_t renames = 0;
  {
    GuardSandbox probe_box;
    probe_box.write_manifest({});
    ScopedFileFault count(0, 0, FileOp::rename);
    ASSERT_EQ(
        run_backup(probe_box.install().string(), probe_box.manifest().string(), probe_box.state().string()),
        0);
    renames = count.count();
  }
  ASSERT_EQ(renames, 3u);  // two copies and the journal
  {
    ScopedFileFault fault(renames, EIO, FileOp::rename);
    EXPECT_EQ(backup(), 2);
  }
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_TRUE(fs::exists(box.state() / "journal.txt.tmp"));
  EXPECT_EQ(read_whole(box.install() / "uninstall.exe"), "old uninstaller");
  EXPECT_EQ(run_restore(state()), 0);
}

TEST_F(Backup, RestoreReadsTheJournalStrictly) {
  EXPECT_EQ(run_restore(state()), 0);  // no journal: nothing to restore
  struct Case {
    std::string bytes;
    int code;
  };
  const Case cases[] = {
      {"", 2},
      {"\xFF", 2},
      {std::string("\xFF\xFE"
                   "a",
                   3),
       2},
      {utf16le_bytes(u"\uFEFF" + utf16_from_utf8(install()) + u"\r\n"), 2},  // one line
      // Without the mark, read as usual: just the two folder lines.
      {utf16le_bytes(utf16_from_utf8(install()) + u"\n" + utf16_from_utf8(state() + "/backup") + u"\n"), 0},
  };
  for (const Case& c : cases) {
    write_file(journal(), c.bytes);
    EXPECT_EQ(run_restore(state()), c.code) << c.bytes.size();
  }
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(Backup, RefusesATamperedJournalAndTouchesNothing) {
  box.add_file("res/app.pak", "installed");
  box.write_manifest({u"res\\app.pak"});
  ASSERT_EQ(backup(), 0);
  write_file(backup_folder() / "res/app.pak", "restored copy");
  const fs::path outside = box.root() / "outside";
  write_file(outside / "victim.txt", "untouched");
  fs::create_directory_symlink(box.root() / "outside", box.install() / "jump");
  fs::create_directory_symlink(box.root() / "outside", backup_folder() / "backup-jump");
  std::vector<std::string> many = {install(), state() + "/backup"};
  for (int i = 0; i <= 20000; ++i) many.push_back("res\\app.pak");

  const std::string backup_line = state() + "/backup";
  struct Case {
    std::string_view what;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a member that climbs out", {install(), backup_line, "..\\outside\\victim.txt"}},
      {"a member with a slash", {install(), backup_line, "res/../../outside/victim.txt"}},
      {"a member with a drive", {install(), backup_line, "C:\\victim.txt"}},
      {"a member below a link in the installation", {install(), backup_line, "jump\\victim.txt"}},
      {"a foreign backup folder", {install(), (box.root() / "outside").string(), "victim.txt"}},
      {"a root that is not normalised", {install() + "/../install", backup_line, "res\\app.pak"}},
      {"a relative root", {"install", backup_line, "res\\app.pak"}},
      {"the top as root", {"/", backup_line, "res\\app.pak"}},
      {"a copy below a link in the backup", {install(), backup_line, "backup-jump\\victim.txt"}},
      {"more members than a manifest holds", many},
  };
  fs::create_directory_symlink(box.install(), box.root() / "install-link");
  const auto installed = box.snapshot();
  for (const Case& c : cases) {
    write_journal_lines(c.lines);
    const std::string journal_bytes = read_whole(journal());
    EXPECT_EQ(run_restore(state()), 2) << c.what;
    EXPECT_EQ(box.snapshot(), installed) << c.what;
    EXPECT_EQ(read_whole(journal()), journal_bytes) << c.what;
    EXPECT_EQ(read_whole(backup_folder() / "res/app.pak"), "restored copy") << c.what;
    EXPECT_EQ(read_whole(outside / "victim.txt"), "untouched") << c.what;
  }
  write_journal_lines({(box.root() / "install-link").string(), backup_line, "res\\app.pak"});
  EXPECT_EQ(run_restore(state()), 2) << "a root that is a link";
  EXPECT_EQ(box.snapshot(), installed);
}

TEST_F(Backup, AFailedCopyOverTheSameBytesCountsAsRestored) {
  box.add_file("a.dll", "same");
  box.add_file("b.dll", "before");
  box.write_manifest({u"a.dll", u"b.dll"});
  ASSERT_EQ(backup(), 0);
  replace(box.install() / "b.dll", "after");
  // The first copy back (of the main program, whose bytes are unchanged) cannot be written.
  {
    ScopedFileFault fault(1, EACCES, FileOp::rename);
    EXPECT_EQ(run_restore(state()), 0);
  }
  EXPECT_EQ(read_whole(box.install() / "b.dll"), "before");

  ASSERT_EQ(backup(), 0);
  replace(box.install() / "b.dll", "after again");
  {
    // The copy of b.dll (fourth: the program, the uninstaller, a.dll, b.dll) fails over other bytes.
    ScopedFileFault fault(4, EACCES, FileOp::rename);
    EXPECT_EQ(run_restore(state()), 2);
  }
  EXPECT_EQ(read_whole(box.install() / "b.dll"), "after again");
  EXPECT_TRUE(fs::exists(journal()));  // so the restore can run again
  EXPECT_EQ(run_restore(state()), 0);
  EXPECT_EQ(read_whole(box.install() / "b.dll"), "before");
}

// A link planted at the backup folder or on the way to a copy would take the copies elsewhere;
// the backup refuses it before writing anything, and no journal vouches for copies not there.
TEST_F(Backup, ABackupFolderThatIsOrHoldsALinkIsRefusedBeforeAnythingIsWritten) {
  box.add_file("res/app.pak", "installed");
  box.write_manifest({u"res\\app.pak"});
  const fs::path outside = box.root() / "outside";
  struct Case {
    std::string_view what;
    fs::path link;  // a link to `outside`
  };
  const Case cases[] = {
      {"the backup folder is a link", backup_folder()},
      {"a folder below it is a link", backup_folder() / "res"},
  };
  for (const Case& c : cases) {
    fs::remove_all(box.state());
    fs::remove_all(outside);
    write_file(outside / "app.pak", "someone else's");
    write_file(outside / "uninstall.exe", "someone else's");
    fs::create_directories(c.link.parent_path());
    fs::create_directory_symlink(outside, c.link);
    EXPECT_EQ(backup(), 2) << c.what;
    EXPECT_EQ(read_whole(outside / "app.pak"), "someone else's") << c.what;
    EXPECT_EQ(read_whole(outside / "uninstall.exe"), "someone else's") << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2) << c.what;
    EXPECT_FALSE(fs::exists(journal())) << c.what;
  }
}

// The journal is tied to the installation it was made for: naming another folder in its first
// line makes the restore refuse it, while a journal of an earlier version, without the tie,
// still restores its own installation.
TEST_F(Backup, AJournalNamingAnotherInstallationIsRefused) {
  box.add_file("res/app.pak", "installed");
  box.write_manifest({u"res\\app.pak"});
  const fs::path other = box.root() / "other";
  write_file(other / "res/app.pak", "the other installation's");
  ASSERT_EQ(backup(), 0);
  std::vector<std::string> lines = testing::read_utf16_lines(journal());
  ASSERT_GE(lines.size(), 3u);
  const std::vector<std::string> own = lines;
  lines[0] = other.string();
  write_journal_lines(lines);
  EXPECT_EQ(run_restore(state()), 2);
  EXPECT_EQ(read_whole(other / "res/app.pak"), "the other installation's");
  EXPECT_FALSE(fs::exists(other / "uninstall.exe"));
  EXPECT_TRUE(fs::exists(journal()));

  // The same journal for its own installation, without the tie, as an earlier version wrote it.
  write_journal_lines(own);
  fs::remove(box.state() / "installation.txt");
  box.add_file("res/app.pak", "new version");
  EXPECT_EQ(run_restore(state()), 0);
  EXPECT_EQ(read_whole(box.install() / "res/app.pak"), "installed");
  EXPECT_FALSE(fs::exists(journal()));
}

// A FIFO in place of any file the guard reads is refused at once rather than waited on. Each case
// runs on a thread of its own; one that still waits after a minute is let go by opening the pipe's
// other end, and counts as a failure.
TEST_F(Backup, AFifoInPlaceOfAFileIsRefused) {
  box.write_manifest({});
  struct Case {
    std::string_view what;
    fs::path fifo;
    std::function<int()> run;
  };
  const fs::path manifest_fifo = box.root() / "payload-fifo.txt";
  const Case cases[] = {
      {"the journal", journal(), [&] { return run_restore(state()); }},
      {"the manifest", manifest_fifo, [&] { return run_backup(install(), manifest_fifo.string(), state()); }},
      {"the installation file", box.state() / "installation.txt", [&] { return run_restore(state()); }},
      // The restore's copy refuses it, and the check for a file of the same bytes must not wait.
      {"a backed-up file", backup_folder() / "res/app.pak", [&] { return run_restore(state()); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(box.state());
    fs::create_directories(box.state());
    if (c.what == "the installation file" || c.what == "a backed-up file") {
      box.add_file("res/app.pak", "installed", 0444);
      box.write_manifest({u"res\\app.pak"});
      ASSERT_EQ(backup(), 0);
      fs::remove(c.fifo);
    }
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0) << c.what;
    std::packaged_task<int()> task(c.run);
    std::future<int> code = task.get_future();
    std::thread running(std::move(task));
    const bool answered = code.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!answered) {
      const int writer = ::open(c.fifo.c_str(), O_WRONLY);
      if (writer >= 0) ::close(writer);
    }
    running.join();
    EXPECT_TRUE(answered) << c.what;
    EXPECT_EQ(code.get(), 2) << c.what;
    fs::remove(c.fifo);
  }
}

TEST_F(Backup, CommitIsIdempotentAndNeverFollowsALink) {
  box.add_file("res/app.pak", "installed", 0444);
  box.write_manifest({u"res\\app.pak"});
  ASSERT_EQ(backup(), 0);
  const fs::path outside = box.root() / "outside";
  write_file(outside / "keep.txt", "keep", 0444);
  fs::create_directory_symlink(outside, backup_folder() / "res" / "link-to-outside");
  fs::create_symlink(outside / "keep.txt", backup_folder() / "file-link");
  write_file(box.state() / "installer-notes.txt", "not ours");

  EXPECT_EQ(run_commit(state()), 0);
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(backup_folder())));
  EXPECT_EQ(read_whole(outside / "keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(box.state() / "installer-notes.txt"));
  EXPECT_EQ(run_commit(state()), 0);

  // A backup folder that is itself a link: the link goes, its target stays whole.
  fs::create_directory_symlink(outside, backup_folder());
  EXPECT_EQ(run_commit(state()), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(backup_folder())));
  EXPECT_EQ(read_whole(outside / "keep.txt"), "keep");
}

}  // namespace
}  // namespace larkwell::guard
