#include "platform/net/https_client.h"

#include <gtest/gtest.h>

#include "platform/net/test_trust_anchor.h"
#include "testing/loopback_https.h"

namespace larkwell::platform::net {
namespace {

using testing::LoopbackHttpsServer;
using testing::ScriptedAnswer;
using testing::TestAuthority;

class HttpsClientTest : public ::testing::Test {
 protected:
  HttpsClientTest() { set_test_trust_anchor(authority.pem()); }
  ~HttpsClientTest() override { set_test_trust_anchor(std::nullopt); }

  // Generous by default: a handshake under the sanitizers on a loaded machine can take seconds.
  HttpsClient client(std::chrono::milliseconds total = std::chrono::seconds(120)) {
    HttpsOptions options;
    options.connect_timeout = std::chrono::seconds(120);
    options.total_timeout = total;
    options.user_agent = "Larkwell/0.2.17";
    Result<HttpsClient> built = HttpsClient::build(options);
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  }

  HttpsRequest get(const std::string& path) { return {"GET", server.origin() + path, {}, std::nullopt}; }

  TestAuthority authority;
  LoopbackHttpsServer server{authority.issue()};
};

TEST_F(HttpsClientTest, SendsTheRequestAsGivenAndReadsTheAnswer) {
  server.script("/v1/larkwell/echo", ScriptedAnswer::json(201, R"({"ok":true})"));
  HttpsRequest request{
      "POST",
      server.origin() + "/v1/larkwell/echo",
      {{"Content-Type", "application/json", false}, {"Authorization", "Bearer tok_secret", true}},
      std::string(R"({"a":1})")};
  BufferedAnswer answer = client().fetch(request, {});
  ASSERT_EQ(answer.transfer.failure, TransportFailure::none) << answer.transfer.detail;
  EXPECT_EQ(answer.head.status, 201);
  EXPECT_EQ(answer.body, R"({"ok":true})");
  EXPECT_EQ(answer.head.header("content-type"), "application/json");

  auto logged = server.requests();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].method, "POST");
  EXPECT_EQ(logged[0].target, "/v1/larkwell/echo");
  EXPECT_EQ(logged[0].body, R"({"a":1})");
  EXPECT_EQ(logged[0].header("User-Agent"), "Larkwell/0.2.17");
  EXPECT_EQ(logged[0].header("Authorization"), "Bearer tok_secret");
  EXPECT_EQ(logged[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(logged[0].header("Accept"));
  EXPECT_FALSE(logged[0].header("Expect"));
}

TEST_F(HttpsClientTest, SendsThePathExactlyAsSerialised) {
  server.script("/v1/a b/%2F", ScriptedAnswer::json(200, "{}"));
  BufferedAnswer answer = client().fetch(get("/v1/a%20b/%2F/../x"), {});
  ASSERT_EQ(answer.transfer.failure, TransportFailure::none) << answer.transfer.detail;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/a%20b/%2F/../x");
}

TEST_F(HttpsClientTest, RefusesCertificatesItDoesNotTrust) {
  TestAuthority stranger("Another Authority");
  LoopbackHttpsServer other(stranger.issue());
  BufferedAnswer answer = client().fetch({"GET", other.origin() + "/", {}, std::nullopt}, {});
  EXPECT_EQ(answer.transfer.failure, TransportFailure::network);
  EXPECT_FALSE(answer.transfer.head_received);
  EXPECT_TRUE(other.requests().empty());

  // A certificate of the trusted authority that names another host.
  LoopbackHttpsServer misnamed(authority.issue({"elsewhere.example"}, {}));
  answer = client().fetch({"GET", misnamed.origin() + "/", {}, std::nullopt}, {});
  EXPECT_EQ(answer.transfer.failure, TransportFailure::network);
  EXPECT_TRUE(misnamed.requests().empty());

  // The system's store alone does not know the test authority.
  set_test_trust_anchor(std::nullopt);
  answer = client().fetch(get("/"), {});
  EXPECT_EQ(answer.transfer.failure, TransportFailure::network);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsClientTest, NeverFollowsARedirectNorSpeaksPlainHttp) {
  ScriptedAnswer redirect = ScriptedAnswer::json(302, "{}");
  redirect.headers = {{"Location", server.origin() + "/elsewhere"}};
  server.script("/moved", redirect);
  BufferedAnswer answer = client().fetch(get("/moved"), {});
  EXPECT_EQ(answer.transfer.failure, TransportFailure::none);
  EXPECT_EQ(answer.head.status, 302);
  EXPECT_EQ(server.requests().size(), 1u);

  answer = client().fetch(
      {"GET", "http://127.0.0.1:" + std::to_string(server.port()) + "/", {}, std::nullopt}, {});
  EXPECT_EQ(answer.transfer.failure, TransportFailure::configuration);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpsClientTest, CapsTheBodyWhileItArrives) {
  const std::size_t cap = 1000;
  server.script("/exact", ScriptedAnswer::json(200, std::string(cap, 'a')));
  server.script("/over", ScriptedAnswer::json(200, std::string(3 * cap, 'b')));
  BufferLimits limits;
  limits.cap = cap;
  BufferedAnswer exact = client().fetch(get("/exact"), limits);
  EXPECT_FALSE(exact.over_cap);
  EXPECT_EQ(exact.body.size(), cap);
  BufferedAnswer over = client().fetch(get("/over"), limits);
  EXPECT_TRUE(over.over_cap);
  EXPECT_TRUE(over.transfer.stopped_by_sink);
  EXPECT_EQ(over.body.size(), cap + 1);

  limits.refuse_declared_over_cap = true;
  over = client().fetch(get("/over"), limits);
  EXPECT_TRUE(over.over_cap);
  EXPECT_TRUE(over.body.empty());
}

TEST_F(HttpsClientTest, SkipsTheBodyOfStatusesNotToBeRead) {
  server.script("/moved", ScriptedAnswer::json(301, std::string(5000, 'x')));
  BufferLimits limits;
  limits.read_body_for = [](int status) { return status < 300 || status > 399; };
  BufferedAnswer answer = client().fetch(get("/moved"), limits);
  EXPECT_TRUE(answer.body_skipped);
  EXPECT_TRUE(answer.body.empty());
  EXPECT_EQ(answer.head.status, 301);
}

TEST_F(HttpsClientTest, ABodyShorterThanItsDeclaredLengthIsAFailureAfterTheHead) {
  ScriptedAnswer lying = ScriptedAnswer::json(200, R"({"ok":)");
  lying.declared_length = 100;
  server.script("/short", lying);
  BufferedAnswer answer = client().fetch(get("/short"), {});
  EXPECT_EQ(answer.transfer.failure, TransportFailure::network);
  EXPECT_TRUE(answer.transfer.head_received);
  EXPECT_EQ(answer.head.content_length, 100u);
}

TEST_F(HttpsClientTest, TimeOutsTellWhetherTheHeadHadArrived) {
  ScriptedAnswer stalled_head = ScriptedAnswer::json(200, "{}");
  stalled_head.stall_before_head = true;
  server.script("/silent", stalled_head);
  BufferedAnswer answer = client(std::chrono::milliseconds(1500)).fetch(get("/silent"), {});
  EXPECT_EQ(answer.transfer.failure, TransportFailure::timeout);
  EXPECT_FALSE(answer.transfer.head_received);

  ScriptedAnswer stalled_body = ScriptedAnswer::json(200, std::string(4000, 'z'));
  stalled_body.stall_after_bytes = 100;
  server.script("/halfway", stalled_body);
  server.script("/quick", ScriptedAnswer::json(200, "{}"));
  const auto past_the_head =
      testing::time_out_past_the_head([&] { (void)client().fetch(get("/quick"), {}); });
  answer = client(past_the_head).fetch(get("/halfway"), {});
  EXPECT_EQ(answer.transfer.failure, TransportFailure::timeout);
  EXPECT_TRUE(answer.transfer.head_received);
  EXPECT_EQ(answer.body, std::string(100, 'z'));
}

}  // namespace
}  // namespace larkwell::platform::net
