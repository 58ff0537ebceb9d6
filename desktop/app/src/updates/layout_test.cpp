#include "updates/layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "base/fs.h"

namespace larkwell {
namespace {
namespace fs = std::filesystem;

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create("layout-test");
    ASSERT_TRUE(dir) << dir.message();
    temp_.emplace(std::move(*dir));
    // The temporary folder may itself lie below a link; the layouts refuse links above the root.
    auto real = resolve_path(temp_->path());
    ASSERT_TRUE(real);
    base_ = *real;
  }
  void file(const fs::path& path, const std::string& content = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // root/versions/<version>/larkwell-desktop with marker, uninstaller and root program.
  fs::path versioned(const std::string& version, const std::string& marker) {
    const fs::path root = base_ / "Larkwell";
    file(root / "versions" / version / "larkwell-desktop");
    file(root / "current-version.txt", marker);
    file(root / "uninstall");
    file(root / "larkwell-desktop");
    return root / "versions" / version / "larkwell-desktop";
  }
  std::optional<TempDir> temp_;
  fs::path base_;
};

TEST_F(LayoutTest, FlatNeedsTheProgramNameAndAPlainUninstaller) {
  const fs::path flat = base_ / "flat";
  file(flat / "larkwell-desktop");
  EXPECT_EQ(detect_installation_layout(flat / "larkwell-desktop", std::nullopt), std::nullopt)
      << "portable copy";
  fs::create_directories(flat / "uninstall");
  EXPECT_EQ(detect_installation_layout(flat / "larkwell-desktop", std::nullopt), std::nullopt) << "a folder";
  fs::remove(flat / "uninstall");
  fs::create_symlink(flat / "larkwell-desktop", flat / "uninstall");
  EXPECT_EQ(detect_installation_layout(flat / "larkwell-desktop", std::nullopt), std::nullopt) << "a link";
  fs::remove(flat / "uninstall");
  file(flat / "uninstall");
  EXPECT_EQ(detect_installation_layout(flat / "larkwell-desktop", std::nullopt), flat);

  // Only the program's name: any other name is never an installation; the name and the suffix
  // ".exe" may be written in any case (then the uninstaller carries the suffix too).
  file(flat / "other-program");
  EXPECT_EQ(detect_installation_layout(flat / "other-program", std::nullopt), std::nullopt);
  file(flat / "larkwell-desktop2");
  EXPECT_EQ(detect_installation_layout(flat / "larkwell-desktop2", std::nullopt), std::nullopt);
  file(flat / "LARKWELL-DESKTOP");
  EXPECT_EQ(detect_installation_layout(flat / "LARKWELL-DESKTOP", std::nullopt), flat);
  file(flat / "Larkwell-Desktop.exe");
  EXPECT_EQ(detect_installation_layout(flat / "Larkwell-Desktop.exe", std::nullopt), std::nullopt);
  file(flat / "uninstall.exe");
  EXPECT_EQ(detect_installation_layout(flat / "Larkwell-Desktop.exe", std::nullopt), flat);
  file(flat / "larkwell-desktop.EXE");
  EXPECT_EQ(detect_installation_layout(flat / "larkwell-desktop.EXE", std::nullopt), std::nullopt);
  file(flat / "uninstall.EXE");
  EXPECT_EQ(detect_installation_layout(flat / "larkwell-desktop.EXE", std::nullopt), flat);

  // A program path that is itself a link.
  const fs::path other = base_ / "linked";
  fs::create_directories(other);
  file(other / "uninstall");
  fs::create_symlink(flat / "larkwell-desktop", other / "larkwell-desktop");
  EXPECT_EQ(detect_installation_layout(other / "larkwell-desktop", std::nullopt), std::nullopt);
}

TEST_F(LayoutTest, VersionedFollowsTheMarker) {
  struct Case {
    const char* version;
    std::string marker;
    bool installed;
  };
  const Case cases[] = {
      {"build7", "build7\r\n", true},
      {"0_2_17", "0_2_17", true},
      {"release-0-2-17", "release-0-2-17\n\n", true},
      {"0.2.17", "0.2.17", false},
      {"build7", " build7", false},
      {"build7", "build7 \n", false},
      {"build7", "", false},
      {"build7",
       "\xEF\xBB\xBF"
       "build7",
       false},
      {"build7", "build7" + std::string(75, '\n'), false},  // 81 bytes
      {"build7", "build7" + std::string(74, '\n'), true},   // 80 bytes
      {"build7", "build8", false},
      {"build7", "\xff", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(base_ / "Larkwell");
    const fs::path program = versioned(c.version, c.marker);
    auto root = detect_installation_layout(program, std::nullopt);
    EXPECT_EQ(root.has_value(), c.installed) << c.version << " / " << c.marker;
    if (root) {
      EXPECT_EQ(*root, base_ / "Larkwell");
    }
  }
}

TEST_F(LayoutTest, VersionedRefusesTheOtherFolderLinksAndMissingFiles) {
  const fs::path program = versioned("build7", "build8\n");
  file(base_ / "Larkwell" / "versions" / "build8" / "larkwell-desktop");
  EXPECT_EQ(detect_installation_layout(program, std::nullopt), std::nullopt) << "runs from another version";

  fs::remove_all(base_ / "Larkwell");
  const fs::path capital = base_ / "Larkwell" / "VerSions" / "build7" / "larkwell-desktop";
  file(capital);
  file(base_ / "Larkwell" / "current-version.txt", "build7");
  file(base_ / "Larkwell" / "uninstall");
  file(base_ / "Larkwell" / "larkwell-desktop");
  EXPECT_TRUE(inside_versions_folder(capital));
  EXPECT_EQ(detect_installation_layout(capital, std::nullopt), base_ / "Larkwell");

  fs::remove(base_ / "Larkwell" / "larkwell-desktop");
  EXPECT_EQ(detect_installation_layout(capital, std::nullopt), std::nullopt) << "no program in the root";

  // A link above the root.
  fs::remove_all(base_ / "Larkwell");
  versioned("build7", "build7");
  fs::create_directories(base_ / "real");
  fs::rename(base_ / "Larkwell", base_ / "real" / "Larkwell");
  fs::create_symlink(base_ / "real", base_ / "via-link");
  EXPECT_EQ(detect_installation_layout(
                base_ / "real" / "Larkwell" / "versions" / "build7" / "larkwell-desktop", std::nullopt),
            base_ / "real" / "Larkwell");
  EXPECT_EQ(detect_installation_layout(
                base_ / "via-link" / "Larkwell" / "versions" / "build7" / "larkwell-desktop", std::nullopt),
            std::nullopt);
}

TEST_F(LayoutTest, RegisteredFolderMatchesOnlyTheProgramsOwnRegistration) {
  const fs::path folder = base_ / "Apps" / "versions" / "current";
  const fs::path program = folder / "larkwell-desktop";
  file(program);
  file(folder / "uninstall");
  const fs::path user = base_ / "user-registration";
  const fs::path machine = base_ / "machine-registration";
  auto write_registration = [&](const fs::path& at, const std::string& location,
                                const std::string& uninstall) {
    file(at, "InstallLocation=" + location + "\nUninstallString=" + uninstall + "\n");
  };
  EXPECT_TRUE(inside_versions_folder(program));
  EXPECT_EQ(matches_registered_install(program, {user, machine}), std::nullopt);

  write_registration(user, (base_ / "elsewhere").string(), (base_ / "elsewhere" / "uninstall").string());
  write_registration(machine, "  \"" + folder.string() + "\"  ",
                     "\"" + (folder / "uninstall").string() + "\"");
  auto match = matches_registered_install(program, {user, machine});
  ASSERT_TRUE(match) << "the machine's registration is not hidden by another user one";
  EXPECT_EQ(match->install_location, folder);
  EXPECT_EQ(detect_installation_layout(program, match), folder);
  // Without the registration, the folder is no installation.
  EXPECT_EQ(detect_installation_layout(program, std::nullopt), std::nullopt);

  // An uninstall command line with a switch never matches.
  write_registration(machine, folder.string(), "\"" + (folder / "uninstall").string() + "\" /S");
  EXPECT_EQ(matches_registered_install(program, {user, machine}), std::nullopt);
  // A marker in the root turns the folder into a (broken) versioned layout.
  write_registration(machine, folder.string(), (folder / "uninstall").string());
  match = matches_registered_install(program, {machine});
  ASSERT_TRUE(match);
  file(base_ / "Apps" / "current-version.txt", "other");
  EXPECT_EQ(detect_installation_layout(program, match), std::nullopt);
}

TEST(RegistrationValues, FollowTheValueRules) {
  EXPECT_EQ(clean_registered_path("  /opt/larkwell \t"), fs::path("/opt/larkwell"));
  EXPECT_EQ(clean_registered_path("\"/opt/my tasks\""), fs::path("/opt/my tasks"));
  EXPECT_EQ(clean_registered_path("\"/opt/x\" /S"), std::nullopt);
  EXPECT_EQ(clean_registered_path("relative/path"), std::nullopt);
  EXPECT_EQ(clean_registered_path("\"\""), std::nullopt);
  EXPECT_EQ(clean_registered_path("\""), std::nullopt);

  auto dir = TempDir::create("registration-test");
  ASSERT_TRUE(dir);
  const fs::path at = dir->path() / "registration";
  std::ofstream(at, std::ios::binary)
      << "InstallLocation=/a\nUninstallString=/a/uninstall\nInstallLocation=/b\n";
  RegistrationValues values = read_uninstall_registration(at);
  EXPECT_EQ(values.install_location, std::nullopt) << "given twice";
  EXPECT_EQ(values.uninstall_string, "/a/uninstall");
  std::ofstream(at, std::ios::binary | std::ios::trunc)
      << std::string("InstallLocation=/a\0b\n", 21) << "UninstallString=\xff\n";
  values = read_uninstall_registration(at);
  EXPECT_EQ(values.install_location, std::nullopt);
  EXPECT_EQ(values.uninstall_string, std::nullopt);
}

TEST(StorePackage, FlatpakAndSnapAreUpdatedByTheirStore) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<bool> info;
    const char* message;  // nullptr: ok
  };
  const Case cases[] = {
      {{}, false, nullptr},
      {{{"FLATPAK_ID", "com.ostrel.todo"}}, false, "请通过 Microsoft Store 更新商店版"},
      {{{"SNAP", "/snap/larkwell/7"}}, false, "请通过 Microsoft Store 更新商店版"},
      {{}, true, "请通过 Microsoft Store 更新商店版"},
      {{}, std::nullopt, "无法确认安装渠道，请稍后重试"},
  };
  for (const Case& c : cases) {
    PackageProbe probe;
    probe.get_env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    probe.exists = [&](const fs::path& path) {
      EXPECT_EQ(path, fs::path("/.flatpak-info"));
      return c.info;
    };
    Status s = check_store_package(probe);
    if (c.message) {
      EXPECT_EQ(s.message(), c.message);
    } else {
      EXPECT_TRUE(s) << s.message();
    }
  }
}

}  // namespace
}  // namespace larkwell
