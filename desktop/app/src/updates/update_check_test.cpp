#include "updates/update_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "records/status_answers_json.h"
#include "test_support/update_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

PackageProbe not_packaged() {
  PackageProbe probe;
  probe.get_env = [](const char*) { return std::optional<std::string>(); };
  probe.exists = [](const std::filesystem::path&) { return std::optional<bool>(false); };
  return probe;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  UpdateCheckContext context(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    UpdateCheckContext c;
    c.state = &state;
    c.sink = &fx.sink;
    c.probe = not_packaged();
    c.origin = fx.origin;
    c.current_version = "0.2.17";
    c.clean_cache = [this] { ++cleanings; };
    c.timeout = timeout;
    return c;
  }
  bool has_latest() { return state.latest_manifest.lock()->value().has_value(); }

  test::UpdateServerFixture fx;
  UpdateState state;
  int cleanings = 0;
};

TEST_F(UpdateCheckTest, EachManifestRuleHasItsMessage) {
  const std::string invalid = "版本清单无效", broken = "版本清单校验失败", version = "版本号格式无效";
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string message;  // empty: accepted
  };
  const std::string other_port = "https://127.0.0.1:" + std::to_string(fx.server.port() + 1);
  const Case cases[] = {
      {"as built", [](Json&) {}, ""},
      {"ok false", [](Json& m) { m["ok"] = false; }, broken},
      {"product in capitals", [](Json& m) { m["product"] = "Larkwell"; }, broken},
      {"other platform", [](Json& m) { m["platform"] = "linux-x86_64"; }, broken},
      {"other channel", [](Json& m) { m["channel"] = "beta"; }, broken},
      {"other installer", [](Json& m) { m["installerType"] = "msi"; }, broken},
      {"other host",
       [&](Json& m) {
         m["downloadUrl"] =
             "https://localhost:" + std::to_string(fx.server.port()) + "/downloads/larkwell/releases/a.exe";
       },
       broken},
      {"other port", [&](Json& m) { m["downloadUrl"] = other_port + "/downloads/larkwell/releases/a.exe"; },
       broken},
      {"http",
       [&](Json& m) {
         m["downloadUrl"] =
             "http://127.0.0.1:" + std::to_string(fx.server.port()) + "/downloads/larkwell/releases/a.exe";
       },
       broken},
      {"user name",
       [&](Json& m) {
         m["downloadUrl"] =
             "https://u@127.0.0.1:" + std::to_string(fx.server.port()) + "/downloads/larkwell/releases/a.exe";
       },
       broken},
      {"query", [&](Json& m) { m["downloadUrl"] = fx.package_url() + "?x=1"; }, broken},
      {"empty query", [&](Json& m) { m["downloadUrl"] = fx.package_url() + "?"; }, broken},
      {"fragment", [&](Json& m) { m["downloadUrl"] = fx.package_url() + "#f"; }, broken},
      {"percent escape", [&](Json& m) { m["downloadUrl"] = fx.package_url("Larkwell%20Setup.exe"); }, broken},
      {"other path", [&](Json& m) { m["downloadUrl"] = fx.url("/downloads/other/a.exe"); }, broken},
      {"dot segments out", [&](Json& m) { m["downloadUrl"] = fx.package_url("../../x/a.exe"); }, broken},
      {"capital ending", [&](Json& m) { m["downloadUrl"] = fx.package_url("a.EXE"); }, broken},
      {"no address", [](Json& m) { m["downloadUrl"] = "not a url"; }, broken},
      {"digest of 63", [](Json& m) { m["sha256"] = std::string(63, 'a'); }, broken},
      {"digest of 65", [](Json& m) { m["sha256"] = std::string(65, 'a'); }, broken},
      {"digest not hex", [](Json& m) { m["sha256"] = std::string(63, 'a') + "g"; }, broken},
      {"digest in capitals", [](Json& m) { m["sha256"] = std::string(64, 'F'); }, ""},
      {"length 0", [](Json& m) { m["byteLength"] = 0; }, broken},
      {"length over 256 MiB", [](Json& m) { m["byteLength"] = 268435457; }, broken},
      {"length of 256 MiB", [](Json& m) { m["byteLength"] = 268435456; }, ""},
      {"notes of 8001 bytes", [](Json& m) { m["releaseNotes"] = std::string(8001, 'n'); }, broken},
      {"notes of 8000 bytes", [](Json& m) { m["releaseNotes"] = std::string(8000, 'n'); }, ""},
      {"time without offset", [](Json& m) { m["publishedAt"] = "2026-12-01T08:00:00"; }, broken},
      {"no time", [](Json& m) { m["publishedAt"] = "yesterday"; }, broken},
      {"app-only with three-part minimum",
       [&](Json& m) {
         m["appOnly"] = {{"downloadUrl", fx.package_url("app.exe")},
                         {"sha256", std::string(64, 'b')},
                         {"byteLength", 10},
                         {"minimumWebview2Version", "120.0.2210"}};
       },
       broken},
      {"app-only on another host",
       [&](Json& m) {
         m["appOnly"] = {{"downloadUrl", "https://example.com/downloads/larkwell/releases/app.exe"},
                         {"sha256", std::string(64, 'b')},
                         {"byteLength", 10},
                         {"minimumWebview2Version", "120.0.2210.91"}};
       },
       broken},
      {"app-only as it should be",
       [&](Json& m) {
         m["appOnly"] = {{"downloadUrl", fx.package_url("app.exe")},
                         {"sha256", std::string(64, 'b')},
                         {"byteLength", 10},
                         {"minimumWebview2Version", "120.0.2210.91"}};
       },
       ""},
      {"pre-release", [](Json& m) { m["version"] = "0.2.18-beta"; }, version},
      {"leading letter", [](Json& m) { m["version"] = "v0.2.18"; }, version},
      {"leading zero", [](Json& m) { m["version"] = "0.02.18"; }, version},
      {"fourth part", [](Json& m) { m["version"] = "0.2.18.1"; }, version},
      {"member missing", [](Json& m) { m.erase("sha256"); }, invalid},
      {"member of another type", [](Json& m) { m["byteLength"] = "1234"; }, invalid},
      {"not an object",
       [](Json& m) {
         m = Json::array({1, 2});
       },
       invalid},
  };
  for (const Case& c : cases) {
    Json m = fx.manifest();
    c.change(m);
    fx.serve_manifest(m.dump());
    fx.sink.clear();
    auto status = check_for_update(context());
    if (c.message.empty()) {
      ASSERT_TRUE(status) << c.what << ": " << status.message();
      EXPECT_TRUE(status->available) << c.what;
      EXPECT_TRUE(has_latest()) << c.what;
    } else {
      ASSERT_FALSE(status) << c.what;
      EXPECT_EQ(status.message(), c.message) << c.what;
      EXPECT_FALSE(has_latest()) << c.what;
      EXPECT_EQ(fx.sink.records().back(),
                (test::RecordedOperation{OperationKind::update_check, OperationStage::parse,
                                         ErrorCode::invalid_response, std::nullopt, std::nullopt}))
          << c.what;
    }
    EXPECT_FALSE(state.update_busy.load()) << c.what;
  }
}

