#pragma once
// A request's head (its request line and header lines, up to and with the empty line) as the
// headless host takes it in, whole and bounded, before the HTTP library parses it: a head that
// does not end within the bounds is refused before more of it is kept, and one whose body framing
// is unclear (RFC 7230 section 3.3.3) is refused before its body is read. Pure: no socket, no
// library, so that it can be tried on any bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkwell::platform {

// Room for every head a browser or a client of the host sends, many times over.
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// Header lines, the request line not counted.
inline constexpr std::size_t kMaxHeaderLines = 100;

struct HeadEnd {
  enum class State { incomplete, complete, too_large };
  State state = State::incomplete;
  std::size_t size = 0;  // complete: the bytes of the head, its empty line included
};

// Finds the end of the head at the start of a connection's bytes as they arrive, looking at each
// byte once however they are split: the first empty line after the request line, CR LF or a bare
// line feed ending it.
class HeadScanner {
 public:
  // The state once `more`, the bytes after those given so far, has been looked at. Too large once
  // the head runs past kMaxHeadBytes or kMaxHeaderLines without its empty line; once complete or
  // too large, later calls change nothing.
  HeadEnd add(std::string_view more);

 private:
  HeadEnd end_;
  std::size_t seen_ = 0;
  std::size_t lines_ = 0;  // line feeds so far
  std::size_t line_ = 0;   // bytes of the line so far
  char last_ = 0;
};

// The same for bytes given at once.
HeadEnd find_head_end(std::string_view bytes);

struct HeadCheck {
  // What the head is answered with before the library sees it, if anything: 400 (framing that
  // cannot be trusted) or 501 (a transfer coding the host does not decode).
  std::optional<int> refusal;
  std::string reason;  // why, for the refusal's text
  // The command that /ipc/<command> names, decoded; empty for every other target.
  std::string command;
  // The body as the head frames it: a length, chunks, or neither.
  std::optional<std::uint64_t> length;
  bool chunked = false;
  bool has_body = false;  // a length above 0, or chunks
  // The head announces a body, by a length above 0 or chunks, on a request whose body the HTTP
  // library does not read: its answer is the connection's last, or the body would be read as a
  // request of its own.
  bool close_after = false;
};

// Checks a complete head (as find_head_end delimits it): every line ends in CR LF and holds no
// NUL, no header line is folded, every header line is a token, ":" and a value, the lengths are
// one run of digits and all the same, and a transfer coding is chunked alone.
HeadCheck check_request_head(std::string_view head);

}  // namespace larkwell::platform
