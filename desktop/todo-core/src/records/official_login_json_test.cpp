#include "records/official_login_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(OfficialLoginJson, LoginAttemptTexts) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> interval;  // none: refused
  };
  const Case cases[] = {
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":2000})", 2000},
      {R"({"pollIntervalMs":0,"expiresAt":"e","extra":{"a":[1,2]},"qrCodeDataUrl":"q","pollToken":"p","loginId":"l"})",
       0},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":60000,"more":[]})",
       60000},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":18446744073709551615})",
       UINT64_MAX},
      {R"(["l","p","q","e",1500])", 1500},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":1.5})",
       std::nullopt},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":"2000"})",
       std::nullopt},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":-1})",
       std::nullopt},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":null})",
       std::nullopt},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":1e3})",
       std::nullopt},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":18446744073709551616})",
       std::nullopt},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":5,"pollIntervalMs":2000})",
       std::nullopt},
      {R"({"pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":2000})", std::nullopt},
      {R"({"loginId":"l","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":2000})", std::nullopt},
      {R"({"loginId":"l","pollToken":"p","expiresAt":"e","pollIntervalMs":2000})", std::nullopt},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","pollIntervalMs":2000})", std::nullopt},
      {R"({"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e"})", std::nullopt},
      {R"({"loginId":"l","loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":2})",
       std::nullopt},
      {R"(["l","p","q","e"])", std::nullopt},
      {R"({"x":null,"x":1,"loginId":"l","pollToken":"p","qrCodeDataUrl":"q","expiresAt":"e","pollIntervalMs":2})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = parse_login_attempt(c.text);
    EXPECT_EQ(read.ok(), c.interval.has_value()) << c.text << (read.ok() ? "" : ": " + read.message());
    if (!read.ok() || !c.interval) continue;
    EXPECT_EQ(*read, (LoginAttempt{"l", "p", "q", "e", *c.interval})) << c.text;
  }
}

TEST(OfficialLoginJson, PollTexts) {
  const Credentials credentials{"a", "d", "s", "t", "x"};
  struct Case {
    const char* text;
    bool reads;
    bool has_credentials = false;
  };
  const Case cases[] = {
      {R"({"product":"larkwell","status":"pending","expiresAt":"e"})", true},
      {R"({"product":"larkwell","status":"pending","expiresAt":"e","credentials":null})", true},
      {R"({"product":"larkwell","status":"confirmed","expiresAt":"e",)"
       R"("credentials":{"accountId":"a","deviceCredentialId":"d","deviceSecret":"s","accessToken":"t",)"
       R"("accessTokenExpiresAt":"x","scope":["all"]}})",
       true, true},
      {R"({"product":"Larkwell","status":"whatever","expiresAt":"e","user":{"n":1}})", true},
      {R"(["larkwell","pending","e",null])", true},
      {R"(["larkwell","confirmed","e",["a","d","s","t","x"]])", true, true},
      {R"(["larkwell","pending","e"])", false},
      {R"({"status":"pending","expiresAt":"e"})", false},
      {R"({"product":"larkwell","status":"pending","expiresAt":5})", false},
      {R"({"product":"larkwell","status":"confirmed","expiresAt":"e",)"
       R"("credentials":{"accountId":"a","deviceCredentialId":"d","deviceSecret":"s","accessToken":"t"}})",
       false},
      {R"({"product":"larkwell","status":"pending","expiresAt":"e","credentials":"none"})", false},
      {R"({"product":"larkwell","status":"pending","expiresAt":"e","credentials":nul})", false},
      {R"({"product":"larkwell","status":"pending","expiresAt":"e","credentials":null,"credentials":null})",
       false},
      {R"({"product":"larkwell","user":{"n":1},"status":"pending","expiresAt":"e","user":{"n":1}})", false},
  };
  for (const Case& c : cases) {
    auto read = parse_poll(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
    if (!read.ok()) continue;
    EXPECT_EQ(read->credentials.has_value(), c.has_credentials) << c.text;
    if (c.has_credentials) {
      EXPECT_EQ(*read->credentials, credentials);
    }
  }
}

TEST(OfficialLoginJson, LoginStateWritesAllFiveMembers) {
  EXPECT_EQ(encode_login_state(
                {"pending", "data:image/png;base64,AAAA", "2030-01-01T00:00:00Z", 2000, std::nullopt}),
            R"({"status":"pending","qrCodeDataUrl":"data:image/png;base64,AAAA",)"
            R"("expiresAt":"2030-01-01T00:00:00Z","pollIntervalMs":2000,"account":null})");
  EXPECT_EQ(
      encode_login_state({"expired", std::nullopt, std::nullopt, 1000, std::nullopt}),
      R"({"status":"expired","qrCodeDataUrl":null,"expiresAt":null,"pollIntervalMs":1000,"account":null})");
  EXPECT_EQ(encode_login_state(
                {"confirmed", std::nullopt, "e", 10000, AccountState{true, true, "acc-1", "已登录"}}),
            R"({"status":"confirmed","qrCodeDataUrl":null,"expiresAt":"e","pollIntervalMs":10000,)"
            R"("account":{"configured":true,"loggedIn":true,"accountId":"acc-1","message":"已登录"}})");
  EXPECT_EQ(encode_account_state({false, false, std::nullopt, "官方服务未配置"}),
            R"({"configured":false,"loggedIn":false,"accountId":null,"message":"官方服务未配置"})");
}

}  // namespace
}  // namespace larkwell
