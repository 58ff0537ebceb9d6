#include "records/official_credentials_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

const Credentials kCredentials{"acc-1", "dc-1", "dsk_secret", "atk_token", "2030-01-02T03:04:05+08:00"};
constexpr const char* kStoredText =
    R"({"base_url":"https://api.example.com/","credentials":{"accountId":"acc-1","deviceCredentialId":"dc-1",)"
    R"("deviceSecret":"dsk_secret","accessToken":"atk_token","accessTokenExpiresAt":"2030-01-02T03:04:05+08:00"}})";

TEST(OfficialCredentialsJson, StoredFormIsCompactInOrderAndReadsBack) {
  const StoredSession session{"https://api.example.com/", kCredentials};
  const std::string written = write_stored_session_json(session);
  EXPECT_EQ(written, kStoredText);
  auto read = parse_stored_session(written);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, session);
  EXPECT_EQ(write_stored_session_json(*read), written);
}

TEST(OfficialCredentialsJson, StoredSessionTexts) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {kStoredText, true},
      {R"({"credentials":{"accessTokenExpiresAt":"2030-01-02T03:04:05+08:00","accessToken":"atk_token",)"
       R"("deviceSecret":"dsk_secret","deviceCredentialId":"dc-1","accountId":"acc-1","extra":[1,{"a":2}]},)"
       R"("note":{"x":[]},"base_url":"https://api.example.com/"})",
       true},
      {R"(["https://api.example.com/",["acc-1","dc-1","dsk_secret","atk_token","2030-01-02T03:04:05+08:00"]])",
       true},
      {" \n\t{\"base_url\":\"https://api.example.com/"
       "\",\"credentials\":[\"acc-1\",\"dc-1\",\"dsk_secret\",\"atk_token\","
       "\"2030-01-02T03:04:05+08:00\"]}\r\n",
       true},
      {R"(["https://api.example.com/",["acc-1","dc-1","dsk_secret","atk_token"]])", false},
      {R"({"base_url":"https://api.example.com/","credentials":null})", false},
      {R"({"base_url":"https://api.example.com/"})", false},
      {R"({"base_url":"https://api.example.com/","credentials":{"accountId":"acc-1","deviceCredentialId":"dc-1",)"
       R"("deviceSecret":"dsk_secret","accessToken":"atk_token"}})",
       false},
      {R"({"base_url":"https://api.example.com/","credentials":{"accountId":"acc-1","deviceCredentialId":"dc-1",)"
       R"("deviceSecret":"dsk_secret","accessToken":"atk_token","accessTokenExpiresAt":1893456000}})",
       false},
      {R"({"base_url":"a","base_url":"a","credentials":["acc-1","dc-1","dsk_secret","atk_token","t"]})",
       false},
      {R"({"baseUrl":"a","credentials":["acc-1","dc-1","dsk_secret","atk_token","t"]})", false},
      {"", false},
      {"null", false},
      {"\xEF\xBB\xBF{}", false},
  };
  for (const Case& c : cases) {
    auto read = parse_stored_session(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
    if (read.ok()) {
      EXPECT_EQ(read->credentials, kCredentials) << c.text;
    }
  }
  // Anything but white space after the value makes the entry damaged.
  EXPECT_FALSE(parse_stored_session(std::string(kStoredText) + " x").ok());
  EXPECT_TRUE(parse_stored_session(std::string(kStoredText) + " \n").ok());
}

TEST(OfficialCredentialsJson, EmptyTextsReadUnjudged) {
  auto read = parse_stored_session(R"({"base_url":"","credentials":["","","","",""]})");
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->credentials, Credentials{});
}

TEST(OfficialCredentialsJson, RefreshedTexts) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"accessToken":"atk_new","accessTokenExpiresAt":"2030-01-01T00:00:00Z"})", true},
      {R"({"accessTokenExpiresAt":"2030-01-01T00:00:00Z","tokenType":{"a":[1]},"accessToken":"atk_new"})",
       true},
      {R"(["atk_new","2030-01-01T00:00:00Z"])", true},
      {R"({"accessToken":"atk_new","accessTokenExpiresAt":"not a date"})", true},
      {R"({"accessToken":"atk_new","accessTokenExpiresAt":1893456000})", false},
      {R"({"accessToken":"atk_new"})", false},
      {R"({"accessToken":null,"accessTokenExpiresAt":"2030-01-01T00:00:00Z"})", false},
      {R"(["atk_new"])", false},
      {R"(["atk_new","t","x"])", false},
  };
  for (const Case& c : cases) {
    auto read = parse_refreshed(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
    if (read.ok()) {
      EXPECT_EQ(read->access_token, "atk_new");
    }
  }
}

TEST(OfficialCredentialsJson, CredentialsMemberNamesMatchExactly) {
  EXPECT_EQ(match_credentials_member("accessTokenExpiresAt"), CredentialsMember::access_token_expires_at);
  EXPECT_EQ(match_credentials_member("accountId"), CredentialsMember::account_id);
  EXPECT_FALSE(match_credentials_member("AccountId").has_value());
  EXPECT_FALSE(match_credentials_member("account_id").has_value());
  EXPECT_FALSE(match_credentials_member("").has_value());
}

TEST(OfficialCredentialsJson, OptionalCredentials) {
  for (const char* text : {"null", " \n null"}) {
    json_in::Reader reader(text);
    auto read = read_optional_credentials(reader);
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_FALSE(read->has_value());
  }
  for (const char* text : {"nul", "nulx", "n", "{}", "[]", "\"x\""}) {
    json_in::Reader reader(text);
    EXPECT_FALSE(read_optional_credentials(reader).ok()) << text;
  }
}

}  // namespace
}  // namespace larkwell
