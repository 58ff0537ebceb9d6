// The program itself, started as an installer starts it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_support/guard_fixture.h"
#include "test_support/program_run.h"

namespace larkwell::guard {
namespace {

namespace fs = std::filesystem;
using testing::GuardSandbox;

class SetupGuard : public ::testing::Test {
 protected:
  // Runs setup-guard with these arguments in the sandbox, with no display, so that a warning goes
  // to standard error.
  int run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testing::setup_guard_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = {{"TMPDIR", box.tmp().string()}, {"HOME", box.root().string()}};
    for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* v = std::getenv(keep)) env[keep] = v;
    }
    test::ProgramRun program(argv, env);
    const std::optional<int> code = program.wait(std::chrono::seconds(60));
    errors = program.error_output();
    return code.value_or(-1);
  }
  std::string pid() const { return std::to_string(::getpid()); }

  GuardSandbox box;
  std::string errors;
};

TEST_F(SetupGuard, AnswersCommandLinesThatFitNoModeWithTwoAndTouchesNothing) {
  box.write_manifest({});
  const std::string root = box.install().string(), manifest = box.manifest().string(),
                    state = box.state().string();
  const auto before = box.snapshot();
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"--help"},
      {"--Backup", root, manifest, state},
      {"--backup ", root, manifest, state},
      {"--backup", root, manifest},
      {"--restore", state, "extra"},
      {"--RESTORE", state},
      {"--commit"},
      {"--preflight", root, manifest},
      {"--preflight", root, manifest, pid(), "--Silent"},
      {"--preflight", root, manifest, pid(), "--silent", "more"},
      {"--preflight", root, manifest, "0", "--silent"},
  };
  for (const auto& args : lines) {
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";
    EXPECT_EQ(run(args), 2) << shown;
    EXPECT_EQ(errors, "") << shown;
  }
  EXPECT_TRUE(fs::is_empty(box.tmp()));
  EXPECT_FALSE(fs::exists(box.state()));
  EXPECT_EQ(box.snapshot(), before);
}

TEST_F(SetupGuard, RunsEachMode) {
  box.add_file("res/app.pak", "installed");
  box.write_manifest({u"res\\app.pak"});
  const std::string root = box.install().string(), manifest = box.manifest().string(),
                    state = box.state().string();
  EXPECT_EQ(run({"--preflight", root, manifest, pid(), "--silent"}), 0);
  EXPECT_EQ(run({"--preflight", root, manifest, pid()}), 0);
  EXPECT_TRUE(fs::is_empty(box.tmp()));  // nothing in the way: nothing logged

  EXPECT_EQ(run({"--backup", root, manifest, state}), 0);
  EXPECT_TRUE(fs::exists(box.state() / "journal.txt"));
  testing::write_file(box.install() / "res/app.pak", "broken install");
  EXPECT_EQ(run({"--restore", state}), 0);
  EXPECT_EQ(testing::read_whole(box.install() / "res/app.pak"), "installed");
  EXPECT_EQ(run({"--restore", state}), 0);  // no journal: nothing to do
  EXPECT_EQ(run({"--backup", root, manifest, state}), 0);
  EXPECT_EQ(run({"--commit", state}), 0);
  EXPECT_EQ(run({"--commit", state}), 0);
  EXPECT_TRUE(fs::is_empty(box.state()));
}

TEST_F(SetupGuard, WarnsWithoutADisplayOnStandardError) {
  box.write_manifest({});
  EXPECT_EQ(run({"--preflight", "/", box.manifest().string(), pid()}), 2);
  EXPECT_EQ(errors, "Larkwell 安装: 安装前检查未完成，已停止安装，尚未覆盖程序文件。请稍后重新安装。\n");
  EXPECT_EQ(testing::read_utf16_lines(box.tmp() / ("Larkwell-install-" + pid() + ".log")),
            std::vector<std::string>{
                "preflight-error-before-write; reason=install_root_invalid; win32Error=0; target="});
  EXPECT_EQ(run({"--preflight", "/", box.manifest().string(), pid(), "--silent"}), 2);
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace larkwell::guard
