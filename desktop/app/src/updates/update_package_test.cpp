#include "updates/update_package.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

UpdateManifest with_app_only() {
  UpdateManifest m;
  m.platform = "windows-x86_64";
  m.installer_type = "nsis";
  m.download_url = "https://u/downloads/larkwell/releases/full.exe";
  m.sha256 = std::string(64, 'a');
  m.byte_length = 100;
  m.app_only = AppOnlyInstaller{"https://u/downloads/larkwell/releases/app.exe", std::string(64, 'b'), 10,
                                "120.0.2210.91"};
  return m;
}

TEST(PackageChoice, AppOnlyOnlyForAnInstallationWithARecentRuntime) {
  struct Case {
    const char* what;
    bool app_only_present;
    std::optional<std::string> runtime;
    bool installed;
    bool app_only;
  };
  const Case cases[] = {
      {"the minimum itself", true, "120.0.2210.91", true, true},
      {"newer", true, "121.0.0.0", true, true},
      {"one below", true, "120.0.2210.90", true, false},
      {"portable copy", true, "121.0.0.0", false, false},
      {"three-part runtime", true, "121.0.0", true, false},
      {"no runtime version", true, std::nullopt, true, false},
      {"no app-only package", false, "121.0.0.0", true, false},
  };
  for (const Case& c : cases) {
    UpdateManifest m = with_app_only();
    if (!c.app_only_present) m.app_only.reset();
    ResolvedManifest r = select_download_package(m, c.runtime, c.installed);
    EXPECT_EQ(r.app_only_selected, c.app_only) << c.what;
    EXPECT_EQ(r.manifest.download_url, c.app_only ? m.app_only->download_url : m.download_url) << c.what;
    EXPECT_EQ(r.manifest.byte_length, c.app_only ? 10u : 100u) << c.what;
    EXPECT_EQ(r.manifest.app_only, m.app_only) << c.what;
  }
  UpdateManifest other = with_app_only();
  other.installer_type = "msi";
  EXPECT_FALSE(app_only_allowed(other, "121.0.0.0", true));
}

TEST(PackageChoice, MatchesSizeAndDigestIgnoringCase) {
  UpdateManifest m = with_app_only();
  EXPECT_TRUE(package_matches_manifest(m, 100, std::string(64, 'A')));
  EXPECT_EQ(package_matches_manifest(m, 99, std::string(64, 'a')).message(), "安装包校验失败，请重新下载");
  EXPECT_FALSE(package_matches_manifest(m, 100, std::string(63, 'a')));
  EXPECT_FALSE(package_matches_manifest(m, 100, std::string(64, 'b')));
  Sha256 sha;
  sha.update("abc");
  EXPECT_EQ(sha.finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace larkwell