TEST_F(UpdateCheckTest, AnswersTheStatusAndKeepsOnlyANewerManifest) {
  Json m = fx.manifest();
  fx.serve_manifest("\xEF\xBB\xBF\xEF\xBB\xBF" + m.dump());
  auto status = check_for_update(context());
  ASSERT_TRUE(status) << status.message();
  EXPECT_EQ(
      encode_update_status(*status),
      R"({"currentVersion":"0.2.17","channel":"standalone","installationMode":"automatic","available":true,)"
      R"("release":{"version":"0.2.18","releaseNotes":"修复了提醒","publishedAt":"2026-12-01T08:00:00+08:00"}})");
  EXPECT_EQ(state.latest_manifest.lock()->value()->download_url, fx.package_url());
  EXPECT_EQ(cleanings, 1);
  const auto stage = [](OperationStage s) {
    return test::RecordedOperation{OperationKind::update_check, s, std::nullopt, std::nullopt, std::nullopt};
  };
  EXPECT_EQ(fx.sink.records(), (std::vector{stage(OperationStage::request), stage(OperationStage::parse),
                                            stage(OperationStage::prepare), stage(OperationStage::persist)}));
  // The request carries no header of the program's own.
  auto requests = fx.server.requests_to(std::string(kManifestPath));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);

  for (const char* same_or_older : {"0.2.17", "0.1.99"}) {
    m["version"] = same_or_older;
    fx.serve_manifest(m.dump());
    status = check_for_update(context());
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(encode_update_status(*status),
              R"({"currentVersion":"0.2.17","channel":"standalone","installationMode":"automatic",)"
              R"("available":false,"release":null})");
    EXPECT_FALSE(has_latest()) << same_or_older;
  }
}

