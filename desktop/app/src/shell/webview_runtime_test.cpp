#include "shell/webview_runtime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "test_support/platform_test_env.h"

namespace larkwell {
namespace {
namespace fs = std::filesystem;

// A loader that finds a runtime only in the folders it is told hold one.
struct FakeSystem {
  std::map<std::string, std::string> env;
  std::vector<std::vector<std::string>> commands;
  std::vector<int> command_results;  // consumed in order; missing: 0
  std::vector<fs::path> working_runtimes;
  bool installed_by_system = false;
  std::optional<fs::path> program;
  std::vector<fs::path> candidates;
  std::optional<fs::path> root;
  bool prompted = false;
  int loader_calls = 0;

  RuntimeFacilities facilities() {
    RuntimeFacilities f;
    f.loader_version = [this]() -> std::optional<std::string> {
      ++loader_calls;
      if (installed_by_system) return "120.0";
      auto it = env.find(kRuntimeFolderVariable);
      if (it == env.end()) return std::nullopt;
      for (const auto& w : working_runtimes) {
        if (fs::path(it->second) == w) return "121.0";
      }
      return std::nullopt;
    };
    f.program_path = [this] { return program; };
    f.get_env = [this](const char* n) -> std::optional<std::string> {
      auto it = env.find(n);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    f.set_env = [this](const char* n, const std::string& v) { env[n] = v; };
    f.unset_env = [this](const char* n) { env.erase(n); };
    f.run_hidden = [this](const std::vector<std::string>& argv) -> std::optional<int> {
      commands.push_back(argv);
      if (commands.size() <= command_results.size()) return command_results[commands.size() - 1];
      return 0;
    };
    f.installed_candidates = [this] { return candidates; };
    f.inside_versions_folder = grandparent_named_versions;
    f.installation_root = [this](const fs::path&) { return root; };
    f.prompt_install = [this] { prompted = true; };
    return f;
  }
};

class RuntimeChoiceTest : public ::testing::Test {
 protected:
  platform::test::TempHome home;
  fs::path dir(const std::string& rel) {
    fs::path p = home.root() / rel;
    fs::create_directories(p);
    return p;
  }
  fs::path runtime(const std::string& rel) {
    fs::path p = dir(rel);
    std::ofstream(p / kRuntimeExecutable) << "exe";
    return p;
  }
};

TEST_F(RuntimeChoiceTest, ARuntimeTheLoaderFindsChangesNothing) {
  FakeSystem sys;
  sys.installed_by_system = true;
  sys.program = dir("portable") / "larkwell-desktop.exe";
  runtime("portable/anything");
  repair_webview2_runtime(sys.facilities());
  EXPECT_TRUE(sys.env.empty());
  EXPECT_TRUE(sys.commands.empty());
  EXPECT_FALSE(sys.prompted);
}

TEST_F(RuntimeChoiceTest, APortableCopyUsesItsFirstRuntimeFolderAndGrantsAccess) {
  FakeSystem sys;
  sys.program = dir("portable") / "larkwell-desktop.exe";
  const fs::path folder = runtime("portable/whatever-name");
  sys.working_runtimes = {folder};
  repair_webview2_runtime(sys.facilities());
  EXPECT_EQ(sys.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"], folder.string());
  ASSERT_EQ(sys.commands.size(), 2u);
  EXPECT_EQ(sys.commands[0],
            (std::vector<std::string>{"icacls", folder.string(), "/grant", "*S-1-15-2-2:(OI)(CI)(RX)"}));
  EXPECT_EQ(sys.commands[1],
            (std::vector<std::string>{"icacls", folder.string(), "/grant", "*S-1-15-2-1:(OI)(CI)(RX)"}));
}

TEST_F(RuntimeChoiceTest, AFailedFirstGrantSkipsTheSecondButStillSetsTheFolder) {
  FakeSystem sys;
  sys.program = dir("portable") / "larkwell-desktop.exe";
  const fs::path folder = runtime("portable/rt");
  sys.working_runtimes = {folder};
  sys.command_results = {5};
  repair_webview2_runtime(sys.facilities());
  EXPECT_EQ(sys.commands.size(), 1u);
  EXPECT_EQ(sys.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"], folder.string());
}

TEST_F(RuntimeChoiceTest, AVersionedInstallationTakesOnlyTheFixedNameAndGrantsNothing) {
  FakeSystem sys;
  const fs::path program_folder = dir("install/versions/0.2.17");
  sys.program = program_folder / "larkwell-desktop.exe";
  sys.root = home.root() / "install";
  runtime("install/versions/0.2.17/other-runtime");
  const fs::path fixed = runtime("install/webview2-fixed-runtime");
  sys.working_runtimes = {fixed};
  repair_webview2_runtime(sys.facilities());
  EXPECT_EQ(sys.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"], fixed.string());
  EXPECT_TRUE(sys.commands.empty());
}

TEST_F(RuntimeChoiceTest, AFixedNameThatIsALinkOrHoldsALinkDoesNotCount) {
  const fs::path real = runtime("elsewhere/rt");
  fs::create_directory_symlink(real, home.root() / "linked");
  EXPECT_FALSE(qualifies_as_fixed_runtime(home.root() / "linked"));
  const fs::path holder = dir("holder");
  fs::create_symlink(real / kRuntimeExecutable, holder / kRuntimeExecutable);
  EXPECT_FALSE(qualifies_as_fixed_runtime(holder));
  const fs::path folder_exe = dir("folder-exe");
  fs::create_directory(folder_exe / kRuntimeExecutable);
  EXPECT_FALSE(qualifies_as_fixed_runtime(folder_exe));
  EXPECT_TRUE(qualifies_as_fixed_runtime(real));
}

TEST_F(RuntimeChoiceTest, TheHighestInstalledVersionWinsNumerically) {
  const fs::path candidate = dir("pf/EdgeWebView/Application");
  runtime("pf/EdgeWebView/Application/120.0.1.2");
  const fs::path best = runtime("pf/EdgeWebView/Application/120.0.1.10");
  runtime("pf/EdgeWebView/Application/130.x.1");
  runtime("pf/EdgeWebView/Application/131..1");
  dir("pf/EdgeWebView/Application/999.0");  // no program inside
  EXPECT_EQ(best_installed_runtime(candidate), best);

  FakeSystem sys;
  sys.candidates = {home.root() / "missing", dir("empty"), candidate};
  sys.working_runtimes = {best};
  repair_webview2_runtime(sys.facilities());
  EXPECT_EQ(sys.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"], best.string());
  EXPECT_FALSE(sys.prompted);
}

TEST_F(RuntimeChoiceTest, NoRuntimeAnywhereClearsTheVariableAndPrompts) {
  FakeSystem sys;
  sys.program = dir("portable") / "larkwell-desktop.exe";
  runtime("portable/broken");  // found, but the loader does not accept it
  sys.candidates = {dir("pf")};
  repair_webview2_runtime(sys.facilities());
  EXPECT_TRUE(sys.prompted);
  EXPECT_EQ(sys.env.count("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), 0u);
}

TEST(RuntimeVersions, ParseOnlyDottedDecimalNumbers) {
  EXPECT_EQ(parse_runtime_version("120.0.1.10"), (std::vector<std::uint64_t>{120, 0, 1, 10}));
  EXPECT_EQ(parse_runtime_version("7"), (std::vector<std::uint64_t>{7}));
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.a", "1.-2", "+1", "18446744073709551616"}) {
    EXPECT_FALSE(parse_runtime_version(bad)) << bad;
  }
  EXPECT_EQ(installed_runtime_candidates(std::string("/L")).back(),
            fs::path("/L/Microsoft/EdgeWebView/Application"));
  EXPECT_EQ(installed_runtime_candidates(std::nullopt).size(), 2u);
  EXPECT_TRUE(grandparent_named_versions("/a/Versions/1.0/app.exe"));
  EXPECT_FALSE(grandparent_named_versions("/a/versions/app.exe"));
}

}  // namespace
}  // namespace larkwell
