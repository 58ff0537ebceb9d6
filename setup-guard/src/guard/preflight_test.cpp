#include "guard/preflight.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "base/clock.h"
#include "guard/guard_log.h"
#include "guard/process_scan.h"
#include "test_support/guard_fixture.h"
#include "test_support/program_run.h"

namespace larkwell::guard {
namespace {

namespace fs = std::filesystem;
using testing::GuardSandbox;

class Preflight : public ::testing::Test {
 protected:
  Preflight() { box.write_manifest({}); }

  // Runs the preflight with this process as the installer; the clock is real unless a test clock
  // is installed, which every pause then moves by `step`.
  int preflight(bool silent = true, std::optional<std::string> installer_pid = std::nullopt) {
    return preflight_in(box, box.install().string(), silent,
                        installer_pid.value_or(std::to_string(::getpid())));
  }
  int preflight_in(GuardSandbox& where, const std::string& root, bool silent,
                   const std::string& installer_pid) {
    GuardContext context;
    context.silent = silent;
    UniqueFd installer;
    GuardServices services;
    services.warn = [&](const std::string& text) { warnings.push_back(text); };
    services.sleep = [&](std::chrono::milliseconds wait) {
      ++pauses;
      if (on_pause) on_pause();
      if (test_clock)
        test_clock->advance(step);
      else
        std::this_thread::sleep_for(wait);
    };
    return run_preflight(context, installer, root, where.manifest().string(), installer_pid, services);
  }
  fs::path log_file() const {
    return box.tmp() / ("Larkwell-install-" + std::to_string(::getpid()) + ".log");
  }
  std::vector<std::string> log() const { return testing::read_utf16_lines(log_file()); }
  std::string program() const { return (box.install() / "larkwell-desktop.exe").string(); }

  // Starts a copy of `stand_in` at `relative` in the installation and waits until it runs.
  std::unique_ptr<test::ProgramRun> run_copy(const std::string& stand_in, const std::string& relative) {
    const fs::path target = box.install() / relative;
    fs::create_directories(target.parent_path());
    fs::remove(target);
    fs::copy_file(stand_in, target);
    fs::permissions(target, fs::perms(0755));
    const fs::path pid_file = target.parent_path() / "running.pid";
    fs::remove(pid_file);
    auto run = std::make_unique<test::ProgramRun>(std::vector<std::string>{target.string()},
                                                  std::map<std::string, std::string>{});
    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(pid_file); }));
    return run;
  }

  GuardSandbox box;
  std::vector<std::string> warnings;
  int pauses = 0;
  std::function<void()> on_pause;
  std::optional<ScopedTestClock> test_clock;
  std::chrono::milliseconds step{3000};
};

TEST_F(Preflight, AFreeInstallationPassesAtOnceAndLogsNothing) {
  box.add_file("res/app.pak", "read-only", 0444);
  box.write_manifest({u"res\\app.pak", u"new\\added.dll"});
  EXPECT_EQ(preflight(false), 0);
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(fs::exists(log_file()));
  EXPECT_EQ(testing::mode_of(box.install() / "res/app.pak"), 0444u);
  EXPECT_EQ(testing::read_whole(box.install() / "res/app.pak"), "read-only");
  EXPECT_FALSE(fs::exists(box.install() / "new"));
}

TEST_F(Preflight, RefusesAnInstallerIdSilently) {
  // A process that has ended (and been reaped).
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string own = std::to_string(::getpid());
  for (const std::string& id :
       {std::string("0"), std::string("abc"), std::string(""), own + "x", own + " ",
        std::string("4294967296"), std::string("-1"), std::string("99999999"), std::to_string(ended)}) {
    EXPECT_EQ(preflight(false, id), 2) << id;
  }
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(fs::is_empty(box.tmp()));
  // The standard conversion's leading white space and sign are accepted.
  EXPECT_EQ(preflight(false, " +" + own), 0);
}

