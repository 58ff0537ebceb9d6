#pragma once
// A test's own update server: a fresh test authority trusted through the test build's seam, an
// HTTPS fake on loopback serving the manifest, LARKWELL_TEST_UPDATE_ORIGIN naming it, a manifest
// of a newer release whose package lies on it, and a diagnostics sink that keeps what it is told.

#include <string>

#include "base/test_support/scoped_env.h"
#include "platform/invoke.h"
#include "test_support/official_fixture.h"
#include "testing/loopback_https.h"
#include "testing/test_ca.h"
#include "updates/update_server.h"

namespace larkwell::test {

class UpdateServerFixture {
 public:
  UpdateServerFixture()
      : server(authority.issue()),
        anchor(authority.pem()),
        origin_env("LARKWELL_TEST_UPDATE_ORIGIN", server.origin()),
        origin{"127.0.0.1", static_cast<std::uint16_t>(server.port())} {}

  // "https://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const { return server.origin() + path; }
  std::string package_url(const std::string& file = "LarkwellSetup-0.2.18.exe") const {
    return url(std::string(kPackagePathPrefix) + file);
  }
  // A valid manifest of release 0.2.18.
  platform::Json manifest() const {
    return platform::Json{{"ok", true},
                          {"product", "larkwell"},
                          {"platform", "windows-x86_64"},
                          {"channel", "standalone"},
                          {"installerType", "nsis"},
                          {"version", "0.2.18"},
                          {"downloadUrl", package_url()},
                          {"sha256", std::string(64, 'a')},
                          {"byteLength", 1234},
                          {"releaseNotes", "修复了提醒"},
                          {"publishedAt", "2026-12-01T08:00:00+08:00"}};
  }
  void serve_manifest(std::string body, int status = 200) {
    server.script(std::string(kManifestPath), testing::ScriptedAnswer::json(status, std::move(body)));
  }

  testing::TestAuthority authority;
  testing::LoopbackHttpsServer server;
  ScopedTrustAnchor anchor;
  larkwell::testing::ScopedEnv origin_env;
  UpdateOrigin origin;
  RecordingSink sink;
};

}  // namespace larkwell::test
