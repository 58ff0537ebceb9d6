#include "updates/update_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/fs.h"
#include "base/test_support/scoped_env.h"
#include "test_support/sandbox.h"
#include "test_support/update_fixture.h"
#include "updates/update_download.h"

namespace larkwell {
namespace {
namespace fs = std::filesystem;

std::string package_sha256(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finish();
}

// The package the fake server hands out: a script that writes its arguments, one a line, to the
// file its environment names, and ends.
constexpr std::string_view kFakeInstaller =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$LARKWELL_TEST_INSTALLER_OUT\"\n"
    "exit 0\n";

class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create("update-install-test");
    ASSERT_TRUE(dir) << dir.message();
    temp_.emplace(std::move(*dir));
    data_ = temp_->path() / "app-data";
    out_ = temp_->path() / "installer-args.txt";
    out_env_.emplace("LARKWELL_TEST_INSTALLER_OUT", out_.string());
    testing::ScriptedAnswer answer;
    answer.body = std::string(kFakeInstaller);
    answer.content_type = "application/octet-stream";
    fx.server.script(std::string(kPackagePathPrefix) + "LarkwellSetup-0.2.18.exe", answer);
    UpdateManifest m;
    m.ok = true;
    m.product = "larkwell";
    m.platform = "windows-x86_64";
    m.channel = "standalone";
    m.installer_type = "nsis";
    m.version = "0.2.18";
    m.download_url = fx.package_url();
    m.sha256 = package_sha256(kFakeInstaller);
    m.byte_length = kFakeInstaller.size();
    m.published_at = "2026-12-01T08:00:00Z";
    state.latest_manifest.lock()->value() = m;
  }
  UpdateDownloadContext download_context() {
    UpdateDownloadContext c;
    c.state = &state;
    c.sink = &fx.sink;
    c.probe = probe();
    c.current_version = "0.2.17";
    c.installation_root = [] { return std::optional<fs::path>(); };
    c.data_folder = [this]() -> Result<fs::path> { return data_; };
    return c;
  }
  UpdateInstallContext install_context() {
    UpdateInstallContext c;
    c.state = &state;
    c.sink = &fx.sink;
    c.probe = probe();
    c.installation_root = [] { return std::optional<fs::path>(); };
    c.emit = [this](const UpdateProgress& p) { events.push_back(p); };
    return c;
  }
  static PackageProbe probe() {
    PackageProbe p;
    p.get_env = [](const char*) { return std::optional<std::string>(); };
    p.exists = [](const fs::path&) { return std::optional<bool>(false); };
    return p;
  }
  fs::path installer_file() {
    auto slot = state.downloaded_package.lock();
    return (*slot)->has_value() ? (*slot)->value().cache_file.path() : fs::path();
  }

  test::UpdateServerFixture fx;
  UpdateState state;
  std::optional<TempDir> temp_;
  fs::path data_, out_;
  std::optional<larkwell::testing::ScopedEnv> out_env_;
  std::vector<UpdateProgress> events;
};