TEST_F(Preflight, StopsOnAFailureWithItsReason) {
  GuardSandbox* current = nullptr;
  struct Case {
    std::string_view what;
    std::function<void()> arrange;
    std::string reason;
  };
  const Case cases[] = {
      {"a root below a link",
       [&current] { fs::create_directory_symlink(current->install(), current->root() / "linked"); },
       "install_root_invalid"},
      {"a linked runtime",
       [&current] {
         fs::create_directories(current->install() / "webview2-fixed-runtime");
         fs::create_directory_symlink(current->root(),
                                      current->install() / "webview2-fixed-runtime" / "link");
       },
       "runtime_path_invalid"},
      {"a bad manifest member", [&current] { current->write_manifest({u"..\\x.dll"}); },
       "manifest_member_invalid"},
      {"a manifest without the uninstaller",
       [&current] { current->write_manifest({u"larkwell-desktop.exe"}, false); }, "manifest_invalid"},
  };
  for (const Case& c : cases) {
    GuardSandbox fresh;  // a new installation for each case
    current = &fresh;
    fresh.write_manifest({});
    c.arrange();
    warnings.clear();
    const std::string root =
        c.reason == "install_root_invalid" ? (fresh.root() / "linked").string() : fresh.install().string();
    EXPECT_EQ(preflight_in(fresh, root, false, std::to_string(::getpid())), 2) << c.what;
    const auto lines =
        testing::read_utf16_lines(fresh.tmp() / ("Larkwell-install-" + std::to_string(::getpid()) + ".log"));
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].rfind("preflight-error-before-write; reason=" + c.reason + "; win32Error=", 0), 0u)
        << lines[0];
    EXPECT_EQ(warnings,
              std::vector<std::string>{"安装前检查未完成，已停止安装，尚未覆盖程序文件。请稍后重新安装。"})
        << c.what;
  }
  // Silent: the same line, no warning.
  warnings.clear();
  box.write_manifest({u"a/b"});
  EXPECT_EQ(preflight(true), 2);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(Preflight, WatchesTheExecutablesOfThePrivateRuntime) {
  const fs::path runtime = box.install() / "webview2-fixed-runtime";
  GuardContext context;
  EXPECT_TRUE(scan_private_runtime(context, runtime.string(), 0));  // no runtime folder
  EXPECT_TRUE(context.watch_list.empty());
  testing::write_file(runtime / "120.0" / "msedgewebview2.exe", "x");
  testing::write_file(runtime / "120.0" / "Helper.EXE", "x");
  testing::write_file(runtime / "120.0" / ".exe", "x");
  testing::write_file(runtime / "120.0" / "resources.pak", "x");
  ASSERT_TRUE(scan_private_runtime(context, runtime.string(), 0));
  std::sort(context.watch_list.begin(), context.watch_list.end());
  EXPECT_EQ(context.watch_list, (std::vector<std::string>{(runtime / "120.0/Helper.EXE").string(),
                                                          (runtime / "120.0/msedgewebview2.exe").string()}));

  fs::path deep = runtime;
  for (int i = 0; i < 16; ++i) deep /= "d";
  testing::write_file(deep / "deepest.exe", "x");
  GuardContext sixteen;
  EXPECT_TRUE(scan_private_runtime(sixteen, runtime.string(), 0));
  testing::write_file(deep / "d" / "too-deep.exe", "x");
  GuardContext seventeen;
  EXPECT_EQ(scan_private_runtime(seventeen, runtime.string(), 0).message(), "invalid private runtime");
}

TEST_F(Preflight, ReportsAnOldRunningProgramAfterTheWaitWithoutAsking) {
  test_clock.emplace();
  auto running = run_copy(testing::sleeper_old(), "larkwell-desktop.exe");
  fs::permissions(program(), fs::perms(0555));
  box.write_manifest({});

  EXPECT_EQ(preflight(false), 2);
  EXPECT_EQ(pauses, 10);  // 30 s of checks on a clock that moves 3 s a pause
  EXPECT_FALSE(fs::exists(box.install() / "safe-exit-requests.txt"));
  // The probe met the running program (ETXTBSY, 32) and left its mode as it was.
  EXPECT_EQ(testing::mode_of(program()), 0555u);
  const std::string pid = testing::read_whole(box.install() / "running.pid");
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "preflight-blocked-before-write; win32Error=32; target=" + program(),
                       "ownerPid=" + pid.substr(0, pid.find('\n')) +
                           "; ownerName=larkwell-desktop.exe; win32Error=32; target=" + program(),
                   }));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(
      warnings[0],
      "暂时无法继续安装 Larkwell，程序文件仍被占用或无法写入。\r\n尚未覆盖程序文件。请稍后重新安装。\r\n\r\n"
      "Windows 错误：32\r\n诊断记录：" +
          log_file().string());
}

