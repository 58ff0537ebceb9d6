#include "updates/update_download.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "base/fs.h"
#include "test_support/sandbox.h"
#include "test_support/update_fixture.h"

namespace larkwell {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> names_if_any(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

std::string sha256_of(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finish();
}

class UpdateDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create("update-download-test");
    ASSERT_TRUE(dir) << dir.message();
    temp_.emplace(std::move(*dir));
    data_ = temp_->path() / "app-data";
    body_.resize(300 * 1024);
    for (std::size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>((i * 131) % 251);
    serve(body_);
    announce(sha256_of(body_), body_.size());
  }
  void serve(std::string body, bool chunked = false) {
    testing::ScriptedAnswer answer;
    answer.body = std::move(body);
    answer.content_type = "application/octet-stream";
    answer.chunked = chunked;
    fx.server.script(package_path(), answer);
  }
  void announce(const std::string& sha256, std::uint64_t length) {
    UpdateManifest m;
    m.ok = true;
    m.product = "larkwell";
    m.platform = "windows-x86_64";
    m.channel = "standalone";
    m.installer_type = "nsis";
    m.version = "0.2.18";
    m.download_url = fx.package_url();
    m.sha256 = sha256;
    m.byte_length = length;
    m.release_notes = "";
    m.published_at = "2026-12-01T08:00:00Z";
    state.latest_manifest.lock()->value() = m;
  }
  static std::string package_path() { return std::string(kPackagePathPrefix) + "LarkwellSetup-0.2.18.exe"; }
  UpdateDownloadContext context() {
    UpdateDownloadContext c;
    c.state = &state;
    c.sink = &fx.sink;
    c.probe.get_env = [](const char*) { return std::optional<std::string>(); };
    c.probe.exists = [](const fs::path&) { return std::optional<bool>(false); };
    c.current_version = "0.2.17";
    c.installation_root = [] { return std::optional<fs::path>(); };
    c.data_folder = [this]() -> Result<fs::path> { return data_; };
    c.emit = [this](const UpdateProgress& p) {
      std::lock_guard<std::mutex> lock(mutex_);
      events.push_back(p);
      if (on_progress) on_progress(p);
    };
    c.stop = stop.get_token();
    return c;
  }
  fs::path cache() const { return data_ / "updates"; }
  bool stored() { return state.downloaded_package.lock()->value().has_value(); }
  ErrorCode last_code() { return *fx.sink.records().back().error_code; }

  test::UpdateServerFixture fx;
  UpdateState state;
  std::optional<TempDir> temp_;
  fs::path data_;
  std::string body_;
  std::mutex mutex_;
  std::vector<UpdateProgress> events;
  std::function<void(const UpdateProgress&)> on_progress;
  std::stop_source stop;
};

TEST_F(UpdateDownloadTest, StreamsVerifiesAndKeepsTheInstaller) {
  // A file of an earlier run is stale; the new download removes it.
  fs::create_directories(cache());
  const std::string stale = new_update_file_name("0.2.17");
  std::ofstream(cache() / stale) << "old";

  ASSERT_TRUE(download_update(context()));
  ASSERT_GE(events.size(), 3u);
  const std::uint64_t total = body_.size();
  EXPECT_EQ(events.front().stage, "downloading");
  EXPECT_EQ(events.front().downloaded_bytes, 0u);
  EXPECT_EQ(events[events.size() - 2].stage, "downloading");
  EXPECT_EQ(events[events.size() - 2].downloaded_bytes, total);
  EXPECT_EQ(events.back().stage, "ready");
  EXPECT_EQ(events.back().downloaded_bytes, total);
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_GT(events[i].downloaded_bytes, events[i - 1].downloaded_bytes);
    EXPECT_EQ(events[i].total_bytes, total);
  }
  EXPECT_EQ(encode_update_progress(events.back()).dump(), R"({"stage":"ready","downloadedBytes":)" +
                                                              std::to_string(total) + R"(,"totalBytes":)" +
                                                              std::to_string(total) + "}");

  const auto files = names_if_any(cache());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(is_update_file_name(files[0]));
  EXPECT_TRUE(files[0].starts_with("LarkwellSetup-0.2.18-"));
  EXPECT_EQ(test::read_file(cache() / files[0]), body_);
  EXPECT_TRUE(stored());
  EXPECT_FALSE(state.update_busy.load());

  // A second download discards the first one's file before it fetches, even when it then fails.
  serve("short");
  EXPECT_FALSE(download_update(context()));
  EXPECT_TRUE(names_if_any(cache()).empty());
  EXPECT_FALSE(stored());
}

