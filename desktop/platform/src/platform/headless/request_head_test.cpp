#include "platform/headless/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace larkwell::platform {
namespace {

using State = HeadEnd::State;

TEST(RequestHead, EndsAtItsEmptyLineWithinItsBounds) {
  const std::string line = "X-Filler: " + std::string(100, 'a') + "\r\n";
  std::string at_most;
  for (std::size_t i = 0; i < kMaxHeaderLines; ++i) at_most += "X: y\r\n";
  std::string bare_lines;
  for (std::size_t i = 0; i <= kMaxHeaderLines; ++i) bare_lines += "X\n";
  struct Case {
    const char* name;
    std::string bytes;
    State state;
    std::size_t size;
  };
  const Case cases[] = {
      {"a head and a body", "GET / HTTP/1.1\r\nHost: h\r\n\r\nbody", State::complete, 27},
      {"no end yet", "GET / HTTP/1.1\r\nHost: h\r\n", State::incomplete, 0},
      // Found, so that the check answers it, not left to wait until its time is out.
      {"lines of bare line feeds", "GET / HTTP/1.1\nHost: h\n\nbody", State::complete, 24},
      {"a bare line feed after CR LF", "GET / HTTP/1.1\r\nHost: h\r\n\nbody", State::complete, 26},
      {"an empty line first", "\r\nGET / HTTP/1.1\r\n\r\n", State::complete, 2 + 16 + 2},
      {"one line that never ends", "GET /" + std::string(kMaxHeadBytes, 'a'), State::too_large, 0},
      {"the largest number of header lines", "GET / HTTP/1.1\r\n" + at_most + "\r\n", State::complete,
       16 + at_most.size() + 2},
      {"one header line more", "GET / HTTP/1.1\r\n" + at_most + "X: y\r\n\r\n", State::too_large, 0},
      {"short lines past the bound", "GET / HTTP/1.1\r\n" + bare_lines, State::too_large, 0},
  };
  for (const Case& c : cases) {
    const HeadEnd whole = find_head_end(c.bytes);
    EXPECT_EQ(whole.state, c.state) << c.name;
    EXPECT_EQ(whole.size, c.size) << c.name;
    // The same, a byte at a time.
    HeadScanner scanner;
    HeadEnd bytewise;
    for (char ch : c.bytes) bytewise = scanner.add(std::string_view(&ch, 1));
    EXPECT_EQ(bytewise.state, c.state) << c.name << ", a byte at a time";
    EXPECT_EQ(bytewise.size, c.size) << c.name << ", a byte at a time";
  }
}

// RFC 7230 section 3.3.3: a length that is not one number, lengths that differ, and framing by
// both a length and chunks make the body's end unknowable, and so the request is refused.
TEST(RequestHead, FramingThatCannotBeTrustedIsRefused) {
  struct Case {
    const char* name;
    std::string headers;
    int refusal;  // 0: none
    bool close_after = false;
  };
  const Case cases[] = {
      {"one length", "Content-Length: 5\r\n", 0},
      {"the same length twice", "Content-Length: 5\r\nContent-Length: 5\r\n", 0},
      {"white space around the value", "Content-Length: \t5 \r\n", 0},
      {"two differing lengths", "Content-Length: 5\r\nContent-Length: 6\r\n", 400},
      {"a list of lengths", "Content-Length: 5, 5\r\n", 400},
      {"letters", "Content-Length: abc\r\n", 400},
      {"a plus sign", "Content-Length: +5\r\n", 400},
      {"hexadecimal", "Content-Length: 0x10\r\n", 400},
      {"a negative length", "Content-Length: -1\r\n", 400},
      {"an empty length", "Content-Length:\r\n", 400},
      {"beyond 64 bits", "Content-Length: 99999999999999999999\r\n", 400},
      {"a length folded onto the next line", "Content-Length:\r\n 5\r\n", 400},
      {"a space before the colon", "Content-Length : 5\r\n", 400},
      {"no colon", "Content-Length 5\r\n", 400},
      {"a length in other letters", "content-LENGTH: 7\r\nContent-Length: 8\r\n", 400},
      {"chunked", "Transfer-Encoding: chunked\r\n", 0},
      {"chunked in capitals", "Transfer-Encoding: CHUNKED\r\n", 0},
      {"chunks and a length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400},
      {"chunks not last", "Transfer-Encoding: chunked, gzip\r\n", 400},
      {"another coding alone", "Transfer-Encoding: gzip\r\n", 400},
      {"another coding before the chunks", "Transfer-Encoding: gzip, chunked\r\n", 501},
      {"an empty coding", "Transfer-Encoding:\r\n", 400},
      {"a NUL", std::string("X-A: a\0b\r\n", 10), 400},
      {"a bare line feed", "X-A: a\nContent-Length: 5\r\n", 400},
      {"a bare carriage return", "X-A: a\rContent-Length: 5\r\n", 400},
  };
  for (const Case& c : cases) {
    const std::string head = "POST /ipc/ping HTTP/1.1\r\nHost: h\r\n" + c.headers + "\r\n";
    const HeadCheck check = check_request_head(head);
    EXPECT_EQ(check.refusal.value_or(0), c.refusal) << c.name << ": " << check.reason;
    if (!check.refusal) {
      EXPECT_EQ(check.command, "ping") << c.name;
    }
  }
}

TEST(RequestHead, NamesTheCommandAndWhetherTheAnswerIsTheConnectionsLast) {
  struct Case {
    std::string head;
    std::string command;
    bool close_after;
  };
  const Case cases[] = {
      {"POST /ipc/larkwell_list_tasks HTTP/1.1\r\nContent-Length: 2\r\n\r\n", "larkwell_list_tasks", false},
      {"POST /ipc/framework%3Awindow.set_size?x=1 HTTP/1.1\r\n\r\n", "framework:window.set_size", false},
      {"POST /ipc/a%zz HTTP/1.1\r\n\r\n", "a%zz", false},
      {"GET /host/windows HTTP/1.1\r\n\r\n", "", false},
      // The library reads no body of a GET: what follows would be taken for a request of its own.
      {"GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\n", "", true},
      {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "", true},
      {"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "", false},
      {"DELETE /ipc/x HTTP/1.1\r\nContent-Length: 4\r\n\r\n", "x", false},
  };
  for (const Case& c : cases) {
    const HeadCheck check = check_request_head(c.head);
    EXPECT_FALSE(check.refusal) << c.head << check.reason;
    EXPECT_EQ(check.command, c.command) << c.head;
    EXPECT_EQ(check.close_after, c.close_after) << c.head;
  }
}

}  // namespace
}  // namespace larkwell::platform
