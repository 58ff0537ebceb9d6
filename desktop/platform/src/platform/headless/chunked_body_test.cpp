#include "platform/headless/chunked_body.h"

#include <gtest/gtest.h>

#include <string>

namespace larkwell::platform {
namespace {

using BodyState = ChunkedBody::State;

// RFC 7230 section 4.1: chunk-size = 1*HEXDIG, extensions and trailer fields are part of the
// coding, every line ends in CR LF.
TEST(ChunkedBody, ReadsTheCodingAndNothingElse) {
  struct Case {
    const char* name;
    std::string body;
    BodyState state;
    std::string plain;  // what the library is handed, when the body ended
  };
  const Case cases[] = {
      {"two chunks", "2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n", BodyState::ended,
       "2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n"},
      {"no chunk at all", "0\r\n\r\n", BodyState::ended, "0\r\n\r\n"},
      {"sizes in capitals and with zeros in front", "000A\r\n0123456789\r\n000\r\n\r\n", BodyState::ended,
       "a\r\n0123456789\r\n0\r\n\r\n"},
      {"extensions, dropped", "2;name\r\nab\r\n1;a=b;c=\"q \\\"x\\\" ;\"\r\nc\r\n0;end\r\n\r\n",
       BodyState::ended, "2\r\nab\r\n1\r\nc\r\n0\r\n\r\n"},
      {"trailer fields, read and dropped", "1\r\nx\r\n0\r\nChecksum: abc\r\nX-Empty:\r\nX-B: \t b\r\n\r\n",
       BodyState::ended, "1\r\nx\r\n0\r\n\r\n"},
      {"data holding line ends", "4\r\n\r\n\r\n\r\n0\r\n\r\n", BodyState::ended,
       "4\r\n\r\n\r\n\r\n0\r\n\r\n"},
      {"not yet ended", "5\r\nab", BodyState::more, ""},
      {"a size with 0x in front", "0x2\r\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"a size with a plus sign", "+2\r\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"a size with a space in front", " 2\r\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"a space after the size", "2 \r\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"no size", "\r\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"a negative size", "-1\r\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"an extension without a name", "2;\r\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"an extension value that is no token", "2;a=b c\r\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"an open quoted value", "2;a=\"b\r\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"a size line ending in a bare line feed", "2\nab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"a size line ending in a bare carriage return", "2\rab\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", BodyState::malformed, ""},
      {"data ending in a bare line feed", "2\r\nab\n0\r\n\r\n", BodyState::malformed, ""},
      {"a folded trailer line", "0\r\nA: b\r\n c\r\n\r\n", BodyState::malformed, ""},
      {"a trailer line without a colon", "0\r\nA b\r\n\r\n", BodyState::malformed, ""},
      {"a trailer value with a control character", "0\r\nA: b\x01\r\n\r\n", BodyState::malformed, ""},
      {"a body that ends in a bare line feed", "0\r\n\n", BodyState::malformed, ""},
      {"more data than the limit", "11\r\n" + std::string(17, 'a') + "\r\n0\r\n\r\n", BodyState::too_large,
       ""},
      {"a size far past the limit", "fffffffffffffffffff\r\n", BodyState::too_large, ""},
      {"chunks that together pass the limit", "9\r\n123456789\r\n8\r\n12345678\r\n0\r\n\r\n",
       BodyState::too_large, ""},
      {"framing far beyond what the data needs", "1;" + std::string(65 * 1024, 'a') + "\r\nx\r\n0\r\n\r\n",
       BodyState::too_large, ""},
  };
  for (const Case& c : cases) {
    const std::string after = "GET / HTTP/1.1\r\n\r\n";  // the next request on the connection
    {
      ChunkedBody body(16);
      std::string plain;
      const bool ends = c.state == BodyState::ended;
      const ChunkedBody::Step step = body.feed(ends ? c.body + after : c.body, plain);
      EXPECT_EQ(step.state, c.state) << c.name;
      if (ends) {
        EXPECT_EQ(plain, c.plain) << c.name;
        EXPECT_EQ(step.used, c.body.size()) << c.name << ": the next request is left alone";
      }
    }
    // The same, a byte at a time.
    ChunkedBody body(16);
    std::string plain;
    std::size_t used = 0;
    BodyState state = BodyState::more;
    for (std::size_t i = 0; i < c.body.size() && state == BodyState::more; ++i) {
      const ChunkedBody::Step step = body.feed(std::string_view(c.body).substr(i, 1), plain);
      state = step.state;
      used += step.used;
    }
    EXPECT_EQ(state, c.state) << c.name << ", a byte at a time";
    if (c.state == BodyState::ended) {
      EXPECT_EQ(plain, c.plain) << c.name << ", a byte at a time";
      EXPECT_EQ(used, c.body.size()) << c.name << ", a byte at a time";
      std::string more;
      EXPECT_EQ(body.feed(after, more).used, 0u) << c.name << ": nothing is read after the end";
      EXPECT_TRUE(more.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace larkwell::platform