TEST_F(UpdateInstallTest, StartsTheVerifiedInstallerAndRetriesWithoutANewDownload) {
  EXPECT_EQ(install_update(install_context()).message(), "请先完成更新下载");
  ASSERT_TRUE(download_update(download_context()));
  const fs::path file = installer_file();
  const std::size_t fetched = fx.server.requests().size();

  EXPECT_EQ(install_update(install_context()).message(),
            "更新尚未完成，程序已保留。可点击安装更新重试，无需重新下载");
  EXPECT_EQ(test::read_file(out_), "/P\n/UPDATE\n/R\n/ARGS\n--show-after-update\n");
  // The start is recorded and written out before the installer is waited for.
  ASSERT_FALSE(fx.sink.records().empty());
  EXPECT_EQ(fx.sink.records().back(),
            (test::RecordedOperation{OperationKind::update_install, OperationStage::launch, std::nullopt,
                                     std::nullopt, std::nullopt}));
  EXPECT_EQ(fx.sink.flushes(), std::vector<std::size_t>{fx.sink.records().size()});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(encode_update_progress(events[0]).dump(),
            R"({"stage":"installing","downloadedBytes":)" + std::to_string(kFakeInstaller.size()) +
                R"(,"totalBytes":)" + std::to_string(kFakeInstaller.size()) + "}");
  EXPECT_EQ(encode_update_progress(events[1]).dump(),
            R"({"stage":"ready","downloadedBytes":0,"totalBytes":0})");
  EXPECT_FALSE(state.update_busy.load());

  // Again, from the same stored file, verified again.
  EXPECT_EQ(install_update(install_context()).message(),
            "更新尚未完成，程序已保留。可点击安装更新重试，无需重新下载");
  EXPECT_EQ(test::read_file(out_),
            "/P\n/UPDATE\n/R\n/ARGS\n--show-after-update\n/P\n/UPDATE\n/R\n/ARGS\n--show-after-update\n");
  EXPECT_EQ(fx.server.requests().size(), fetched) << "no new download";
  EXPECT_EQ(installer_file(), file);

  // Once started, the file is kept when its record goes; the next clean-up removes it.
  state.downloaded_package.lock()->value().reset();
  EXPECT_TRUE(fs::exists(file));
  clean_update_dir(file.parent_path());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(UpdateInstallTest, AFileChangedAfterTheDownloadIsNotStarted) {
  ASSERT_TRUE(download_update(download_context()));
  const fs::path file = installer_file();
  struct Case {
    const char* what;
    std::string content;
    std::string message;
    ErrorCode code;
  };
  const std::string right(kFakeInstaller);
  std::string evil = "#!/bin/sh\necho evil > \"$LARKWELL_TEST_INSTALLER_OUT\"\n";
  evil.resize(right.size(), '#');
  const Case cases[] = {
      {"one byte more", right + "#", "安装包大小不符", ErrorCode::size_mismatch},
      {"one byte less", right.substr(0, right.size() - 1), "安装包校验失败，请重新下载",
       ErrorCode::size_mismatch},
      {"another content", evil, "安装包校验失败，请重新下载", ErrorCode::checksum_mismatch},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(install_update(install_context()).message(), c.message) << c.what;
    EXPECT_EQ(fx.sink.records().back(),
              (test::RecordedOperation{OperationKind::update_install, OperationStage::parse, c.code,
                                       std::nullopt, std::nullopt}))
        << c.what;
    EXPECT_FALSE(fs::exists(out_)) << c.what << ": nothing was started";
  }

  // A file swapped for another one of the same name is no longer the verified one.
  fs::remove(file);
  std::ofstream(file, std::ios::binary) << right;
  EXPECT_EQ(install_update(install_context()).message(), "安装包已失效，请重新下载");
  EXPECT_FALSE(fs::exists(out_));
  EXPECT_FALSE(state.update_busy.load());
}

TEST_F(UpdateInstallTest, AFailedStartIsRecordedWithItsClassAndWrittenAtOnce) {
  // A package the system cannot start: no program and no script header.
  const std::string dud = "not an installer\n";
  testing::ScriptedAnswer answer;
  answer.body = dud;
  answer.content_type = "application/octet-stream";
  fx.server.script(std::string(kPackagePathPrefix) + "LarkwellSetup-0.2.18.exe", answer);
  {
    auto latest = state.latest_manifest.lock();
    latest->value()->sha256 = package_sha256(dud);
    latest->value()->byte_length = dud.size();
  }
  ASSERT_TRUE(download_update(download_context()));
  fx.sink.clear();

  EXPECT_EQ(install_update(install_context()).message(),
            "无法启动更新，请重试（系统错误 " + std::to_string(ENOEXEC) + "）");
  diagnostics::UpdateLaunchContext launch;
  launch.os_error_code = ENOEXEC;
  launch.failure_class = diagnostics::LaunchFailureClass::invalid_executable;
  const auto records = fx.sink.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back(),
            (test::RecordedOperation{OperationKind::update_install, OperationStage::launch,
                                     ErrorCode::launch_failed, std::nullopt, std::nullopt, launch}));
  EXPECT_EQ(fx.sink.flushes(), std::vector<std::size_t>{records.size()}) << "written right after the record";
  EXPECT_FALSE(state.update_busy.load());
}

TEST(InstallerCommandLine, AppOnlyGetsTheRootRaw) {
  EXPECT_EQ(installer_arguments(false, fs::path("/opt/My Tasks")),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--show-after-update"}));
  EXPECT_EQ(
      installer_arguments(true, fs::path("/opt/My Tasks")),
      (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--show-after-update", "/D=/opt/My Tasks"}));
  using diagnostics::LaunchFailureClass;
  EXPECT_EQ(launch_failure_class(EACCES), LaunchFailureClass::permission_denied);
  EXPECT_EQ(launch_failure_class(ENOEXEC), LaunchFailureClass::invalid_executable);
  EXPECT_EQ(launch_failure_class(ENOENT), LaunchFailureClass::not_found);
  EXPECT_EQ(launch_failure_class(0), LaunchFailureClass::unknown);
  EXPECT_EQ(launch_failure_class(EIO), LaunchFailureClass::other);
}

}  // namespace
}  // namespace larkwell