TEST_F(UpdateCheckTest, BodySizeEncodingAndStatusFailures) {
  // Padded with trailing white space to exactly the cap, then one byte more.
  std::string body = fx.manifest().dump();
  body.resize(kManifestBodyCap, ' ');
  fx.serve_manifest(body);
  EXPECT_TRUE(check_for_update(context()));
  fx.serve_manifest(body + " ");
  EXPECT_EQ(check_for_update(context()).message(), "版本清单过大");
  EXPECT_EQ(fx.sink.records().back().error_code, ErrorCode::response_too_large);

  Json m = fx.manifest();
  m["releaseNotes"] = "NOTE";
  std::string bad = m.dump();
  bad.replace(bad.find("NOTE"), 4, "\xff\xfe");
  fx.serve_manifest(bad);
  EXPECT_EQ(check_for_update(context()).message(), "版本清单编码无效");

  for (int code : {302, 404, 503}) {
    testing::ScriptedAnswer redirect = testing::ScriptedAnswer::json(code, fx.manifest().dump());
    redirect.headers.push_back({"Location", fx.url("/elsewhere.json")});
    fx.server.script(std::string(kManifestPath), redirect);
    fx.sink.clear();
    EXPECT_EQ(check_for_update(context()).message(), "更新服务暂不可用") << code;
    EXPECT_EQ(fx.sink.records().back(),
              (test::RecordedOperation{OperationKind::update_check, OperationStage::request,
                                       ErrorCode::unavailable, std::nullopt, std::nullopt}));
  }
  EXPECT_TRUE(fx.server.requests_to("/elsewhere.json").empty());

  testing::ScriptedAnswer stalled = testing::ScriptedAnswer::json(200, fx.manifest().dump());
  stalled.stall_before_head = true;
  fx.server.script(std::string(kManifestPath), stalled);
  auto timed_out = check_for_update(context(std::chrono::seconds(1)));
  fx.server.release_stalls();
  EXPECT_EQ(timed_out.message(), "无法检查更新，请稍后重试");
  EXPECT_EQ(fx.sink.records().back().error_code, ErrorCode::timeout);
  EXPECT_FALSE(state.update_busy.load());
}

TEST_F(UpdateCheckTest, BusyAndStorePackagesMakeNoRequest) {
  fx.serve_manifest(fx.manifest().dump());
  state.update_busy = true;
  EXPECT_EQ(check_for_update(context()).message(), "更新操作正在进行");
  EXPECT_TRUE(state.update_busy.load()) << "left to the command that set it";
  state.update_busy = false;

  UpdateCheckContext store = context();
  store.probe.get_env = [](const char* name) {
    return std::string(name) == "FLATPAK_ID" ? std::optional<std::string>("com.ostrel.todo") : std::nullopt;
  };
  auto status = check_for_update(store);
  ASSERT_TRUE(status);
  EXPECT_EQ(
      encode_update_status(*status),
      R"({"currentVersion":"0.2.17","channel":"store","installationMode":"automatic","available":false,"release":null})");
  EXPECT_TRUE(fx.server.requests().empty());
  EXPECT_TRUE(fx.sink.records().empty());
  EXPECT_EQ(cleanings, 0);
}

TEST(PackageRule, ComparesWithTheBuildsOrigin) {
  const UpdateOrigin shipped{"updates.example.com", 443};
  const std::string sha(64, 'a');
  EXPECT_TRUE(
      check_update_package("https://updates.example.com/downloads/larkwell/releases/a.exe", sha, 1, shipped));
  EXPECT_TRUE(check_update_package("https://updates.example.com:443/downloads/larkwell/releases/a.exe", sha,
                                   1, shipped));
  EXPECT_FALSE(check_update_package("https://updates.example.com:8443/downloads/larkwell/releases/a.exe", sha,
                                    1, shipped));
  EXPECT_FALSE(
      check_update_package("https://evil.example.com/downloads/larkwell/releases/a.exe", sha, 1, shipped));
  EXPECT_FALSE(check_update_package("https://updates.example.com/downloads/larkwell/releases/a b.exe", sha, 1,
                                    shipped));
  EXPECT_FALSE(check_update_package("https://updates.example.com/downloads/larkwell/releases\\a.exe", sha, 1,
                                    shipped));
}

}  // namespace
}  // namespace larkwell
