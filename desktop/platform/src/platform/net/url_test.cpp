#include "platform/net/url.h"

#include <gtest/gtest.h>

namespace larkwell::platform::net {
namespace {

struct Case {
  const char* input;
  const char* href;  // nullptr: the input does not parse
};

TEST(ParseUrl, AbsoluteAddressesAsBrowsersReadThem) {
  const Case cases[] = {
      {"https://example.com", "https://example.com/"},
      {"HTTPS://EXAMPLE.com:443/", "https://example.com/"},
      {"https://example.com:8443", "https://example.com:8443/"},
      {"https://example.com:008443/", "https://example.com:8443/"},
      {"https://example.com:/", "https://example.com/"},
      {"  https://example.com/ \n", "https://example.com/"},
      {"https://exa\tmp\nle.com/", "https://example.com/"},
      {"https:example.com", "https://example.com/"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
      {"https:////example.com///", "https://example.com///"},
      {"https://user:pw@example.com/", "https://user:pw@example.com/"},
      {"https://@example.com/", "https://example.com/"},
      {"https://a@b@example.com/", "https://a%40b@example.com/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://2130706433/", "https://127.0.0.1/"},
      {"https://[0:0:0:0:0:0:0:1]:8443/", "https://[::1]:8443/"},
      {"https://[1:0:0:2::3:0]/", "https://[1::2:0:0:3:0]/"},
      {"https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/"},
      {"https://\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xA1\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5.com/",
       "https://example.com/"},
      {"https://b\xC3\xBC"
       "cher.de/",
       "https://xn--bcher-kva.de/"},
      {"https://ex%41mple.com/", "https://example.com/"},
      {"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {"https://example.com/%2e%2E/x/.%2e", "https://example.com/"},
      {"https://example.com/a b?c d#e f", "https://example.com/a%20b?c%20d#e%20f"},
      {"https://example.com/'?'", "https://example.com/'?%27"},
      {"https://example.com/{x}^|", "https://example.com/%7Bx%7D^|"},
      {"https://example.com/%zz", "https://example.com/%zz"},
      {"http://example.com:80/", "http://example.com/"},
      {"https://exa mple.com/", nullptr},
      {"https://exam<ple.com/", nullptr},
      {"https://example.com:65536/", nullptr},
      {"https://example.com:12a/", nullptr},
      {"https:///", nullptr},
      {"https://user@/", nullptr},
      {"https://1.2.3.4.5/", nullptr},
      {"https://256.0.0.1/", nullptr},
      {"https://[::1/", nullptr},
      {"https://[1::2::3]/", nullptr},
      {"mailto:someone@example.com", nullptr},
      {"file:///etc/passwd", nullptr},
      {"//example.com/", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    Result<Url> url = parse_url(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.ok()) << c.input << " -> " << (url.ok() ? url->href() : "");
      continue;
    }
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.message();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(ParseUrl, PartsOfTheAddress) {
  Result<Url> url = parse_url("https://user:pw@Example.com:8443/a/b?q=1#top");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path_text(), "/a/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "top");

  Result<Url> bare = parse_url("https://example.com");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->path, std::vector<std::string>{""});
  EXPECT_FALSE(bare->query);
  EXPECT_FALSE(bare->fragment);
  Result<Url> empty_query = parse_url("https://example.com/?#");
  ASSERT_TRUE(empty_query.ok());
  EXPECT_EQ(empty_query->query, "");
  EXPECT_EQ(empty_query->fragment, "");
}

TEST(ParseUrl, ReferencesResolvedAgainstABase) {
  Result<Url> base = parse_url("https://api.example.com/");
  ASSERT_TRUE(base.ok());
  Result<Url> nested = parse_url("https://api.example.com/api/");
  ASSERT_TRUE(nested.ok());
  struct RelativeCase {
    const Url* base;
    const char* input;
    const char* href;
  };
  const RelativeCase cases[] = {
      {&*base, "v1/larkwell/auth/begin", "https://api.example.com/v1/larkwell/auth/begin"},
      {&*base, "v1/larkwell/feedback/tickets/a b/read",
       "https://api.example.com/v1/larkwell/feedback/tickets/a%20b/read"},
      {&*base, "v1/larkwell/x/../y", "https://api.example.com/v1/larkwell/y"},
      {&*base, "v1/larkwell/../../../etc", "https://api.example.com/etc"},
      {&*base, "v1/larkwell/a?b#c", "https://api.example.com/v1/larkwell/a?b#c"},
      {&*base, "v1/larkwell/a\\b", "https://api.example.com/v1/larkwell/a/b"},
      {&*base, "v1/larkwell/\xE4\xB8\xAD", "https://api.example.com/v1/larkwell/%E4%B8%AD"},
      {&*base, "v1/larkwell/%2F", "https://api.example.com/v1/larkwell/%2F"},
      {&*base, "/other", "https://api.example.com/other"},
      {&*base, "//elsewhere.example/x", "https://elsewhere.example/x"},
      {&*base, "?q", "https://api.example.com/?q"},
      {&*base, "", "https://api.example.com/"},
      {&*nested, "v1/x", "https://api.example.com/api/v1/x"},
      {&*base, "https:v1/x", "https://api.example.com/v1/x"},
  };
  for (const RelativeCase& c : cases) {
    Result<Url> url = parse_url(c.input, c.base);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.message();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
  EXPECT_FALSE(parse_url("v1/x").ok());
}

}  // namespace
}  // namespace larkwell::platform::net