TEST_F(UpdateDownloadTest, AWrongSizeOrDigestLeavesNoFile) {
  struct Case {
    const char* what;
    std::string body;
    bool chunked;
    std::optional<std::string> sha256;  // of the announcement; none: the body's
    std::string message;
    ErrorCode code;
  };
  const std::string right = body_;
  const Case cases[] = {
      {"stated length one byte more", right + "x", false, sha256_of(right), "安装包大小不符",
       ErrorCode::size_mismatch},
      {"stated length one byte less", right.substr(1), false, sha256_of(right), "安装包大小不符",
       ErrorCode::size_mismatch},
      {"one byte more, no stated length", right + "x", true, sha256_of(right), "安装包大小不符",
       ErrorCode::size_mismatch},
      {"one byte less, no stated length", right.substr(1), true, sha256_of(right.substr(1)),
       "安装包校验失败，请重新下载", ErrorCode::size_mismatch},
      {"another digest", right, false, std::string(64, 'a'), "安装包校验失败，请重新下载",
       ErrorCode::checksum_mismatch},
  };
  for (const Case& c : cases) {
    serve(c.body, c.chunked);
    announce(*c.sha256, right.size());
    EXPECT_EQ(download_update(context()).message(), c.message) << c.what;
    EXPECT_EQ(last_code(), c.code) << c.what;
    EXPECT_TRUE(names_if_any(cache()).empty()) << c.what;
    EXPECT_FALSE(stored()) << c.what;
    EXPECT_FALSE(state.update_busy.load()) << c.what;
  }
  // The digest in capitals is the same digest.
  serve(right);
  std::string upper = sha256_of(right);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  announce(upper, right.size());
  EXPECT_TRUE(download_update(context()));
}

TEST_F(UpdateDownloadTest, RefusalsBeforeAndDuringTheTransfer) {
  testing::ScriptedAnswer redirect;
  redirect.status = 302;
  redirect.headers.push_back({"Location", fx.url("/elsewhere.exe")});
  fx.server.script(package_path(), redirect);
  EXPECT_EQ(download_update(context()).message(), "下载服务暂不可用");
  EXPECT_EQ(last_code(), ErrorCode::unavailable);
  EXPECT_TRUE(fx.server.requests_to("/elsewhere.exe").empty());
  EXPECT_TRUE(names_if_any(cache()).empty());

  // The network goes away in the middle.
  testing::ScriptedAnswer cut;
  cut.body = body_;
  cut.content_type = "application/octet-stream";
  cut.stall_after_bytes = body_.size() / 2;
  fx.server.script(package_path(), cut);
  on_progress = [&](const UpdateProgress& p) {
    if (p.downloaded_bytes >= body_.size() / 2) fx.server.release_stalls();
  };
  EXPECT_EQ(download_update(context()).message(), "下载中断，请重试");
  EXPECT_EQ(last_code(), ErrorCode::network);
  EXPECT_TRUE(names_if_any(cache()).empty());
  EXPECT_FALSE(state.update_busy.load());
  on_progress = nullptr;

  state.update_busy = true;
  EXPECT_EQ(download_update(context()).message(), "更新操作正在进行");
  EXPECT_TRUE(state.update_busy.load());
  state.update_busy = false;

  auto probe = context();
  probe.probe.get_env = [](const char* name) {
    return std::string(name) == "SNAP" ? std::optional<std::string>("/snap/x") : std::nullopt;
  };
  EXPECT_EQ(download_update(probe).message(), "请通过 Microsoft Store 更新商店版");

  announce(sha256_of(body_), body_.size());
  state.latest_manifest.lock()->value()->version = "0.2.17";
  EXPECT_EQ(download_update(context()).message(), "没有可安装的新版本");
  state.latest_manifest.lock()->value().reset();
  EXPECT_EQ(download_update(context()).message(), "请先检查新版本");
}

TEST_F(UpdateDownloadTest, AnAbandonedDownloadLeavesNothing) {
  serve(body_);
  bool stopped = false;
  on_progress = [&](const UpdateProgress& p) {
    if (p.downloaded_bytes > 0 && !stopped) {
      stopped = true;
      stop.request_stop();
    }
  };
  EXPECT_FALSE(download_update(context()));
  EXPECT_TRUE(stopped);
  EXPECT_NE(events.back().stage, "ready");
  EXPECT_TRUE(names_if_any(cache()).empty());
  EXPECT_FALSE(stored());
  EXPECT_FALSE(state.update_busy.load());
}

TEST_F(UpdateDownloadTest, ACacheFolderSwappedForALinkKeepsEverythingOutsideUntouched) {
  const fs::path outside = temp_->path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "mine";
  bool swapped = false;
  on_progress = [&](const UpdateProgress& p) {
    if (p.downloaded_bytes > 0 && !swapped) {
      swapped = true;
      fs::rename(cache(), data_ / "moved");
      fs::create_directory_symlink(outside, cache());
    }
  };
  EXPECT_EQ(download_update(context()).message(), "无法读取已下载的安装包");
  EXPECT_TRUE(swapped);
  EXPECT_EQ(names_if_any(outside), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(test::read_file(outside / "keep.txt"), "mine");
  EXPECT_FALSE(stored());
  // The moved folder keeps the unfinished file for the next clean-up of the real folder.
  EXPECT_EQ(names_if_any(data_ / "moved").size(), 1u);
}

}  // namespace
}  // namespace larkwell