TEST_F(Preflight, AsksANewRunningProgramOnceAndPassesWhenItExits) {
  auto running = run_copy(testing::sleeper_new(), "larkwell-desktop.exe");
  EXPECT_EQ(preflight(false), 0);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(log(),
            std::vector<std::string>{"cooperative-exit-requested; win32Error=32; target=" + program()});
  // The request: the program's own file, the switch and the installer's id, in the installation.
  EXPECT_EQ(testing::read_whole(box.install() / "safe-exit-requests.txt"),
            program() + "\n--larkwell-safe-exit-v1\n" + std::to_string(::getpid()) +
                "\ncwd=" + box.install().string() + "\n");
  EXPECT_TRUE(running->wait());
}

TEST_F(Preflight, ARunningRuntimeBlocksWithNoTargetAndNoRequest) {
  test_clock.emplace();
  auto runtime = run_copy(testing::sleeper_new(), "webview2-fixed-runtime/120.0/msedgewebview2.exe");
  EXPECT_EQ(preflight(true), 2);
  EXPECT_FALSE(fs::exists(box.install() / "safe-exit-requests.txt"));
  EXPECT_EQ(log(), std::vector<std::string>{"preflight-blocked-before-write; win32Error=32; target="});
}

TEST_F(Preflight, AHardProbeErrorEndsTheWaitAfterOneMoreCheck) {
  test_clock.emplace();
  fs::create_directories(box.install() / "plugins");
  box.write_manifest({u"plugins"});
  EXPECT_EQ(preflight(false), 2);
  EXPECT_EQ(pauses, 1);
  const std::string target = (box.install() / "plugins").string();
  EXPECT_EQ(log(),
            std::vector<std::string>{"preflight-blocked-before-write; win32Error=5; target=" + target});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Windows 错误：5\r\n"), std::string::npos);
}

TEST_F(Preflight, StopsWhenTheInstallerEndsDuringTheWait) {
  test_clock.emplace();
  auto running = run_copy(testing::sleeper_old(), "larkwell-desktop.exe");
  // The installer: another stand-in, outside the installation, that tells its id in running.pid.
  const fs::path setup = box.root() / "installer" / "setup.exe";
  fs::create_directories(setup.parent_path());
  fs::copy_file(testing::sleeper_old(), setup);
  test::ProgramRun installer({setup.string()}, {});
  const fs::path pid_file = setup.parent_path() / "running.pid";
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(pid_file); }));
  std::string installer_pid = testing::read_whole(pid_file);
  installer_pid.resize(installer_pid.find('\n'));
  on_pause = [&] {
    if (pauses != 1) return;
    installer.terminate();
    ASSERT_TRUE(installer.wait());
  };
  EXPECT_EQ(preflight_in(box, box.install().string(), false, installer_pid), 2);
  EXPECT_EQ(pauses, 1);
  const auto lines = testing::read_utf16_lines(box.tmp() / ("Larkwell-install-" + installer_pid + ".log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("preflight-error-before-write; reason=installer_exited; ", 0), 0u) << lines[0];
  EXPECT_TRUE(warnings.empty());  // the installer is gone: no message box
}

// The program itself, ended by a termination signal while it waits for a running copy: it answers 2,
// the one code besides 0 an installer reads, at once (waiting out its 30 s it would log the
// blocking copy and warn). Every thread blocks those signals from the start, so none is ended by
// their default action, which no installer could read as an answer.
TEST_F(Preflight, TheProgramAnswersTwoAtATerminationSignalWhileItWaits) {
  auto running = run_copy(testing::sleeper_old(), "larkwell-desktop.exe");
  std::map<std::string, std::string> env = {{"TMPDIR", box.tmp().string()}, {"HOME", box.root().string()}};
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env[keep] = v;
  }
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    test::ProgramRun guard({testing::setup_guard_program(), "--preflight", box.install().string(),
                            box.manifest().string(), std::to_string(::getpid())},
                           env);
    // Its start blocks them; a signal sent before that would find the mask it was started with.
    ASSERT_TRUE(testing::wait_until([&] {
      return fs::exists("/proc/" + std::to_string(guard.pid()) + "/task") &&
             test::threads_taking_termination_signals(guard.pid()).empty();
    })) << ::testing::PrintToString(test::threads_taking_termination_signals(guard.pid()));
    ASSERT_EQ(::kill(guard.pid(), signal), 0);
    EXPECT_EQ(guard.wait(), 2);
    EXPECT_EQ(guard.error_output(), "");  // no warning: it did not wait its time out
    EXPECT_TRUE(log().empty()) << ::testing::PrintToString(log());
  }
}

}  // namespace
}  // namespace larkwell::guard
